/*
 * Hands the printing threads' requests to the main window by posting events to it, so each one
 * runs later on the window's thread, in the order posted, and the caller never blocks. Status
 * changes travel as a CStatusChangedEvent; every other window request travels as a
 * CPostedCallEvent holding a lambda that calls the matching CMainFrame method. Each lambda
 * captures its arguments by value (job pointer, head, client, folder, text), so the caller's
 * references need not live past the call. The two adjustment calls are different: they run the
 * session directly on the calling thread and do nothing without a session.
 */
#include "gui/GuiHost.h"

#include <QCoreApplication>

#include "base/Utf8.h"
#include "gui/MainFrm.h"
#include "gui/PostedCallEvent.h"
#include "gui/StatusChangedEvent.h"
#include "maint/AdjustmentSession.h"

CGuiHost::CGuiHost(CMainFrame& frame, std::shared_ptr<const CLayoutValues> layout,
                   CAdjustmentSession* adjustment)
    : m_frame(frame), m_layout(std::move(layout)), m_adjustment(adjustment) {}

void CGuiHost::PostStatusChanged(const std::shared_ptr<CPrintJob>& job, int32_t nCopy) {
    QCoreApplication::postEvent(&m_frame, new CStatusChangedEvent(job, nCopy));
}

void CGuiHost::AddPrintJob(const std::shared_ptr<CPrintJob>& job) {
    QCoreApplication::postEvent(&m_frame,
                                new CPostedCallEvent([job](CMainFrame& frame) { frame.AddPrintJob(job); }));
}

void CGuiHost::QueueChanged() {
    QCoreApplication::postEvent(&m_frame,
                                new CPostedCallEvent([](CMainFrame& frame) { frame.OnQueueChanged(); }));
}

void CGuiHost::BeginAdjustment() {
    if (m_adjustment) m_adjustment->Begin();
}

void CGuiHost::EndAdjustment(bool bSave) {
    if (m_adjustment) m_adjustment->End(bSave);
}

void CGuiHost::ShowHead(const RipHead& head, const std::string& client) {
    QCoreApplication::postEvent(&m_frame, new CPostedCallEvent([head, client](CMainFrame& frame) {
        frame.ShowHead(head, QString::fromStdString(client));
    }));
}

void CGuiHost::BrowseToFolder(const std::filesystem::path& folder) {
    QCoreApplication::postEvent(
        &m_frame, new CPostedCallEvent([folder](CMainFrame& frame) { frame.BrowseToFolder(folder); }));
}

void CGuiHost::ReportMessage(const std::string& message) {
    ReportMessageFrom(ReportSource::Unnamed, message);
}

// Escaped as on every other output: a name in the message shows on the message's one line.
void CGuiHost::ReportMessageFrom(ReportSource source, const std::string& message) {
    QCoreApplication::postEvent(
        &m_frame, new CPostedCallEvent([source, text = EscapeControlCharacters(message)](CMainFrame& frame) {
            frame.ReportMessage(source, text);
        }));
}
