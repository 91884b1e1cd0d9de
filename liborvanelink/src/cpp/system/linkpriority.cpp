#include "linkpriority.h"

#include <QDebug>
#include <QThread>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

void LinkPriority::raiseWhenStarted(QThread* thread)
{
    QObject::connect(
        thread, &QThread::started, thread,
        [] {
            if (::setpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)), NiceLevel) != 0)
                qDebug() << "LinkPriority: nice level" << NiceLevel << "not set for"
                         << QThread::currentThread()->objectName();
        },
        Qt::DirectConnection);
}
