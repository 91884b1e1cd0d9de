#pragma once

#include <QMap>
#include <QString>

// Paths and helpers every test shares. The harness (run-isolated) gives each
// test its own device root, TMPDIR and HOME.
namespace TestEnv {

// The repository's source directory (ORVANE_SOURCE_DIR, set by CTest).
QString sourceDir();
// The build directory (ORVANE_BINARY_DIR, set by CTest).
QString binaryDir();
// The test's own device root (ORVANE_DEVICE_ROOT); aborts the test run when
// it is missing, so no test ever works on the real system paths.
QString deviceRoot();
// Copies a directory tree (files, directories, symlinks as links, modes kept).
bool copyTree(const QString& from, const QString& to);
// Writes a file, creating its directories.
bool writeFile(const QString& path, const QByteArray& content);
QByteArray readFile(const QString& path);

// The shared fixture installation in the sources (tests/fixtures/Applications):
// the ".config" tag tables, "controlapp" (a control-system application) and
// "plainapp". Tests never change it in place; they install a copy.
QString fixtureApplicationsDir();
// Copies the fixture installation to "<device root>/home/root/Applications",
// where the unit keeps it, and returns that path (empty on failure). Point the
// stores at one of its applications with HostSeam::setProgramDirectory().
QString installFixture();

// The threads of this process as the kernel lists them: thread id -> name
// (a QThread's object name, else its class name, cut to 15 characters).
QMap<QString, QString> threads();

// The resident memory of a process in KiB (VmRSS), this process's by
// default; -1 when it cannot be read.
qint64 residentKiB(qint64 pid = 0);

// The text of a symbolic link ("net:[4026531992]", "/dev/ptmx"); empty when unreadable.
QByteArray linkText(const char* path);

} // namespace TestEnv
