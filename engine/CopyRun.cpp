// One copy of a job file streamed into the printer library.
#include "engine/CopyRun.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "base/Trace.h"
#include "engine/JobTracker.h"
#include "engine/PrinterLibrary.h"
#include "platform/RegularFile.h"

namespace {
// Raw job data read per system call: large enough that reading costs little next to the printer library,
// small enough that memory stays flat whatever the job's size.
constexpr uint64_t kReadChunkBytes = 4ull << 20;
}  // namespace

CCopyRun::CCopyRun(std::filesystem::path printerDll, PrintHost& host, std::shared_ptr<CPrintJob> job,
                   int32_t nCopy, std::optional<TakenFile> taken)
    : m_printerDll(std::move(printerDll)),
      m_host(host),
      m_job(std::move(job)),
      m_nCopy(nCopy),
      m_taken(std::move(taken)) {}

CCopyRun::Outcome CCopyRun::Run(int32_t cX, int32_t sX, int32_t sY, const Track& track) {
    Outcome outcome;
    const auto fail = [&outcome](End end, const Result<>& result) {
        outcome.end = end;
        outcome.failure = result.Reason();
        return outcome;
    };
    if (auto r = Open(); !r) return fail(End::Failed, r);
    if (auto r = Bind(); !r) return fail(End::Failed, r);
    if (auto r = ReadHead(cX, sX, sY, track); !r) return fail(End::Failed, r);
    // Printing from here: the printer is the job's.
    if (!m_job->BeginCopy(m_nCopy)) return {End::Stopped, {}, false};
    m_host.PostStatusChanged(m_job, m_nCopy);

    CDriverStream stream(*m_library, m_host, m_job, m_nCopy, CDriverStream::kFileJob);
    if (auto r = stream.Start(m_head); !r) return fail(End::NotStarted, r);
    stream.BeginAdjustment();
    const Result<> printed = PrintLines(stream);
    outcome.adjustmentBegun = stream.AdjustmentBegun();
    // A cancel comes back without a reason; the library's own error stops the copy as a cancel does.
    if (!printed)
        return fail(printed.Reason().empty() || stream.LibraryReportedError() ? End::Stopped : End::Failed,
                    printed);
    if (sY > 0) {
        m_lineSet.assign(static_cast<size_t>(LineSetBytes()), 0);
        stream.WriteBlank(m_lineSet.data(), LineSetBytes(), sY);
    }
    if (auto r = stream.End(); !r) return fail(End::Failed, r);
    if (m_tracker) m_tracker->CopyEnded();
    m_job->SetStatus(JOB_OUTPUT_END);
    return outcome;
}

// A hot-folder file is opened without following a link in its place, and must still be the file the
// engine looked at when it took the job. Nothing is opened that could make the open wait (a FIFO).
Result<> CCopyRun::Open() {
    platform::RegularFile::Refusal refusal{};
    m_file = platform::RegularFile::Open(m_taken ? m_taken->path : std::filesystem::path(m_job->GetName()),
                                         !m_taken, refusal);
    if (!m_file) return Failed(std::string("the job file ") + platform::RegularFile::Describe(refusal));
    m_identity = platform::FileIdentity::Of(m_file);
    if (m_taken && m_identity != m_taken->identity)
        return Failed("the job file was replaced or changed after it was taken");
    return Done();
}

Result<> CCopyRun::Bind() {
    std::string error;
    m_library = CPrinterLibrary::BindPrinterLibrary(m_printerDll, error);
    if (!m_library) return Failed(error);
    return Done();
}

// Reads the header, derives its values and widens the line for the X copies: cX cells of L = B + sX - 8
// bytes per plane row.
Result<> CCopyRun::ReadHead(int32_t cX, int32_t sX, int32_t sY, const Track& track) {
    auto length = m_file.Size();
    std::array<uint8_t, RipHead::kSize> bytes{};
    if (!length || *length < RipHead::kSize || !m_file.ReadAt(bytes.data(), bytes.size(), 0))
        return Failed(std::string(HeadErrorText(HeadError::TooShort)));
    m_head = RipHead::FromBytes(bytes);
    HeadError error = m_head.DeriveForFile(*length);
    if (error != HeadError::None) return Failed(std::string(HeadErrorText(error)));
    m_job->SetRaster(JobRaster::Of(m_head));
    m_tracker = track(m_identity, JobRaster::Of(m_head), {cX, sX, m_job->GetCopies(), sY});
    if (!m_file.Seek(RipHead::kSize)) return Failed("the job file cannot be read");

    const int64_t cell = int64_t{m_head.byteperline} + sX - 8;
    if (cX < 1) return Failed("X copies must be at least 1");
    if (cell <= 0) return Failed("the X spacing leaves no bytes of the raster line");
    const uint64_t widened = static_cast<uint64_t>(cX) * static_cast<uint64_t>(cell);
    const uint64_t width = uint64_t{m_head.width} * static_cast<uint64_t>(cX);
    if (widened * m_head.color > RipHead::kMaxLineBytes || width > std::numeric_limits<uint32_t>::max())
        return Failed("the X copies make a raster line beyond 256 MiB");

    m_B = m_head.byteperline;
    m_L = static_cast<uint64_t>(cell);
    m_cX = static_cast<uint64_t>(cX);
    m_planes = m_head.color;
    m_R = widened;
    m_head.byteperline = static_cast<uint32_t>(widened);
    m_head.width = static_cast<uint32_t>(width);
    return Done();
}

// A cancel comes back as a result without a reason: it is no failure.
Result<> CCopyRun::PrintLines(CDriverStream& stream) {
    const uint64_t rawLine = m_B * m_planes;
    const uint64_t linesPerChunk = std::clamp<uint64_t>(kReadChunkBytes / rawLine, 1, m_head.height);
    m_raw.resize(linesPerChunk * rawLine);
    // When a line set is exactly a run of the file it is sent from where it was read.
    const bool direct = m_cX == 1 && m_L == m_B;
    if (!direct) m_lineSet.assign(static_cast<size_t>(LineSetBytes()), 0);
    for (uint64_t i = 0; i < m_head.height; ++i) {
        if (!stream.BetweenLines()) return Failed({});
        const uint64_t slot = i % linesPerChunk;
        if (slot == 0)
            if (auto r = ReadChunk(std::min(linesPerChunk, m_head.height - i) * rawLine); !r) return r;
        const uint8_t* line = m_raw.data() + slot * rawLine;
        if (auto r = stream.Write(direct ? line : Widen(line), LineSetBytes(), i, m_head.height); !r)
            return r;
        if (m_tracker) m_tracker->LineSent(i, line, static_cast<uint64_t>(LineSetBytes()));
    }
    return Done();
}

Result<> CCopyRun::ReadChunk(uint64_t bytes) {
    if (m_file.Read(m_raw.data(), bytes) != static_cast<ptrdiff_t>(bytes))
        return Failed("the job file ended or could not be read while printing");
    return Done();
}

// Each widened plane row is cX cells of L bytes; a cell holds the first min(B, L) bytes of the row and
// zeros after them (the zeros were put there once, when the buffer was made).
const uint8_t* CCopyRun::Widen(const uint8_t* line) {
    const uint64_t take = std::min(m_B, m_L);
    for (uint64_t p = 0; p < m_planes; ++p) {
        uint8_t* row = m_lineSet.data() + p * m_R;
        for (uint64_t k = 0; k < m_cX; ++k) std::memcpy(row + k * m_L, line + p * m_B, take);
    }
    return m_lineSet.data();
}
