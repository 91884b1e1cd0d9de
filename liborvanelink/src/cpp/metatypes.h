#pragma once

// Registers every type that crosses threads in a queued signal or in
// QMetaObject::invokeMethod, under the names the signal signatures use.
// Called by the facade, the service layer and tests before anything is
// emitted; calling it again is harmless. Safe from any thread.
void registerOrvaneMetaTypes();
