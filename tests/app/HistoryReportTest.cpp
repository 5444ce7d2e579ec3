/*
 * Checks CHistoryReport against three job records with known figures: the totals from Sum, the CSV
 * text, the aligned terminal table and the JSON text. KnownRows builds the rows every test starts
 * from, and several tests change one field before building the report. The fixture sets TZ to UTC
 * around each test, so local times on the terminal come out fixed, and puts the earlier value back
 * afterwards. JsonCheck serves only to judge whether the JSON is well formed, and its own test
 * closes the file.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "app/HistoryReport.h"
#include "support/JsonCheck.h"

namespace {

// Milliseconds since the epoch; every time in the rows is an offset from it, so each expected time
// string follows from simple arithmetic.
constexpr int64_t kStart = 1714557600000;  // 2024-05-01 10:00:00 UTC

// Three jobs of known figures: a hot-folder job printed in two copies, a network job that failed with a
// reason that needs quoting, a window job cut short whose name holds a line break.
std::vector<JobRecord> KnownRows() {
    JobRecord hot;
    hot.id = 1;
    hot.job.source = JobSource::HotFolder;
    hot.job.name = "/srv/hot/poster.prn";
    // The four numbers reach the CSV and JSON as device, inode, size and mtime in nanoseconds, in
    // that order.
    hot.job.file = platform::FileIdentity::Regular(2049, 131, 207360048, 1714557000123456789);
    // Width, height, bytes per line, planes, x dpi and y dpi, as the CSV and JSON name them.
    hot.job.raster = {7200, 7200, 1800, 4, 720, 1440};
    hot.job.copies = 2;
    hot.arrivedMs = kStart;
    hot.firstLineMs = kStart + 1500;
    hot.endedMs = kStart + 3'601'500;
    // Copies sent, line sets sent and bytes sent; 14400 line sets of 7200 bytes give the 103680000
    // the CSV shows.
    hot.progress = {2, 14400, 14400ull * 7200};
    hot.outcome = JobOutcome::Printed;
    // Written to four decimals in the CSV and JSON and as whole percents, 25 50 0 100, on the
    // terminal.
    hot.ink = {0.25, 0.5, 0, 1};
    // Covered() works from what was sent: 7200 px at 720 dpi is 254 mm wide, and 14400 line sets
    // at 1440 dpi are 254 mm long, both copies together, giving 0.064516 m².
    hot.media = hot.Covered();

    JobRecord network;
    network.id = 2;
    network.job.source = JobSource::Network;
    // While a peer address is set, the terminal names this job by address and port, not by this
    // name.
    network.job.name = "网络接口打印任务";
    network.job.peerAddress = "127.0.0.1";
    network.job.peerPort = 40123;
    network.job.raster = {1000, 100, 250, 4, 720, 720};
    network.arrivedMs = kStart + 120'000;
    network.firstLineMs = kStart + 121'000;
    network.endedMs = kStart + 122'250;
    network.progress = {0, 30, 30000};
    network.outcome = JobOutcome::Failed;
    // The comma and the quotes make the CSV quote this field and double each inner quote.
    network.reason = "receiving from the RIP failed: Connection reset by peer, \"twice\"";
    network.media = network.Covered();

    JobRecord window;
    window.id = 3;
    window.job.source = JobSource::Window;
    // The line break makes the CSV quote the name, and the terminal shows only the last path part
    // with the break written as \x0a.
    window.job.name = "/home/op/two\nlines.prn";
    window.job.file = platform::FileIdentity::Regular(2049, 77, 2548, 1714550000000000000);
    window.job.raster = {1000, 10, 250, 1, 360, 360};
    window.job.layout = {2, 16, 3, 10};
    window.job.copies = 3;
    window.arrivedMs = kStart + 180'000;
    // No first line: the CSV leaves first_line empty, the JSON writes null, the terminal shows -
    // as the duration, and the printing hours leave this job out.
    window.endedMs = kStart + 180'500;
    window.outcome = JobOutcome::Interrupted;
    window.reason = "cut short at line 0 of 10 by the program ending";
    window.media = window.Covered();
    return {hot, network, window};
}

class HistoryReportTest : public ::testing::Test {
protected:
    // Local time is what a terminal shows: UTC here, so the lines are the same wherever the test runs.
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        if (tz) m_savedTz = tz;
        m_hadTz = tz != nullptr;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    // Calls tzset again after restoring TZ so the C library drops the UTC zone before later tests
    // run.
    void TearDown() override {
        if (m_hadTz)
            ::setenv("TZ", m_savedTz.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    // Kept apart from m_savedTz so a TZ that was unset is unset again rather than set to an empty
    // string.
    bool m_hadTz = false;
    std::string m_savedTz;
};

}  // namespace

TEST_F(HistoryReportTest, TotalsCountEveryOutcomeTheMediaAndThePrintingTime) {
    // One printed, one failed and one interrupted job, with no cancelled job among them.
    const auto t = CHistoryReport(KnownRows()).Sum();
    EXPECT_EQ(t.jobs, 3);
    EXPECT_EQ(t.printed, 1);
    EXPECT_EQ(t.failed, 1);
    EXPECT_EQ(t.cancelled, 0);
    EXPECT_EQ(t.interrupted, 1);
    // 254 mm × 254 mm, plus 1000 px at 720 dpi × 30 lines at 720 dpi; the cut job covered nothing.
    EXPECT_NEAR(t.mediaM2, 0.254 * 0.254 + (1000 * 0.0254 / 720) * (30 * 0.0254 / 720), 1e-12);
    EXPECT_NEAR(t.printingHours, 1 + 1.25 / 3600, 1e-12) << "first line to end; the cut job never printed";
}

TEST_F(HistoryReportTest, CsvIsRfc4180) {
    // Rows end in CRLF, missing values are empty fields, times are UTC with milliseconds and a Z,
    // media has three decimals for millimetres and six for square metres, and only fields holding
    // a comma, quote or line break are quoted.
    const std::string expected =
        "id,arrived,source,name,peer_address,peer_port,file_device,file_inode,file_size,file_mtime_ns,width,"
        "height,"
        "byteperline,planes,xdpi,ydpi,x_copies,x_spacing,y_copies,y_spacing,copies,first_line,ended,copies_"
        "sent,"
        "line_sets_sent,bytes_sent,outcome,reason,media_width_mm,media_length_mm,media_area_m2,ink,kept_"
        "path\r\n"
        "1,2024-05-01T10:00:00.000Z,hot-folder,/srv/hot/"
        "poster.prn,,,2049,131,207360048,1714557000123456789,7200,"
        "7200,1800,4,720,1440,1,0,1,0,2,2024-05-01T10:00:01.500Z,2024-05-01T11:00:01.500Z,2,14400,103680000,"
        "printed,,"
        "254.000,254.000,0.064516,0.2500 0.5000 0.0000 1.0000,\r\n"
        "2,2024-05-01T10:02:00.000Z,network,网络接口打印任务,127.0.0.1,40123,,,,,1000,100,250,4,720,720,1,0,"
        "1,0,1,"
        "2024-05-01T10:02:01.000Z,2024-05-01T10:02:02.250Z,0,30,30000,failed,"
        "\"receiving from the RIP failed: Connection reset by peer, "
        "\"\"twice\"\"\",35.278,1.058,0.000037,,\r\n"
        "3,2024-05-01T10:03:00.000Z,window,\"/home/op/"
        "two\nlines.prn\",,,2049,77,2548,1714550000000000000,1000,10,250,"
        "1,360,360,2,16,3,10,3,,2024-05-01T10:03:00.500Z,0,0,0,interrupted,"
        "cut short at line 0 of 10 by the program ending,141.111,0.000,0.000000,,\r\n";
    EXPECT_EQ(CHistoryReport(KnownRows()).Csv(), expected);
    // An empty report yields the header line with its CRLF and nothing more.
    EXPECT_EQ(CHistoryReport({}).Csv(), expected.substr(0, expected.find("\r\n") + 2)) << "the header alone";
}

TEST_F(HistoryReportTest, TerminalShowsALineAJobThenTheTotals) {
    // Each row gives the time to the minute, the last path part or address:port as the name, whole
    // millimetres, copies sent over copies asked, media to three decimals, ink in percent and the
    // time from first line to end. The network job's 1.25 s shows as 0:00:01. A blank line comes
    // before the totals.
    const std::string expected =
        "time              source      name              size mm    copies  media m²  ink %        duration  "
        "outcome      reason\n"
        "2024-05-01 10:00  hot-folder  poster.prn        254 × 254  2/2     0.065     25 50 0 100  1:00:00   "
        "printed\n"
        "2024-05-01 10:02  network     127.0.0.1:40123   35 × 4     0/1     0.000     -            0:00:01   "
        "failed       "
        "receiving from the RIP failed: Connection reset by peer, \"twice\"\n"
        "2024-05-01 10:03  window      two\\x0alines.prn  141 × 4    0/3     0.000     -            -        "
        " "
        "interrupted  "
        "cut short at line 0 of 10 by the program ending\n"
        "\n"
        "3 jobs: 1 printed, 1 failed, 0 cancelled, 1 interrupted\n"
        "media: 0.065 m²\n"
        "printing: 1.00 h\n";
    EXPECT_EQ(CHistoryReport(KnownRows()).Terminal(), expected);
}

// What a name or a reason holds reaches the terminal as text, never as a command: the C0 controls, DEL
// and the C1 controls (U+009B begins an escape sequence as ESC [ does) are written as \xNN.
TEST_F(HistoryReportTest, TerminalEscapesEveryControlCharacter) {
    auto rows = KnownRows();
    // DEL, U+009B as its two UTF-8 bytes, then ESC: each raw byte must come out as its own \xNN.
    rows[0].job.name =
        "/srv/hot/a\x7f\xc2\x9b"
        "2J\x1b]0;b.prn";
    // U+0085 is a C1 control in two bytes; the closing 0x9B stands alone and is not valid UTF-8,
    // yet it is escaped the same way.
    rows[1].reason =
        "closed\xc2\x85"
        "early\x9b";
    rows[2].job.name = "/srv/hot/打印样张.prn";
    const std::string text = CHistoryReport(rows).Terminal();
    EXPECT_NE(text.find("a\\x7f\\xc2\\x9b2J\\x1b]0;b.prn"), std::string::npos) << text;
    EXPECT_NE(text.find("closed\\xc2\\x85early\\x9b"), std::string::npos) << text;
    EXPECT_NE(text.find("打印样张.prn"), std::string::npos) << "other characters as they are\n" << text;
    // Every byte left must be a line feed or printable: nothing below 0x20 and no DEL.
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        EXPECT_TRUE(c == '\n' || (byte >= 0x20 && byte != 0x7f)) << static_cast<int>(byte);
    }
    // The loop lets every byte from 0x80 up pass, so the two C1 characters are looked for here as
    // whole sequences.
    EXPECT_EQ(text.find("\xc2\x9b"), std::string::npos);
    EXPECT_EQ(text.find("\xc2\x85"), std::string::npos);
}

TEST_F(HistoryReportTest, TerminalColumnsAlignWithWideNamesAndCutLongOnes) {
    auto rows = KnownRows();
    rows[0].job.name = "/srv/hot/" + std::string(60, 'x') + ".prn";
    // With no peer address the name is shown, so its double width must still keep the columns in
    // line.
    rows[1].job.peerAddress.clear();  // the network job shows its name, 8 characters of 2 columns each
    const std::string text = CHistoryReport(rows).Terminal();
    EXPECT_NE(text.find(std::string(39, 'x') + "…"), std::string::npos) << "cut to 40 columns\n" << text;
    // The column on the screen where the size begins, in each of the four lines of the table.
    auto column = [](const std::string& line, size_t byte) {
        size_t columns = 0;
        // Counts screen columns up to a byte offset, taking each character's byte length from its
        // lead byte; the ellipsis of the cut name leads with 0xE2 and so counts one column.
        for (size_t i = 0; i < byte;) {
            const auto c = static_cast<unsigned char>(line[i]);
            const size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
            columns += c >= 0xE4 && c <= 0xE9 ? 2 : 1;  // the CJK ideographs of the name
            i += length;
        }
        return columns;
    };
    std::vector<size_t> sizeColumns;
    size_t at = 0;
    // Each search starts at the previous hit so the header and the three rows are found in order,
    // and rfind back to the line feed gives each line's start.
    for (const char* size : {"size mm", "254 × 254", "35 × 4", "141 × 4"}) {
        const size_t lineStart = text.rfind('\n', text.find(size, at));
        const size_t begin = lineStart == std::string::npos ? 0 : lineStart + 1;
        sizeColumns.push_back(column(text.substr(begin), text.find(size, at) - begin));
        at = text.find(size, at);
    }
    // All four sizes must begin in the header's column.
    EXPECT_EQ(sizeColumns, std::vector<size_t>(4, sizeColumns[0])) << text;
}

TEST_F(HistoryReportTest, JsonIsValidAndHoldsEveryField) {
    auto rows = KnownRows();
    // Holds a stray 0xFF byte, a control byte, a backslash and quotes, each of which JSON must
    // write in its own way.
    rows[0].job.name = "bad \xFF byte \x01 and \\ \"quotes\"";
    rows[0].keptPath = "/home/Received/20240501-100000-000001.prn";
    const std::string json = CHistoryReport(rows).Json();
    EXPECT_EQ(testsupport::JsonCheck::Problem(json), "") << json;
    for (
        const char* piece : {
            "\"name\": \"bad \xEF\xBF\xBD byte \\u0001 and \\\\ \\\"quotes\\\"\"",  // U+FFFD for the stray
                                                                                    // byte
            R"("peer": {"address": "127.0.0.1", "port": 40123})",
            R"("file": {"device": 2049, "inode": 131, "size": 207360048, "mtime_ns": 1714557000123456789})",
            R"("raster": {"width": 7200, "height": 7200, "byteperline": 1800, "planes": 4, "xdpi": 720, "ydpi": 1440})",
            R"("layout": {"x_copies": 2, "x_spacing": 16, "y_copies": 3, "y_spacing": 10})",
            R"("first_line": null, "ended": "2024-05-01T10:03:00.500Z")",
            R"("media": {"width_mm": 254.000, "length_mm": 254.000, "area_m2": 0.064516}, "ink": [0.2500,0.5000,0.0000,1.0000])",
            R"("kept_path": "/home/Received/20240501-100000-000001.prn")",
            R"("totals": {"jobs": 3, "printed": 1, "failed": 1, "cancelled": 0, "interrupted": 1, "printing": 0)",
        }) {
        EXPECT_NE(json.find(piece), std::string::npos) << piece << "\n" << json;
    }
    // An empty report must still be valid JSON.
    EXPECT_EQ(testsupport::JsonCheck::Problem(CHistoryReport({}).Json()), "");
}

// Invalid cases include empty input, a trailing comma, a missing colon, a leading zero, a raw tab
// in a string, text after the value, a byte that is not UTF-8 and a number ending in a point.
TEST(JsonCheckTest, TellsValidFromInvalid) {
    for (const char* valid : {"{}", "[]", "{\"a\": [1, -2.5e3, true, null, \"\\u00e9\"]}", " 0 "})
        EXPECT_EQ(testsupport::JsonCheck::Problem(valid), "") << valid;
    for (const char* invalid :
         {"", "{", "[1,]", "{\"a\" 1}", "01", "\"tab\there\"", "{} x", "\"\xFF\"", "1."})
        EXPECT_NE(testsupport::JsonCheck::Problem(invalid), "") << invalid;
}
