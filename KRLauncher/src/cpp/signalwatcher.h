#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <initializer_list>

// Brings POSIX signals into the event loop of the main thread: the handler
// only writes the signal's number into a pipe, whose read end a
// QSocketNotifier watches. Signals stay unblocked, so children inherit no
// blocked signals. One instance per process.
class SignalWatcher : public QObject
{
    Q_OBJECT
public:
    explicit SignalWatcher(QObject* parent = nullptr);
    ~SignalWatcher() override;

    // Catches each signal; false (with a warning) when that is impossible.
    bool watch(std::initializer_list<int> signalNumbers);

signals:
    void received(int signalNumber);

private slots:
    void readPipe();

private:
    static void onSignal(int signalNumber);

    int pipeFds[2] = { -1, -1 };
    QSocketNotifier* notifier = nullptr;
};
