// The virtual printer is tested the way Tessarin uses it: the built library is opened with dlopen through a
// link in a program directory of the test's own, beside the VirtualPrinter.ini the test wrote, and every
// result is read back from the files it leaves.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <png.h>
#include <strings.h>

#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/IniReader.h"
#include "base/PreviewColor.h"
#include "platform/DynamicLibrary.h"
#include "support/JobFiles.h"
#include "support/ProgramFiles.h"
#include "support/TestSupport.h"
#include "tessarin/PrinterDriver.h"
#include "tessarin/RipHead.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
using Clock = std::chrono::steady_clock;

// Casts whatever Symbol finds under the name to the function-pointer type Fn. A missing export
// becomes a null pointer here, so Load asserts each name separately rather than trusting the
// pointers it stored.
template <class Fn>
Fn Entry(const platform::DynamicLibrary& library, const char* name) {
    return reinterpret_cast<Fn>(library.Symbol(name));
}

// One function pointer per printer-driver entry, all null until Load fills them. They point into
// m_library and dangle once it is closed by Unload or by the fixture's end.
struct Driver {
    PFN_InitPrinter InitPrinter = nullptr;
    PFN_StartPrint StartPrint = nullptr;
    PFN_WriteRipData WriteRipData = nullptr;
    PFN_EndRipData EndRipData = nullptr;
    PFN_AbortPrint AbortPrint = nullptr;
    PFN_PausePrint PausePrint = nullptr;
    PFN_ResumePrint ResumePrint = nullptr;
    PFN_SkipLines SkipLines = nullptr;
    PFN_EndPrint EndPrint = nullptr;
    PFN_ChangeFeedingData ChangeFeedingData = nullptr;
    PFN_GetCurrentPass GetCurrentPass = nullptr;
    PFN_ChangeBidData ChangeBidData = nullptr;
    PFN_GetCurrentInkmode GetCurrentInkmode = nullptr;
};

// The thirteen names Load asserts are exported. This list has to stay in step with Driver's
// members and with the lookups in Load.
constexpr std::array<const char*, 13> kDriverEntries = {
    "InitPrinter",    "StartPrint",    "WriteRipData",      "EndRipData", "AbortPrint",
    "PausePrint",     "ResumePrint",   "SkipLines",         "EndPrint",   "ChangeFeedingData",
    "GetCurrentPass", "ChangeBidData", "GetCurrentInkmode",
};

// A job in memory: its header and its line sets, each `color` plane rows of `byteperline` bytes.
struct Job {
    // The header as the driver will get it; Header() serialises it.
    RipHead head;
    // One string per line of the picture, each holding every plane of that line one after another.
    // MakeJob(6, 4, 3, ...) gives three strings of 6 × 4 = 24 bytes.
    std::vector<std::string> lineSets;

    // Returned by value, so `Header().data()` stays valid only until the end of the full
    // expression it appears in. Every call site passes it straight into StartPrint.
    std::array<uint8_t, RipHead::kSize> Header() const { return head.ToBytes(); }
    // The line sets joined in order: what data.bin must hold when every line set was accepted and
    // stored.
    std::string AllData() const {
        std::string all;
        for (const auto& l : lineSets) all += l;
        return all;
    }
};

using InkAt = std::function<uint8_t(uint32_t plane, uint32_t column, uint32_t line)>;

// Width and byteperline are both bytePerLine, one byte per pixel per plane at 8 bits, and height
// is the line count. The proof's size checks rely on this.
Job MakeJob(uint32_t bytePerLine, uint32_t planes, uint32_t lines, const InkAt& ink) {
    Job job;
    job.head.signature = 0x4A4F4221;
    job.head.xdpi = 720;
    job.head.ydpi = 1440;
    job.head.byteperline = bytePerLine;
    job.head.height = lines;
    job.head.width = bytePerLine;
    job.head.fpaperwidth = 1600;
    job.head.color = planes;
    job.head.bit = 8;
    // Non-zero reserved bytes make the byte-for-byte header.bin comparison notice if they were
    // zeroed or dropped on the way.
    job.head.reserved = {7, 8, 9};
    // LineSet's callback takes (line, plane, column), while InkAt takes (plane, column, line). The
    // lambda reorders them so callers can write ink as plane-first.
    for (uint32_t y = 0; y < lines; ++y)
        job.lineSets.push_back(testsupport::LineSet(
            job.head, planes, y, [&](uint32_t line, uint32_t p, uint32_t x) { return ink(p, x, line); }));
    return job;
}

// Splits at newlines; std::getline yields no empty last element after a final newline. Empty text,
// such as ReadFile of a missing file, gives an empty vector.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// ---- the proof images, read back with libpng ----

struct Image {
    // Pixel dimensions of the decoded proof; rgb holds width × height × 3 bytes, row after row.
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgb;

    // Finds the pixel at (y × width + x) × 3. For a width of 6, (5, 2) starts at (12 + 5) × 3 =
    // 51. There is no bounds check, so callers assert width and height first.
    Rgb At(uint32_t x, uint32_t y) const {
        const size_t i = (size_t{y} * width + x) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

// Any valid PNG that holds an 8-bit RGB picture reads back; libpng checks every chunk's CRC and the
// zlib stream on the way.
void DecodePng(const std::string& file, Image& image) {
    // The simplified libpng API needs a zeroed struct with its version set before begin_read.
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    // An ASSERT here returns only from DecodePng, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop the test too.
    ASSERT_NE(png_image_begin_read_from_memory(&png, file.data(), file.size()), 0) << png.message;
    EXPECT_EQ(png.format & PNG_FORMAT_FLAG_ALPHA, 0u) << "no alpha channel";
    EXPECT_NE(png.format & PNG_FORMAT_FLAG_COLOR, 0u) << "colour";
    // The format is checked as stored in the file first; then libpng is asked to deliver 8-bit
    // RGB, which makes rgb's layout match At.
    png.format = PNG_FORMAT_RGB;
    image.width = png.width;
    image.height = png.height;
    // PNG_IMAGE_SIZE reads the format just set, so it must come after the line above.
    image.rgb.resize(PNG_IMAGE_SIZE(png));
    // A row stride of 0 means tightly packed rows of width × 3 bytes.
    ASSERT_NE(png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr), 0) << png.message;
}

// ---- the fixture: a program directory holding a link to the built library ----

class VirtualPrinterTest : public ::testing::Test {
protected:
    // Replaces the whole file; settings must be newline-terminated key=value lines. Tests rewrite
    // it after Load, between sessions, and the next InitPrinter follows the new content.
    void WriteIni(const std::string& settings) const {
        WriteFile(m_dir / "VirtualPrinter.ini", "[VirtualPrinter]\n" + settings);
    }

    // Links the built library into the program directory, loads it through that link, resolves
    // every entry, then confirms the loader really used the link.
    void Load() {
        testsupport::InstallPrinterLibrary(m_dir.Path(), "VirtualPrinter.so", testsupport::Install::Link);
        std::string error;
        m_library = platform::DynamicLibrary::Load(m_dir / "VirtualPrinter.so", error);
        ASSERT_TRUE(m_library) << error << " (build the VirtualPrinter target first)";
        d.InitPrinter = Entry<PFN_InitPrinter>(m_library, "InitPrinter");
        d.StartPrint = Entry<PFN_StartPrint>(m_library, "StartPrint");
        d.WriteRipData = Entry<PFN_WriteRipData>(m_library, "WriteRipData");
        d.EndRipData = Entry<PFN_EndRipData>(m_library, "EndRipData");
        d.AbortPrint = Entry<PFN_AbortPrint>(m_library, "AbortPrint");
        d.PausePrint = Entry<PFN_PausePrint>(m_library, "PausePrint");
        d.ResumePrint = Entry<PFN_ResumePrint>(m_library, "ResumePrint");
        d.SkipLines = Entry<PFN_SkipLines>(m_library, "SkipLines");
        d.EndPrint = Entry<PFN_EndPrint>(m_library, "EndPrint");
        d.ChangeFeedingData = Entry<PFN_ChangeFeedingData>(m_library, "ChangeFeedingData");
        d.GetCurrentPass = Entry<PFN_GetCurrentPass>(m_library, "GetCurrentPass");
        d.ChangeBidData = Entry<PFN_ChangeBidData>(m_library, "ChangeBidData");
        d.GetCurrentInkmode = Entry<PFN_GetCurrentInkmode>(m_library, "GetCurrentInkmode");
        // The assignments above store null for a missing entry without complaint. This loop is
        // where an absent export fails Load.
        for (const char* name : kDriverEntries) ASSERT_NE(m_library.Symbol(name), nullptr) << name;
        // Everything below relies on the library seeing the link it was loaded by as its location.
        Dl_info info{};
        // dladdr reports the file name the loader recorded for the object holding InitPrinter. A
        // different path means an already loaded copy elsewhere was handed back.
        ASSERT_NE(::dladdr(reinterpret_cast<const void*>(d.InitPrinter), &info), 0);
        ASSERT_EQ(fs::path(info.dli_fname), m_dir / "VirtualPrinter.so")
            << "a stale copy of the library is loaded";
    }

    // Assigning an empty library closes the loaded one. That runs its unload handling, which
    // closes any open session; d's pointers are invalid afterwards.
    void Unload() { m_library = {}; }

    // The default output folder, beside the library, used when the ini names none.
    fs::path Output() const { return m_dir / "VirtualPrinterOutput"; }
    // The numbered session folder under the default output; OutputFolder tests name folders such
    // as session-0001 directly instead.
    fs::path Session(int number) const { return testsupport::SessionFolder(Output(), number); }

    static std::vector<std::string> CallsLog(const fs::path& session) {
        return Lines(ReadFile(session / "calls.log"));
    }
    static int SummaryInt(const fs::path& session, const char* key) {
        return testsupport::SessionSummaryInt(session, key);
    }
    // A missing key reads as "<missing>", which compares unequal to every expected end name rather
    // than matching an empty expectation.
    static std::string SummaryString(const fs::path& session, const char* key) {
        return testsupport::SessionSummary(session, key, "<missing>");
    }

    // Init, StartPrint, every line set, EndRipData; each step must succeed.
    void Print(const Job& job) const {
        // Each ASSERT in Print returns only from Print; callers wrap it in
        // ASSERT_NO_FATAL_FAILURE. WriteRipData must answer with exactly the byte count it was
        // given.
        ASSERT_EQ(d.InitPrinter(1), 1);
        ASSERT_EQ(d.StartPrint(job.Header().data(), 0), 1);
        for (const auto& lineSet : job.lineSets) {
            const auto count = static_cast<int32_t>(lineSet.size());
            ASSERT_EQ(d.WriteRipData(lineSet.data(), count), count);
        }
        ASSERT_EQ(d.EndRipData(), 1);
    }

    // Declared before m_library, so it is destroyed after it. The library closes, and writes
    // whatever it still holds, before the folder is removed.
    TempDir m_dir;
    // Closed again when the test ends: the loader hands back the object already loaded for any path to the
    // same file, so a library left open would carry one test's state and program directory into the next.
    platform::DynamicLibrary m_library;
    Driver d;
};

// Ink of the reference job: column 0 black only, 1 cyan only, 2 magenta only, 3 yellow only, 4 none,
// 5 a mix that changes from line to line.
uint8_t ReferenceInk(uint32_t plane, uint32_t column, uint32_t line) {
    // Columns 0 to 3 carry full ink on exactly one plane, the one whose index equals the column.
    // Column 5's value is 30 + 40 × plane + 50 × line; with three lines the largest is 30 + 120 +
    // 100 = 250, so nothing wraps.
    if (column < 4) return plane == column ? 255 : 0;
    if (column == 4) return 0;
    return static_cast<uint8_t>(30 + 40 * plane + 50 * line);
}

TEST_F(VirtualPrinterTest, WholeSessionLeavesTheExactBytesAFoldedLogASummaryAndAProof) {
    Load();
    const Job job = MakeJob(6, 4, 3, ReferenceInk);
    // 24 bytes is one line set of this job: 6 bytes per line × 4 planes.
    const auto write = [&](int line) { return d.WriteRipData(job.lineSets[line].data(), 24); };

    EXPECT_EQ(d.InitPrinter(1), 1);
    EXPECT_EQ(d.StartPrint(job.Header().data(), 0), 1);
    EXPECT_EQ(write(0), 24);
    EXPECT_EQ(write(1), 24);
    EXPECT_EQ(d.PausePrint(), 1);
    EXPECT_EQ(d.ResumePrint(), 1);
    EXPECT_EQ(write(2), 24);
    // Feed, pass, bidirectional and ink-mode calls are made mid-session, so they are logged in
    // calls.log among the job's own calls.
    EXPECT_EQ(d.ChangeFeedingData(-2), 1);
    EXPECT_EQ(d.GetCurrentPass(), 4);
    EXPECT_EQ(d.ChangeBidData(3), 1);
    EXPECT_EQ(d.GetCurrentInkmode(), 0);
    EXPECT_EQ(d.EndRipData(), 1);

    const fs::path session = Session(1);
    const auto header = job.Header();
    EXPECT_EQ(ReadFile(session / "header.bin"), std::string(header.begin(), header.end()));
    EXPECT_EQ(ReadFile(session / "data.bin"), job.AllData());
    // Identical consecutive calls fold into one line with a repeat count. The pause and resume
    // split the third write off from the first two.
    EXPECT_EQ(CallsLog(session), (std::vector<std::string>{
                                     "InitPrinter(1) = 1",
                                     "StartPrint(header, 0) = 1",
                                     "WriteRipData(24) = 24 x 2",
                                     "PausePrint() = 1",
                                     "ResumePrint() = 1",
                                     "WriteRipData(24) = 24",
                                     "ChangeFeedingData(-2) = 1",
                                     "GetCurrentPass() = 4",
                                     "ChangeBidData(3) = 1",
                                     "GetCurrentInkmode() = 0",
                                     "EndRipData() = 1",
                                 }));
    EXPECT_EQ(SummaryInt(session, "Lines"), 3);
    // 72 bytes is 3 line sets × 24 bytes.
    EXPECT_EQ(SummaryInt(session, "Bytes"), 72);
    EXPECT_EQ(SummaryString(session, "End"), "EndRipData");
    EXPECT_EQ(SummaryInt(session, "Width"), 6);
    EXPECT_EQ(SummaryInt(session, "Height"), 3);
    EXPECT_EQ(SummaryInt(session, "Planes"), 4);
    EXPECT_EQ(SummaryInt(session, "BytePerLine"), 6);
    // outside.log is absent because every call here fell inside the session.
    EXPECT_FALSE(fs::exists(Output() / "outside.log"));

    Image proof;
    ASSERT_NO_FATAL_FAILURE(DecodePng(ReadFile(session / "proof.png"), proof));
    ASSERT_EQ(proof.width, 6u);
    ASSERT_EQ(proof.height, 3u);
    // Full ink on one plane alone gives that plane's pure colour: plane 0 black, 1 cyan, 2
    // magenta, 3 yellow, as the expected colours show.
    EXPECT_EQ(proof.At(0, 0), (Rgb{0, 0, 0})) << "black plane";
    EXPECT_EQ(proof.At(1, 0), (Rgb{0, 255, 255})) << "cyan plane";
    EXPECT_EQ(proof.At(2, 1), (Rgb{255, 0, 255})) << "magenta plane";
    EXPECT_EQ(proof.At(3, 2), (Rgb{255, 255, 0})) << "yellow plane";
    EXPECT_EQ(proof.At(4, 2), (Rgb{255, 255, 255})) << "no ink";
    for (uint32_t y = 0; y < 3; ++y) {
        // PreviewPixel takes cyan, magenta, yellow, black, so planes 1, 2, 3 and then plane 0 are
        // passed.
        EXPECT_EQ(proof.At(5, y), PreviewPixel(ReferenceInk(1, 5, y), ReferenceInk(2, 5, y),
                                               ReferenceInk(3, 5, y), ReferenceInk(0, 5, y)))
            << "line " << y;
    }
}

// The step is the smallest whole number that brings the larger of width and height down to 2000 or
// less, and each size becomes ceil(size / step). For 4500 × 10 the step is 3, giving 1500 ×
// ceil(10 / 3) = 4. For 2001 × 2001 the step is 2, giving 1001 × 1001.
TEST_F(VirtualPrinterTest, ProofTakesEveryStepthByteToFitTwoThousandPixels) {
    struct Case {
        uint32_t bytePerLine, planes, lines;
        uint32_t width, height, step;
    } cases[] = {
        {2000, 1, 40, 2000, 40, 1},      // at the limit, and large enough for several stored blocks
        {4500, 1, 10, 1500, 4, 3},       // too wide: the width sets the step
        {3, 2, 4001, 1, 1334, 3},        // too long: the height sets the step
        {2001, 3, 2001, 1001, 1001, 2},  // both just over
        {10, 6, 5, 10, 5, 1},            // planes past the fourth are not drawn
    };
    Load();
    int session = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.bytePerLine << " bytes x " << c.planes << " planes x " << c.lines);
        const InkAt ink = [](uint32_t p, uint32_t x, uint32_t y) {
            // The sum wraps modulo 256. Job and expectation use the same function, so wrapping
            // changes nothing in the comparison.
            return static_cast<uint8_t>(x * 7 + y * 13 + p * 50);
        };
        ASSERT_NO_FATAL_FAILURE(Print(MakeJob(c.bytePerLine, c.planes, c.lines, ink)));
        Image proof;
        // Each Print opens the next session folder, so the counter follows the folder numbers.
        ASSERT_NO_FATAL_FAILURE(DecodePng(ReadFile(Session(++session) / "proof.png"), proof));
        ASSERT_EQ(proof.width, c.width);
        ASSERT_EQ(proof.height, c.height);
        for (uint32_t y = 0; y < proof.height; ++y) {
            for (uint32_t x = 0; x < proof.width; ++x) {
                // Planes the job lacks stay zero, which reads as no ink for them.
                std::array<int, 4> planes{};  // black, cyan, magenta, yellow; missing planes carry no ink
                for (uint32_t p = 0; p < std::min(c.planes, 4u); ++p)
                    planes[p] = ink(p, x * c.step, y * c.step);
                const Rgb expected = PreviewPixel(planes[1], planes[2], planes[3], planes[0]);
                ASSERT_EQ(proof.At(x, y), expected) << "pixel " << x << "," << y;
            }
        }
    }
}

TEST_F(VirtualPrinterTest, SessionNumbersContinueAfterTheHighestSessionFolder) {
    struct Case {
        std::vector<std::string> folders, files;
        std::string expected, next;
    } cases[] = {
        {{}, {}, "session-0001", "session-0002"},
        {{"session-0007", "session-0012", "session-abc", "session-12x", "other-0100"},
         {"session-0500"},
         "session-0013",
         "session-0014"},
        {{"session-9999"}, {}, "session-10000", "session-10001"},
        {{"session-10000", "session-0003"}, {}, "session-10001", "session-10002"},
    };
    Load();
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // A separate output folder per case, so sessions of earlier cases do not count towards the
        // next number.
        const fs::path output = m_dir / ("out" + std::to_string(index++));
        // Only folders named session- plus digits count: session-abc, session-12x and other-0100
        // are skipped, and the file session-0500 is ignored. Numbers go past four digits, so 9999
        // is followed by 10000.
        for (const auto& f : c.folders) fs::create_directories(output / f);
        for (const auto& f : c.files) WriteFile(output / f, "not a session");
        WriteIni("OutputFolder=" + output.string() + "\n");

        ASSERT_EQ(d.InitPrinter(1), 1);
        // AbortPrint right after InitPrinter closes a session that never started a job; its
        // summary records AbortPrint as the end.
        ASSERT_EQ(d.AbortPrint(), 1);
        EXPECT_EQ(SummaryString(output / c.expected, "End"), "AbortPrint");
        ASSERT_EQ(d.InitPrinter(1), 1) << "and the one after";
        ASSERT_EQ(d.EndRipData(), 1);
        EXPECT_TRUE(fs::exists(output / c.next / "summary.ini")) << c.next;
    }
}

// HOME for one test, given back afterwards.
class ScopedHome {
public:
    // Copies the old value before changing it, since the pointer getenv returns may not survive
    // setenv. A null value unsets HOME for the scope.
    explicit ScopedHome(const char* value) {
        if (const char* old = std::getenv("HOME")) m_old = old;
        if (value)
            ::setenv("HOME", value, 1);
        else
            ::unsetenv("HOME");
    }
    ~ScopedHome() {
        if (m_old)
            ::setenv("HOME", m_old->c_str(), 1);
        else
            ::unsetenv("HOME");
    }
    ScopedHome(const ScopedHome&) = delete;
    ScopedHome& operator=(const ScopedHome&) = delete;

private:
    // Empty when HOME was unset, so the destructor unsets it again rather than setting an empty
    // value.
    std::optional<std::string> m_old;
};

TEST_F(VirtualPrinterTest, OutputFolderIsResolvedAgainstTheLibrarysFolder) {
    // An absolute folder outside the program directory, so the absolute and HOME cases cannot be
    // mistaken for the library-relative ones.
    TempDir elsewhere;
    const std::string home = (elsewhere / "home").string();
    struct Case {
        std::optional<std::string> ini;  // no file at all when empty
        fs::path expected;
        const char* home = nullptr;  // HOME while it prints; unset when null
    } cases[] = {
        {std::nullopt, m_dir / "VirtualPrinterOutput"},
        {"", m_dir / "VirtualPrinterOutput"},
        {"OutputFolder=\n", m_dir / "VirtualPrinterOutput"},
        {"OutputFolder=relative/out\n", m_dir / "relative/out"},
        {"OutputFolder=" + (elsewhere / "abs").string() + "\n", elsewhere / "abs"},
        // The installed program directory is nobody's to write: its sessions go to the user's own folder.
        {"OutputFolder=~/Tessarin/out\n", elsewhere / "home/Tessarin/out", home.c_str()},
        {"OutputFolder=~/Tessarin/out\n", m_dir / "VirtualPrinterOutput"},
        {"OutputFolder=~user/out\n", m_dir / "~user/out", home.c_str()},
    };
    Load();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // Lives for one iteration, so each case's HOME is restored before the next case sets its
        // own.
        ScopedHome scopedHome(c.home);
        // Removed first so the nullopt case really has no file, and the others start from only
        // what WriteIni writes.
        fs::remove(m_dir / "VirtualPrinter.ini");
        if (c.ini) WriteIni(*c.ini);
        ASSERT_EQ(d.InitPrinter(1), 1);
        ASSERT_EQ(d.EndRipData(), 1);
        EXPECT_TRUE(fs::exists(c.expected / "session-0001" / "summary.ini"));
        // Removed so every case again expects session-0001.
        fs::remove_all(c.expected);
    }
}

TEST_F(VirtualPrinterTest, KeepSessionsRemovesTheOldestSessionsFirst) {
    struct Case {
        std::string ini;
        // sessions is how many complete sessions the case runs; firstKept is the lowest session
        // number that must survive.
        int sessions;
        int firstKept;  // every session from this one on is there, none before
    } cases[] = {
        {"KeepSessions=3\n", 5, 3},
        {"KeepSessions=1\n", 2, 2},
        {"KeepSessions=0\n", 60, 1},   // every one
        {"", 52, 3},                   // 50 unless told
        {"KeepSessions=-4\n", 55, 1},  // below zero reads as 0
    };
    Load();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini + std::to_string(c.sessions) + " sessions");
        // A fresh output folder per case, so numbering restarts at 1 and no earlier session counts
        // towards the limit.
        fs::remove_all(Output());
        // Foreign entries and a folder of another numbering are neither counted nor removed.
        fs::create_directories(Output() / "session-notes");
        WriteFile(Output() / "session-0000.txt", "not a session");
        WriteIni(c.ini);
        for (int n = 0; n < c.sessions; ++n) {
            ASSERT_EQ(d.InitPrinter(1), 1);
            ASSERT_EQ(d.EndRipData(), 1);
        }
        // session-0000.txt is a file and not a directory, so only session-notes has to be excluded
        // by name.
        int sessionFolders = 0;
        for (const auto& entry : fs::directory_iterator(Output()))
            sessionFolders += entry.is_directory() && entry.path().filename() != "session-notes";
        // The survivors are firstKept to sessions inclusive; for the default case, 52 − 3 + 1 =
        // 50.
        EXPECT_EQ(sessionFolders, c.sessions - c.firstKept + 1);
        EXPECT_FALSE(fs::exists(Session(c.firstKept - 1)));
        for (int n = c.firstKept; n <= c.sessions; ++n)
            EXPECT_TRUE(fs::exists(Session(n) / "summary.ini")) << n;
        EXPECT_TRUE(fs::exists(Output() / "session-notes"));
        EXPECT_TRUE(fs::exists(Output() / "session-0000.txt"));
    }
}

TEST_F(VirtualPrinterTest, ProofsAreCompressed) {
    // The size of a wide banner's proof: 1600 x 800 pixels, 3.8 MB of pixels, most of it flat colour.
    const InkAt bands = [](uint32_t p, uint32_t x, uint32_t y) {
        // Each 200-column band inks one plane, cycling black, cyan, magenta, yellow. The ink fades
        // by one per line and repeats every 200 lines.
        return static_cast<uint8_t>(((x / 200) % 4 == p) ? 255 - (y % 200) : 0);
    };
    Load();
    ASSERT_NO_FATAL_FAILURE(Print(MakeJob(1600, 4, 800, bands)));
    const std::string png = ReadFile(Session(1) / "proof.png");
    // 1600 × 800 × 3 / 20 = 192,000 bytes, against 3,840,000 bytes of raw pixels.
    EXPECT_LT(png.size(), 1600u * 800 * 3 / 20) << "compressed to a twentieth at most";
    Image proof;
    ASSERT_NO_FATAL_FAILURE(DecodePng(png, proof));
    ASSERT_EQ(proof.width, 1600u);
    ASSERT_EQ(proof.height, 800u);
    EXPECT_EQ(proof.At(0, 0), PreviewPixel(0, 0, 0, 255)) << "black band, full ink at the top";
    EXPECT_EQ(proof.At(250, 10), PreviewPixel(245, 0, 0, 0)) << "cyan band";
}

TEST_F(VirtualPrinterTest, WithoutKeepDataLineSetsAreCountedButNotStored) {
    WriteIni("KeepData=0\n");
    Load();
    const Job job = MakeJob(8, 3, 5, [](uint32_t p, uint32_t x, uint32_t y) { return uint8_t(p + x + y); });
    ASSERT_NO_FATAL_FAILURE(Print(job));

    const fs::path session = Session(1);
    EXPECT_FALSE(fs::exists(session / "data.bin"));
    EXPECT_FALSE(fs::exists(session / "proof.png"));
    EXPECT_EQ(ReadFile(session / "header.bin").size(), RipHead::kSize);
    EXPECT_EQ(SummaryInt(session, "Lines"), 5);
    // Line sets are still counted: 5 line sets of 8 bytes × 3 planes = 24 bytes each.
    EXPECT_EQ(SummaryInt(session, "Bytes"), 5 * 24);
    EXPECT_EQ(CallsLog(session), (std::vector<std::string>{"InitPrinter(1) = 1", "StartPrint(header, 0) = 1",
                                                           "WriteRipData(24) = 24 x 5", "EndRipData() = 1"}));
}

// data.bin is written through a 1 MiB buffer: pieces that fill it exactly, overflow it or exceed it alone
// must all arrive whole and in order.
TEST_F(VirtualPrinterTest, LineSetsOfAnySizeReachDataBinInOrder) {
    constexpr int32_t kMiB = 1 << 20;
    Load();
    // The header's 1000 bytes per line does not constrain the sizes written below; the library
    // stores each piece as given.
    const Job job = MakeJob(1000, 1, 1, [](uint32_t, uint32_t, uint32_t) { return uint8_t{0}; });
    ASSERT_EQ(d.InitPrinter(1), 1);
    ASSERT_EQ(d.StartPrint(job.Header().data(), 0), 1);
    std::string expected;
    // Each piece has its own letter, so a reordered, lost or repeated piece changes data.bin's
    // content, not only its size.
    char fill = 'a';
    // 100 and kMiB − 100 fill the buffer exactly. kMiB + 5 is larger than the buffer on its own.
    // The two halves overflow it by one byte. 3 MiB and 7 finish the sequence.
    for (int32_t size : {100, kMiB - 100, 3, kMiB + 5, kMiB / 2, kMiB / 2 + 1, 3 * kMiB, 7}) {
        const std::string lineSet(static_cast<size_t>(size), fill++);
        ASSERT_EQ(d.WriteRipData(lineSet.data(), size), size);
        expected += lineSet;
    }
    ASSERT_EQ(d.EndRipData(), 1);
    // EXPECT_TRUE on == keeps a failure from printing megabytes of both strings.
    EXPECT_TRUE(ReadFile(Session(1) / "data.bin") == expected) << "data.bin differs";
    EXPECT_EQ(SummaryInt(Session(1), "Bytes"), static_cast<int>(expected.size()));
}

// Drives one session through every entry that takes part in a job, each at least twice, and checks that
// exactly the configured call fails, with the configured result, and leaves no trace of its work.
TEST_F(VirtualPrinterTest, TheChosenCallOfAnEntryFailsWithTheConfiguredResult) {
    struct Step {
        std::string entry;
        std::string logged;  // the call as calls.log shows it
        std::function<int32_t()> call;
        // The result the call gives when it is not the failing one.
        int32_t normal;
    };
    // Three distinct 4-byte line sets, so data.bin shows exactly which one was dropped.
    const std::array<std::string, 3> lineSets = {"aaaa", "bbbb", "cccc"};
    // The index is captured by value for each writer. lineSets is captured by reference and
    // outlives every step.
    const auto writer = [&](int i) {
        return [this, &lineSets, i] { return d.WriteRipData(lineSets[i].data(), 4); };
    };
    // Every entry appears at least twice, and WriteRipData three times, so cases that fail the
    // second or third call of an entry are reachable.
    const std::vector<Step> steps = {
        {"WriteRipData", "WriteRipData(4)", writer(0), 4},
        {"WriteRipData", "WriteRipData(4)", writer(1), 4},
        {"PausePrint", "PausePrint()", [this] { return d.PausePrint(); }, 1},
        {"ResumePrint", "ResumePrint()", [this] { return d.ResumePrint(); }, 1},
        {"PausePrint", "PausePrint()", [this] { return d.PausePrint(); }, 1},
        {"ResumePrint", "ResumePrint()", [this] { return d.ResumePrint(); }, 1},
        {"ChangeFeedingData", "ChangeFeedingData(5)", [this] { return d.ChangeFeedingData(5); }, 1},
        {"ChangeFeedingData", "ChangeFeedingData(-6)", [this] { return d.ChangeFeedingData(-6); }, 1},
        {"GetCurrentPass", "GetCurrentPass()", [this] { return d.GetCurrentPass(); }, 4},
        {"GetCurrentPass", "GetCurrentPass()", [this] { return d.GetCurrentPass(); }, 4},
        {"ChangeBidData", "ChangeBidData(1)", [this] { return d.ChangeBidData(1); }, 1},
        {"ChangeBidData", "ChangeBidData(2)", [this] { return d.ChangeBidData(2); }, 1},
        {"GetCurrentInkmode", "GetCurrentInkmode()", [this] { return d.GetCurrentInkmode(); }, 0},
        {"GetCurrentInkmode", "GetCurrentInkmode()", [this] { return d.GetCurrentInkmode(); }, 0},
        {"SkipLines", "SkipLines()", [this] { return d.SkipLines(); }, 1},
        {"SkipLines", "SkipLines()", [this] { return d.SkipLines(); }, 1},
        {"EndPrint", "EndPrint()", [this] { return d.EndPrint(); }, 1},
        {"EndPrint", "EndPrint()", [this] { return d.EndPrint(); }, 1},
        {"WriteRipData", "WriteRipData(4)", writer(2), 4},
    };
    struct Case {
        std::string entry;
        // Counted per session, from 1, among calls of that one entry.
        int atCall;
        // A failing write is the only failure that drops data: {"WriteRipData", 3, 2} fails the
        // third write, so lineSets[2] is missing from data.bin.
        int failedLineSet;  // -1: every line set is stored
    } cases[] = {
        {"WriteRipData", 1, 0},    {"WriteRipData", 3, 2},       {"PausePrint", 2, -1},
        {"ResumePrint", 1, -1},    {"ChangeFeedingData", 2, -1}, {"GetCurrentPass", 1, -1},
        {"ChangeBidData", 2, -1},  {"GetCurrentInkmode", 2, -1}, {"SkipLines", 1, -1},
        {"EndPrint", 2, -1},       {"EndRipData", 1, -1},        {"AbortPrint", 1, -1},
        {"getcurrentpass", 2, -1},  // the name is matched without regard to case
    };
    Load();
    const Job job = MakeJob(4, 1, 3, [](uint32_t, uint32_t, uint32_t) { return uint8_t{0}; });
    int session = 0;
    for (const Case& c : cases) {
        // Both a zero and a negative result must be returned as configured.
        for (int32_t failResult : {0, -1}) {
            SCOPED_TRACE(testing::Message() << c.entry << " call " << c.atCall << " -> " << failResult);
            // Rewritten before each session; the InitPrinter below picks up the new failure.
            WriteIni("FailEntry=" + c.entry + "\nFailAtCall=" + std::to_string(c.atCall) +
                     "\nFailResult=" + std::to_string(failResult) + "\n");
            ASSERT_EQ(d.InitPrinter(1), 1);
            ASSERT_EQ(d.StartPrint(job.Header().data(), 0), 1);

            auto isFailing = [&](const std::string& entry) {
                return strcasecmp(entry.c_str(), c.entry.c_str()) == 0;
            };
            std::map<std::string, int> calls;
            std::string failedCall;
            for (const Step& step : steps) {
                // The counter is bumped for every step before the name test, so the count of an
                // entry is right even in cases that fail another entry.
                const bool fails = ++calls[step.entry] == c.atCall && isFailing(step.entry);
                EXPECT_EQ(step.call(), fails ? failResult : step.normal) << step.logged;
                if (fails) failedCall = step.logged;
            }
            // When EndRipData or AbortPrint is the failing entry, it fails its first call and the
            // session stays open. The second call below then closes it with 1.
            const bool endFails = isFailing("EndRipData") || isFailing("AbortPrint");
            const std::string endName = isFailing("AbortPrint") ? "AbortPrint" : "EndRipData";
            const PFN_EndRipData end = endName == "AbortPrint" ? d.AbortPrint : d.EndRipData;
            if (endFails) {
                EXPECT_EQ(end(), failResult) << "the session stays open";
                failedCall = endName + "()";
            }
            // The same entry that failed is the one that finally closes the session, so End names
            // it.
            EXPECT_EQ(end(), 1);

            // One session per case and result: 13 × 2 = 26 sessions, below the default limit of
            // 50, so none is removed while the test runs.
            const fs::path folder = Session(++session);
            std::vector<std::string> failures;
            // Exactly one line in the session may carry the failure mark, and it has to be the
            // chosen call.
            for (const auto& line : CallsLog(folder)) {
                if (line.find("injected failure") != std::string::npos) failures.push_back(line);
            }
            EXPECT_EQ(failures, std::vector<std::string>{failedCall + " = " + std::to_string(failResult) +
                                                         " (injected failure)"});
            std::string stored;
            for (int i = 0; i < 3; ++i) {
                if (i != c.failedLineSet) stored += lineSets[i];
            }
            EXPECT_EQ(ReadFile(folder / "data.bin"), stored);
            // A failed write is not counted, so one failing line set leaves 2 lines.
            EXPECT_EQ(SummaryInt(folder, "Lines"), c.failedLineSet < 0 ? 3 : 2);
            EXPECT_EQ(SummaryString(folder, "End"), endName);
        }
    }
}

TEST_F(VirtualPrinterTest, AFailingInitPrinterOrStartPrintLeavesNoJobToPrint) {
    const Job job = MakeJob(4, 1, 1, [](uint32_t, uint32_t, uint32_t) { return uint8_t{9}; });
    Load();
    int session = 0;
    for (int32_t failResult : {0, -1}) {
        SCOPED_TRACE(failResult);
        // No FailAtCall is given, and the first call of the entry fails.
        WriteIni("FailEntry=InitPrinter\nFailResult=" + std::to_string(failResult) + "\n");
        EXPECT_EQ(d.InitPrinter(1), failResult);
        // A failed InitPrinter still leaves a session folder with its log and summary, but no
        // session stays open.
        const fs::path failedInit = Session(++session);
        EXPECT_EQ(CallsLog(failedInit),
                  std::vector<std::string>{"InitPrinter(1) = " + std::to_string(failResult) +
                                           " (injected failure)"});
        EXPECT_EQ(SummaryString(failedInit, "End"), "InitPrinter");
        // With no session open, StartPrint answers 0 and is logged in outside.log, without the
        // failure mark.
        EXPECT_EQ(d.StartPrint(job.Header().data(), 0), 0) << "no session to start a job in";
        EXPECT_FALSE(fs::exists(failedInit / "header.bin"));

        WriteIni("FailEntry=StartPrint\nFailResult=" + std::to_string(failResult) + "\n");
        EXPECT_EQ(d.InitPrinter(1), 1);
        EXPECT_EQ(d.StartPrint(job.Header().data(), 0), failResult);
        // After a failed StartPrint the session has no job. The write answers 0, appears only in
        // outside.log, and calls.log does not list it.
        EXPECT_EQ(d.WriteRipData(job.lineSets[0].data(), 4), 0) << "no job to print into";
        EXPECT_EQ(d.EndRipData(), 1);
        const fs::path failedStart = Session(++session);
        EXPECT_FALSE(fs::exists(failedStart / "header.bin"));
        EXPECT_FALSE(fs::exists(failedStart / "data.bin"));
        EXPECT_EQ(SummaryInt(failedStart, "Lines"), 0);
        EXPECT_EQ(CallsLog(failedStart),
                  (std::vector<std::string>{
                      "InitPrinter(1) = 1",
                      "StartPrint(header, 0) = " + std::to_string(failResult) + " (injected failure)",
                      "EndRipData() = 1"}));
    }
    // outside.log gathers across both iterations: one StartPrint and one write per failure result.
    EXPECT_EQ(Lines(ReadFile(Output() / "outside.log")),
              (std::vector<std::string>{"StartPrint(header, 0) = 0", "WriteRipData(4) = 0",
                                        "StartPrint(header, 0) = 0", "WriteRipData(4) = 0"}));
}

TEST_F(VirtualPrinterTest, FailSessionLimitsTheFailureToOneSession) {
    // FailSession=2 restricts the failure to the second session. Calls are counted afresh in each
    // session, so only that session's first write fails.
    WriteIni("FailEntry=WriteRipData\nFailAtCall=1\nFailResult=-1\nFailSession=2\n");
    Load();
    const std::string lineSet = "line";
    for (int session = 1; session <= 3; ++session) {
        SCOPED_TRACE(session);
        const Job job = MakeJob(4, 1, 1, [](uint32_t, uint32_t, uint32_t) { return uint8_t{1}; });
        ASSERT_EQ(d.InitPrinter(1), 1);
        ASSERT_EQ(d.StartPrint(job.Header().data(), 0), 1);
        EXPECT_EQ(d.WriteRipData(lineSet.data(), 4), session == 2 ? -1 : 4);
        EXPECT_EQ(d.WriteRipData(lineSet.data(), 4), 4) << "only the first call fails";
        ASSERT_EQ(d.EndRipData(), 1);
        // The failed write is not counted, leaving one line in session 2.
        EXPECT_EQ(SummaryInt(Session(session), "Lines"), session == 2 ? 1 : 2);
    }
}

TEST_F(VirtualPrinterTest, CallsOutsideASessionAreAnsweredAndLoggedApart) {
    // The values the two query entries report, both outside sessions and between jobs.
    WriteIni("PassCount=6\nInkMode=2\n");
    Load();
    const Job job = MakeJob(4, 1, 1, [](uint32_t, uint32_t, uint32_t) { return uint8_t{3}; });
    const char* data = job.lineSets[0].data();

    // Job entries outside a session answer 0. The feed, bidirectional, skip and EndPrint entries
    // answer 1. The queries answer the configured pass count and ink mode.
    EXPECT_EQ(d.WriteRipData(data, 4), 0);
    EXPECT_EQ(d.StartPrint(job.Header().data(), 0), 0);
    EXPECT_EQ(d.PausePrint(), 0);
    EXPECT_EQ(d.ResumePrint(), 0);
    EXPECT_EQ(d.EndRipData(), 0);
    EXPECT_EQ(d.AbortPrint(), 0);
    EXPECT_EQ(d.ChangeFeedingData(-2), 1);
    EXPECT_EQ(d.ChangeBidData(3), 1);
    EXPECT_EQ(d.GetCurrentPass(), 6);
    EXPECT_EQ(d.GetCurrentInkmode(), 2);
    EXPECT_EQ(d.SkipLines(), 1);
    EXPECT_EQ(d.EndPrint(), 1);
    EXPECT_FALSE(fs::exists(Session(1))) << "no call outside opens a session";

    EXPECT_EQ(d.InitPrinter(1), 1);
    // Inside a session but before StartPrint, job calls answer 0 and are logged in outside.log,
    // not in calls.log.
    EXPECT_EQ(d.WriteRipData(data, 4), 0) << "before StartPrint";
    EXPECT_EQ(d.PausePrint(), 0) << "before StartPrint";
    EXPECT_EQ(d.StartPrint(job.Header().data(), 0), 1);
    EXPECT_EQ(d.WriteRipData(data, 4), 4);
    EXPECT_EQ(d.EndRipData(), 1);
    // EndRipData closed the session, so later calls are outside again.
    EXPECT_EQ(d.ChangeFeedingData(7), 1) << "between jobs";
    EXPECT_EQ(d.GetCurrentPass(), 6) << "between jobs";

    EXPECT_EQ(
        Lines(ReadFile(Output() / "outside.log")),
        (std::vector<std::string>{
            "WriteRipData(4) = 0", "StartPrint(header, 0) = 0", "PausePrint() = 0", "ResumePrint() = 0",
            "EndRipData() = 0", "AbortPrint() = 0", "ChangeFeedingData(-2) = 1", "ChangeBidData(3) = 1",
            "GetCurrentPass() = 6", "GetCurrentInkmode() = 2", "SkipLines() = 1", "EndPrint() = 1",
            "WriteRipData(4) = 0", "PausePrint() = 0", "ChangeFeedingData(7) = 1", "GetCurrentPass() = 6"}));
    EXPECT_EQ(CallsLog(Session(1)),
              (std::vector<std::string>{"InitPrinter(1) = 1", "StartPrint(header, 0) = 1",
                                        "WriteRipData(4) = 4", "EndRipData() = 1"}));
}

TEST_F(VirtualPrinterTest, MalformedCallsAreRefusedAndTheJobGoesOn) {
    Load();
    const Job job = MakeJob(4, 1, 2, [](uint32_t, uint32_t x, uint32_t y) { return uint8_t('a' + x + y); });
    // A null pointer is refused with −1 and a reason even without a session, and logged in
    // outside.log.
    EXPECT_EQ(d.WriteRipData(nullptr, 4), -1) << "outside a session too";

    EXPECT_EQ(d.InitPrinter(1), 1);
    // A refused call leaves the session open, and the next valid StartPrint succeeds.
    EXPECT_EQ(d.StartPrint(nullptr, 0), -1);
    EXPECT_EQ(d.StartPrint(job.Header().data(), 0), 1);
    EXPECT_EQ(d.WriteRipData(job.lineSets[0].data(), 4), 4);
    EXPECT_EQ(d.WriteRipData(nullptr, 4), -1);
    EXPECT_EQ(d.WriteRipData(job.lineSets[1].data(), -4), -1);
    EXPECT_EQ(d.WriteRipData(job.lineSets[1].data(), 4), 4);
    // A second StartPrint within the same job answers 0 and gives its reason in calls.log.
    EXPECT_EQ(d.StartPrint(job.Header().data(), 0), 0) << "a job is already started";
    EXPECT_EQ(d.EndRipData(), 1);

    // Only the two accepted line sets reach data.bin; the refused writes add nothing.
    EXPECT_EQ(ReadFile(Session(1) / "data.bin"), job.AllData());
    EXPECT_EQ(SummaryInt(Session(1), "Lines"), 2);
    EXPECT_EQ(CallsLog(Session(1)),
              (std::vector<std::string>{
                  "InitPrinter(1) = 1", "StartPrint(null, 0) = -1 (null header)", "StartPrint(header, 0) = 1",
                  "WriteRipData(4) = 4", "WriteRipData(4) = -1 (null data)",
                  "WriteRipData(-4) = -1 (negative count)", "WriteRipData(4) = 4",
                  "StartPrint(header, 0) = 0 (job already started)", "EndRipData() = 1"}));
    EXPECT_EQ(Lines(ReadFile(Output() / "outside.log")),
              std::vector<std::string>{"WriteRipData(4) = -1 (null data)"});
}

TEST_F(VirtualPrinterTest, ASessionLeftOpenIsClosedByTheNextInitOrByUnloading) {
    Load();
    const Job job = MakeJob(4, 2, 2, [](uint32_t p, uint32_t, uint32_t) { return uint8_t(p * 200); });
    ASSERT_EQ(d.InitPrinter(1), 1);
    ASSERT_EQ(d.StartPrint(job.Header().data(), 0), 1);
    ASSERT_EQ(d.WriteRipData(job.lineSets[0].data(), 8), 8);

    // A new InitPrinter while a session is open closes that one as abandoned, keeping its counted
    // line and drawing its proof, then opens session 2.
    ASSERT_EQ(d.InitPrinter(1), 1);
    EXPECT_EQ(CallsLog(Session(1)).back(), "session abandoned");
    EXPECT_EQ(SummaryString(Session(1), "End"), "Abandoned");
    EXPECT_EQ(SummaryInt(Session(1), "Lines"), 1);
    EXPECT_TRUE(fs::exists(Session(1) / "proof.png"));

    ASSERT_EQ(d.StartPrint(job.Header().data(), 0), 1);
    ASSERT_EQ(d.WriteRipData(job.lineSets[0].data(), 8), 8);
    ASSERT_EQ(d.WriteRipData(job.lineSets[1].data(), 8), 8);
    // Closing the library ends the open session and writes out line sets still buffered. Nothing
    // is called through d after this.
    Unload();
    EXPECT_EQ(
        CallsLog(Session(2)),
        (std::vector<std::string>{"InitPrinter(1) = 1", "StartPrint(header, 0) = 1",
                                  "WriteRipData(8) = 8 x 2", "library unloaded with the session open"}));
    EXPECT_EQ(ReadFile(Session(2) / "data.bin"), job.AllData()) << "the buffered line sets reach the file";
}

TEST_F(VirtualPrinterTest, LinesPerSecondSlowsTheWritesDown) {
    // KeepData=0 keeps file writing out of the timing.
    WriteIni("LinesPerSecond=100\nKeepData=0\n");
    Load();
    const Job job = MakeJob(4, 1, 20, [](uint32_t, uint32_t, uint32_t) { return uint8_t{0}; });
    const auto start = Clock::now();
    ASSERT_NO_FATAL_FAILURE(Print(job));
    // 20 lines at 100 lines per second take 200 ms nominally; 150 ms leaves room for timer
    // coarseness.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(150)) << "20 lines at 100 lines/s";
}

TEST_F(VirtualPrinterTest, HoldInitMsDelaysInitPrinter) {
    WriteIni("HoldInitMs=200\n");
    Load();
    const auto start = Clock::now();
    EXPECT_EQ(d.InitPrinter(1), 1);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(150));
    // Closes the session InitPrinter opened.
    EXPECT_EQ(d.AbortPrint(), 1);
}

TEST_F(VirtualPrinterTest, AnOutputFolderThatCannotBeMadeFailsInitPrinter) {
    // A file in the path makes creating blocker/out fail.
    WriteFile(m_dir / "blocker", "a file where the folder should be");
    WriteIni("OutputFolder=blocker/out\n");
    Load();
    // gtest's internal capture collects what the library writes to standard error during
    // InitPrinter.
    testing::internal::CaptureStderr();
    const int32_t result = d.InitPrinter(1);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, 0);
    EXPECT_NE(errors.find((m_dir / "blocker" / "out").string()), std::string::npos) << errors;
    // The failed InitPrinter left no session, so StartPrint answers 0. The temporary job and its
    // header live until the end of this statement.
    EXPECT_EQ(
        d.StartPrint(
            MakeJob(1, 1, 1, [](uint32_t, uint32_t, uint32_t) { return uint8_t{0}; }).Header().data(), 0),
        0);
}

TEST_F(VirtualPrinterTest, ExportsTheDriverEntriesAndNothingOfTheCore) {
    Load();
    // SettingDialog belongs to the setting library. The other three names are symbols of shared
    // core code linked into the driver, and the driver must not export any of them.
    for (const char* hidden : {"SettingDialog", "_Z5TracePKcz",
                               "_ZN8platform11DebugOutputESt17basic_string_viewIcSt11char_traitsIcEE",
                               "_ZN10CIniReaderC1ENSt10filesystem7__cxx114pathE"}) {
        EXPECT_EQ(m_library.Symbol(hidden), nullptr) << hidden;
    }
}

// Tessarin never calls from two threads at once, but a caller that does must not break the library: each
// accepted line set is still counted exactly once, in the session that took it.
TEST_F(VirtualPrinterTest, CallsFromManyThreadsKeepTheCountsWhole) {
    // The default keep of 50 would remove sessions before they are counted; all 4 × 20 = 80 must
    // stay.
    WriteIni("KeepSessions=0\n");  // every session is counted below
    Load();
    const Job job = MakeJob(16, 1, 1, [](uint32_t, uint32_t x, uint32_t) { return uint8_t(x); });
    std::atomic<int64_t> accepted{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                // Results are ignored here, because calls from the other threads interleave. An
                // InitPrinter abandons whichever session is open, and a write may find no job.
                d.InitPrinter(1);
                d.StartPrint(job.Header().data(), 0);
                for (int i = 0; i < 8; ++i) {
                    // Only writes that report acceptance are counted; these are what the session
                    // summaries must add up to.
                    if (d.WriteRipData(job.lineSets[0].data(), 16) > 0) ++accepted;
                }
                d.GetCurrentPass();
                (round + t) % 2 ? d.AbortPrint() : d.EndRipData();
            }
        });
    }
    for (auto& thread : threads) thread.join();

    int64_t lines = 0;
    uintmax_t dataBytes = 0;
    int sessions = 0;
    for (const auto& entry : fs::directory_iterator(Output())) {
        if (!entry.is_directory()) continue;
        ++sessions;
        ASSERT_TRUE(fs::exists(entry.path() / "summary.ini")) << entry.path();
        lines += SummaryInt(entry.path(), "Lines");
        // data.bin is counted only where it exists.
        if (fs::exists(entry.path() / "data.bin")) dataBytes += fs::file_size(entry.path() / "data.bin");
    }
    // Each of the 80 InitPrinter calls leaves exactly one session folder, however it was closed.
    EXPECT_EQ(sessions, 80);
    EXPECT_EQ(lines, accepted.load());
    EXPECT_EQ(dataBytes, static_cast<uintmax_t>(accepted.load()) * 16);
}

TEST(VirtualPrinterSettingTest, SettingDialogAnswersOneAndRecordsEachCall) {
    TempDir dir;
    // A relative OutputFolder, resolved beside the library, so the log lands in dir/out.
    WriteFile(dir / "VirtualPrinter.ini", "[VirtualPrinter]\nOutputFolder=out\n");
    testsupport::InstallPrinterLibrary(dir.Path(), "VirtualPrinterSetting.so", testsupport::Install::Link);
    std::string error;
    const platform::DynamicLibrary library =
        platform::DynamicLibrary::Load(dir / "VirtualPrinterSetting.so", error);
    ASSERT_TRUE(library) << error << " (build the VirtualPrinterSetting target first)";
    auto settingDialog = Entry<PFN_SettingDialog>(library, "SettingDialog");
    ASSERT_NE(settingDialog, nullptr);

    // A dummy parent; SettingDialog answers 1 both with and without one.
    int parent = 0;
    EXPECT_EQ(settingDialog(nullptr), 1);
    EXPECT_EQ(settingDialog(&parent), 1);

    const auto lines = Lines(ReadFile(dir / "out" / "settings.log"));
    ASSERT_EQ(lines.size(), 2u);
    // '9' stands for any digit of the local time.
    const std::string pattern = "9999-99-99 99:99:99 SettingDialog() = 1";
    for (const auto& line : lines) {
        // Lengths must agree; then each '9' has to meet a digit and every other character itself.
        bool matches = line.size() == pattern.size();
        for (size_t i = 0; matches && i < line.size(); ++i) {
            matches = pattern[i] == '9' ? std::isdigit(static_cast<unsigned char>(line[i])) != 0
                                        : pattern[i] == line[i];
        }
        EXPECT_TRUE(matches) << line;
    }
}

}  // namespace
