#include "myassert.h"

#include <QDebug>
#include <QString>

#include <cstdlib>

void myAssertFunc(const char* file, unsigned int line)
{
    qDebug() << "Fatal error in " << QString::fromUtf8(file) << ":" << line << ".";
    qFatal("Fatal");
    std::abort(); // qFatal does not return; this keeps [[noreturn]] honest for the compiler
}
