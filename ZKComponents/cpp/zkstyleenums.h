#pragma once

#include <QObject>

// The alignment the library's components use for edges and positions, read
// from QML as ZKStyleEnums.ZKAlignLeft and so on. Never instantiated.
class ZKStyleEnums : public QObject
{
    Q_OBJECT
public:
    enum ZKAlign {
        ZKAlignLeft = 0,
        ZKAlignRight = 1,
        ZKAlignTop = 2,
        ZKAlignBottom = 3,
        ZKAlignCenter = 4
    };
    Q_ENUM(ZKAlign)

    explicit ZKStyleEnums(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
};
