#include "sockettext.h"

#include <QIODevice>

namespace SocketText {

QString takeOne(QIODevice* device)
{
    const QByteArray raw = device->canReadLine() ? device->readLine() : device->readAll();
    const int nul = raw.indexOf('\0');
    return QString::fromUtf8(nul < 0 ? raw : raw.left(nul));
}

} // namespace SocketText
