// One copy of a job file streamed into the printer library.
#pragma once

// One copy of an engine job (a job file of the window, the command line or the hot folder): the file read
// line by line, each plane row widened for the X copies, the line sets handed to the driver stream, and
// every resource the copy took released when it is over, whatever way it ends.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/DriverStream.h"
#include "engine/JobLayout.h"
#include "engine/JobRecord.h"
#include "engine/PrintHost.h"
#include "engine/PrintJob.h"
#include "platform/File.h"
#include "platform/FileIdentity.h"
#include "tessarin/RipHead.h"

class CJobTracker;
class CPrinterLibrary;

// The file a hot-folder job was taken as, and where it lies now.
struct TakenFile {
    std::filesystem::path path;
    platform::FileIdentity identity;
};

class CCopyRun {
public:
    enum class End {
        Printed,
        NotStarted,  // InitPrinter or StartPrint refused
        Failed,      // the file, the library, the header or the layout refused, or the library failed
        Stopped,     // cancelled
    };
    struct Outcome {
        End end = End::Printed;
        std::string failure;  // empty for a cancel, which is no failure
        bool adjustmentBegun = false;
    };
    // The row the copies feed, as this copy read the job (made now when the job came without one).
    using Track = std::function<CJobTracker*(const std::optional<platform::FileIdentity>& file,
                                             const JobRaster& raster, const JobLayout& layout)>;

    // `taken`: the file a hot-folder job was taken as: the copy prints only that file, opened without
    // following a link in its place. Other jobs print the file their name gives.
    CCopyRun(std::filesystem::path printerDll, PrintHost& host, std::shared_ptr<CPrintJob> job, int32_t nCopy,
             std::optional<TakenFile> taken);
    CCopyRun(const CCopyRun&) = delete;
    CCopyRun& operator=(const CCopyRun&) = delete;

    // Prints the copy with the layout given; the caller holds the printer.
    Outcome Run(int32_t cX, int32_t sX, int32_t sY, const Track& track);

private:
    Result<> Open();
    Result<> Bind();
    Result<> ReadHead(int32_t cX, int32_t sX, int32_t sY, const Track& track);
    Result<> PrintLines(CDriverStream& stream);
    Result<> ReadChunk(uint64_t bytes);
    const uint8_t* Widen(const uint8_t* line);
    int32_t LineSetBytes() const { return static_cast<int32_t>(m_planes * m_R); }

    const std::filesystem::path m_printerDll;
    PrintHost& m_host;
    std::shared_ptr<CPrintJob> m_job;
    const int32_t m_nCopy;
    const std::optional<TakenFile> m_taken;

    platform::File m_file;
    std::optional<platform::FileIdentity> m_identity;  // of the file as it was opened
    CJobTracker* m_tracker = nullptr;                  // null without a job history
    std::unique_ptr<CPrinterLibrary> m_library;
    RipHead m_head;
    // B: bytes of a plane row in the file; L: a cell of the widened row; R = cX × L; the planes of a line
    // set.
    uint64_t m_B = 0, m_L = 0, m_cX = 1, m_R = 0, m_planes = 0;
    std::vector<uint8_t> m_raw;
    std::vector<uint8_t> m_lineSet;
};
