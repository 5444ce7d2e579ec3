/*
 * Runs a worker thread that takes folder requests from a mutex-guarded queue and makes each
 * folder's missing previews. Counting and signalling happen in steps the worker posts back through
 * Post, in order. A request stays at the front of the queue while it is worked on, with m_working
 * set, and is popped only when done. MakeMissing uses this to tell a waiting folder from the one
 * in progress.
 */
#include "gui/panes/PreviewMaker.h"

#include <algorithm>
#include <vector>

#include "base/Trace.h"
#include "engine/RipFile.h"
#include "gui/QtPath.h"
#include "platform/PathText.h"

// m_thread is declared last, so the mutex, condition and queue exist before Run reaches
// NextRequest and waits.
CPreviewMaker::CPreviewMaker(QObject* parent) : QObject(parent), m_thread([this] { Run(); }) {}

CPreviewMaker::~CPreviewMaker() {
    {
        std::lock_guard lock(m_mutex);
        // The flag is set under the lock, so a worker between its predicate check and its wait
        // cannot miss the notify.
        m_stop = true;
    }
    m_wake.notify_all();
    // join waits for the preview being made; MakeFolder checks Stopping only between jobs.
    m_thread.join();
    // What the thread posted and the GUI thread has not run yet goes with this object.
}

void CPreviewMaker::MakeMissing(const std::filesystem::path& folder, const std::filesystem::path& firstJob,
                                int viewWidth, int ripColor) {
    {
        std::lock_guard lock(m_mutex);
        // A folder being made now is looked at again: jobs may have come since it was listed.
        const auto notStarted = m_requests.begin() + (m_working ? 1 : 0);
        const bool waiting =
            std::any_of(notStarted, m_requests.end(), [&](const Request& r) { return r.folder == folder; });
        if (waiting) return;
        m_requests.push_back({folder, firstJob, viewWidth, ripColor});
    }
    // m_busy is cleared only by the posted idle step, once the queue is found empty.
    m_busy = true;
    m_wake.notify_one();
}

template <typename Step>
void CPreviewMaker::Post(Step step) {
    QMetaObject::invokeMethod(this, std::move(step), Qt::QueuedConnection);
}

bool CPreviewMaker::Stopping() {
    std::lock_guard lock(m_mutex);
    return m_stop;
}

bool CPreviewMaker::NextRequest(Request& request) {
    std::unique_lock lock(m_mutex);
    // A stop wins even with requests still queued; the rest are not made.
    m_wake.wait(lock, [this] { return m_stop || !m_requests.empty(); });
    if (m_stop) return false;
    // Copied, not popped: the front stays queued until MakeFolder returns.
    request = m_requests.front();
    m_working = true;
    return true;
}

void CPreviewMaker::Run() {
    Request request;
    while (NextRequest(request)) {
        MakeFolder(request);
        bool last = false;
        {
            std::lock_guard lock(m_mutex);
            m_requests.pop_front();
            m_working = false;
            last = m_requests.empty();
        }
        if (last) {
            Post([this] {
                // A folder may have been queued after the thread found the queue empty. The lock is given
                // up before the signal: a slot may queue the next folder.
                {
                    std::lock_guard lock(m_mutex);
                    // A folder queued since then keeps m_busy set; its own last step sends idle
                    // later.
                    if (!m_requests.empty()) return;
                }
                m_busy = false;
                m_done = m_total = 0;
                emit idle();
            });
        }
    }
}

void CPreviewMaker::MakeFolder(const Request& request) {
    std::vector<std::filesystem::path> jobs = CRipFile::JobsWithoutPreview(request.folder);
    auto first = std::find(jobs.begin(), jobs.end(), request.firstJob);
    // rotate over [begin, first + 1) moves the opened job to the front and keeps the others in
    // order: A B C with C first gives C A B.
    if (first != jobs.end()) std::rotate(jobs.begin(), first, first + 1);
    const int found = static_cast<int>(jobs.size());
    // The total grows with each folder, so progress over several folders counts up to the sum of
    // all jobs found.
    Post([this, found] {
        m_total += found;
        emit progress(m_done, m_total);
    });
    for (const auto& job : jobs) {
        if (Stopping()) return;
        const PreviewResult result = CRipFile::MakePreview(job, request.viewWidth, request.ripColor);
        // A failure is traced here and reported through previewFailed; the loop goes on with the
        // next job.
        if (!result)
            TraceLine("%s: %.*s", platform::PathText(job).c_str(), static_cast<int>(result.Reason().size()),
                      result.Reason().data());
        // The reason is copied into the step now, since result ends with this pass of the loop.
        Post([this, job, ok = bool(result),
              reason = QString::fromUtf8(result.Reason().data(), qsizetype(result.Reason().size()))] {
            ++m_done;
            if (ok)
                emit previewReady(PathToQString(CRipFile::PreviewPath(job)));
            else
                emit previewFailed(PathToQString(job), reason);
            emit progress(m_done, m_total);
        });
    }
}
