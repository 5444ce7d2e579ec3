#pragma once

#include "engine/PrintHost.h"
#include "net/WebEvents.h"
#include "net/WebMetrics.h"

// The host the printing threads talk to when the web console listens too: every call goes on to the host
// of the program (the console's or the window's) as before, and what the console shows (jobs arriving and
// changing, the queue, messages) is also told to its event stream and its figures. Both only take note
// and return, so a printing thread never waits on the console.
class CObservedHost : public PrintHost {
public:
    CObservedHost(PrintHost& host, CWebEvents& events, CWebMetrics& metrics)
        : m_host(host), m_events(events), m_metrics(metrics) {}

    void PostStatusChanged(const std::shared_ptr<CPrintJob>& job, int32_t nCopy) override;
    void AddPrintJob(const std::shared_ptr<CPrintJob>& job) override { m_host.AddPrintJob(job); }
    void JobArrived(const JobArrival& job, int64_t historyId) override;
    void QueueChanged() override;
    int32_t GetXCopies() override { return m_host.GetXCopies(); }
    int32_t GetXSpacing() override { return m_host.GetXSpacing(); }
    int32_t GetYCopies() override { return m_host.GetYCopies(); }
    int32_t GetYSpacing() override { return m_host.GetYSpacing(); }
    void BeginAdjustment() override { m_host.BeginAdjustment(); }
    void EndAdjustment(bool bSave) override { m_host.EndAdjustment(bSave); }
    void ShowHead(const RipHead& head, const std::string& client) override { m_host.ShowHead(head, client); }
    void BrowseToFolder(const std::filesystem::path& folder) override { m_host.BrowseToFolder(folder); }
    void ReportMessage(const std::string& message) override;
    void ReportMessageFrom(ReportSource source, const std::string& message) override;

private:
    PrintHost& m_host;
    CWebEvents& m_events;
    CWebMetrics& m_metrics;
};
