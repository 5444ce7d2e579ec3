/*
 * Holds one print job's state, shared between the GUI thread and the printing thread. Take and
 * BeginCopy move it into printing with a compare-exchange, so a simultaneous cancel either wins or
 * is seen. CountActiveTime accumulates time in the printing state for TimeLeft. Failure, raster
 * and first lines sit under one mutex, the status text under another. Pause, resume and cancel set
 * events under a third mutex, which the printing thread polls.
 */
#include "engine/PrintJob.h"

#include <algorithm>

#include "base/LanguageText.h"
#include "base/Trace.h"

namespace {

struct StateText {
    int32_t state;
    const char* key;
    const char* defaultText;
};

// A state missing from this table leaves the previous status text in place.
constexpr StateText kStateTexts[] = {
    {JOB_HOLD, "25", "保持"},
    {JOB_WAIT, "28", "等待"},
    {JOB_OUTPUT, "27", "输出"},
    {JOB_PAUSE, "26", "暂停"},
    {JOB_OUTPUT_END, "29", "输出结束"},
    {JOB_OUTPUT_CANCEL, "210", "输出取消"},
    {JOB_OUTPUT_FAIL, "211", "输出失败"},
    {JOB_PREPROCESS, "212", "预处理..."},
};

}  // namespace

CPrintJob::CPrintJob(std::string strName, int32_t nCopies, JobSource source)
    : m_nCopies(nCopies), m_strName(std::move(strName)), m_source(source) {}

void CPrintJob::SetStatus(int32_t nStatus) {
    TraceLine("打印作业：设置打印任务的属性");
    // The exchange yields the state actually left, so active time is counted for the real
    // transition.
    CountActiveTime(m_nStatus.exchange(nStatus), nStatus);
    UpdateStatusString();
}

bool CPrintJob::Take() {
    int32_t expected = JOB_WAIT;
    // Fails when the job is no longer waiting, e.g. Cancel already put it on hold; then nothing
    // changes.
    if (!m_nStatus.compare_exchange_strong(expected, JOB_OUTPUT)) return false;
    CountActiveTime(JOB_WAIT, JOB_OUTPUT);
    UpdateStatusString();
    return true;
}

bool CPrintJob::BeginCopy(int32_t nCopy) {
    // Each copy starts with its progress and active time back at 0, so TimeLeft measures the
    // current copy only.
    m_activeNs.store(0);
    m_activeSinceNs.store(0);
    m_nProgress.store(0);
    m_nCopy.store(nCopy);
    // Copy 1 must claim a waiting job; later copies go on only from the printing or output-end
    // state.
    if (nCopy <= 1) {
        if (!Take()) return false;
    } else {
        int32_t state = m_nStatus.load();
        // Between copies the job rests in state 6; a cancel then set its event and is honoured by the stream.
        if (state != JOB_OUTPUT_END && state != JOB_OUTPUT) return false;
        SetStatus(JOB_OUTPUT);
    }
    int64_t none = 0;
    // Only the first copy to get here sets the start; once it is non-zero the compare-exchange
    // leaves it alone.
    m_startedMs.compare_exchange_strong(none, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  std::chrono::system_clock::now().time_since_epoch())
                                                  .count());
    return true;
}

namespace {
int64_t SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

void CPrintJob::CountActiveTime(int32_t from, int32_t to) {
    if (from == to) return;
    // Entering the printing state stamps its start; leaving it adds the time since that stamp.
    if (to == JOB_OUTPUT) {
        m_activeSinceNs.store(SteadyNs());
    } else if (from == JOB_OUTPUT) {
        // Reset to 0 by exchange, so a second exit from printing adds nothing twice.
        const int64_t since = m_activeSinceNs.exchange(0);
        if (since != 0) m_activeNs.fetch_add(SteadyNs() - since);
    }
}

std::optional<std::chrono::system_clock::time_point> CPrintJob::Started() const {
    const int64_t ms = m_startedMs.load();
    if (ms == 0) return std::nullopt;
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(ms));
}

std::optional<std::chrono::seconds> CPrintJob::TimeLeft() const {
    const int32_t progress = m_nProgress.load();
    const int64_t since = m_activeSinceNs.load();
    if (m_nStatus.load() != JOB_OUTPUT || progress <= 0 || since == 0) return std::nullopt;
    const double active = static_cast<double>(m_activeNs.load() + (SteadyNs() - since));
    // E.g. 40 % after 80 s active gives 2 s per percent: 60 % left is 120 s, and copy 1 of 3
    // leaves 2 more copies at 200 s each, 520 s in all.
    const double perPercent = active / progress;
    // A copy number of 0 counts as copy 1.
    const int32_t copiesAfter = std::max(0, m_nCopies - std::max(1, m_nCopy.load()));
    const double left = perPercent * (100 - progress) + perPercent * 100.0 * copiesAfter;
    // Nanoseconds to seconds, rounded to the nearest.
    return std::chrono::seconds(static_cast<int64_t>(left / 1e9 + 0.5));
}

void CPrintJob::SetFailure(std::string reason) {
    std::lock_guard lock(m_detailMutex);
    m_failure = std::move(reason);
}

std::string CPrintJob::Failure() const {
    std::lock_guard lock(m_detailMutex);
    return m_failure;
}

void CPrintJob::SetRaster(const JobRaster& raster) {
    std::lock_guard lock(m_detailMutex);
    m_raster = raster;
}

JobRaster CPrintJob::Raster() const {
    std::lock_guard lock(m_detailMutex);
    return m_raster;
}

void CPrintJob::KeepFirstLines(const RipHead& head, const uint8_t* data, size_t count) {
    std::lock_guard lock(m_detailMutex);
    std::vector<uint8_t>& lines = m_firstLines.lines;
    // The header is taken only with the first bytes kept.
    if (lines.empty()) m_firstLines.head = head;
    // Stops adding once kFirstLinesBytes are held; later bytes are dropped.
    const size_t kept = std::min(count, kFirstLinesBytes - lines.size());
    lines.insert(lines.end(), data, data + kept);
    // Published atomically so FirstLinesSize can be read without the lock.
    m_firstLinesSize.store(lines.size());
}

CPrintJob::FirstLines CPrintJob::GetFirstLines() const {
    std::lock_guard lock(m_detailMutex);
    return m_firstLines;
}

void CPrintJob::UpdateStatusString() {
    TraceLine("打印作业：更新打印作业属性");
    const int32_t state = m_nStatus.load();
    for (const StateText& entry : kStateTexts) {
        if (entry.state != state) continue;
        // Looked up outside the lock: it reads the language files.
        std::string text = GetLanguageText("PANE", entry.key, entry.defaultText);
        std::lock_guard lock(m_statusMutex);
        m_strStatus = std::move(text);
        return;
    }
}

std::string CPrintJob::GetStatusString() {
    TraceLine("打印作业：获取打印作业属性");
    UpdateStatusString();
    std::lock_guard lock(m_statusMutex);
    return m_strStatus;
}

bool CPrintJob::SetProgress(int32_t nProgress) {
    // The old value from the exchange tells whether anything changed.
    return m_nProgress.exchange(nProgress) != nProgress;
}

bool CPrintJob::Pause() {
    TraceLine("End: 暂停打印作业");
    const int32_t state = m_nStatus.load();
    // A pause is passed on only in these states; in any other the call does nothing and still
    // returns true.
    if (state == JOB_OUTPUT || state == 4 || state == 5) {
        std::lock_guard lock(m_controlMutex);
        m_pauseEvent.Set();
        m_resumeEvent.Reset();
        m_cancelEvent.Reset();
    }
    return true;
}

bool CPrintJob::Resume() {
    TraceLine("End: 打印作业：继续打印任务");
    if (m_nStatus.load() == JOB_PAUSE) {
        std::lock_guard lock(m_controlMutex);
        m_resumeEvent.Set();
        m_pauseEvent.Reset();
        m_cancelEvent.Reset();
    }
    return true;
}

bool CPrintJob::Cancel() {
    TraceLine("End: 取消打印任务");
    for (;;) {
        int32_t state = m_nStatus.load();
        if (state == JOB_WAIT) {
            // Not taken yet: put on hold. If the printing thread takes it at this very moment, the
            // exchange fails and the loop asks the printing thread instead.
            if (m_nStatus.compare_exchange_strong(state, JOB_HOLD)) {
                UpdateStatusString();
                return true;
            }
            // The state changed under it; it is read again and handled by its new value.
            continue;
        }
        // State 6 counts as printing: a job with copies still to come rests there between copies, and a
        // cancel must stop those copies rather than relabel a printed job as held.
        if (state == JOB_OUTPUT || state == JOB_PAUSE || state == 4 || state == 5 ||
            state == JOB_OUTPUT_END) {
            std::lock_guard lock(m_controlMutex);
            m_cancelEvent.Set();
            m_pauseEvent.Reset();
            m_resumeEvent.Reset();
        }
        // A held, cancelled or failed job is left as it is.
        return true;
    }
}

int32_t CPrintJob::PollControl() const {
    std::lock_guard lock(m_controlMutex);
    // The event order matches ControlRequest: index 0 becomes CONTROL_PAUSE, 1 CONTROL_RESUME, 2
    // CONTROL_CANCEL.
    int index = platform::PollFirst({&m_pauseEvent, &m_resumeEvent, &m_cancelEvent});
    return index < 0 ? CONTROL_NONE : index + 1;
}

int32_t CPrintJob::WaitWhilePaused(std::chrono::milliseconds timeout) const {
    // What the wait returns is not used; the poll that follows decides the answer, including a
    // time-out with no request.
    platform::WaitForFirst({&m_resumeEvent, &m_cancelEvent}, timeout);
    return PollControl();
}
