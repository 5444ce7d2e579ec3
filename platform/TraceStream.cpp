#include "platform/TraceStream.h"

#include <cstdio>
#include <utility>

#include "platform/JournalStream.h"

namespace platform {

namespace {

// A line already begun is finished if the stream frees room this soon; a line not begun is dropped at
// once. A printing thread waits at most this long, and only where a line would otherwise tear.
constexpr std::chrono::milliseconds kRestOfLinePatience{20};
constexpr std::chrono::seconds kRotationCheck{1};
// Room a pipe must have before a line is begun: most lines are far shorter, so a line begun is rarely cut.
constexpr size_t kLineReserve = 1024;

}  // namespace

TraceStream::TraceStream()
    : m_channel(OutputChannel::ForStream(stderr)), m_journal(IsJournalStream(stderr)) {}

TraceStream::TraceStream(std::filesystem::path file) : m_file(std::move(file)) {
    m_channel = OutputChannel::AppendTo(m_file);
    if (!m_channel) {
        m_file.clear();
        m_channel = OutputChannel::ForStream(stderr);
        m_journal = IsJournalStream(stderr);
    }
}

TraceStream::TraceStream(OutputChannel channel, std::filesystem::path file)
    : m_file(std::move(file)), m_channel(std::move(channel)) {}

void TraceStream::Reopen() {
    if (m_file.empty()) return;
    OutputChannel reopened = OutputChannel::AppendTo(m_file);
    if (reopened) m_channel = std::move(reopened);
}

void TraceStream::FollowRotation() {
    if (m_file.empty()) return;
    const auto now = std::chrono::steady_clock::now();
    if (now < m_nextRotationCheck) return;
    m_nextRotationCheck = now + kRotationCheck;
    if (!m_channel.IsAt(m_file)) Reopen();
}

void TraceStream::WriteLostLines() {
    if (m_lostLines == 0 && !m_torn) return;
    char note[160];
    // A loss is a problem worth a warning in the journal, whatever level the lost lines had.
    const int n =
        std::snprintf(note, sizeof note, "%s%s%s[%4d]<%s>: %llu trace lines lost: the output was full\n",
                      m_torn ? "\n" : "", m_journal ? "<4>" : "", __FILE_NAME__, __LINE__,
                      "TraceStream::Write", static_cast<unsigned long long>(m_lostLines));
    // Told only where the line after it fits too, or the count would come once for every line lost.
    if (n > 0 && m_channel.HasRoomFor(kLineReserve + static_cast<size_t>(n)) &&
        m_channel.Write(std::string_view(note, static_cast<size_t>(n)))) {
        m_lostLines = 0;
        m_torn = false;
    }
}

void TraceStream::Write(std::string_view piece, LineState& line) {
    FollowRotation();
    switch (line) {
        case LineState::Start:
            WriteLostLines();
            line =
                (m_lostLines == 0 && !m_torn && m_channel.HasRoomFor(kLineReserve) && m_channel.Write(piece))
                    ? LineState::Written
                    : LineState::Dropped;
            break;
        case LineState::Written:
            if (!m_channel.Write(piece, kRestOfLinePatience)) {
                m_torn = true;
                line = LineState::Dropped;
            }
            break;
        case LineState::Dropped:
            break;
    }
    if (piece.empty() || piece.back() != '\n') return;
    if (line == LineState::Dropped) ++m_lostLines;
    line = LineState::Start;
}

}  // namespace platform
