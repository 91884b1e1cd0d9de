/*
 * Answers the touch library's calls from state held in memory, which tests set up through the
 * setters. Each library function constructs a Visit, takes the mutex, logs the call, checks
 * whether to refuse it and only then reads or changes state, so refused calls are in the log too.
 * The mutex guards the plain members. The delay and the two counters are atomics because Visit
 * uses them before the mutex is held. Until openDevice() has succeeded, the other library
 * functions refuse.
 */
#include "simulatedtouchcontroller.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace {
const char* const DefaultModel = "PCAP7200-SIM";
const char* const DefaultType = "PCAP";
const char* const DefaultVersion = "1.00.042";
} // namespace

SimulatedTouchController::SimulatedTouchController()
{
    // The name strings have no initialisers in the class; this call gives them their defaults.
    reset();
}

void SimulatedTouchController::reset()
{
    std::lock_guard<std::mutex> lock(mutex);
    present = true;
    open = false;
    touchState = 1;
    fingerGloveValue = 0;
    statusWord = 0;
    ignoreTouchStateWrites = false;
    model = DefaultModel;
    type = DefaultType;
    version = DefaultVersion;
    failing.clear();
    calls.clear();
    callDelayMicroseconds = 0;
    // `inside` is left alone: a call still in progress takes its own count off when it ends, so
    // zeroing it here would leave it at -1.
    overlaps = 0;
}

// Only openDevice() looks at this flag, so a device that is already open keeps answering after its
// controller is gone.
void SimulatedTouchController::setPresent(bool value)
{
    std::lock_guard<std::mutex> lock(mutex);
    present = value;
}

// A failure stays in force until it is cleared here or by reset(). Setting one twice, or clearing
// one that was not set, changes nothing.
void SimulatedTouchController::setFailing(Operation operation, bool fail)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (fail)
        failing.insert(operation);
    else
        failing.erase(operation);
}

void SimulatedTouchController::setNames(const std::string& modelName, const std::string& typeName,
                                        const std::string& versionName)
{
    std::lock_guard<std::mutex> lock(mutex);
    model = modelName;
    type = typeName;
    version = versionName;
}

// Skips the checks of setTouchState(): it works on a closed device and stores values above 1 as
// they are.
void SimulatedTouchController::setTouchOnOff(unsigned char state)
{
    std::lock_guard<std::mutex> lock(mutex);
    touchState = state;
}

unsigned char SimulatedTouchController::touchOnOff() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return touchState;
}

void SimulatedTouchController::setFingerGlove(unsigned char value)
{
    std::lock_guard<std::mutex> lock(mutex);
    fingerGloveValue = value;
}

unsigned char SimulatedTouchController::fingerGlove() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return fingerGloveValue;
}

void SimulatedTouchController::setStatusWord(int word)
{
    std::lock_guard<std::mutex> lock(mutex);
    statusWord = word;
}

void SimulatedTouchController::setIgnoreTouchStateWrites(bool ignore)
{
    std::lock_guard<std::mutex> lock(mutex);
    ignoreTouchStateWrites = ignore;
}

// Needs no mutex, the member being atomic. A call that has already read the delay keeps the old
// one.
void SimulatedTouchController::setCallDelayMicroseconds(int delay)
{
    callDelayMicroseconds = delay;
}

bool SimulatedTouchController::isOpen() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return open;
}

// Returns a copy, so the caller can go through it while other threads add calls.
std::vector<std::string> SimulatedTouchController::callLog() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return calls;
}

void SimulatedTouchController::clearCallLog()
{
    std::lock_guard<std::mutex> lock(mutex);
    calls.clear();
}

int SimulatedTouchController::overlapCount() const
{
    return overlaps;
}

SimulatedTouchController::Visit::Visit(SimulatedTouchController& c)
    : controller(c)
{
    // fetch_add returns the count before the addition: the first thread in gets 0, a second gets 1
    // and is counted as an overlap. Three threads inside together make two overlaps.
    if (controller.inside.fetch_add(1) > 0)
        controller.overlaps.fetch_add(1);
    const int delay = controller.callDelayMicroseconds;
    if (delay > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(delay));
}

SimulatedTouchController::Visit::~Visit()
{
    controller.inside.fetch_sub(1);
}

// The caller holds the mutex. It is not recursive, so this must not lock it again; the same goes
// for failingLocked() and copyName().
void SimulatedTouchController::record(const std::string& call)
{
    calls.push_back(call);
}

bool SimulatedTouchController::failingLocked(Operation operation) const
{
    return failing.count(operation) != 0;
}

int SimulatedTouchController::openDevice()
{
    // The visit has to begin before the lock is taken. The other way round, a second caller would
    // wait at the mutex uncounted and no overlap would ever show. Being declared first, it also
    // ends last, after the mutex is released.
    Visit visit(*this);
    std::lock_guard<std::mutex> lock(mutex);
    record("OpenDevice()");
    if (!present || failingLocked(Operation::OpenDevice))
        return 0;
    // Opening an open device succeeds again and changes nothing.
    open = true;
    return 1;
}

int SimulatedTouchController::closeDevice()
{
    Visit visit(*this);
    std::lock_guard<std::mutex> lock(mutex);
    record("CloseDevice()");
    // A second close returns 0, and a scripted failure leaves the device open.
    if (!open || failingLocked(Operation::CloseDevice))
        return 0;
    open = false;
    return 1;
}

int SimulatedTouchController::softRestart(int mode)
{
    Visit visit(*this);
    std::lock_guard<std::mutex> lock(mutex);
    record("EX5960SoftRestart(" + std::to_string(mode) + ")");
    return open && mode == 0 && !failingLocked(Operation::SoftRestart) ? 1 : 0;
}

// Cuts the text to 63 bytes and ends it with a NUL: 100 characters give 63 and the NUL at index
// 63, an empty text just the NUL at index 0. On refusal the buffer is not touched.
int SimulatedTouchController::copyName(Operation operation, const std::string& text, char* name)
{
    if (!open || !name || failingLocked(operation))
        return 0;
    const size_t length = std::min(text.size(), size_t(NameBufferSize - 1));
    std::memcpy(name, text.data(), length);
    name[length] = '\0';
    return 1;
}

int SimulatedTouchController::modelName(char* name)
{
    Visit visit(*this);
    std::lock_guard<std::mutex> lock(mutex);
    record("GetDevModelName()");
    return copyName(Operation::ModelName, model, name);
}

int SimulatedTouchController::typeName(char* name)
{
    Visit visit(*this);
    std::lock_guard<std::mutex> lock(mutex);
    record("GetDevTypeName()");
    return copyName(Operation::TypeName, type, name);
}

int SimulatedTouchController::versionName(char* name)
{
    Visit visit(*this);
    std::lock_guard<std::mutex> lock(mutex);
    record("GetDevVersionName()");
    return copyName(Operation::VersionName, version, name);
}

int SimulatedTouchController::getTouchState(int item, unsigned char* state)
{
    Visit visit(*this);
    std::lock_guard<std::mutex> lock(mutex);
    record("PCAPGetTouchState(" + std::to_string(item) + ")");
    if (!open || !state || item != TouchOnOffItem || failingLocked(Operation::GetTouchState))
        return 0;
    *state = touchState;
    return 1;
}

int SimulatedTouchController::setTouchState(int item, unsigned char state)
{
    Visit visit(*this);
    std::lock_guard<std::mutex> lock(mutex);
    record("PCAPSetTouchState(" + std::to_string(item) + ", " + std::to_string(state) + ")");
    if (!open || item != TouchOnOffItem || state > 1 || failingLocked(Operation::SetTouchState))
        return 0;
    // The write still returns 1, so a caller finds out only by reading the state back.
    if (!ignoreTouchStateWrites)
        touchState = state;
    return 1;
}

// `mode` is the output when `set` is 0 and the input when it is 1. Any other `set` is logged in
// the write form and refused.
int SimulatedTouchController::fingerGloveMode(int set, unsigned char* mode)
{
    Visit visit(*this);
    std::lock_guard<std::mutex> lock(mutex);
    if (set == 0) {
        record("FingerGloveMode(0)");
        if (!open || !mode || failingLocked(Operation::GetFingerGlove))
            return 0;
        *mode = fingerGloveValue;
        return 1;
    }
    // A null pointer is logged as "null", since the entry is made before the pointer is checked.
    record("FingerGloveMode(" + std::to_string(set) + ", "
           + (mode ? std::to_string(*mode) : std::string("null")) + ")");
    if (set != 1 || !open || !mode || *mode > MaxFingerGloveValue
        || failingLocked(Operation::SetFingerGlove))
        return 0;
    fingerGloveValue = *mode;
    return 1;
}

int SimulatedTouchController::stateInfo(int* info)
{
    Visit visit(*this);
    std::lock_guard<std::mutex> lock(mutex);
    record("GetDevStateInfo()");
    if (!open || !info || failingLocked(Operation::StateInfo))
        return 0;
    *info = statusWord;
    return 1;
}

SimulatedTouchController& simulatedTouchController()
{
    // Never destroyed, like the device it stands for: the touch controller's
    // thread never ends and may still call in while the process exits, after
    // static objects have been destroyed.
    static auto* controller = new SimulatedTouchController;
    return *controller;
}
