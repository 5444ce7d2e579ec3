#pragma once

#include <chrono>
#include <initializer_list>

#include "platform/File.h"

namespace platform {

// Signals that arrive as readable data on a descriptor (a signalfd) instead of interrupting whichever
// thread happens to run. They are blocked in the calling thread, and threads it starts later inherit the
// mask, so the set is made before any other thread starts. They stay blocked when the set is gone: one
// that arrives while the program ends is ignored rather than killing it half way.
class SignalSet {
public:
    // SIGINT and SIGTERM: the requests to end the program.
    static SignalSet Termination();

    // The signals by number (SIGINT, ...).
    explicit SignalSet(std::initializer_list<int> numbers);

    // False when the descriptor could not be made; the signals are blocked all the same.
    explicit operator bool() const { return static_cast<bool>(m_file); }
    // For an event loop to watch: readable while one of the signals is pending.
    int Fd() const { return m_file.Fd(); }

    // True when one of the signals is pending, or arrives within the time-out; nothing is consumed. False
    // also when the wait was cut short by a signal outside the set.
    bool Wait(std::chrono::milliseconds timeout) const;
    // Consumes every pending signal of the set: the number of the last one, 0 when none was pending.
    int Take();

private:
    File m_file;
};

}  // namespace platform
