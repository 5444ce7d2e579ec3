// The web console of the real service: the queue in print order and its actions, with and without the
// password; a job uploaded and printed byte for byte; the history as JSON and CSV; the metrics; the event
// stream; only the page's own files served; slow clients that hold up neither printing nor a good client;
// AllowFrom.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <regex>
#include <thread>

#include "net/WebPassword.h"
#include "support/JobFiles.h"
#include "support/ServiceProcess.h"
#include "support/WebConsoleClient.h"
#include "tessarin/Version.h"

using namespace std::chrono_literals;
using e2e::ServiceProcess;
using testsupport::LoopbackClient;
using testsupport::WaitUntil;
using testsupport::WebConsoleClient;
using Json = WebConsoleClient;

namespace {

// The page's built files; Start links them into the home folder as "web".
const std::filesystem::path kPage = TESSARIN_BINARY_DIR "/web";

// Every field is kept as the text of its JSON member.
struct QueuedJob {
    std::string id, name, state;
};

// The jobs of a /api/queue answer in its order: one job a line.
std::vector<QueuedJob> JobsOf(const std::string& queue) {
    std::vector<QueuedJob> jobs;
    std::istringstream lines(queue);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("  {\"id\": ", 0) == 0)
            jobs.push_back(
                {Json::Member(line, "id"), Json::Member(line, "name"), Json::Member(line, "state")});
    return jobs;
}

// The answer of a request written as it stands, so that no client tidies its path first.
std::string RawRequest(uint16_t port, const std::string& request) {
    // The answer is read until the server closes the connection, a read fails, or 10 s pass
    // without data; whatever arrived by then is returned, and an empty string if the send failed.
    LoopbackClient client(port);
    if (!client.Send(request)) return {};
    std::string answer;
    char buffer[4096];
    for (;;) {
        pollfd pfd{client.Native(), POLLIN, 0};
        if (::poll(&pfd, 1, 10'000) <= 0) break;
        const ssize_t n = ::recv(client.Native(), buffer, sizeof buffer, 0);
        if (n <= 0) break;
        answer.append(buffer, static_cast<size_t>(n));
    }
    return answer;
}

class WebConsoleTest : public ::testing::Test {
protected:
    // Each test gets its own free port for the console.
    void SetUp() override { m_webPort = testsupport::FreePort(); }
    std::vector<std::string> WebPort() const { return {"--web-port", std::to_string(m_webPort)}; }

    // Starts the service with the page beside it, and waits until the console answers.
    bool Start(std::vector<std::string> args = {}) {
        std::error_code ec;
        if (!std::filesystem::exists(m_s / "web", ec))
            std::filesystem::create_directory_symlink(kPage, m_s / "web");
        const std::vector<std::string> port = WebPort();
        // The port options go in front of the caller's arguments.
        args.insert(args.begin(), port.begin(), port.end());
        if (!m_s.Start(std::move(args))) return false;
        // Any answer with a status other than 0 (0 meaning no answer) shows the console is up; a
        // service that exits ends the wait early and Start returns false.
        return WaitUntil([&] { return m_s.Exited() || Web().Get("/api/session").status != 0; }, 10s) &&
               !m_s.Exited();
    }
    // A new client for each request.
    WebConsoleClient Web() { return WebConsoleClient(m_webPort); }
    std::vector<QueuedJob> Queue() { return JobsOf(Web().Get("/api/queue").body); }
    // Matches by the end of the name, as the queue shows full paths; the first match in print
    // order wins.
    std::optional<QueuedJob> Find(const std::string& nameEnd) {
        for (const QueuedJob& job : Queue())
            if (job.name.size() >= nameEnd.size() &&
                job.name.compare(job.name.size() - nameEnd.size(), nameEnd.size(), nameEnd) == 0)
                return job;
        return std::nullopt;
    }
    // Polls the queue for up to 15 s until the job is in that state.
    bool WaitState(const std::string& nameEnd, const std::string& state) {
        return WaitUntil(
            [&] {
                auto job = Find(nameEnd);
                return job && job->state == state;
            },
            15s);
    }
    // Written into the home folder; height sets how many lines the job has, so a larger one prints
    // longer.
    std::filesystem::path WriteJob(const std::string& name, uint32_t height) {
        const std::filesystem::path file = m_s / name;
        testsupport::WriteJob(file, testsupport::PixelHead(64, height), 4);
        return file;
    }

    ServiceProcess m_s;
    uint16_t m_webPort = 0;
};

// At 40 lines a second, a's 400 lines keep it printing for about 10 s, long enough for every
// action below to find it still printing.
TEST_F(WebConsoleTest, QueueInPrintOrderAndEveryActionFromThisMachineWithoutAPassword) {
    m_s.SetPrinterIni("[VirtualPrinter]\nLinesPerSecond=40\n");
    const auto a = WriteJob("a.prn", 400), b = WriteJob("b.prn", 8), c = WriteJob("c.prn", 8);
    // Given on the command line, the jobs are queued as a, b, c.
    ASSERT_TRUE(Start({a.string(), b.string(), c.string()})) << m_s.Stderr();
    ASSERT_TRUE(WaitState("/a.prn", "printing")) << Web().Get("/api/queue").body;
    auto jobs = Queue();
    ASSERT_EQ(jobs.size(), 3u);
    // a is printing, so b must still wait and c is last.
    EXPECT_EQ(jobs[1].state, "waiting");
    EXPECT_TRUE(jobs[2].name.ends_with("/c.prn"));
    const std::string idA = jobs[0].id, idB = jobs[1].id, idC = jobs[2].id;
    const auto act = [&](const std::string& id, const std::string& action, const std::string& body = "{}") {
        return Web().Post("/api/jobs/" + id + "/" + action, body);
    };

    EXPECT_EQ(act(idB, "hold").status, 200);
    EXPECT_EQ(Find("/b.prn")->state, "held");
    EXPECT_EQ(act(idB, "release").status, 200);
    EXPECT_EQ(Find("/b.prn")->state, "waiting");
    // "top" puts c first among the waiting jobs, behind the printing a: the order becomes a, c, b.
    EXPECT_EQ(act(idC, "move", R"({"to": "top"})").status, 200);
    jobs = Queue();
    ASSERT_EQ(jobs.size(), 3u);
    EXPECT_EQ(jobs[1].id, idC);
    EXPECT_EQ(jobs[2].id, idB);

    // Refusals say why, with the status a client can tell them by.
    const auto refused = act(idB, "pause");
    EXPECT_EQ(refused.status, 409);
    EXPECT_FALSE(Json::Member(refused.body, "error").empty());
    // Unknown ids, numeric or not, give 404; an unknown move target and cut JSON give 400.
    EXPECT_EQ(act("999999", "cancel").status, 404);
    EXPECT_EQ(act("x1", "cancel").status, 404);
    EXPECT_EQ(act(idC, "move", R"({"to": "sideways"})").status, 400);
    EXPECT_EQ(act(idC, "move", R"({"to": )").status, 400);

    EXPECT_EQ(act(idA, "pause").status, 200);
    EXPECT_TRUE(WaitState("/a.prn", "paused"));
    EXPECT_EQ(act(idA, "resume").status, 200);
    EXPECT_TRUE(WaitState("/a.prn", "printing"));
    // Cancelling a ends the first session, so the second session is c, moved to the top.
    EXPECT_EQ(act(idA, "cancel").status, 200);
    // The job moved to the top prints next.
    EXPECT_TRUE(m_s.WaitSessionEnded(2, 15s));
    // A reprint is a new job, hence 201; by the fourth session b and the reprint have both
    // printed.
    EXPECT_EQ(act(idC, "reprint").status, 201);
    EXPECT_TRUE(m_s.WaitSessionEnded(4, 15s)) << Web().Get("/api/queue").body;
}

TEST_F(WebConsoleTest, ActionsNeedThePasswordOnceOneIsSet) {
    // The window program reads the password from standard input; its output is thrown away.
    const std::string command = "printf 'open sesame\\n' | " + testsupport::kTessarinProgram.string() +
                                " --set-web-password --home " + m_s.Path().string() + " > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // The stored file must not hold the password as written.
    const std::string stored = testsupport::ReadFile(m_s / CWebPassword::kFileName);
    EXPECT_EQ(stored.find("open sesame"), std::string::npos);
    ASSERT_TRUE(Start()) << m_s.Stderr();

    // Only the password is checked; the user name is anything.
    const std::string right = httplib::make_basic_authentication_header("any", "open sesame").second;
    const std::string wrong = httplib::make_basic_authentication_header("any", "open barley").second;
    // The console's own origin, for the Origin header of its page.
    const std::string host = "127.0.0.1:" + std::to_string(m_webPort);
    // 404: the request was let in and found no such job.
    struct Case {
        const char* what;
        httplib::Headers headers;
        int status;
    };
    const Case cases[] = {
        {"no password", {}, 401},
        {"a wrong password", {{"Authorization", wrong}}, 401},
        {"not Basic", {{"Authorization", "Bearer open sesame"}}, 401},
        {"the password", {{"Authorization", right}}, 404},
        {"the password from another site's page",
         {{"Authorization", right}, {"Origin", "http://evil.example"}},
         403},
        {"the password from the console's page",
         {{"Authorization", right}, {"Origin", "http://" + host}},
         404},
    };
    for (const Case& c : cases) {
        const auto answer = Web().Post("/api/jobs/999999/cancel", "{}", c.headers);
        EXPECT_EQ(answer.status, c.status) << c.what << ": " << answer.body;
        // Each 401 carries a Basic challenge.
        if (c.status == 401) {
            EXPECT_NE(answer.Header("WWW-Authenticate").find("Basic"), std::string::npos);
        }
    }
    // Reading needs none.
    EXPECT_EQ(Web().Get("/api/queue").status, 200);
    // An upload without it is refused before its body is taken.
    EXPECT_EQ(Web().Post("/api/jobs", std::string(100'000, 'x'), {}, "application/octet-stream").status, 401);

    // The page's login: a session cookie, and a token the page sends with each action.
    EXPECT_EQ(Web().Post("/api/login", R"({"password": "open barley"})").status, 401);
    const auto login = Web().Post("/api/login", R"({"password": "open sesame"})");
    ASSERT_EQ(login.status, 200) << login.body;
    const std::string setCookie = login.Header("Set-Cookie");
    EXPECT_NE(setCookie.find("HttpOnly"), std::string::npos);
    EXPECT_NE(setCookie.find("SameSite=Strict"), std::string::npos);
    // The cookie is the name=value before the first ';' of Set-Cookie.
    const std::string cookie = setCookie.substr(0, setCookie.find(';'));
    const std::string token = Json::Member(login.body, "token");
    // The cookie alone is not enough: an action also needs the token from the login answer.
    EXPECT_EQ(Web().Post("/api/jobs/999999/cancel", "{}", {{"Cookie", cookie}}).status, 401);
    EXPECT_EQ(
        Web().Post("/api/jobs/999999/cancel", "{}", {{"Cookie", cookie}, {"X-Tessarin-Token", token}}).status,
        404);
    EXPECT_EQ(Json::Member(Web().Get("/api/session", {{"Cookie", cookie}}).body, "may_act"), "true");
    // After logout the same cookie and token are refused.
    EXPECT_EQ(Web().Post("/api/logout", "{}", {{"Cookie", cookie}}).status, 200);
    EXPECT_EQ(
        Web().Post("/api/jobs/999999/cancel", "{}", {{"Cookie", cookie}, {"X-Tessarin-Token", token}}).status,
        401);

    // Guessing is slowed: after a few wrong passwords even the right one must wait.
    for (int i = 0; i < 3; ++i) Web().Post("/api/login", R"({"password": "guess"})");
    // One wrong login above plus these three make four failures before this right one, which must
    // answer 429 with Retry-After.
    const auto throttled = Web().Post("/api/login", R"({"password": "open sesame"})");
    EXPECT_EQ(throttled.status, 429);
    EXPECT_FALSE(throttled.Header("Retry-After").empty());
}

TEST_F(WebConsoleTest, UploadedJobPrintsByteForByteAndShowsInHistoryAndMetrics) {
    ASSERT_TRUE(Start()) << m_s.Stderr();
    const std::string job = testsupport::StreamJob(96, 24, 4);
    // The name tries to climb out of the folder; the kept file ends in "-poster.prn", so only its
    // last part is used.
    const auto answer =
        Web().Post("/api/jobs", job, {{"X-Job-Name", "../../poster.prn"}}, "application/octet-stream");
    ASSERT_EQ(answer.status, 201) << answer.body;
    // The answer reports exactly the number of bytes taken.
    EXPECT_EQ(Json::Member(answer.body, "bytes"), std::to_string(job.size()));
    ASSERT_TRUE(m_s.WaitSessionEnded(1));
    EXPECT_EQ(m_s.SessionEnd(1), "EndRipData");
    // Kept byte for byte under a file name in the console's folder, whatever name the client wrote.
    const auto kept = testsupport::EntryNames(m_s / "Uploaded");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(kept[0].ends_with("-poster.prn")) << kept[0];
    EXPECT_TRUE(testsupport::ReadFile(m_s / "Uploaded" / kept[0]) == job);

    // The history row is closed only after the session, so it is polled until its outcome is
    // "printed".
    ASSERT_TRUE(
        WaitUntil([&] { return Json::Member(Web().Get("/api/history").body, "outcome") == "printed"; }));
    const std::string json = Web().Get("/api/history").body;
    EXPECT_EQ(Json::Member(json, "source"), "web");
    // The search starts at "totals", so this reads the jobs count there and not a job row's
    // member.
    EXPECT_EQ(Json::Member(json, "jobs", json.find("\"totals\"")), "1");
    // Its preview picture, made from the kept file.
    const auto preview = Web().Get("/api/jobs/" + Json::Member(json, "id") + "/preview.png");
    EXPECT_EQ(preview.status, 200) << preview.body;
    // The answer starts with the PNG signature.
    EXPECT_EQ(preview.body.rfind("\x89PNG\r\n", 0), 0u);
    EXPECT_EQ(preview.Header("Content-Type"), "image/png");
    EXPECT_EQ(Web().Get("/api/jobs/999999/preview.png").status, 404);
    const auto csv = Web().Get("/api/history?format=csv&source=web");
    EXPECT_EQ(csv.status, 200);
    EXPECT_EQ(csv.body.rfind("id,arrived,source,", 0), 0u);
    EXPECT_NE(csv.body.find(",web,"), std::string::npos);
    // A header line and one row: two newlines.
    EXPECT_EQ(std::count(csv.body.begin(), csv.body.end(), '\n'), 2);
    EXPECT_EQ(Json::Members(Web().Get("/api/history?source=hot-folder").body, "id").size(), 0u);
    // With one job, offset 1 skips the only row.
    EXPECT_EQ(Json::Members(Web().Get("/api/history?limit=1&offset=1").body, "id").size(), 0u);
    // Each malformed parameter is refused with 400.
    for (const char* bad : {"limit=-1", "since=2026-13-01", "source=fax", "format=xml", "offset=x"})
        EXPECT_EQ(Web().Get(std::string("/api/history?") + bad).status, 400) << bad;

    // Every line of the metrics is a comment or a sample; the job is counted once its row is closed.
    const std::regex sample(R"(^[a-z_]+(\{[a-z_]+="[^"]*"(,[a-z_]+="[^"]*")*\})? [0-9.e+-]+$)");
    std::string metrics;
    // Polled, since the counter appears only once the job's row is closed.
    ASSERT_TRUE(WaitUntil([&] {
        metrics = Web().Get("/metrics").body;
        return metrics.find("tessarin_jobs_total{source=\"web\",outcome=\"printed\"} 1\n") !=
               std::string::npos;
    })) << metrics;
    std::istringstream lines(metrics);
    for (std::string line; std::getline(lines, line);)
        if (!line.starts_with("#")) {
            EXPECT_TRUE(std::regex_match(line, sample)) << line;
        }
    // The bytes sent in the history must equal the printed-bytes counter.
    const std::string bytes = Json::Member(json, "bytes_sent");
    EXPECT_NE(bytes, "0");
    EXPECT_NE(metrics.find("tessarin_printed_bytes_total " + bytes + "\n"), std::string::npos) << metrics;
    EXPECT_NE(metrics.find("tessarin_job_duration_seconds_count 1\n"), std::string::npos);
    EXPECT_NE(metrics.find("tessarin_build_info{version=\"" TESSARIN_VERSION "\"} 1\n"), std::string::npos);
    // Job names never reach the metrics.
    EXPECT_EQ(metrics.find("poster"), std::string::npos);
}

TEST_F(WebConsoleTest, AnUploadCutShortOrTooLargeIsNeitherKeptNorPrinted) {
    m_s.AddIni("WebUploadLimitMiB=1\n");
    ASSERT_TRUE(Start()) << m_s.Stderr();
    // A 5000-line job, checked next to be over the 1 MiB limit, so 413 is expected.
    const std::string big = testsupport::JobBytes(testsupport::PixelHead(64, 5000), 4);  // over 1 MiB
    ASSERT_GT(big.size(), 1u << 20);
    EXPECT_EQ(Web().Post("/api/jobs", big, {{"X-Job-Name", "big.prn"}}, "application/octet-stream").status,
              413);

    // A client that goes half way through its body: what arrived is not the job.
    const std::string job = testsupport::JobBytes(testsupport::PixelHead(64, 200), 4);
    {
        // The headers promise the whole length but only half the body follows before the write
        // side is shut.
        LoopbackClient cut;
        ASSERT_TRUE(cut.Connect(m_webPort));
        ASSERT_TRUE(
            cut.Send("POST /api/jobs HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Job-Name: cut.prn\r\n"
                     "Content-Type: application/octet-stream\r\nContent-Length: " +
                     std::to_string(job.size()) + "\r\n\r\n" + job.substr(0, job.size() / 2)));
        ASSERT_TRUE(cut.ShutdownWrite());
        ASSERT_TRUE(cut.WaitClosedByServer()) << "the console answers a cut body and ends the connection";
    }
    // Nothing of the cut upload is kept.
    EXPECT_TRUE(testsupport::EntryNames(m_s / "Uploaded").empty());
    // A whole one after it prints, and is the only job the console took.
    ASSERT_EQ(Web().Post("/api/jobs", job, {{"X-Job-Name", "whole.prn"}}, "application/octet-stream").status,
              201);
    ASSERT_TRUE(m_s.WaitSessionEnded(1));
    ASSERT_TRUE(
        WaitUntil([&] { return Json::Member(Web().Get("/api/history").body, "outcome") == "printed"; }));
    // The history holds one job: the cut upload made no row.
    EXPECT_EQ(Json::Members(Web().Get("/api/history").body, "id").size(), 1u);
    const auto kept = testsupport::EntryNames(m_s / "Uploaded");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(kept[0].ends_with("-whole.prn")) << kept[0];
}

// What an event listener has read so far, and a way to wait for more.
class Listener {
public:
    // A background thread streams /api/events; each chunk is appended under the mutex and wakes
    // the waiters, and the callback returns false to end the stream once m_stop is set.
    Listener(uint16_t port, std::string lastId = {}) : m_client("127.0.0.1", port) {
        m_client.set_read_timeout(60);
        m_thread = std::thread([this, lastId] {
            httplib::Headers headers;
            // With an id, the console is asked for the events after it.
            if (!lastId.empty()) headers.emplace("Last-Event-ID", lastId);
            m_client.Get("/api/events", headers, [this](const char* data, size_t length) {
                std::lock_guard lock(m_mutex);
                m_text.append(data, length);
                m_more.notify_all();
                return !m_stop;
            });
        });
    }
    // m_stop is set, then stop() breaks off a read in progress, and the thread is joined before
    // any member it uses is destroyed.
    ~Listener() {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_client.stop();
        m_thread.join();
    }
    // The predicate looks at all text so far; false once the timeout passes without the text.
    bool WaitFor(const std::string& text, std::chrono::milliseconds timeout = 10s) {
        std::unique_lock lock(m_mutex);
        return m_more.wait_for(lock, timeout, [&] { return m_text.find(text) != std::string::npos; });
    }
    std::string Text() {
        std::lock_guard lock(m_mutex);
        return m_text;
    }

private:
    httplib::Client m_client;
    std::mutex m_mutex;
    std::condition_variable m_more;
    std::string m_text;
    bool m_stop = false;
    std::thread m_thread;
};

TEST_F(WebConsoleTest, EventsFollowEachChangeAndAReconnectMissesNothingStillHeld) {
    ASSERT_TRUE(Start()) << m_s.Stderr();
    std::string firstEvents;
    {
        Listener listener(m_webPort);
        // "retry:" arriving shows the stream is open before the upload, so the first event cannot
        // be missed.
        ASSERT_TRUE(listener.WaitFor("retry:"));
        const auto sent = std::chrono::steady_clock::now();
        ASSERT_EQ(Web()
                      .Post("/api/jobs", testsupport::JobBytes(testsupport::PixelHead(64, 8), 4),
                            {{"X-Job-Name", "e.prn"}}, "application/octet-stream")
                      .status,
                  201);
        ASSERT_TRUE(listener.WaitFor("event: arrived\n")) << listener.Text();
        std::printf("[ figures  ] first event %lld ms after the upload was answered\n",
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now() - sent)
                                               .count()));
        ASSERT_TRUE(listener.WaitFor("event: ended\n")) << listener.Text();
        EXPECT_TRUE(listener.WaitFor("\"state\": \"printed\"")) << listener.Text();
        firstEvents = listener.Text();
    }
    // A client that saw only the first event gets every later one again, in order.
    Listener again(m_webPort, "1");
    // From "id: 2" to the end, the first stream's text is expected again verbatim.
    const size_t second = firstEvents.find("id: 2\n");
    ASSERT_NE(second, std::string::npos) << firstEvents;
    EXPECT_TRUE(again.WaitFor(firstEvents.substr(second))) << again.Text() << "\n---\n" << firstEvents;
    // Event 1 must not be sent again.
    EXPECT_EQ(again.Text().find("id: 1\n"), std::string::npos);
}

TEST_F(WebConsoleTest, NoFileOutsideThePageIsServedWhateverThePath) {
    // A page folder of its own, with links that lead out of it.
    std::filesystem::create_directories(m_s / "web");
    std::filesystem::copy(kPage, m_s / "web", std::filesystem::copy_options::recursive);
    // A file link and a folder link that lead out of the page's folder.
    std::filesystem::create_symlink(m_s / "Tessarin.ini", m_s / "web" / "leak.html");
    std::filesystem::create_directory_symlink(m_s.Path(), m_s / "web" / "home");
    ASSERT_TRUE(Start()) << m_s.Stderr();
    // The page itself answers, so the refusals below are not a dead server.
    EXPECT_EQ(Web().Get("/").status, 200);
    for (const char* path :
         {"/../Tessarin.ini", "/%2e%2e/Tessarin.ini", "/%2E%2E%2FTessarin.ini", "/..%2fTessarin.ini",
          "/web/../../Tessarin.ini", "//etc/passwd", "/etc/passwd", "/leak.html", "/home/Tessarin.ini",
          "/index.html/../../Tessarin.ini", "/.%00./Tessarin.ini", "/..\\Tessarin.ini",
          "http://x/../Tessarin.ini", "/Tessarin.ini", "/web-password"}) {
        // Sent raw, so each path reaches the console as written.
        const std::string answer = RawRequest(
            m_webPort, std::string("GET ") + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        // "PrinterDll" comes from the ini and "root:" from a password file; neither may appear,
        // and no path may answer 200.
        EXPECT_EQ(answer.find("PrinterDll"), std::string::npos) << path;
        EXPECT_EQ(answer.find("root:"), std::string::npos) << path;
        EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), std::string::npos) << path << ": " << answer.substr(0, 40);
    }
}

// Round robin at 10 ms a send, each of the 50 clients gets a byte about every 500 ms.
TEST_F(WebConsoleTest, FiftySlowClientsHoldUpNeitherPrintingNorAGoodClient) {
    ASSERT_TRUE(Start()) << m_s.Stderr();
    // Each begins a request and sends a byte now and then, never finishing it.
    std::vector<LoopbackClient> slow(50);
    for (auto& client : slow) {
        ASSERT_TRUE(client.Connect(m_webPort));
        ASSERT_TRUE(client.Send("GET /api/queue HTTP/1.1\r\nX-Slow: "));
    }
    std::atomic<bool> done{false};
    std::thread trickle([&] {
        while (!done)
            for (auto& client : slow) {
                (void)client.Send("a");
                std::this_thread::sleep_for(10ms);
            }
    });
    // The good client is served while the slow ones hold their connections.
    const auto good = Web().Get("/api/queue");
    EXPECT_EQ(good.status, 200);
    EXPECT_EQ(Web()
                  .Post("/api/jobs", testsupport::JobBytes(testsupport::PixelHead(64, 8), 4),
                        {{"X-Job-Name", "s.prn"}}, "application/octet-stream")
                  .status,
              201);
    EXPECT_TRUE(m_s.WaitSessionEnded(1));
    EXPECT_EQ(m_s.SessionEnd(1), "EndRipData");
    // Nor do they hold up the service's stop.
    const auto stopping = std::chrono::steady_clock::now();
    m_s.Signal(SIGTERM);
    // The stop is allowed 20 s with the slow clients still connected.
    EXPECT_EQ(m_s.WaitExit(20s), 0) << m_s.Stderr();
    std::printf("[ figures  ] stopped %lld ms after SIGTERM with 50 slow clients connected\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - stopping)
                                           .count()));
    // The trickle ends only after the stop; sends that then fail are ignored.
    done = true;
    trickle.join();
}

TEST_F(WebConsoleTest, AllowFromKeepsOtherClientsOut) {
    m_s.AddIni("AllowFrom=10.0.0.0/8\n");
    ASSERT_TRUE(Start()) << m_s.Stderr();
    const auto answer = Web().Get("/api/queue");
    EXPECT_EQ(answer.status, 403);
    // A refusal must not carry the queue.
    EXPECT_EQ(answer.body.find("\"jobs\""), std::string::npos);
    EXPECT_EQ(Web().Get("/").status, 403);
}

TEST_F(WebConsoleTest, HttpsWithTheCertificateItMadeAtItsFirstStart) {
    m_s.AddIni("WebHttps=1\n");
    std::filesystem::create_directory_symlink(kPage, m_s / "web");
    ASSERT_TRUE(m_s.Start(WebPort())) << m_s.Stderr();
    // The certificate and key are made at the first start; the console answers only once they
    // exist.
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(m_s / "web-console.crt"); })) << m_s.Stderr();
    // Its key is its own: nobody else may read it.
    const auto perms = std::filesystem::status(m_s / "web-console.key").permissions();
    // No group or other permission bits on the key.
    EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none);
    // The made certificate is the only authority, so the handshake passes only with that very
    // certificate.
    httplib::SSLClient client("127.0.0.1", m_webPort);
    client.set_ca_cert_path((m_s / "web-console.crt").c_str());
    client.enable_server_certificate_verification(true);
    int status = 0;
    // Retried until a request succeeds over TLS; status stays 0 until then.
    ASSERT_TRUE(WaitUntil([&] {
        auto answer = client.Get("/api/queue");
        status = answer ? answer->status : 0;
        return answer.error() == httplib::Error::Success;
    }));
    EXPECT_EQ(status, 200);
    // Nothing in clear.
    EXPECT_EQ(Web().Get("/api/queue").status, 0);
}

}  // namespace
