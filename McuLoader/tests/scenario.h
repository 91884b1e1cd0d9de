#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Running the real McuLoader program in the scenario tests, and the files
// they feed it. The test's event loop keeps running while McuLoader works, so
// an in-process BootloaderSim answers it.
namespace Scenario {

struct Result
{
    bool finished = false; // false: killed after the time-out
    bool crashed = false; // ended by a signal (a fatal message aborts)
    int exitCode = -1;
    // Standard-error lines in the message handler's shapes, as "D:", "I:",
    // "W:", "C:" or "F:" followed by the message text without its quotes.
    QStringList messages;
    QStringList otherLines; // everything else on standard error (help text)
    QByteArray standardOutput;
    QByteArray standardError;

    // messages without the debug ones.
    QStringList visible() const;
    QStringList debug() const;
};

QString programPath();

// Runs McuLoader with `arguments` in `environment` (default: this process's).
Result run(const QStringList& arguments, int timeoutMs = 90000,
           const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

// Gives the current test row a device root of its own, below the test's,
// and points ORVANE_DEVICE_ROOT (this process's and its children's) at it.
QString useRowDeviceRoot();

// Splits McuLoader's standard error into messages and other lines.
QStringList parseMessages(const QByteArray& standardError, QStringList* otherLines);

// A Motorola S-record file for `data` at `address`: S0 header, data records
// of type 1, 2 or 3 with `perLine` bytes each, and the matching end record.
QByteArray sRecordFile(quint32 address, const QByteArray& data, int type = 3, int perLine = 32);
// One record line without its line end: 'S', type, count, `body`, checksum.
QByteArray sRecordLine(char type, const QByteArray& body);
// Deterministic pseudo-random bytes.
QByteArray pattern(int size, quint32 seed);

// Runs a helper program (srec_cat, stm32flash) to a successful end; a
// failure is logged with its output. `output`: standard output and error.
bool runTool(const QString& program, const QStringList& arguments, QByteArray* output = nullptr);

bool writeFile(const QString& path, const QByteArray& content);
QByteArray readFile(const QString& path);

} // namespace Scenario
