#pragma once

// The system's one assertion, for conditions that no input can reach.
// Writes "Fatal error in  "<file>" : <line> ." as a debug line, then ends the
// process through Qt's fatal message "Fatal". Never returns.
[[noreturn]] void myAssertFunc(const char* file, unsigned int line);

#define ORVANE_ASSERT(cond)                                                                        \
    do {                                                                                           \
        if (!(cond))                                                                               \
            myAssertFunc(__FILE__, __LINE__);                                                      \
    } while (0)
