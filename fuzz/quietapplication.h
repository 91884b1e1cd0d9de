// The QCoreApplication a fuzz target needs for signals and timers, with every
// log line swallowed: the targets feed broken input on purpose and would
// otherwise log at every run. Made once, as a static in
// LLVMFuzzerTestOneInput, and kept for the life of the process.
#pragma once

#include "quietlog.h"

#include <QByteArray>
#include <QCoreApplication>

class QuietApplication
{
public:
    // `name` is the program's name (argv[0]).
    explicit QuietApplication(const char* name)
        : program(name)
    {
        QuietLog::install();
        app = new QCoreApplication(argc, argv);
    }

private:
    QByteArray program;
    int argc = 1;
    char* argv[2] = { program.data(), nullptr };
    QCoreApplication* app = nullptr;
};
