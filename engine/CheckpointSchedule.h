#pragma once

#include <cstdint>

// When a printing thread checkpoints a job's progress in the job history: at each tenth of a copy and at
// its last line, so a row left open by a crash says how far the job got to within a tenth, while a copy
// costs the history no more than ten writes whatever its length.
class CCheckpointSchedule {
public:
    static constexpr uint64_t kSteps = 10;

    explicit CCheckpointSchedule(uint64_t linesPerCopy) : m_lines(linesPerCopy) { Restart(); }

    // Called after each raster line sent, with the lines of the current copy sent so far (from 1). True
    // when this line calls for a checkpoint; a count no higher than the last one begins a new copy.
    bool Due(uint64_t linesSent) {
        if (linesSent <= m_last) Restart();
        m_last = linesSent;
        if (linesSent < m_next) return false;
        while (m_step < kSteps && m_next <= linesSent) m_next = Threshold(++m_step);
        if (m_step >= kSteps && linesSent >= m_lines) m_next = UINT64_MAX;
        return true;
    }

private:
    // The line count of step k: the k-th tenth of the copy, rounded up, and never 0.
    uint64_t Threshold(uint64_t k) const {
        const uint64_t t = (m_lines / kSteps) * k + ((m_lines % kSteps) * k + kSteps - 1) / kSteps;
        return t == 0 ? 1 : t;
    }
    void Restart() {
        m_step = 1;
        m_next = Threshold(1);
        m_last = 0;
    }

    uint64_t m_lines;
    uint64_t m_step = 1;
    uint64_t m_next = 1;
    uint64_t m_last = 0;
};
