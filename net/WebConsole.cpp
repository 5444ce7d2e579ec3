/*
 * Runs an embedded cpp-httplib server that serves page files read once at start and a JSON API
 * over the print queue, the job history, an event stream and metrics. Start loads the page, turns
 * on HTTPS when asked or when any address is beyond loopback, and for each address builds a
 * server, routes it, binds it and runs it on its own thread. Every request first passes the
 * pre-routing handler set in Route (stop check, headers, client filter), and each queue-changing
 * request then passes MayAct. Worker threads share only the atomics m_streams, m_uploads and
 * m_stopping, and m_page, which is filled in Start and only read afterwards. Stop sets m_stopping
 * before it stops anything, so late requests are refused without reaching the handlers.
 */
#include "net/WebConsole.h"

#include <httplib.h>

#include <charconv>
#include <fstream>
#include <future>
#include <limits>

#include "base/Trace.h"
#include "engine/JobHistory.h"
#include "engine/MediaSize.h"
#include "net/JobPreview.h"
#include "net/JsonBody.h"
#include "net/JsonObject.h"
#include "net/SelfSignedCertificate.h"
#include "platform/PathText.h"

namespace {

constexpr const char* kJson = "application/json";
// 4u << 20 is 4 MiB (4,194,304 bytes); LoadPage skips any larger file, so it is never served.
constexpr size_t kMostFileBytes = 4u << 20;  // a file of the page

struct PageType {
    const char* extension;
    const char* type;
};
// Only files whose extension is listed here are loaded; the comparison is exact and
// case-sensitive, so "a.HTML" is not served.
constexpr PageType kPageTypes[] = {
    {".html", "text/html; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".json", "application/json"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".ico", "image/x-icon"},
};

// Gives nullptr for an unlisted extension, and LoadPage treats that as a file to skip.
const char* TypeOf(const std::filesystem::path& file) {
    const std::string extension = file.extension().string();
    for (const PageType& t : kPageTypes)
        if (extension == t.extension) return t.type;
    return nullptr;
}

// Every JSON answer goes through here: it is never cached and always ends with a newline.
void Answer(httplib::Response& res, int status, const std::string& json) {
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(json + "\n", kJson);
}

void Refuse(httplib::Response& res, int status, const std::string& reason) {
    Answer(res, status, CJsonObject().Text("error", reason).End());
}

// Maps the error kind to a status: NotFound gives 404, Refused gives 409, and any other kind gives
// 500, with the error's reason as the message.
void Refuse(httplib::Response& res, const Error& error) {
    Refuse(res,
           error.kind == ErrorKind::NotFound  ? 404
           : error.kind == ErrorKind::Refused ? 409
                                              : 500,
           error.reason);
}

// The whole text must be a positive decimal: "12" gives 12, while "", "12a", "+5", "0", "-3" and
// numbers past the int64_t range all give nothing.
std::optional<int64_t> IdOf(const std::string& text) {
    int64_t id = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (ec != std::errc() || end != text.data() + text.size() || id <= 0) return std::nullopt;
    return id;
}

// Splits the time into whole days and the time within the day, and takes the milliseconds from the
// count since the epoch. For example, 3,661,500 ms past midnight UTC is written as T01:01:01.500Z.
std::string IsoUtc(std::chrono::system_clock::time_point at) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
    const auto days = std::chrono::floor<std::chrono::days>(at);
    const std::chrono::year_month_day ymd{days};
    const std::chrono::hh_mm_ss<std::chrono::milliseconds> time{
        std::chrono::duration_cast<std::chrono::milliseconds>(at - days)};
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()), static_cast<int>(ms % 1000));
    return buffer;
}

// "start" is null until the job has started, and "time_left" is written through Optional when the
// job has one.
std::string EntryJson(const QueueEntry& e) {
    CJsonObject o;
    o.Number("id", e.id)
        .Text("source", JobSourceName(e.source))
        .Text("name", e.name)
        .Text("client", e.client)
        .Text("state", QueueStateName(e.state))
        .Number("copy", e.copy)
        .Number("copies", e.copies)
        .Number("progress", e.progress)
        .Text("arrival", IsoUtc(e.arrival))
        .Raw("start", e.start ? CJsonObject::Quote(IsoUtc(*e.start)) : "null")
        .Optional("time_left", e.timeLeft ? std::optional<int64_t>(e.timeLeft->count()) : std::nullopt);
    // Media size is computed only when the width and both resolutions are nonzero, so
    // MediaSize::Of never gets a zero to work from; otherwise "media" is null.
    if (e.raster.width != 0 && e.raster.xdpi != 0 && e.raster.ydpi != 0) {
        const MediaSize size =
            MediaSize::Of(e.raster.width, e.raster.xdpi, 1, e.raster.height, e.raster.ydpi);
        o.Raw("media",
              CJsonObject().Real("width_mm", size.widthMm, 1).Real("length_mm", size.lengthMm, 1).End());
    } else {
        o.Null("media");
    }
    return o.Text("reason", e.reason).End();
}

// A small body (JSON of an action or a login), read whole; false when it is larger than any such body.
bool ReadSmall(const httplib::ContentReader& reader, std::string& body) {
    bool fits = true;
    reader([&](const char* data, size_t length) {
        // Returning false stops the reader, which leaves the body partly read; the caller then
        // answers 413 without using it.
        if (body.size() + length > CJsonBody::kMaxSize) return fits = false;
        body.append(data, length);
        return true;
    });
    return fits;
}

// A job's name from the X-Job-Name header, as a file name: the last part of a path, no control
// characters, not too long.
std::string SafeName(const std::string& header) {
    // Keeps what follows the last '/' or '\', so "C:\jobs\a.prn" and "x/../a.prn" both become
    // "a.prn".
    std::string name =
        header.substr(header.find_last_of("/\\") == std::string::npos ? 0 : header.find_last_of("/\\") + 1);
    std::string out;
    // Drops control bytes, DEL and ':', but keeps bytes from 0x80 up so UTF-8 names pass through.
    for (char c : name)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F && c != ':') out += c;
    while (!out.empty() && out.front() == '.') out.erase(0, 1);
    if (out.size() > 120) out.resize(120);
    // An empty result, for example from a missing header, falls back to "job.prn".
    return out.empty() ? "job.prn" : out;
}

}  // namespace

// One per listening address. The promise lets Stop wait on the thread with a deadline, which
// std::thread::join cannot do.
struct CWebConsole::Listener {
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    std::promise<void> ended;  // set as the thread ends
};

// m_auth is built from m_settings.passwordFile, which works because m_settings is declared, and so
// initialised, before m_auth.
CWebConsole::CWebConsole(Settings settings, Services services, CWebEvents& events, CWebMetrics& metrics)
    : m_settings(std::move(settings)),
      m_services(std::move(services)),
      m_events(events),
      m_metrics(metrics),
      m_auth(m_settings.passwordFile) {}

// Stop is safe to run again here: after an earlier Stop, m_listeners is empty and nothing is
// waited on.
CWebConsole::~CWebConsole() {
    Stop();
}

bool CWebConsole::LoadPage(std::string& error) {
    // Only the files found here at the start are ever served, by their exact names: no path a client
    // writes can reach anything else, whatever its dots, escapes or links.
    std::error_code ec;
    // Unreadable folders are skipped. Any other iteration error sets ec and ends the walk, keeping
    // whatever was found up to that point.
    const auto options = std::filesystem::directory_options::skip_permission_denied;
    for (auto it = std::filesystem::recursive_directory_iterator(m_settings.pageFolder, options, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // symlink_status does not follow links, so a link is never a regular file here and is
        // skipped even when it points into the folder.
        const auto status = it->symlink_status(ec);
        const char* type = TypeOf(it->path());
        if (ec || !std::filesystem::is_regular_file(status) || !type) continue;
        if (it->file_size(ec) > kMostFileBytes || ec) continue;
        std::ifstream in(it->path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The map key is "/" plus the generic relative path, so pageFolder/css/app.css is served
        // at "/css/app.css" on every platform.
        const std::string relative = it->path().lexically_relative(m_settings.pageFolder).generic_string();
        m_page["/" + relative] = {type, std::move(bytes)};
    }
    // Without index.html the map is cleared, so ServePage answers 404 for every path instead of
    // serving a partial page.
    if (m_page.count("/index.html")) return true;
    error = "the web console's page is missing (no index.html in " +
            platform::PathText(m_settings.pageFolder) + ")";
    m_page.clear();
    return false;
}

void CWebConsole::ServePage(const Request& req, Response& res) {
    // Only "/" is rewritten. Every other path must match a loaded key exactly, so "/index.html/"
    // or "/css/../index.html" find nothing.
    auto it = m_page.find(req.path == "/" ? "/index.html" : req.path);
    if (it == m_page.end()) return Refuse(res, 404, "there is nothing at " + req.path);
    // no-cache lets the browser keep the file but makes it revalidate on each use.
    res.set_header("Cache-Control", "no-cache");
    res.set_content(it->second.second, it->second.first.c_str());
}

bool CWebConsole::MayAct(const Request& req, Response& res) {
    // A page of another site in the operator's browser must not act through it.
    const std::string origin = req.get_header_value("Origin");
    const std::string host = req.get_header_value("Host");
    if (!origin.empty() && origin != "http://" + host && origin != "https://" + host) {
        Refuse(res, 403, "a request from another site's page");
        return false;
    }
    // CWebAuth decides using the client address, Basic credentials, the session cookie and the
    // token header together.
    const CWebAuth::Answer answer =
        m_auth.MayAct({req.remote_addr, req.get_header_value("Authorization"), req.get_header_value("Cookie"),
                       req.get_header_value(CWebAuth::kTokenHeader)});
    if (answer.verdict == CWebAuth::Verdict::Allowed) return true;
    if (answer.verdict == CWebAuth::Verdict::Throttled) {
        // Retry-After is given in whole seconds, and the same count appears in the message.
        res.set_header("Retry-After", std::to_string(answer.retryAfter.count()));
        Refuse(res, 429,
               "too many wrong passwords; try again in " + std::to_string(answer.retryAfter.count()) + " s");
        return false;
    }
    // Every verdict other than Allowed and Throttled lands here: a 401 with a Basic challenge,
    // whose message depends on whether a password is set.
    res.set_header("WWW-Authenticate", "Basic realm=\"Tessarin\", charset=\"UTF-8\"");
    Refuse(res, 401,
           m_auth.PasswordSet() ? "the password is needed"
                                : "without a password set, actions are allowed from this machine only");
    return false;
}

std::string CWebConsole::PrinterJson(const std::vector<QueueEntry>& queue) {
    CJsonObject printer;
    printer.Text("library", m_services.printerLibrary).Text("version", m_services.version);
    const QueueEntry* current = nullptr;
    // If several entries are Printing or Paused, the last one in snapshot order becomes "current".
    for (const QueueEntry& e : queue)
        if (e.state == QueueState::Printing || e.state == QueueState::Paused) current = &e;
    printer.Raw("current", current ? std::to_string(current->id) : "null");
    printer.Text("state", current ? QueueStateName(current->state) : "idle");
    // "today" is null when the program gave no totals callback.
    printer.Raw("today", m_services.todayTotals ? m_services.todayTotals() : "null");
    return printer.End();
}

void CWebConsole::Queue(const Request&, Response& res) {
    // One snapshot feeds both "jobs" and "printer", so the current job always refers to an entry
    // in the same answer.
    const std::vector<QueueEntry> entries = m_services.queue->Snapshot();
    std::string jobs = "[";
    for (size_t i = 0; i < entries.size(); ++i) jobs += (i ? ",\n  " : "\n  ") + EntryJson(entries[i]);
    // An empty queue is written as "[]"; otherwise each entry is on its own indented line.
    jobs += entries.empty() ? "]" : "\n]";
    Answer(res, 200, CJsonObject().Raw("jobs", jobs).Raw("printer", PrinterJson(entries)).End());
}

std::optional<std::filesystem::path> CWebConsole::JobFile(int64_t id, int32_t* copies) {
    std::optional<std::filesystem::path> file;
    bool found = false;
    CJobHistory::Query query;
    query.id = id;
    std::string error;
    (void)CJobHistory::ReadEach(
        m_services.historyFile, query,
        [&](const JobRecord& row) {
            found = true;
            // Copies from history are raised to at least 1, so a row with 0 reprints once.
            if (copies) *copies = std::max(row.job.copies, 1);
            std::error_code ec;
            file = std::filesystem::path();
            // A kept copy is preferred. A network job's name is never used as a path, so without a
            // kept copy its path stays empty.
            if (!row.keptPath.empty() && std::filesystem::is_regular_file(row.keptPath, ec))
                file = row.keptPath;
            else if (row.job.source != JobSource::Network &&
                     std::filesystem::is_regular_file(row.job.name, ec))
                file = row.job.name;
            // Returning false stops the read at the first row matching the id.
            return false;
        },
        error);
    if (found) return file;
    // A job still in the queue may have no history row yet; this branch handles it.
    if (auto job = m_services.queue->Find(id)) {
        if (copies) *copies = job->GetCopies();
        std::error_code ec;
        if (job->Source() != JobSource::Network && std::filesystem::is_regular_file(job->GetName(), ec))
            return std::filesystem::path(job->GetName());
        return std::filesystem::path();
    }
    return std::nullopt;
}

void CWebConsole::Preview(const Request& req, Response& res) {
    const auto id = IdOf(req.matches[1]);
    const auto file = id ? JobFile(*id, nullptr) : std::nullopt;
    if (!file) return Refuse(res, 404, "there is no job " + std::string(req.matches[1]));
    // An empty path (the file is gone) and a file that CJobPreview cannot render both give the
    // same 404.
    const auto png = file->empty() ? std::nullopt : CJobPreview::Png(*file);
    if (!png) return Refuse(res, 404, "the job has no preview");
    // Previews may be cached for a minute, unlike the API's no-store answers.
    res.set_header("Cache-Control", "max-age=60");
    res.set_content(*png, "image/png");
}

void CWebConsole::Reprint(int64_t id, Response& res) {
    int32_t copies = 1;
    const auto file = JobFile(id, &copies);
    if (!file) return Refuse(res, 404, "there is no job " + std::to_string(id));
    // The job exists but has nothing to print from, so the answer is 409 rather than 404.
    if (file->empty()) return Refuse(res, 409, "the job's file is no longer there");
    auto job = m_services.print(*file, copies);
    // When print gives no job, the answer is still 201, with id 0.
    Answer(res, 201, CJsonObject().Number("id", job ? job->Id() : 0).End());
}

void CWebConsole::Act(const Request& req, Response& res, const std::string& body) {
    const auto id = IdOf(req.matches[1]);
    if (!id) return Refuse(res, 404, "there is no job " + std::string(req.matches[1]));
    const std::string action = req.matches[2];
    // Reprint makes a new job from the file and is handled apart from the queue operations below.
    if (action == "reprint") return Reprint(*id, res);
    CPrintQueue& queue = *m_services.queue;
    // Stays empty unless one of the names below matched. The route's pattern already limits the
    // names, so the 404 below only comes up if these two lists disagree.
    std::optional<Result<>> done;
    if (action == "cancel") done = queue.Cancel(*id);
    if (action == "hold") done = queue.Hold(*id);
    if (action == "release") done = queue.Release(*id);
    if (action == "pause") done = queue.Pause(*id);
    if (action == "resume") done = queue.Resume(*id);
    if (action == "move") {
        // Only move reads the body; for the other actions, any body that was sent is ignored.
        const auto json = CJsonBody::Parse(body);
        const auto to = json ? json->String("to") : std::nullopt;
        const auto move = to ? QueueMoveFromName(*to) : std::nullopt;
        if (!move)
            return Refuse(res, 400, "the body must be {\"to\": \"top\" | \"up\" | \"down\" | \"bottom\"}");
        done = queue.Move(*id, *move);
    }
    if (!done) return Refuse(res, 404, "there is no action " + action);
    // A failed queue operation is mapped by Refuse: NotFound gives 404, Refused gives 409, and
    // anything else gives 500.
    if (!*done) return Refuse(res, done->GetError());
    Answer(res, 200, CJsonObject().Number("id", *id).Text("done", action).End());
}

void CWebConsole::Upload(const Request& req, Response& res, const BodyReader& next) {
    std::error_code ec;
    std::filesystem::create_directories(m_settings.uploadFolder, ec);
    const auto stamp = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    // The name is "<ms since epoch>-<upload count>-<safe name>". The atomic counter keeps two
    // uploads in the same millisecond apart, even when their names are equal.
    const std::filesystem::path file =
        m_settings.uploadFolder / (std::to_string(stamp) + "-" + std::to_string(++m_uploads) + "-" +
                                   SafeName(req.get_header_value("X-Job-Name")));
    int32_t copies = 1;
    if (req.has_header("X-Job-Copies")) {
        const std::string text = req.get_header_value("X-Job-Copies");
        auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), copies);
        // The copies header is checked before any of the body is read or the file is opened.
        if (err != std::errc() || end != text.data() + text.size() || copies < 1 || copies > 9999)
            return Refuse(res, 400, "X-Job-Copies must be a number from 1 to 9999");
    }
    uint64_t written = 0;
    bool tooLarge = false;
    bool failed = false;
    bool whole = false;
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        failed = !out;
        // Bytes are counted before they are written, so the chunk that crosses uploadLimitBytes is
        // never written. The returned false stops the reader, and whole gets the reader's own
        // result.
        whole = next([&](const char* data, size_t length) {
            if (failed) return false;
            written += length;
            if (written > m_settings.uploadLimitBytes) return !(tooLarge = true);
            out.write(data, static_cast<std::streamsize>(length));
            return !(failed = !out);
        });
        // Closing flushes the stream, so a failed final write shows up as !out on the next line.
        out.close();
        failed = failed || !out;
    }
    tooLarge = tooLarge || res.status == 413;  // the library's ceiling, told by the body's length
    // A body cut short (the client went, the connection broke) must not be printed as if it were the job.
    if (failed || tooLarge || written == 0 || !whole) {
        // Any rejected upload loses its partial file before the reason is chosen.
        std::filesystem::remove(file, ec);
        // Reasons are checked in order: too large, then incomplete, then empty, and only then a
        // write failure, which gives 500.
        if (tooLarge) return Refuse(res, 413, "the job is larger than the console takes");
        if (!failed && !whole) return Refuse(res, 400, "the job did not arrive whole");
        if (written == 0 && !failed) return Refuse(res, 400, "the job is empty");
        return Refuse(res, 500,
                      "the job could not be written to " + platform::PathText(m_settings.uploadFolder));
    }
    // print may give no job; the answer is still 201, with id 0 and the byte count.
    auto job = m_services.print(file, copies);
    Answer(
        res, 201,
        CJsonObject().Number("id", job ? job->Id() : 0).Number("bytes", static_cast<int64_t>(written)).End());
}

void CWebConsole::History(const Request& req, Response& res) {
    // The query parameters are copied into a plain multimap, so HistoryRequest::Parse works
    // without httplib types.
    std::multimap<std::string, std::string> values(req.params.begin(), req.params.end());
    auto request = HistoryRequest::Parse(values);
    if (!request) return Refuse(res, 400, request.Reason());
    const HistoryRequest asked = request.Value();
    const bool csv = asked.format == HistoryRequest::Format::Csv;
    res.set_header("Cache-Control", "no-store");
    if (csv) res.set_header("Content-Disposition", "attachment; filename=\"tessarin-history.csv\"");
    // Streamed as the rows are read: the whole history of a busy shop never sits in memory.
    res.set_chunked_content_provider(csv ? "text/csv; charset=utf-8" : kJson,
                                     [this, asked](size_t, httplib::DataSink& sink) {
                                         std::string buffer;
                                         std::string error;
                                         bool open = true;
                                         const auto flush = [&] {
                                             // After the first failed write, open stays false and
                                             // later writes are skipped.
                                             open = open && sink.write(buffer.data(), buffer.size());
                                             buffer.clear();
                                             return open;
                                         };
                                         const bool read = m_services.history(
                                             asked,
                                             [&](std::string_view piece) {
                                                 buffer += piece;
                                                 // Pieces gather in the buffer until it holds 64 KiB,
                                                 // and then it is sent. Once a send fails, false is
                                                 // returned, which asks the history reader to stop.
                                                 return buffer.size() < 64 * 1024 || flush();
                                             },
                                             error);
                                         // When reading fails and nothing is left unsent, the
                                         // error is sent as a JSON object, whether the format is
                                         // CSV or JSON.
                                         if (!read && buffer.empty() && open)
                                             buffer = CJsonObject().Text("error", error).End() + "\n";
                                         if (!flush()) return false;
                                         // done() ends the chunked body; after a failed write it
                                         // is skipped and the connection is dropped.
                                         sink.done();
                                         return true;
                                     });
}

void CWebConsole::Events(const Request& req, Response& res) {
    // The slot is taken before the count is checked. With 16 streams open, the 17th sees 16, gives
    // its slot back and is refused, so the count never stays above the limit.
    if (m_streams.fetch_add(1) >= kMostListeners) {
        --m_streams;
        return Refuse(res, 503, "too many event listeners");
    }
    // With no usable Last-Event-ID, the stream starts at the newest event, so only events that
    // come later are sent. An id that does not parse is ignored.
    uint64_t after = m_events.LastId();
    if (req.has_header("Last-Event-ID")) {
        const std::string text = req.get_header_value("Last-Event-ID");
        uint64_t id = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
        if (ec == std::errc() && end == text.data() + text.size()) after = id;
    }
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, after, first = true](size_t, httplib::DataSink& sink) mutable {
            // The first answer goes at once, so the client knows it listens.
            const CWebEvents::Batch batch = m_events.WaitAfter(
                after, first ? std::chrono::milliseconds(0) : std::chrono::milliseconds(15'000));
            // "retry: 2000" asks the browser to wait two seconds before reconnecting.
            std::string text = first ? "retry: 2000\n\n" : "";
            first = false;
            // The stopped flag comes from m_events.Stop() in Stop; returning false ends the
            // stream.
            if (batch.stopped) return false;
            // When events after `after` are no longer held, the client is told to reset and reload
            // instead of being sent a gap.
            if (batch.missed) text += "event: reset\ndata: {}\n\n";
            for (const CWebEvents::Event& e : batch.events) {
                text += "id: " + std::to_string(e.id) + "\nevent: " + e.type + "\ndata: " + e.data + "\n\n";
                // `after` moves to the last id sent, so the next wait starts from there.
                after = e.id;
            }
            // A comment line keeps the connection alive during quiet spells, and a failed write
            // shows that the client has gone.
            if (text.empty()) text = ": still here\n\n";
            return sink.write(text.data(), text.size());
        },
        [this](bool) { --m_streams; });
}

void CWebConsole::Session(const Request& req, Response& res) {
    const auto session = m_auth.SessionOf(req.get_header_value("Cookie"));
    const bool loopback = CWebAuth::IsLoopback(req.remote_addr);
    const bool passwordSet = m_auth.PasswordSet();
    CJsonObject o;
    o.Bool("password_set", passwordSet)
        .Bool("may_act", session.has_value() || (!passwordSet && loopback))
        .Raw("token", session ? CJsonObject::Quote(session->token) : "null");
    Answer(res, 200, o.End());
}

void CWebConsole::Login(const Request& req, Response& res, const std::string& body) {
    const auto json = CJsonBody::Parse(body);
    const auto password = json ? json->String("password") : std::nullopt;
    if (!password) return Refuse(res, 400, "the body must be {\"password\": \"...\"}");
    CWebAuth::Answer answer;
    const auto session = m_auth.Login(req.remote_addr, *password, answer);
    if (answer.verdict == CWebAuth::Verdict::Throttled) {
        res.set_header("Retry-After", std::to_string(answer.retryAfter.count()));
        return Refuse(
            res, 429,
            "too many wrong passwords; try again in " + std::to_string(answer.retryAfter.count()) + " s");
    }
    if (!session) return Refuse(res, 401, "wrong password");
    // The cookie is marked Secure only when clients reach the console over HTTPS, so it still
    // works over plain HTTP on loopback.
    res.set_header("Set-Cookie", std::string(CWebAuth::kCookieName) + "=" + session->id +
                                     "; Path=/; HttpOnly; SameSite=Strict" + (m_secure ? "; Secure" : ""));
    // The token goes in the body because the HttpOnly cookie cannot be read by the page's scripts.
    Answer(res, 200, CJsonObject().Text("token", session->token).End());
}

void CWebConsole::Route(httplib::Server& server) {
    using httplib::ContentReader;
    server.set_pre_routing_handler([this](const Request& req, Response& res) {
        // Once stopping, every request gets an empty 503 before any handler or client filter runs.
        if (m_stopping) {
            res.status = 503;
            return httplib::Server::HandlerResponse::Handled;
        }
        // These headers are set before the filter, so refusals carry them as well.
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("X-Frame-Options", "DENY");
        res.set_header("Referrer-Policy", "no-referrer");
        res.set_header("Content-Security-Policy",
                       "default-src 'self'; img-src 'self' data:; frame-ancestors 'none'");
        if (m_settings.clientFilter.Allows(req.remote_addr))
            return httplib::Server::HandlerResponse::Unhandled;
        Refuse(res, 403, "this client may not use the console (AllowFrom)");
        return httplib::Server::HandlerResponse::Handled;
    });
    // cpp-httplib tries the handlers of a method in the order they are registered, so the specific
    // API routes must come before the "/api/.*" catch-all, which must come before the page's ".*".
    server.Get("/api/queue", [this](const Request& req, Response& res) { Queue(req, res); });
    server.Get("/api/history", [this](const Request& req, Response& res) { History(req, res); });
    server.Get("/api/events", [this](const Request& req, Response& res) { Events(req, res); });
    server.Get("/api/session", [this](const Request& req, Response& res) { Session(req, res); });
    // Metrics, like the other GET routes, need only the client filter, not MayAct.
    server.Get("/metrics", [this](const Request&, Response& res) {
        res.set_content(m_metrics.Text(m_services.queue->Snapshot()),
                        "text/plain; version=0.0.4; charset=utf-8");
    });
    server.Get(R"(/api/jobs/([^/]+)/preview\.png)",
               [this](const Request& req, Response& res) { Preview(req, res); });
    // Unknown API paths get a JSON 404 here instead of falling through to the page lookup.
    server.Get("/api/.*", [](const Request& req, Response& res) {
        Refuse(res, 404, "there is nothing at " + req.path);
    });
    server.Get(".*", [this](const Request& req, Response& res) { ServePage(req, res); });
    server.Post("/api/jobs/([^/]+)/(cancel|hold|release|pause|resume|reprint|move)",
                [this](const Request& req, Response& res, const ContentReader& reader) {
                    std::string body;
                    // The small body is read before MayAct runs; ReadSmall caps it at
                    // CJsonBody::kMaxSize.
                    if (!ReadSmall(reader, body)) return Refuse(res, 413, "the body is too large");
                    if (MayAct(req, res)) Act(req, res, body);
                });
    server.Post("/api/jobs", [this](const Request& req, Response& res, const ContentReader& reader) {
        // Refused before a byte of the job is read.
        if (!MayAct(req, res)) return;
        Upload(req, res, [&reader](const std::function<bool(const char*, size_t)>& receive) {
            return reader(receive);
        });
    });
    // Login cannot need a session, since it is how one is made. It checks the origin itself
    // instead of calling MayAct.
    server.Post("/api/login", [this](const Request& req, Response& res, const ContentReader& reader) {
        std::string body;
        if (!ReadSmall(reader, body)) return Refuse(res, 413, "the body is too large");
        const std::string origin = req.get_header_value("Origin");
        if (!origin.empty() && origin != "http://" + req.get_header_value("Host") &&
            origin != "https://" + req.get_header_value("Host"))
            return Refuse(res, 403, "a request from another site's page");
        Login(req, res, body);
    });
    server.Post("/api/logout", [this](const Request& req, Response& res, const ContentReader&) {
        m_auth.Logout(req.get_header_value("Cookie"));
        // Max-Age=0 tells the browser to drop the cookie at once.
        res.set_header("Set-Cookie", std::string(CWebAuth::kCookieName) +
                                         "=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict");
        Answer(res, 200, "{}");
    });
    // Every other body is refused unread, so none is ever gathered in memory.
    const auto nothing = [](const Request& req, Response& res, const ContentReader&) {
        Refuse(res, 404, "there is nothing at " + req.path);
    };
    server.Post(".*", nothing);
    server.Put(".*", nothing);
    server.Patch(".*", nothing);
    server.Delete(".*", nothing);
}

bool CWebConsole::Start(std::string& error) {
    // Without its page the console still serves the API, the events and the metrics.
    if (std::string missing; !LoadPage(missing)) TraceLine("web console: %s", missing.c_str());
    std::vector<platform::IpAddress> addresses = m_settings.addresses;
    // With no addresses given, the console listens on loopback only.
    if (addresses.empty()) addresses.push_back(platform::IpAddress::Loopback(false));
    // HTTPS is used when asked, or when any address is not loopback.
    m_secure = m_settings.https;
    for (const platform::IpAddress& address : addresses)
        m_secure = m_secure || !CWebAuth::IsLoopback(address.Text());
    if (m_secure && (m_settings.certificate.empty() || m_settings.key.empty())) {
        error =
            "the web console listens beyond this machine and needs a certificate and key (WebCertificate=, "
            "WebKey=)";
        return false;
    }
    // A password must never cross a network in clear: beyond this machine, HTTPS with a pair made here
    // when none is there yet.
    std::error_code ec;
    // A pair is made only when both files are absent. If just one exists, nothing is made, and the
    // server built below fails is_valid.
    if (m_secure && !std::filesystem::exists(m_settings.certificate, ec) &&
        !std::filesystem::exists(m_settings.key, ec)) {
        // The addresses are passed to the maker along with the two paths.
        const Result<> made = CSelfSignedCertificate::Make(m_settings.certificate, m_settings.key, addresses);
        if (!made) {
            error = "the web console's certificate could not be made: " + made.Reason();
            return false;
        }
        TraceLine("web console: a self-signed certificate was made, %s",
                  platform::PathText(m_settings.certificate).c_str());
    }
    for (const platform::IpAddress& address : addresses) {
        auto listener = std::make_unique<Listener>();
        if (m_secure)
            // OpenSSL reads UTF-8 file names on Windows as well.
            listener->server =
                std::make_unique<httplib::SSLServer>(platform::PathText(m_settings.certificate).c_str(),
                                                     platform::PathText(m_settings.key).c_str());
        else
            listener->server = std::make_unique<httplib::Server>();
        httplib::Server& server = *listener->server;
        if (!server.is_valid()) {
            error = "the web console's certificate or key cannot be used (" +
                    platform::PathText(m_settings.certificate) + ", " + platform::PathText(m_settings.key) +
                    ")";
            // Stop tears down the listeners already running, so a failed Start leaves no address
            // listening.
            Stop();
            return false;
        }
        // Each address gets its own pool of kThreads threads.
        server.new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
        server.set_read_timeout(m_settings.timeout);
        server.set_write_timeout(m_settings.timeout);
        // An idle connection is kept for 5 seconds, and for at most 100 requests.
        server.set_keep_alive_timeout(5);
        server.set_keep_alive_max_count(100);
        // The limit is checked against the body as it arrives (Upload); the library's own is only a
        // ceiling, and must not wrap to nothing where size_t has 32 bits.
        server.set_payload_max_length(static_cast<size_t>(
            std::min<uint64_t>(m_settings.uploadLimitBytes, std::numeric_limits<size_t>::max())));
        // Each server needs its own routes, and all of them lead to this one object.
        Route(server);
        if (!server.bind_to_port(address.Text(), m_settings.port)) {
            error = "the web console cannot listen on " + address.Text() + " port " +
                    std::to_string(m_settings.port);
            Stop();
            return false;
        }
        // The thread refers to the server and the promise inside the Listener. The Listener lives
        // on the heap, so moving its unique_ptr into m_listeners does not move them.
        listener->thread = std::thread([&server, &ended = listener->ended] {
            server.listen_after_bind();
            ended.set_value();
        });
        m_listeners.push_back(std::move(listener));
    }
    TraceLine("web console on port %u (%s)", static_cast<unsigned>(m_settings.port),
              m_secure ? "https" : "http");
    return true;
}

bool CWebConsole::Stop() {
    // Set first, so requests arriving while the listeners shut down get 503.
    m_stopping = true;
    // This wakes every event stream, whose next batch then reports stopped and ends it.
    m_events.Stop();
    for (auto& listener : m_listeners) listener->server->stop();
    bool all = true;
    // One deadline covers all listeners, so the whole stop waits at most kStopPatience.
    const auto deadline = std::chrono::steady_clock::now() + kStopPatience;
    for (auto& listener : m_listeners) {
        if (!listener->thread.joinable()) continue;
        // get_future is called only once per listener, since the list is cleared at the end.
        if (listener->ended.get_future().wait_until(deadline) == std::future_status::ready) {
            listener->thread.join();
            continue;
        }
        // Its threads wait on clients that never finish a request; the program ends without them.
        all = false;
        // The Listener is leaked on purpose: its server and promise must outlive the detached
        // thread. release() leaves a null pointer for clear() to drop.
        listener->thread.detach();
        (void)listener.release();
    }
    // This destroys the joined listeners only; the released ones are already null.
    m_listeners.clear();
    if (!all) TraceLine("web console: stopped without waiting for clients that never finished a request");
    return all;
}
