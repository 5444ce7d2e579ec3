/*
 * Each call reaches the wrapped host first and the console's event stream after. A status change
 * also tells the metrics that the job may have ended, but only for a job that is not null and
 * whose status counts as over.
 */
#include "app/ObservedHost.h"

void CObservedHost::PostStatusChanged(const std::shared_ptr<CPrintJob>& job, int32_t nCopy) {
    m_host.PostStatusChanged(job, nCopy);
    m_events.JobChanged(job, nCopy);
    if (job && IsJobOver(job->GetStatus())) m_metrics.JobMayHaveEnded(job->Id());
}

void CObservedHost::JobArrived(const JobArrival& job, int64_t historyId) {
    m_host.JobArrived(job, historyId);
    m_events.JobArrived(job, historyId);
}

void CObservedHost::QueueChanged() {
    m_host.QueueChanged();
    m_events.QueueChanged();
}

void CObservedHost::ReportMessage(const std::string& message) {
    m_host.ReportMessage(message);
    m_events.Message(message);
}

void CObservedHost::ReportMessageFrom(ReportSource source, const std::string& message) {
    m_host.ReportMessageFrom(source, message);
    m_events.Message(message);
}
