/*
 * Gives the simulated controller the C interface of the touch library. Arguments and results pass
 * through unchanged, and no state is kept here: checks, locking, logging and overlap detection all
 * happen in the controller, which is created when first asked for.
 */
#include "touchpcap.h"

#include "simulatedtouchcontroller.h"

// The stand-in library's entry points: each hands the call to the simulated
// controller.

int OpenDevice(void)
{
    return simulatedTouchController().openDevice();
}

int CloseDevice(void)
{
    return simulatedTouchController().closeDevice();
}

int EX5960SoftRestart(int mode)
{
    return simulatedTouchController().softRestart(mode);
}

int GetDevModelName(char* name)
{
    return simulatedTouchController().modelName(name);
}

int GetDevTypeName(char* name)
{
    return simulatedTouchController().typeName(name);
}

int GetDevVersionName(char* name)
{
    return simulatedTouchController().versionName(name);
}

int PCAPGetTouchState(int item, unsigned char* state)
{
    return simulatedTouchController().getTouchState(item, state);
}

int PCAPSetTouchState(int item, unsigned char state)
{
    return simulatedTouchController().setTouchState(item, state);
}

// The pointer is passed on even for a write, where the controller reads the new value through it.
int FingerGloveMode(int set, unsigned char* mode)
{
    return simulatedTouchController().fingerGloveMode(set, mode);
}

int GetDevStateInfo(int* info)
{
    return simulatedTouchController().stateInfo(info);
}
