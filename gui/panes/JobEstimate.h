#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

// How far a job has come and how long it will still take, from its status messages: the share printed of
// all its copies, and the time left at the pace kept so far (printing time only: a pause stops the clock).
// Plain arithmetic for the job list's Details column; nothing here draws or reads the clock itself.
class CJobEstimate {
public:
    using Clock = std::chrono::steady_clock;

    // The pace needs this much printing and this share done before it says anything.
    static constexpr std::chrono::seconds kMinPrinting{1};
    static constexpr double kMinDone = 0.01;

    // A status message: the job's state, the copy being printed (from 1) of `copies`, and that copy's
    // progress in percent.
    void Observe(int32_t state, int32_t copy, int32_t copies, int32_t progress, Clock::time_point now);

    // Seen printing at least once.
    bool HasStarted() const { return m_started.has_value(); }
    // 0 to 1: the copies before this one and this copy's share of all copies.
    double Done() const { return m_done; }
    Clock::duration Printing(Clock::time_point now) const;
    // Whole seconds left, none until the pace is known or once the job no longer prints.
    std::optional<std::chrono::seconds> TimeLeft(Clock::time_point now) const;

private:
    std::optional<Clock::time_point> m_started;
    std::optional<Clock::time_point> m_printingSince;  // while it prints
    Clock::duration m_printedBefore{};                 // printing time before m_printingSince
    double m_done = 0;
    bool m_over = false;
};
