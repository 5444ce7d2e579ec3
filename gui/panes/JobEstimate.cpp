/*
 * Keeps a job's share done and its printing time from successive status messages. The time left
 * assumes the rest prints at the average pace so far.
 */
#include "gui/panes/JobEstimate.h"

#include <algorithm>
#include <cmath>

#include "engine/PrintJob.h"

void CJobEstimate::Observe(int32_t state, int32_t copy, int32_t copies, int32_t progress,
                           Clock::time_point now) {
    const bool printing = state == JOB_OUTPUT;
    // m_started is set once, at the first printing state, and is never cleared; m_printingSince
    // starts again each time printing resumes.
    if (printing && !m_started) m_started = now;
    if (printing && !m_printingSince) m_printingSince = now;
    if (!printing && m_printingSince) {
        m_printedBefore += now - *m_printingSince;
        m_printingSince.reset();
    }
    // A JOB_OUTPUT_END before the last copy is not over: copy 2 of 3 ending leaves m_over false.
    m_over = IsJobOver(state) && (state != JOB_OUTPUT_END || copy >= copies);
    if (!m_started) return;
    const double all = std::max(copies, 1);
    // Copies finished before this one: copy 2 of 3 at 50% gives (1 + 0.5) / 3 = 0.5.
    const double before = std::clamp(copy - 1, 0, std::max(copies - 1, 0));
    m_done = std::clamp((before + std::clamp(progress, 0, 100) / 100.0) / all, 0.0, 1.0);
}

CJobEstimate::Clock::duration CJobEstimate::Printing(Clock::time_point now) const {
    return m_printedBefore + (m_printingSince ? now - *m_printingSince : Clock::duration{});
}

std::optional<std::chrono::seconds> CJobEstimate::TimeLeft(Clock::time_point now) const {
    if (!m_started || m_over || m_done < kMinDone || m_done >= 1.0) return std::nullopt;
    const Clock::duration printing = Printing(now);
    if (printing < kMinPrinting) return std::nullopt;
    // Time left = printing × (1 − done) / done: 60 s of printing at 0.25 done gives 180 s.
    const double seconds = std::chrono::duration<double>(printing).count() * (1.0 - m_done) / m_done;
    return std::chrono::seconds(static_cast<int64_t>(std::ceil(seconds)));
}
