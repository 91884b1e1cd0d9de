#pragma once

class QCoreApplication;

// Lets SIGINT and SIGTERM end the simulator programs cleanly: the signal
// handler only writes a byte to a pipe, and a socket notifier in the main
// thread reads it and quits the application's event loop. Call once, from
// main, before exec(). False when the pipe cannot be made.
bool quitOnTerminationSignals(QCoreApplication* app);
