/*
 * Builds the job list pane as a dock whose widget is a tab control, tabs at the bottom, holding
 * the job list. It passes adding, refreshing and selection queries on to that list, and a language
 * reload relabels the tab and every row.
 */
#include "gui/panes/PrintPane.h"

#include <QTabWidget>

#include "base/Trace.h"
#include "gui/UiText.h"
#include "gui/panes/PrintList.h"

CPrintPane::CPrintPane(std::filesystem::path configPath, QWidget* parent)
    : QDockWidget(QStringLiteral("Print Job"), parent), m_tabs(new QTabWidget(this)) {
    setObjectName(QStringLiteral("PrintPane"));
    m_tabs->setTabPosition(QTabWidget::South);
    m_tabs->setDocumentMode(true);
    m_list = new CPrintList(std::move(configPath), m_tabs);
    m_tabs->addTab(m_list, UiText(Ui::TabProgress));
    setWidget(m_tabs);
}

void CPrintPane::AddPrintJob(const std::shared_ptr<CPrintJob>& job) {
    m_list->AddPrintJob(job);
}

void CPrintPane::ReloadLanguage() {
    // Index 0 is the progress tab, the only tab the constructor adds.
    m_tabs->setTabText(0, UiText(Ui::TabProgress));
    m_list->RetranslateRows();
}

void CPrintPane::SetPrintJob(const std::shared_ptr<CPrintJob>& job, int32_t nCopy) {
    TraceLine("打印平面：设置一个打印作业项目");
    m_list->SetPrintJob(job, nCopy);
}

std::shared_ptr<CPrintJob> CPrintPane::GetSelectedJob() const {
    return m_list->GetSelectedJob();
}
