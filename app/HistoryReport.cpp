/*
 * Turns job records into a report in one of three forms and hands it piece by piece to a sink: an
 * aligned terminal table followed by totals, CSV with CRLF line ends, or one JSON document holding
 * a jobs array and a totals object. Rows come from a Rows callback that may be called more than
 * once, and the terminal form calls it twice: once to measure column widths and sum the Totals,
 * once to write. Totals::Add counts each record under its outcome and sums media area and printing
 * hours. Sum and Text run the same code over the records the object holds, and Text gathers every
 * piece into one string.
 */
#include "app/HistoryReport.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>

#include "base/TimeText.h"
#include "base/Utf8.h"
#include "platform/PathText.h"
#include "platform/PeerAddress.h"

namespace {

// The widest a shown name may be in the terminal table, in columns; a longer name is cut by Fit
// and ends in an ellipsis.
constexpr size_t kNameColumns = 40;

std::string Fixed(double value, int decimals) {
    char buffer[64];
    // to_chars does not depend on the locale, so the decimal point is always '.'; a value whose
    // fixed form needs more than 64 characters (1e100 has 101 digits) fails and comes out as "0".
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return ec == std::errc() ? std::string(buffer, end) : std::string("0");
}

std::string IsoUtc(int64_t ms) {
    return IsoUtcMs(ms);
}

std::string LocalMinute(int64_t ms) {
    return LocalText(ms, "%Y-%m-%d %H:%M");
}

std::string Duration(int64_t ms) {
    // Negative spans clamp to zero and hours do not wrap: 3723500 ms gives 3723 s, shown as
    // "1:02:03", and 90000 s is shown as "25:00:00".
    const int64_t s = std::max<int64_t>(ms, 0) / 1000;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                  static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
    return buffer;
}

// Milliseconds from the first line to the end; nothing for a job that never printed or has not ended.
std::optional<int64_t> PrintingMs(const JobRecord& r) {
    // A zero timestamp means the moment never came; an end before the first line gives nothing
    // rather than a negative span.
    if (r.firstLineMs == 0 || r.endedMs == 0 || r.endedMs < r.firstLineMs) return std::nullopt;
    return r.endedMs - r.firstLineMs;
}

// One code point of UTF-8 at `at`: its value and length, or U+FFFD and 1 for a byte that starts none.
std::pair<uint32_t, size_t> DecodeUtf8(const std::string& text, size_t at) {
    std::string_view rest = std::string_view(text).substr(at);
    const size_t before = rest.size();
    // NextCodePoint moves `rest` past what it reads, so the size difference is the code point's
    // length in bytes; the fallback of 1 keeps every caller's loop moving past a bad byte.
    if (const std::optional<char32_t> cp = NextCodePoint(rest)) return {*cp, before - rest.size()};
    return {0xFFFD, 1};
}

// Columns a code point takes on a terminal: two for the wide East Asian scripts.
size_t Columns(uint32_t cp) {
    // Any code point outside these ranges counts as one column, including combining marks and
    // emoji above U+1F000.
    const bool wide = (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) ||
                      (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
                      (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
                      (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x20000 && cp <= 0x3FFFD);
    return wide ? 2 : 1;
}

size_t DisplayWidth(const std::string& text) {
    size_t width = 0;
    // Sums the columns code point by code point, so a bad byte counts as one column, like the
    // U+FFFD it decodes to.
    for (size_t at = 0; at < text.size();) {
        auto [cp, length] = DecodeUtf8(text, at);
        width += Columns(cp);
        at += length;
    }
    return width;
}

// At most `width` columns: a longer text keeps its start and ends in an ellipsis.
std::string Fit(const std::string& text, size_t width) {
    if (DisplayWidth(text) <= width) return text;
    std::string out;
    size_t used = 0;
    for (size_t at = 0; at < text.size();) {
        auto [cp, length] = DecodeUtf8(text, at);
        // The +1 keeps a column free for the ellipsis: at width 40, text made only of wide
        // characters keeps 19 of them (38 columns), because a 20th would need 38 + 2 + 1 = 41.
        if (used + Columns(cp) + 1 > width) break;
        out.append(text, at, length);
        used += Columns(cp);
        at += length;
    }
    return out + "…";
}

// A control character would break the line a job has (a newline in a file name) or reach the terminal as
// a command of its own (ESC, DEL, the C1 controls such as U+009B): written as \xNN, as every output does.
std::string OneLine(const std::string& text) {
    return EscapeControlCharacters(text);
}

std::string ShownName(const JobRecord& r) {
    // A network job with a peer shows the peer as PeerAddress renders it, with no file name
    // involved.
    if (r.job.source == JobSource::Network && !r.job.peerAddress.empty())
        return platform::PeerAddress{r.job.peerAddress, r.job.peerPort}.Text();
    if (r.job.source == JobSource::Network) return r.job.name;
    // Any other job shows only the last part of its path; a path whose file name part is empty
    // (one ending in a separator) falls back to the whole name.
    const std::string file = platform::PathText(platform::PathFromText(r.job.name).filename());
    return file.empty() ? r.job.name : file;
}

std::string InkPercent(const std::vector<double>& ink) {
    // No ink figures show as "-" so the column is never blank; otherwise each share becomes a
    // whole percent, {0.25, 0.5} giving "25 50".
    if (ink.empty()) return "-";
    std::string text;
    for (double share : ink) {
        if (!text.empty()) text += ' ';
        text += Fixed(share * 100, 0);
    }
    return text;
}

// Four decimals per share; JSON passes ',' to build an array body, and CSV passes ' ' so the list
// stays one field that needs no quoting.
std::string InkList(const std::vector<double>& ink, char separator) {
    std::string text;
    for (double share : ink) {
        if (!text.empty()) text += separator;
        text += Fixed(share, 4);
    }
    return text;
}

MediaSize Planned(const JobRecord& r) {
    JobLayout layout = r.job.layout;
    // The job's copy count replaces the layout's Y copies before the planned size is worked out
    // from the raster's size and resolution, so the terminal's size column reflects all the copies
    // ordered.
    layout.yCopies = r.job.copies;
    return MediaSize::Planned(r.job.raster.width, r.job.raster.height, r.job.raster.xdpi, r.job.raster.ydpi,
                              layout);
}

// ---- CSV ----

std::string CsvField(const std::string& text) {
    // A field is quoted only when it holds a comma, a quote, CR or LF; each inner quote is
    // doubled, so a"b becomes "a""b".
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string CsvTime(int64_t ms) {
    // A zero time means the moment never came, and it is written as an empty field.
    return ms == 0 ? std::string() : IsoUtc(ms);
}

// ---- JSON ----

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (size_t at = 0; at < text.size();) {
        auto [cp, length] = DecodeUtf8(text, at);
        // Only the first byte is tested, because the lead byte of any multibyte sequence is 0x80
        // or above and never matches a quote, a backslash or a control.
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else if (cp == 0xFFFD && length == 1) {
            out += "\xEF\xBF\xBD";  // a byte that is no UTF-8: JSON text must be
        } else {
            out.append(text, at, length);
        }
        at += length;
    }
    return out + "\"";
}

std::string JsonTime(int64_t ms) {
    // A zero time becomes JSON null, and any other time a quoted UTC string.
    return ms == 0 ? std::string("null") : "\"" + IsoUtc(ms) + "\"";
}

// A JSON object written member by member, in order.
class JsonObject {
public:
    // Neither the key nor the value is escaped here: keys must be plain literals and the value
    // must already be valid JSON, which Text, Number and Real make sure of for the value.
    JsonObject& Raw(const char* key, const std::string& value) {
        m_text += (m_text.empty() ? "{" : ", ") + std::string("\"") + key + "\": " + value;
        return *this;
    }
    JsonObject& Text(const char* key, const std::string& value) { return Raw(key, JsonString(value)); }
    template <typename N>
    JsonObject& Number(const char* key, N value) {
        return Raw(key, std::to_string(value));
    }
    JsonObject& Real(const char* key, double value, int decimals) { return Raw(key, Fixed(value, decimals)); }
    // An object with no members ends as "{}"; otherwise the closing brace goes after the last
    // member.
    std::string End() const { return m_text.empty() ? "{}" : m_text + "}"; }

private:
    std::string m_text;
};

// Members follow the same order as the CSV columns, with peer, file, raster, layout and media
// grouped into nested objects instead of flattened.
std::string JsonRow(const JobRecord& r) {
    JsonObject o;
    o.Number("id", r.id)
        .Raw("arrived", JsonTime(r.arrivedMs))
        .Text("source", std::string(JobSourceName(r.job.source)));
    o.Text("name", r.job.name);
    // With no peer address the whole peer member is null, and the port is left out.
    o.Raw("peer", r.job.peerAddress.empty()
                      ? std::string("null")
                      : JsonObject().Text("address", r.job.peerAddress).Number("port", r.job.peerPort).End());
    o.Raw("file", !r.job.file ? std::string("null")
                              : JsonObject()
                                    .Number("device", r.job.file->device)
                                    .Number("inode", r.job.file->inode)
                                    .Number("size", r.job.file->size)
                                    .Number("mtime_ns", r.job.file->modifiedNs)
                                    .End());
    const JobRaster& h = r.job.raster;
    o.Raw("raster", JsonObject()
                        .Number("width", h.width)
                        .Number("height", h.height)
                        .Number("byteperline", h.byteperline)
                        .Number("planes", h.planes)
                        .Number("xdpi", h.xdpi)
                        .Number("ydpi", h.ydpi)
                        .End());
    const JobLayout& l = r.job.layout;
    o.Raw("layout", JsonObject()
                        .Number("x_copies", l.xCopies)
                        .Number("x_spacing", l.xSpacing)
                        .Number("y_copies", l.yCopies)
                        .Number("y_spacing", l.ySpacing)
                        .End());
    o.Number("copies", r.job.copies)
        .Raw("first_line", JsonTime(r.firstLineMs))
        .Raw("ended", JsonTime(r.endedMs));
    o.Number("copies_sent", r.progress.copiesSent)
        .Number("line_sets_sent", r.progress.lineSetsSent)
        .Number("bytes_sent", r.progress.bytesSent);
    o.Text("outcome", std::string(JobOutcomeName(r.outcome))).Text("reason", r.reason);
    o.Raw("media", JsonObject()
                       .Real("width_mm", r.media.widthMm, 3)
                       .Real("length_mm", r.media.lengthMm, 3)
                       .Real("area_m2", r.media.areaM2, 6)
                       .End());
    o.Raw("ink", "[" + InkList(r.ink, ',') + "]");
    o.Raw("kept_path", r.keptPath.empty() ? std::string("null") : JsonString(r.keptPath));
    return o.End();
}

}  // namespace

// Every record adds one to jobs and one to the counter of its outcome, so for these five outcomes
// the outcome counters add up to jobs.
void CHistoryReport::Totals::Add(const JobRecord& r) {
    ++jobs;
    switch (r.outcome) {
        case JobOutcome::Printed:
            ++printed;
            break;
        case JobOutcome::Failed:
            ++failed;
            break;
        case JobOutcome::Cancelled:
            ++cancelled;
            break;
        case JobOutcome::Interrupted:
            ++interrupted;
            break;
        case JobOutcome::Printing:
            ++printing;
            break;
    }
    // Media is summed for every record whatever its outcome, while hours are summed only where
    // PrintingMs gives a span; at 3.6e6 ms an hour, 5400000 ms adds 1.5.
    mediaM2 += r.media.areaM2;
    if (auto ms = PrintingMs(r)) printingHours += static_cast<double>(*ms) / 3.6e6;
}

namespace {

// Ten cells in the order of TerminalHeads. The name is escaped before it is fitted, so escape text
// counts toward the 40 columns, and copies show as sent/ordered, such as "2/3".
std::vector<std::string> TerminalCells(const JobRecord& r) {
    const MediaSize size = Planned(r);
    auto ms = PrintingMs(r);
    return {LocalMinute(r.arrivedMs),
            std::string(JobSourceName(r.job.source)),
            Fit(OneLine(ShownName(r)), kNameColumns),
            Fixed(size.widthMm, 0) + " × " + Fixed(size.lengthMm, 0),
            std::to_string(r.progress.copiesSent) + "/" + std::to_string(r.job.copies),
            Fixed(r.media.areaM2, 3),
            InkPercent(r.ink),
            ms ? Duration(*ms) : "-",
            std::string(JobOutcomeName(r.outcome)),
            OneLine(r.reason)};
}

const std::vector<std::string>& TerminalHeads() {
    static const std::vector<std::string> heads = {"time",     "source", "name",     "size mm", "copies",
                                                   "media m²", "ink %",  "duration", "outcome", "reason"};
    return heads;
}

std::string TerminalLine(const std::vector<std::string>& row, const std::vector<size_t>& widths) {
    std::string line;
    for (size_t c = 0; c < row.size(); ++c) {
        line += row[c];
        // Each cell but the last is padded to its column's width plus two spaces. This relies on
        // widths[c] being at least the cell's display width, which the measuring pass makes sure
        // of for every row it saw.
        if (c + 1 < row.size()) line.append(widths[c] - DisplayWidth(row[c]) + 2, ' ');
    }
    // Drops the padding left behind by empty trailing cells; on a line of spaces only, npos + 1
    // wraps to 0 and the whole line is erased.
    line.erase(line.find_last_not_of(' ') + 1);
    return line + "\n";
}

std::string TerminalTotals(const CHistoryReport::Totals& t) {
    std::string out = "\n" + std::to_string(t.jobs) + (t.jobs == 1 ? " job: " : " jobs: ") +
                      std::to_string(t.printed) + " printed, " + std::to_string(t.failed) + " failed, " +
                      std::to_string(t.cancelled) + " cancelled, " + std::to_string(t.interrupted) +
                      " interrupted";
    // The printing count appears only when some rows are still open, while the other four counts
    // are always shown.
    if (t.printing > 0) out += ", " + std::to_string(t.printing) + " printing";
    return out + "\nmedia: " + Fixed(t.mediaM2, 3) + " m²\nprinting: " + Fixed(t.printingHours, 2) + " h\n";
}

// Its 33 names must match the 33 fields of CsvRow one for one and in the same order.
const char* const kCsvHead =
    "id,arrived,source,name,peer_address,peer_port,file_device,file_inode,file_size,file_mtime_ns,width,"
    "height,byteperline,planes,xdpi,ydpi,x_copies,x_spacing,y_copies,y_spacing,copies,first_line,ended,"
    "copies_sent,line_sets_sent,bytes_sent,outcome,reason,media_width_mm,media_length_mm,media_area_m2,ink,"
    "kept_path\r\n";

std::string CsvRow(const JobRecord& r) {
    const bool peer = !r.job.peerAddress.empty();
    const auto& f = r.job.file;
    // Without a file record all four file fields are empty, and without a peer address the port
    // field is empty too, so an absent value is never written as 0.
    const auto fileField = [&](uint64_t value) { return f ? std::to_string(value) : std::string(); };
    const JobRaster& h = r.job.raster;
    const JobLayout& l = r.job.layout;
    // Name, reason and kept path go in as they are, with no control-character escaping; CsvField
    // quotes them when they hold line breaks or commas.
    const std::vector<std::string> fields = {std::to_string(r.id),
                                             CsvTime(r.arrivedMs),
                                             std::string(JobSourceName(r.job.source)),
                                             r.job.name,
                                             r.job.peerAddress,
                                             peer ? std::to_string(r.job.peerPort) : std::string(),
                                             fileField(f ? f->device : 0),
                                             fileField(f ? f->inode : 0),
                                             fileField(f ? f->size : 0),
                                             f ? std::to_string(f->modifiedNs) : std::string(),
                                             std::to_string(h.width),
                                             std::to_string(h.height),
                                             std::to_string(h.byteperline),
                                             std::to_string(h.planes),
                                             std::to_string(h.xdpi),
                                             std::to_string(h.ydpi),
                                             std::to_string(l.xCopies),
                                             std::to_string(l.xSpacing),
                                             std::to_string(l.yCopies),
                                             std::to_string(l.ySpacing),
                                             std::to_string(r.job.copies),
                                             CsvTime(r.firstLineMs),
                                             CsvTime(r.endedMs),
                                             std::to_string(r.progress.copiesSent),
                                             std::to_string(r.progress.lineSetsSent),
                                             std::to_string(r.progress.bytesSent),
                                             std::string(JobOutcomeName(r.outcome)),
                                             r.reason,
                                             Fixed(r.media.widthMm, 3),
                                             Fixed(r.media.lengthMm, 3),
                                             Fixed(r.media.areaM2, 6),
                                             InkList(r.ink, ' '),
                                             r.keptPath};
    std::string out;
    for (size_t i = 0; i < fields.size(); ++i) out += (i ? "," : "") + CsvField(fields[i]);
    return out + "\r\n";
}

std::string JsonTotals(const CHistoryReport::Totals& t) {
    return JsonObject()
        .Number("jobs", t.jobs)
        .Number("printed", t.printed)
        .Number("failed", t.failed)
        .Number("cancelled", t.cancelled)
        .Number("interrupted", t.interrupted)
        .Number("printing", t.printing)
        .Real("media_m2", t.mediaM2, 6)
        .Real("printing_hours", t.printingHours, 4)
        .End();
}

bool WriteTerminal(const CHistoryReport::Rows& rows, const CHistoryReport::Sink& out) {
    // The columns are as wide as their widest cell: one pass to measure, one to write, neither keeping rows.
    std::vector<size_t> widths;
    for (const std::string& head : TerminalHeads()) widths.push_back(DisplayWidth(head));
    CHistoryReport::Totals totals;
    const bool read = rows([&](const JobRecord& r) {
        const auto cells = TerminalCells(r);
        for (size_t c = 0; c < cells.size(); ++c) widths[c] = std::max(widths[c], DisplayWidth(cells[c]));
        totals.Add(r);
        return true;
    });
    // A first pass that cannot read writes nothing at all.
    if (!read) return false;
    out(TerminalLine(TerminalHeads(), widths));
    int written = 0;
    const bool again = rows([&](const JobRecord& r) {
        // Rows that arrived between the passes would not fit the columns or the totals.
        if (++written > totals.jobs) return false;
        out(TerminalLine(TerminalCells(r), widths));
        return true;
    });
    // The totals come from the first pass and are written even when the second pass fails; the
    // return value is whatever Rows reports for that second pass.
    out(TerminalTotals(totals));
    return again;
}

bool WriteCsv(const CHistoryReport::Rows& rows, const CHistoryReport::Sink& out) {
    bool started = false;
    const bool read = rows([&](const JobRecord& r) {
        // The header is held back until the first row, so a read that fails before any row leaves
        // the output empty.
        if (!started) out(kCsvHead);
        started = true;
        out(CsvRow(r));
        return true;
    });
    // A read that succeeds with no rows still gives a file that holds just the header.
    if (read && !started) out(kCsvHead);
    return read;
}

bool WriteJson(const CHistoryReport::Rows& rows, const CHistoryReport::Sink& out) {
    CHistoryReport::Totals totals;
    const bool read = rows([&](const JobRecord& r) {
        // The opening of the document comes with the first row, so its prefix depends on whether
        // totals.jobs is still zero.
        out((totals.jobs == 0 ? "{\"jobs\": [\n  " : ",\n  ") + JsonRow(r));
        totals.Add(r);
        return true;
    });
    // Nothing is written only when the read fails before any row. A failure after some rows still
    // closes the document with the totals of the rows already written, and false is returned.
    if (!read && totals.jobs == 0) return false;
    // With no rows this trace gives {"jobs": [], followed by a new line and then the totals object
    // and the closing brace.
    out(totals.jobs == 0 ? "{\"jobs\": [],\n" : "\n],\n");
    out("\"totals\": " + JsonTotals(totals) + "}\n");
    return read;
}

}  // namespace

bool CHistoryReport::Write(Format format, const Rows& rows, const Sink& out) {
    switch (format) {
        case Format::Terminal:
            return WriteTerminal(rows, out);
        case Format::Csv:
            return WriteCsv(rows, out);
        case Format::Json:
            return WriteJson(rows, out);
    }
    // A format value outside the three cases writes nothing and reports failure.
    return false;
}

CHistoryReport::Totals CHistoryReport::Sum() const {
    Totals t;
    for (const JobRecord& r : m_rows) t.Add(r);
    return t;
}

std::string CHistoryReport::Text(Format format) const {
    std::string text;
    (void)Write(
        format,
        [this](const std::function<bool(const JobRecord&)>& each) {
            // Walks the held records and stops early only when the writer's callback asks it to.
            // It always reports a successful read, so the result of Write carries nothing here and
            // is dropped, and the terminal form walks the same vector twice.
            for (const JobRecord& r : m_rows)
                if (!each(r)) break;
            return true;
        },
        [&text](std::string_view piece) { text += piece; });
    return text;
}
