// The one path of line sets into the printer library, with pause, resume and cancel between them.
#pragma once

// The one path by which line sets reach the printer library, for engine copies and network jobs alike: it
// opens the session, hands over each line set, honours pause, resume and cancel between them, and closes the
// session with EndRipData, or aborts it on every other path.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/Result.h"
#include "engine/PrintHost.h"
#include "engine/PrintJob.h"
#include "tessarin/RipHead.h"

class CPrinterLibrary;

class CDriverStream {
public:
    // What a WriteRipData below 0 does to the session. The interface closes it with EndRipData, and a job
    // file keeps that (AbortPrint only when EndRipData is refused too); a network job's RIP has sent lines
    // the library will never take, so its session is aborted.
    enum class NegativeWrite { CloseWithEndRipData, Abort };
    struct Rules {
        NegativeWrite negativeWrite;
        // A failure's reason names the raster line: a RIP's operator finds it in the RIP's own log.
        bool reasonNamesLine;
    };
    static constexpr Rules kFileJob{NegativeWrite::CloseWithEndRipData, false};
    static constexpr Rules kNetworkJob{NegativeWrite::Abort, true};

    // `stopRequested`, when given, is asked between line sets: a stop of the service ends the job as a cancel
    // does.
    CDriverStream(const CPrinterLibrary& library, PrintHost& host, std::shared_ptr<CPrintJob> job,
                  int32_t nCopy, Rules rules, std::function<bool()> stopRequested = {});
    // A session still open (a failure on the caller's side) is aborted, and the adjustment pane told.
    ~CDriverStream();
    CDriverStream(const CDriverStream&) = delete;
    CDriverStream& operator=(const CDriverStream&) = delete;

    // InitPrinter and StartPrint with the header as the library is to print it.
    Result<> Start(const RipHead& head);
    // The adjustment pane follows the job from its first line to its end.
    void BeginAdjustment();
    // Honours the operator's requests before the next line set. False when the job ends here as cancelled
    // (the session is aborted and the job in its cancelled state).
    bool BetweenLines();
    // Hands line set `line` (from 0) of `height` to the library and moves the progress on.
    Result<> Write(const uint8_t* data, int32_t bytes, uint64_t line, uint64_t height);
    // Blank line sets after a copy; their results are not looked at.
    void WriteBlank(const uint8_t* data, int32_t bytes, int32_t count);
    // The copy is printed only once the library has taken its end.
    Result<> End();
    // Ends a session the caller gives up (a failure on its side), with AbortPrint.
    void Abort();

    const CPrintJob& Job() const { return *m_job; }
    bool AdjustmentBegun() const { return m_adjusting; }
    // The last Write failed with the library's error (a result below 0), not its print failure (0).
    bool LibraryReportedError() const { return m_libraryError; }
    // Told when the adjustment began: saved for a job that printed or failed, dropped for a cancel.
    void EndAdjustment(bool save);

private:
    void Post();
    std::string LineText(uint64_t line, uint64_t height) const;

    const CPrinterLibrary& m_library;
    PrintHost& m_host;
    std::shared_ptr<CPrintJob> m_job;
    int32_t m_nCopy;
    Rules m_rules;
    std::function<bool()> m_stopRequested;
    bool m_sessionOpen = false;  // InitPrinter succeeded and neither EndRipData nor AbortPrint ended it
    bool m_adjusting = false;
    bool m_libraryError = false;
};
