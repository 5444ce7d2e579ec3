/*
 * Carries the operator's live feed and bidirectional corrections during a print job. Begin binds
 * the printer library's adjustment calls; the Step and Set methods change the running totals and
 * pass them at once to the library and the current material file; End(true) adds the totals to the
 * machine file and zeroes them. m_mutex guards the binding and the last stored result, and
 * m_listenersMutex guards the added listeners. Each notification goes first to the listener given
 * at construction, then to each added one.
 */
#include "maint/AdjustmentSession.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <utility>
#include <vector>

#include "base/Trace.h"
#include "engine/PrinterLibrary.h"

CAdjustmentSession::CAdjustmentSession(std::filesystem::path programDirectory,
                                       std::filesystem::path printerLibrary, Listener listener)
    : m_store(std::move(programDirectory)),
      m_printerLibrary(std::move(printerLibrary)),
      m_listener(std::move(listener)) {}

CAdjustmentSession::~CAdjustmentSession() = default;

// Reads leniently: leading white space, one optional sign, then digits up to the first other
// character, and no digits give 0. The magnitude is capped at INT_MAX + 1 so a long string cannot
// overflow; the clamp then maps "-2147483648" to INT_MIN and "99999999999" to INT_MAX.
int CAdjustmentSession::ParseEditText(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        magnitude = std::min<int64_t>(magnitude * 10 + (text[i] - '0'), int64_t{INT_MAX} + 1);
    return static_cast<int>(std::clamp<int64_t>(negative ? -magnitude : magnitude, INT_MIN, INT_MAX));
}

bool CAdjustmentSession::IsBound() const {
    std::lock_guard lock(m_mutex);
    return m_library != nullptr;
}

std::optional<CAdjustmentSession::Stored> CAdjustmentSession::LastStored() const {
    std::lock_guard lock(m_mutex);
    return m_lastStored;
}

// The moved-from handle loses its session, so only the new handle removes the listener.
CAdjustmentSession::ListenerHandle::ListenerHandle(ListenerHandle&& other) noexcept
    : m_session(std::exchange(other.m_session, nullptr)), m_id(other.m_id) {}

CAdjustmentSession::ListenerHandle& CAdjustmentSession::ListenerHandle::operator=(
    ListenerHandle&& other) noexcept {
    // Without this check a self-move would Reset and drop its own listener.
    if (this != &other) {
        Reset();
        m_session = std::exchange(other.m_session, nullptr);
        m_id = other.m_id;
    }
    return *this;
}

CAdjustmentSession::ListenerHandle::~ListenerHandle() {
    Reset();
}

void CAdjustmentSession::ListenerHandle::Reset() {
    // Exchanging the pointer out first means a second Reset, or the destructor after a Reset,
    // removes nothing.
    if (CAdjustmentSession* session = std::exchange(m_session, nullptr)) session->RemoveListener(m_id);
}

CAdjustmentSession::ListenerHandle CAdjustmentSession::AddListener(Listener listener) {
    std::lock_guard lock(m_listenersMutex);
    int id = m_nextListenerId++;
    m_listeners.emplace(id, std::move(listener));
    // The handle keeps a raw pointer to this session, so it has to be reset or destroyed before
    // the session is.
    return ListenerHandle(this, id);
}

void CAdjustmentSession::RemoveListener(int id) {
    std::lock_guard lock(m_listenersMutex);
    m_listeners.erase(id);
}

template <typename Call>
void CAdjustmentSession::Notify(const Call& call) {
    // The constructor's listener is called without m_listenersMutex held; the added ones are
    // called while it is held.
    call(m_listener);
    std::lock_guard lock(m_listenersMutex);
    for (const auto& [id, listener] : m_listeners) call(listener);
}

void CAdjustmentSession::SetAdjusting(bool adjusting) {
    m_adjusting = adjusting;
    Notify([adjusting](const Listener& l) {
        if (l.adjustingChanged) l.adjustingChanged(adjusting);
    });
}

void CAdjustmentSession::Report(const std::string& problem) {
    TraceLine("%s", problem.c_str());
    Notify([&problem](const Listener& l) {
        if (l.message) l.message(problem);
    });
}

// A binding that is already there is kept: Begin comes again at every resume of the same job.
void CAdjustmentSession::Begin() {
    SetAdjusting(true);
    if (IsBound()) return;
    if (m_printerLibrary.empty()) {
        TraceLine("工具栏对话框加载的打印机Dll路径为空");
        return;
    }
    std::string error;
    // On failure library is null and error holds the reason.
    std::shared_ptr<const CPrinterLibrary> library = CPrinterLibrary::BindAdjustment(m_printerLibrary, error);
    if (!library) {
        TraceLine("%s", error.c_str());
        // Begin comes at every resume too: one message per run of failures is enough.
        if (!m_bindFailureReported.exchange(true))
            Report("打印机DLL路径为：" + m_printerLibrary.string() + "\n请检测打印机Dll是否存在");
        return;
    }
    // A successful bind ends the run of failures, so the next failure is reported again.
    m_bindFailureReported = false;
    std::lock_guard lock(m_mutex);
    // Checking again under the lock keeps a library that another caller bound meanwhile instead of
    // replacing it.
    if (!m_library) m_library = std::move(library);
}

// Without saving the corrections and the binding stay, for the next End(true) to store.
void CAdjustmentSession::End(bool bSave) {
    SetAdjusting(false);
    if (!bSave) return;
    std::vector<std::string> problems;
    Stored stored;
    {
        std::lock_guard lock(m_mutex);
        stored = StoreCorrections(problems);
        m_lastStored = stored;
    }
    for (const std::string& problem : problems) Report(problem);
    Notify([&stored](const Listener& l) {
        if (l.stored) l.stored(stored);
    });
}

// Takes the corrections and the binding as they are: clicks from now on count for the next job.
CAdjustmentSession::Stored CAdjustmentSession::StoreCorrections(std::vector<std::string>& problems) {
    // Taking the binding as well means the next job has to Begin again before any click reaches
    // the library.
    int feed = m_feed.exchange(0);
    int bid = m_bid.exchange(0);
    std::shared_ptr<const CPrinterLibrary> library = std::exchange(m_library, nullptr);
    TraceLine("End of job: feed correction %d, bidirectional correction %d", feed, bid);
    Stored stored;
    stored.at = std::chrono::steady_clock::now();
    if (!library) {
        // With nothing bound, zero totals are no problem; non-zero ones are dropped and reported.
        if (feed != 0 || bid != 0)
            problems.push_back("the printer library is not bound: the corrections were not stored");
        return stored;
    }
    std::string problem;
    // Pass count and ink mode are asked of the library at this moment and choose the machine file
    // keys; exchange empties problem before the second store reuses it.
    stored.feed = m_store.StoreMachineFeed(library->GetCurrentPass(), feed, problem);
    if (!stored.feed) problems.push_back(std::exchange(problem, {}));
    stored.bid = m_store.StoreMachineBid(library->GetCurrentInkmode(), bid, problem);
    if (!stored.bid) problems.push_back(problem);
    return stored;
}

// The running total changes even while no library is bound; the change then reaches neither the
// library nor the material file.
void CAdjustmentSession::StepFeed(int delta) {
    m_feed += delta;
    FeedChanged();
}

void CAdjustmentSession::StepBid(int delta) {
    m_bid += delta;
    BidChanged();
}

// Replaces the total outright, where StepFeed adds to it.
void CAdjustmentSession::SetFeed(int value) {
    m_feed = value;
    FeedChanged();
}

void CAdjustmentSession::SetBid(int value) {
    m_bid = value;
    BidChanged();
}

void CAdjustmentSession::FeedChanged() {
    TraceLine("步进微调编辑框消息相应");
    std::string problem;
    {
        std::lock_guard lock(m_mutex);
        // The library is used and the material file written under m_mutex, so End cannot unbind
        // the library between the two calls.
        if (!m_library) return;
        int feed = m_feed.load();
        TraceLine("Dll调整步进%d", feed);
        // The library gets the whole running total, not the delta; the material file gets the
        // machine value plus that total.
        m_library->ChangeFeedingData(feed);
        m_store.WriteMaterialFeed(m_library->GetCurrentPass(), feed, problem);
    }
    if (!problem.empty()) Report(problem);
    TraceLine("步进微调编辑框消息相应end");
}

void CAdjustmentSession::BidChanged() {
    TraceLine("双向调整编辑框消息相应");
    std::string problem;
    {
        std::lock_guard lock(m_mutex);
        if (!m_library) return;
        int bid = m_bid.load();
        TraceLine("Dll调整双向%d", bid);
        // Same order as FeedChanged, with the ink mode choosing the key instead of the pass count.
        m_library->ChangeBidData(bid);
        m_store.WriteMaterialBid(m_library->GetCurrentInkmode(), bid, problem);
    }
    if (!problem.empty()) Report(problem);
}
