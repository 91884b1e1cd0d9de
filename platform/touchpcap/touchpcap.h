#pragma once

// The touch-controller library's functions, as this project calls them.
// Every function returns nonzero on success and 0 on failure. The library
// finds the controller's device node itself; OpenDevice() also starts its own
// reader. The functions are not safe to call from two threads at once: the
// caller serialises them.
//
// In the host build these are backed by a simulated controller (see
// simulatedtouchcontroller.h); the unit build links the vendor's library.

#ifdef __cplusplus
extern "C" {
#endif

// Opens the controller and starts the library's reader.
int OpenDevice(void);
// Closes the controller.
int CloseDevice(void);
// Soft restart of the controller; `mode` 0 is the plain restart.
int EX5960SoftRestart(int mode);

// Each copies a NUL-terminated text of at most 63 bytes into the caller's
// 64-byte buffer.
int GetDevModelName(char* name);
int GetDevTypeName(char* name);
int GetDevVersionName(char* name);

// Item 2 is the touch on/off state: 1 on, 0 off.
int PCAPGetTouchState(int item, unsigned char* state);
int PCAPSetTouchState(int item, unsigned char state);

// `set` 0 reads, 1 writes the finger/glove value: 0 finger, 1 glove,
// 2 water rejection off.
int FingerGloveMode(int set, unsigned char* mode);

// The controller's status word (bit field).
int GetDevStateInfo(int* info);

#ifdef __cplusplus
}
#endif
