// The one path of line sets into the printer library, with pause, resume and cancel between them.
#include "engine/DriverStream.h"

#include <array>

#include "base/Trace.h"
#include "engine/PrinterLibrary.h"

using namespace std::chrono_literals;

namespace {
// While paused, how often a stop of the service is looked at; a resume or a cancel wakes the wait at once.
constexpr auto kPausedLook = 100ms;
}  // namespace

CDriverStream::CDriverStream(const CPrinterLibrary& library, PrintHost& host, std::shared_ptr<CPrintJob> job,
                             int32_t nCopy, Rules rules, std::function<bool()> stopRequested)
    : m_library(library),
      m_host(host),
      m_job(std::move(job)),
      m_nCopy(nCopy),
      m_rules(rules),
      m_stopRequested(std::move(stopRequested)) {}

// Calls Abort, which does nothing once End or an earlier Abort closed the session, so a copy that
// returns early on any failure still ends the library session it opened.
CDriverStream::~CDriverStream() {
    Abort();
}

Result<> CDriverStream::Start(const RipHead& head) {
    TraceLine("Start the printer");
    if (m_library.InitPrinter(1) == 0) {
        TraceLine("InitPrinter() failed");
        return Failed("the printer did not start the job");
    }
    // Set only after InitPrinter succeeds, so a refused InitPrinter is never followed by
    // AbortPrint.
    m_sessionOpen = true;
    const std::array<uint8_t, RipHead::kSize> bytes = head.ToBytes();
    if (m_library.StartPrint(bytes.data()) == 0) {
        TraceLine("StartPrint() failed");
        // The session InitPrinter opened is closed, so the next job finds the printer as it should.
        Abort();
        return Failed("the printer did not start the job");
    }
    return Done();
}

void CDriverStream::BeginAdjustment() {
    m_host.BeginAdjustment();
    m_adjusting = true;
}

void CDriverStream::EndAdjustment(bool save) {
    if (!m_adjusting) return;
    m_adjusting = false;
    m_host.EndAdjustment(save);
}

// A pause waits and then polls again, so the loop returns only on a resume, a cancel or no
// request; a service stop is checked first and overrides whatever the job asks.
bool CDriverStream::BetweenLines() {
    for (;;) {
        const int32_t request = m_stopRequested && m_stopRequested() ? CONTROL_CANCEL : m_job->PollControl();
        switch (request) {
            case CONTROL_PAUSE:
                // The status check means repeated pause requests pause the library and post the
                // change only once.
                if (m_job->GetStatus() != JOB_PAUSE) {
                    m_library.PausePrint();
                    m_job->SetStatus(JOB_PAUSE);
                    Post();
                }
                m_job->WaitWhilePaused(kPausedLook);
                continue;
            case CONTROL_RESUME:
                if (m_job->GetStatus() != JOB_OUTPUT) {
                    // Resuming opens the adjustment pane again and sets m_adjusting, so a later
                    // EndAdjustment reports it to the host.
                    m_host.BeginAdjustment();
                    m_adjusting = true;
                    m_library.ResumePrint();
                    m_job->SetStatus(JOB_OUTPUT);
                    Post();
                }
                return true;
            case CONTROL_CANCEL:
                // The adjustment is dropped unsaved and the session aborted before the job is
                // marked cancelled.
                EndAdjustment(false);
                Abort();
                m_job->SetStatus(JOB_OUTPUT_CANCEL);
                return false;
            default:
                return true;
        }
    }
}

Result<> CDriverStream::Write(const uint8_t* data, int32_t bytes, uint64_t line, uint64_t height) {
    const int32_t nSendResult = m_library.WriteRipData(data, bytes);
    // Flagged so the caller can end the copy as stopped. For file jobs the session counts as
    // closed only if EndRipData returns above 0; otherwise, as for network jobs, it stays open and
    // the destructor's Abort calls AbortPrint.
    if (nSendResult < 0) {
        TraceLine("lpfnDriver[INDEX_WriteRipData]) < 0");
        m_libraryError = true;
        // Only when EndRipData is refused too does such a session end with AbortPrint.
        if (m_rules.negativeWrite == NegativeWrite::CloseWithEndRipData && m_library.EndRipData() > 0)
            m_sessionOpen = false;
        return Failed("the printer library reported an error " +
                      (m_rules.reasonNamesLine ? LineText(line, height) : std::string("while printing")));
    }
    // The session stays open here, so the destructor aborts it.
    if (nSendResult == 0) {
        TraceLine("nSendResult==CBrevantaPrinter::PRINT_FAIL");
        return Failed(m_rules.reasonNamesLine
                          ? "the printer library reported an error " + LineText(line, height)
                          : std::string("the printer library failed to print"));
    }
    if (m_job->SetProgress(static_cast<int32_t>((line + 1) * 100 / height))) Post();
    return Done();
}

void CDriverStream::WriteBlank(const uint8_t* data, int32_t bytes, int32_t count) {
    // A count of 0 or below writes nothing.
    for (int32_t i = 0; i < count; ++i) m_library.WriteRipData(data, bytes);
}

Result<> CDriverStream::End() {
    // A refused end leaves m_sessionOpen set, so the destructor still calls AbortPrint.
    if (m_library.EndRipData() <= 0) {
        TraceLine("EndRipData failed");
        return Failed(m_rules.reasonNamesLine
                          ? std::string("the printer library did not finish the job")
                          : std::string("the printer library did not finish the job (EndRipData failed)"));
    }
    m_sessionOpen = false;
    return Done();
}

void CDriverStream::Abort() {
    if (!m_sessionOpen) return;
    // The flag is cleared first, so AbortPrint is called at most once per session.
    m_sessionOpen = false;
    m_library.AbortPrint();
}

void CDriverStream::Post() {
    TraceLine("Post 消息WM_STATUS_CHANGED");
    m_host.PostStatusChanged(m_job, m_nCopy);
}

std::string CDriverStream::LineText(uint64_t line, uint64_t height) const {
    return "at raster line " + std::to_string(line + 1) + " of " + std::to_string(height);
}
