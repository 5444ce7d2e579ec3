/*
 * Writes the print engine's events to two output channels under one mutex: received jobs, headers
 * and state changes go to standard output, and messages go to standard error. On an interactive
 * stream, the output state of a job redraws one progress bar in place. Each job's last posted
 * state, progress and copy are kept, so a line is written only when the state or copy changes;
 * ForgetEndedJobs drops ended entries but keeps them in the counts. Every write goes through Put,
 * which counts the lines a stream refused and reports that count before the next line it accepts.
 */
#include "app/ConsoleHost.h"

#include <algorithm>
#include <cstdio>

#include "base/Utf8.h"

CConsoleHost::CConsoleHost(platform::OutputChannel out, platform::OutputChannel err, bool bInteractive)
    : m_out{std::move(out)}, m_err{std::move(err)}, m_bInteractive(bInteractive) {}

void CConsoleHost::SetJournal(bool bOutIsJournal, bool bErrIsJournal) {
    std::lock_guard lock(m_mutex);
    m_out.journal = bOutIsJournal;
    m_err.journal = bErrIsJournal;
}

// Takes no lock: every caller already holds m_mutex. If the lost-lines note is itself refused, the
// text is dropped and counted too, and the note is tried again next time. For example, three
// refused lines and then an accepted write give a note saying 3, followed by the line.
void CConsoleHost::Put(Stream& stream, const std::string& text, bool bCounted, LogLevel level) {
    if (stream.lost > 0) {
        std::string note = "(" + std::to_string(stream.lost) + " lines lost: the output was full)\n";
        if (stream.journal) note = JournalLines(LogLevel::Warning, note);
        if (!stream.channel.Write(note)) {
            stream.lost += bCounted;
            return;
        }
        stream.lost = 0;
    }
    if (!stream.channel.Write(stream.journal ? JournalLines(level, text) : text)) stream.lost += bCounted;
}

// The bar is left without a line break, so the next line first moves below it; this newline is not
// counted if refused.
void CConsoleHost::EndBar() {
    if (m_barShown) Put(m_out, "\n", false);
    m_barShown = false;
}

void CConsoleHost::Say(const std::string& line) {
    std::lock_guard lock(m_mutex);
    WriteLine(line, LogLevel::Notice);
}

// Not locked: the four members are atomics, and each getter reads one alone.
void CConsoleHost::SetLayout(int32_t xCopies, int32_t xSpacing, int32_t yCopies, int32_t ySpacing) {
    m_xCopies = xCopies;
    m_xSpacing = xSpacing;
    m_yCopies = yCopies;
    m_ySpacing = ySpacing;
}

void CConsoleHost::WriteLine(const std::string& line, LogLevel level) {
    EndBar();
    Put(m_out, EscapeControlCharacters(line) + "\n", true, level);
}

// The job's state, progress and text are read before the lock is taken.
void CConsoleHost::PostStatusChanged(const std::shared_ptr<CPrintJob>& job, int32_t nCopy) {
    const int32_t state = job->GetStatus();
    const int32_t progress = job->GetProgress();
    const std::string text = job->GetStatusString();
    std::lock_guard lock(m_mutex);
    Seen& seen = m_jobs[job];
    // Progress alone is no change: off a terminal, a job going from 10% to 90% writes no new line
    // until its state or copy moves.
    const bool stateChanged = seen.state != state || seen.copy != nCopy;
    seen = {state, progress, nCopy};
    const std::string head = job->GetName() + "  copy " + std::to_string(nCopy) + "/" +
                             std::to_string(std::max(job->GetCopies(), nCopy)) + "  ";
    if (m_bInteractive && state == JOB_OUTPUT) {
        // The bar has 20 cells, one for every 5 percent of the clamped progress: 47 gives 9 '#'
        // and 11 spaces. The percent printed is the raw progress.
        const int filled = std::clamp(progress, 0, 100) / 5;
        char percent[16];
        std::snprintf(percent, sizeof percent, "] %3d%% ", progress);
        // A bar the terminal cannot take is not missed: the next one shows the same job further on.
        Put(m_out,
            "\r" + EscapeControlCharacters(head) + "[" + std::string(static_cast<size_t>(filled), '#') +
                std::string(static_cast<size_t>(20 - filled), ' ') + percent,
            false);
        m_barShown = true;
        return;
    }
    if (stateChanged) WriteLine(head + text + " (" + std::to_string(progress) + "%)");
}

void CConsoleHost::AddPrintJob(const std::shared_ptr<CPrintJob>& job) {
    std::lock_guard lock(m_mutex);
    m_jobs.try_emplace(job);
    WriteLine("received " + job->GetName());
}

void CConsoleHost::ShowHead(const RipHead& head, const std::string& client) {
    std::lock_guard lock(m_mutex);
    WriteLine("  header: " + std::to_string(head.width) + " x " + std::to_string(head.height) + " pixels, " +
              std::to_string(head.color) + " planes of " + std::to_string(head.byteperline) + " bytes, " +
              std::to_string(head.xdpi) + " x " + std::to_string(head.ydpi) + " dpi" +
              (client.empty() ? std::string() : ", from " + client));
}

void CConsoleHost::ReportMessage(const std::string& message) {
    std::lock_guard lock(m_mutex);
    EndBar();
    Put(m_err, "Tessarin: " + EscapeControlCharacters(message) + "\n", true, LogLevel::Warning);
}

int CConsoleHost::JobCount() const {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_jobs.size()) + m_forgotten;
}

// Judged by each job's state now, unlike ForgetEndedJobs, which goes by the state last posted.
int CConsoleHost::UnfinishedCount() const {
    std::lock_guard lock(m_mutex);
    return m_forgottenUnfinished +
           static_cast<int>(std::count_if(m_jobs.begin(), m_jobs.end(), [](const auto& entry) {
               return entry.first->GetStatus() != JOB_OUTPUT_END;
           }));
}

void CConsoleHost::ForgetEndedJobs() {
    std::lock_guard lock(m_mutex);
    // Judged by what was posted, not by the job's state now: the last post of a job comes after its last
    // state change, so nothing is heard of a job once it is let go. A finished copy ends the job only
    // when it was the last one.
    std::erase_if(m_jobs, [this](const auto& entry) {
        const Seen& seen = entry.second;
        // A job of 3 copies whose last post ended copy 2 is kept, and one that ended copy 3 is let
        // go; any other state is judged by IsJobOver.
        const bool over =
            seen.state == JOB_OUTPUT_END ? seen.copy >= entry.first->GetCopies() : IsJobOver(seen.state);
        if (!over) return false;
        ++m_forgotten;
        m_forgottenUnfinished += seen.state != JOB_OUTPUT_END;
        return true;
    });
}
