#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/Result.h"
#include "engine/PrintJob.h"
#include "engine/PrintQueue.h"
#include "net/ClientFilter.h"
#include "net/HistoryRequest.h"
#include "net/ListenAddresses.h"
#include "net/WebAuth.h"
#include "net/WebEvents.h"
#include "net/WebMetrics.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

// The web console: an HTTP server in the print service that serves the page of resources/web and the JSON
// API over the one print queue (see docs/api.md). It listens on this machine only unless told addresses;
// beyond loopback it speaks HTTPS only. A bounded set of threads serves it, each request with read and
// write time-outs, and nothing it does waits on a printing thread or makes one wait.
class CWebConsole {
public:
    static constexpr uint16_t kDefaultPort = 9180;
    static constexpr size_t kThreads = 64;
    static constexpr size_t kMostListeners = 16;  // event streams at a time; each keeps a thread
    static constexpr std::chrono::milliseconds kStopPatience{1000};

    struct Settings {
        uint16_t port = kDefaultPort;
        std::vector<platform::IpAddress> addresses;  // empty: 127.0.0.1
        CClientFilter clientFilter;
        std::filesystem::path pageFolder;    // the page's files (resources/web)
        std::filesystem::path uploadFolder;  // where uploaded jobs are written
        std::filesystem::path passwordFile;  // CWebPassword
        bool https = false;                  // HTTPS on loopback as well
        std::filesystem::path certificate;   // HTTPS beyond loopback
        std::filesystem::path key;
        uint64_t uploadLimitBytes = 4ull << 30;
        std::chrono::seconds timeout{10};  // for each read and write of a request
    };
    // What the console acts on, given by the program around it.
    struct Services {
        CPrintQueue* queue = nullptr;
        // Queues a job file as a job of `source` with its copies; the job.
        std::function<std::shared_ptr<CPrintJob>(const std::filesystem::path&, int32_t copies)> print;
        // Writes the history the request asks for to `out`; false with `error` when it cannot be read.
        std::function<bool(const HistoryRequest&, const std::function<bool(std::string_view)>& out,
                           std::string& error)>
            history;
        // Today's totals as a JSON object ({"jobs": ..., "printed": ..., "media_m2": ...}), or "null".
        std::function<std::string()> todayTotals;
        std::filesystem::path historyFile;
        std::string printerLibrary;
        std::string version;
    };

    CWebConsole(Settings settings, Services services, CWebEvents& events, CWebMetrics& metrics);
    ~CWebConsole();
    CWebConsole(const CWebConsole&) = delete;
    CWebConsole& operator=(const CWebConsole&) = delete;

    // Listens and serves; false with `error` when it cannot listen on an address asked for (then on none).
    bool Start(std::string& error);
    // Stops listening and answering. A client that is still sending its request a byte at a time would
    // hold its thread, and the stop, for as long as it likes: after kStopPatience such threads are let go.
    // False then, and this object must outlive them: the caller keeps it (never destroys it) until the
    // program ends, while every later request is refused without touching anything else.
    bool Stop();
    // Whether clients reach it over HTTPS.
    bool Secure() const { return m_secure; }

private:
    struct Listener;
    using Request = httplib::Request;
    using Response = httplib::Response;

    void Route(httplib::Server& server);
    bool LoadPage(std::string& error);
    void ServePage(const Request& req, Response& res);
    // Answers and returns false when the request may not act.
    bool MayAct(const Request& req, Response& res);
    void Queue(const Request& req, Response& res);
    void Act(const Request& req, Response& res, const std::string& body);
    using BodyReader = std::function<bool(const std::function<bool(const char*, size_t)>&)>;
    void Upload(const Request& req, Response& res, const BodyReader& next);
    void History(const Request& req, Response& res);
    void Events(const Request& req, Response& res);
    void Session(const Request& req, Response& res);
    void Login(const Request& req, Response& res, const std::string& body);
    void Reprint(int64_t id, Response& res);
    void Preview(const Request& req, Response& res);
    // The file a job prints from (its kept copy for a network job); an empty path when it is gone, nothing
    // when there is no such job. `copies` gets its copies.
    std::optional<std::filesystem::path> JobFile(int64_t id, int32_t* copies);
    std::string PrinterJson(const std::vector<QueueEntry>& queue);

    const Settings m_settings;
    const Services m_services;
    CWebEvents& m_events;
    CWebMetrics& m_metrics;
    CWebAuth m_auth;
    bool m_secure = false;
    std::map<std::string, std::pair<std::string, std::string>> m_page;  // path → content type, bytes
    std::vector<std::unique_ptr<Listener>> m_listeners;
    std::atomic<size_t> m_streams{0};
    std::atomic<bool> m_stopping{false};
    std::atomic<uint64_t> m_uploads{0};
};
