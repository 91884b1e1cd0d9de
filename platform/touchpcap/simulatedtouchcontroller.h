#pragma once

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// A simulated touch controller behind the stand-in touch-controller library,
// with the controls tests need: device presence, failing operations, names,
// the on/off and finger/glove bytes, the status word, a log of every call and
// a detector that counts calls made while another thread was still inside
// the library. Every member is safe to call from any thread.
class SimulatedTouchController
{
public:
    enum class Operation {
        OpenDevice,
        CloseDevice,
        SoftRestart,
        ModelName,
        TypeName,
        VersionName,
        GetTouchState,
        SetTouchState,
        GetFingerGlove,
        SetFingerGlove,
        StateInfo,
    };

    // The one touch-controller item the library knows: touch on/off.
    static constexpr int TouchOnOffItem = 2;
    // Largest finger/glove value the firmware accepts (water rejection off).
    static constexpr unsigned char MaxFingerGloveValue = 2;
    // Size of the caller's name buffers, the terminating NUL included.
    static constexpr int NameBufferSize = 64;

    SimulatedTouchController();

    // Back to a present, closed controller with touch on, finger mode, status
    // word 0, default names, no failures, no call delay and empty logs.
    void reset();

    void setPresent(bool present);
    void setFailing(Operation operation, bool failing);
    void setNames(const std::string& model, const std::string& type, const std::string& version);
    void setTouchOnOff(unsigned char state);
    unsigned char touchOnOff() const;
    void setFingerGlove(unsigned char value);
    unsigned char fingerGlove() const;
    void setStatusWord(int word);
    // When set, writes of the touch state are acknowledged but change nothing.
    void setIgnoreTouchStateWrites(bool ignore);
    // Time every call spends inside the library, so overlapping callers are
    // caught by the detector (microseconds).
    void setCallDelayMicroseconds(int delay);

    bool isOpen() const;
    // Every call made into the library, oldest first, e.g.
    // "PCAPSetTouchState(2, 1)" or "FingerGloveMode(1, 2)".
    std::vector<std::string> callLog() const;
    void clearCallLog();
    // Number of calls that entered while another call was still inside.
    int overlapCount() const;

    // The library's functions (see touchpcap.h).
    int openDevice();
    int closeDevice();
    int softRestart(int mode);
    int modelName(char* name);
    int typeName(char* name);
    int versionName(char* name);
    int getTouchState(int item, unsigned char* state);
    int setTouchState(int item, unsigned char state);
    int fingerGloveMode(int set, unsigned char* mode);
    int stateInfo(int* info);

private:
    // Counts threads inside the library for the lifetime of one call.
    class Visit
    {
    public:
        explicit Visit(SimulatedTouchController& controller);
        ~Visit();
        Visit(const Visit&) = delete;
        Visit& operator=(const Visit&) = delete;

    private:
        SimulatedTouchController& controller;
    };

    void record(const std::string& call);
    bool failingLocked(Operation operation) const;
    int copyName(Operation operation, const std::string& text, char* name);

    mutable std::mutex mutex;
    bool present = true;
    bool open = false;
    unsigned char touchState = 1;
    unsigned char fingerGloveValue = 0;
    int statusWord = 0;
    bool ignoreTouchStateWrites = false;
    std::string model;
    std::string type;
    std::string version;
    std::set<Operation> failing;
    std::vector<std::string> calls;

    std::atomic<int> callDelayMicroseconds { 0 };
    std::atomic<int> inside { 0 };
    std::atomic<int> overlaps { 0 };
};

// The controller the stand-in library's functions act on. The library is a
// process-wide device, so there is exactly one.
SimulatedTouchController& simulatedTouchController();
