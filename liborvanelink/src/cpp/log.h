#pragma once

#include <QObject>

// An empty QObject class the library exports for programs that want a named
// logging object of their own; nothing in the library constructs it. Lives in
// whichever thread creates it.
class log : public QObject
{
    Q_OBJECT
public:
    explicit log(QObject* parent);
};
