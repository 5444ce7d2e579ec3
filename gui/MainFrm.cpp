/*
 * Builds and runs the main window: menus and toolbar come from the command table, and the docked
 * panes, the central preview view and the document are wired together. Every command is one
 * QAction in m_actions, keyed by its id and shared by the menu item, the toolbar button and the
 * shortcut. The construction order matters, because later steps look up actions and panes that
 * earlier steps created. The printing threads reach the window only through the posted events
 * handled in event(). Job commands go through m_services to the engine's queue, and each change
 * ends in OnQueueChanged, which refreshes the job list, the enabled commands and the status bar.
 * Recent files and the workspace layout are kept in QSettings.
 */
#include "gui/MainFrm.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QDockWidget>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QSettings>
#include <QShortcut>
#include <QStatusBar>
#include <QToolBar>
#include <set>

#include "app/PrintServices.h"
#include "base/IniWriter.h"
#include "base/LanguageText.h"
#include "base/Trace.h"
#include "engine/JobHistory.h"
#include "engine/PrintQueue.h"
#include "engine/RipFile.h"
#include "gui/AboutDlg.h"
#include "gui/CommandTable.h"
#include "gui/FileDates.h"
#include "gui/MessageCatalogue.h"
#include "gui/MyMFCToolbar.h"
#include "gui/PostedCallEvent.h"
#include "gui/QtPath.h"
#include "gui/QtTranslations.h"
#include "gui/StatusChangedEvent.h"
#include "gui/UiText.h"
#include "gui/maint/NozzleVoltage.h"
#include "gui/maint/ToolDialog.h"
#include "gui/panes/EarlierJobs.h"
#include "gui/panes/MessagePane.h"
#include "gui/panes/PrintList.h"
#include "gui/panes/PrintPane.h"
#include "gui/panes/PropPane.h"
#include "gui/panes/TessarinDoc.h"
#include "gui/panes/TessarinView.h"
#include "maint/AdjustmentSession.h"
#include "platform/PathText.h"
#include "platform/ProgramDirectory.h"

namespace {

// Looks the key up in the given section of the interface language files. A missing key gives
// cmdtable::kNoText, so a window text never becomes empty.
QString Text(std::string_view section, std::string_view key) {
    return QString::fromStdString(GetLanguageText(section, key, cmdtable::kNoText));
}

// The recent-file list and the workspace layout both read and write through this same organisation
// and application pair, so they always meet in the same settings store.
QSettings Registry() {
    return QSettings(QStringLiteral("QMRTV"), QStringLiteral("Tessarin"));
}

// The commands of the Job menu (Cancel, Pause and Resume of the File menu too) and what each asks.
constexpr std::pair<int32_t, JobCommand> kJobCommands[] = {
    {cmd::ID_JOB_HOLD, JobCommand::Hold},
    {cmd::ID_JOB_RELEASE, JobCommand::Release},
    {cmd::ID_JOB_MOVE_TOP, JobCommand::MoveTop},
    {cmd::ID_JOB_MOVE_UP, JobCommand::MoveUp},
    {cmd::ID_JOB_MOVE_DOWN, JobCommand::MoveDown},
    {cmd::ID_JOB_MOVE_BOTTOM, JobCommand::MoveBottom},
    {cmd::ID_JOB_REMOVE, JobCommand::Remove},
    {cmd::ID_JOB_PRINT_AGAIN, JobCommand::PrintAgain},
    {cmd::ID_JOB_PRINT_AGAIN_CURRENT, JobCommand::PrintAgainCurrentLayout},
};
// Kept apart from kJobCommands because these three are wired to their own handlers in
// ConnectCommands. UpdateJobActions also lets Cancel fall back to the printing job when no row is
// selected.
constexpr std::pair<int32_t, JobCommand> kFileJobCommands[] = {
    {cmd::ID_TESSARIN_STOP, JobCommand::Cancel},
    {cmd::ID_PAUSE, JobCommand::Pause},
    {cmd::ID_RESUME, JobCommand::Resume},
};

// These are the states that ActiveJobCount treats as work that quitting would lose.
bool IsActive(int32_t state) {
    return state == JOB_WAIT || state == JOB_OUTPUT || state == JOB_PAUSE || state == JOB_PREPROCESS;
}

// Any id not listed gets an empty key sequence, which leaves that action without a shortcut.
QKeySequence ShortcutOf(int32_t nId) {
    // Each key does what its menu item says.
    switch (nId) {
        case cmd::ID_FILE_OPEN:
            return QKeySequence(Qt::CTRL | Qt::Key_O);
        case cmd::ID_TESSARIN_PRINT:
            return QKeySequence(Qt::CTRL | Qt::Key_P);
        case cmd::ID_TESSARIN_STOP:
            return QKeySequence(Qt::CTRL | Qt::Key_S);
        case cmd::ID_FILE_PRINT_SETUP:
            return QKeySequence(Qt::CTRL | Qt::Key_R);
        case cmd::ID_APP_EXIT:
            return QKeySequence(Qt::CTRL | Qt::Key_X);
        case cmd::ID_JOB_HOLD:
            return QKeySequence(Qt::CTRL | Qt::Key_H);
        case cmd::ID_JOB_RELEASE:
            return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_H);
        case cmd::ID_JOB_MOVE_TOP:
            return QKeySequence(Qt::CTRL | Qt::Key_Home);
        case cmd::ID_JOB_MOVE_UP:
            return QKeySequence(Qt::CTRL | Qt::Key_Up);
        case cmd::ID_JOB_MOVE_DOWN:
            return QKeySequence(Qt::CTRL | Qt::Key_Down);
        case cmd::ID_JOB_MOVE_BOTTOM:
            return QKeySequence(Qt::CTRL | Qt::Key_End);
        default:
            return {};
    }
}

}  // namespace

CMainFrame::CMainFrame(std::filesystem::path configPath, const CLayoutValues& startLayout, QWidget* parent)
    : QMainWindow(parent), m_configPath(std::move(configPath)) {
    TraceLine("创建主框架");
    setObjectName(QStringLiteral("MainFrame"));
    setWindowIcon(CMyMFCToolbar::ApplicationIcon());
    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowTabbedDocks);
    setAcceptDrops(true);
    // The order matters. The menu bar fills m_actions before the toolbar looks its buttons up with
    // at(). The view exists before CreateFolderPanes pushes the first layout into it. The panes
    // exist before CreateDocument and ConnectCommands connect to them. The recent-file slots exist
    // before UpdateRecentFileActions fills them.
    CreateMenuBar();
    CreateToolBar();
    CreateToolPane();
    CreateStatusBar();
    CreateView();
    CreateFolderPanes(startLayout);
    CreateDocument();
    ConnectCommands();
    UpdateRecentFileActions();
    UpdateCommandTexts();
    SetDocumentTitle();
    // F6 and Shift+F6 go from pane to pane, the toolbar and the adjustment tools among them.
    auto* nextPane = new QShortcut(QKeySequence(Qt::Key_F6), this);
    // Step 1 moves forward through the pane order of FocusPane; step -1 below moves backward.
    connect(nextPane, &QShortcut::activated, this, [this] { FocusPane(1); });
    auto* previousPane = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F6), this);
    connect(previousPane, &QShortcut::activated, this, [this] { FocusPane(-1); });
    // This is only the first size. RestoreLayout replaces it when saved geometry exists.
    resize(1200, 800);
    // The menus, toolbars and panes stay usable down to this size.
    setMinimumSize(640, 480);
}

CMainFrame::~CMainFrame() = default;

// The id goes into the action's data and is the key in m_actions. A second item with the same id
// would replace the map entry, and that entry is the one the toolbar and the handlers use.
QAction* CMainFrame::AddCommand(QMenu* menu, int32_t nId, const char* text) {
    QAction* action = menu->addAction(QString::fromUtf8(text));
    action->setData(nId);
    action->setShortcut(ShortcutOf(nId));
    m_actions[nId] = action;
    return action;
}

// Each top menu refreshes every command text and check mark just before it opens, so a language
// switch or a pane closed elsewhere shows at the next opening.
void CMainFrame::CreateMenuBar() {
    for (const TopMenuInfo& top : cmdtable::MainMenu()) {
        QMenu* menu = menuBar()->addMenu(QString::fromUtf8(top.szText));
        m_topMenus.push_back(menu);
        connect(menu, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandTexts);
        for (const MenuItemInfo& item : top.items) {
            if (item.nId == 0) {
                menu->addSeparator();
                continue;
            }
            QAction* action = AddCommand(menu, item.nId, item.szText);
            // Only the recent-files placeholder gets the extra slots, right below it in the same
            // menu.
            if (item.nId != cmd::ID_FILE_MRU_FILE1) continue;
            // The recent files follow the placeholder, which shows only while the list is empty.
            action->setEnabled(false);
            // The kMaxRecentFiles slots are created once and stay hidden until
            // UpdateRecentFileActions fills them. Each slot reads its path from its data when
            // triggered, so refilling the list needs no new connections.
            for (int i = 0; i < kMaxRecentFiles; ++i) {
                QAction* recent = menu->addAction(QString());
                recent->setVisible(false);
                connect(recent, &QAction::triggered, this,
                        [this, recent] { OpenDocument(QStringToPath(recent->data().toString())); });
                m_recentActions.push_back(recent);
            }
        }
    }
    // No handler: the item is shown and stays disabled.
    m_actions[cmd::ID_HEAD_SETTINGS]->setEnabled(false);
    // Every window item carries a check mark that says whether its part shows.
    for (int32_t id : {cmd::ID_VIEW_TOOLBAR, cmd::ID_VIEW_STATUS_BAR, cmd::ID_VIEW_FOLDER, cmd::ID_VIEW_FILE,
                       cmd::ID_VIEW_PROPERTY, cmd::ID_VIEW_PRINT, cmd::ID_VIEW_MESSAGES})
        m_actions[id]->setCheckable(true);
}

// Each button reuses the menu's QAction, so a button and its menu item share enabled state,
// shortcut, check mark and handler. at() throws if the toolbar table names an id that no menu item
// created. Id 0 in the table is a separator.
void CMainFrame::CreateToolBar() {
    m_wndToolBar = new CMyMFCToolbar(this);
    for (const ToolbarButtonInfo& button : cmdtable::MainToolbar()) {
        if (button.nId == 0) {
            m_wndToolBar->addSeparator();
            continue;
        }
        QAction* action = m_actions.at(button.nId);
        action->setIcon(CMyMFCToolbar::CommandIcon(button.nId));
        // A translated label from ButtonLabelOf wins; without one, the button keeps the
        // compiled-in label of the table.
        action->setIconText(ButtonLabelOf(button.nId) ? UiText(*ButtonLabelOf(button.nId))
                                                      : QString::fromUtf8(button.szLabel));
        m_wndToolBar->addAction(action);
    }
    addToolBar(Qt::TopToolBarArea, m_wndToolBar);
    // Tab reaches the buttons too: the keyboard alone runs the window.
    for (QAction* action : m_wndToolBar->actions())
        if (QWidget* button = m_wndToolBar->widgetForAction(action)) button->setFocusPolicy(Qt::TabFocus);
}

// This toolbar starts empty. SetAdjustment later puts the adjustment tool dialog into it, and
// takes it out again.
void CMainFrame::CreateToolPane() {
    // The adjustment tool pane (media feed and bidirectional corrections) is put into this area.
    m_wndToolPane = new QToolBar(UiText(Ui::ToolPaneTitle), this);
    m_wndToolPane->setObjectName(QStringLiteral("ToolPane"));
    m_wndToolPane->setMovable(false);
    m_wndToolPane->setFloatable(false);
    m_wndToolPane->setMinimumSize(32, 32);
    // A line of its own, so that a narrow window keeps the corrections whole beside a full toolbar.
    addToolBarBreak(Qt::TopToolBarArea);
    addToolBar(Qt::TopToolBarArea, m_wndToolPane);
}

// Temporary messages from showMessage (prompts, preview progress) cover the normal widget
// m_lastMessage but never the permanent queue and printer indicators on the right.
void CMainFrame::CreateStatusBar() {
    // The message pane shows the prompts of the four toolbar commands and nothing else. Caps, num and scroll
    // lock are not reported by the window system here, so there are no lock indicators.
    statusBar()->setObjectName(QStringLiteral("StatusBar"));
    statusBar()->showMessage(QString());
    // The newest message of the log stays until the next one; the prompts show over it for a moment.
    m_lastMessage = new QLabel(statusBar());
    m_lastMessage->setObjectName(QStringLiteral("LastMessage"));
    m_lastMessage->setTextFormat(Qt::PlainText);
    m_lastMessage->setMinimumWidth(0);
    // With an ignored horizontal hint and no minimum width, a long message is cut instead of
    // widening the status bar or the window. ShowLastMessage puts the full text in the tooltip.
    m_lastMessage->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    statusBar()->addWidget(m_lastMessage, 1);
    m_queueStatus = new QLabel(statusBar());
    m_queueStatus->setObjectName(QStringLiteral("QueueStatus"));
    statusBar()->addPermanentWidget(m_queueStatus);
    m_printerStatus = new QLabel(statusBar());
    m_printerStatus->setObjectName(QStringLiteral("PrinterStatus"));
    statusBar()->addPermanentWidget(m_printerStatus);
}

void CMainFrame::CreateView() {
    m_view = new CTessarinView(this);
    m_view->setObjectName(QStringLiteral("TessarinView"));
    setCentralWidget(m_view);
}

// The property pane starts from the given layout. The folder pane is linked to the file pane, so
// choosing a folder shows its files.
void CMainFrame::CreateFolderPanes(const CLayoutValues& startLayout) {
    m_wndFolderPane = new CFolderPane(this);
    m_wndFilePane = new CFilePane(this);
    m_wndFolderPane->LinkTo(m_wndFilePane);
    m_wndPropPane = new CPropPane(startLayout, this);
    m_wndPrintPane = new CPrintPane(m_configPath, this);
    m_wndMessagePane = new CMessagePane(this);
    for (QDockWidget* pane :
         {static_cast<QDockWidget*>(m_wndFolderPane), static_cast<QDockWidget*>(m_wndFilePane),
          static_cast<QDockWidget*>(m_wndPropPane), static_cast<QDockWidget*>(m_wndPrintPane),
          static_cast<QDockWidget*>(m_wndMessagePane)}) {
        // The operator floats, closes and brings back every pane; the Window menu follows.
        pane->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable |
                          QDockWidget::DockWidgetClosable);
        pane->resize(200, 200);
        pane->setMinimumSize(80, 60);
    }
    // Folders sit above files on the left, properties on the right, and the job list and message
    // log share one tabbed place at the bottom. raise() makes the job list the visible tab.
    addDockWidget(Qt::LeftDockWidgetArea, m_wndFolderPane);
    splitDockWidget(m_wndFolderPane, m_wndFilePane, Qt::Vertical);
    addDockWidget(Qt::RightDockWidgetArea, m_wndPropPane);
    addDockWidget(Qt::BottomDockWidgetArea, m_wndPrintPane);
    tabifyDockWidget(m_wndPrintPane, m_wndMessagePane);
    m_wndPrintPane->raise();
    // These are the starting sizes only. RestoreLayout and FitPanesToWindow may change them later.
    resizeDocks({m_wndPrintPane}, {220}, Qt::Vertical);
    resizeDocks({m_wndPropPane}, {260}, Qt::Horizontal);
    // Each change of copies or spacing in the property pane redraws the preview layout. The direct
    // call below makes the view match before the first signal arrives.
    connect(m_wndPropPane, &CPropPane::PreviewInvalidated, this, [this] {
        m_view->SetLayout(m_wndPropPane->GetXCopies(), m_wndPropPane->GetXSpacing(),
                          m_wndPropPane->GetYCopies(), m_wndPropPane->GetYSpacing());
    });
    m_view->SetLayout(m_wndPropPane->GetXCopies(), m_wndPropPane->GetXSpacing(), m_wndPropPane->GetYCopies(),
                      m_wndPropPane->GetYSpacing());
}

// The document pulls the Y copy count and the view width through callbacks when it needs them, and
// hands every job it builds to the sink below.
void CMainFrame::CreateDocument() {
    m_doc = new CTessarinDoc(m_configPath, this);
    m_doc->SetYCopiesSource([this] { return m_wndPropPane->GetYCopies(); });
    m_doc->SetViewWidthSource([this] { return m_view->width(); });
    // Each new job goes to the engine first, then gets its row in the job list, then the list,
    // commands and indicators are refreshed from the queue.
    m_doc->SetJobSink([this](const std::shared_ptr<CPrintJob>& job) {
        // The header the document read is the job's raster, for its row's media, before it prints.
        if (job->Raster().width == 0) job->SetRaster(m_documentRaster);
        m_services->Engine().AddPrintJob(job);
        m_wndPrintPane->AddPrintJob(job);
        OnQueueChanged();
    });
    connect(m_doc, &CTessarinDoc::headLoaded, m_wndPropPane, &CPropPane::ShowHead);
    // The flag marks the header as belonging to the document being opened. OnDocumentOpened
    // consumes it.
    connect(m_doc, &CTessarinDoc::headLoaded, this, [this](const RipHead& head) {
        m_view->SetJob(head.byteperline, head.height);
        m_headOfDocument = true;
        m_documentRaster = JobRaster::Of(head);
    });
    connect(m_doc, &CTessarinDoc::folderChanged, m_wndFilePane, &CFilePane::BrowseToFolder);
    connect(m_doc, &CTessarinDoc::folderChanged, m_wndFolderPane, &CFolderPane::SelectFolder);
    connect(m_doc, &CTessarinDoc::pathChanged, m_view, &CTessarinView::SetDocumentPath);
    connect(m_doc, &CTessarinDoc::previewReady, m_view, &CTessarinView::OnPreviewWritten);
    connect(m_doc, &CTessarinDoc::titleChanged, this, [this] { setWindowTitle(m_doc->WindowTitle()); });
    connect(m_doc, &CTessarinDoc::openFailed, this,
            [this](const QString& text) { TellOperator(UiText(Ui::CannotOpenTitle), text); });
    connect(m_doc, &CTessarinDoc::previewFailed, this, [this](const QString& job, const QString& reason) {
        ReportMessage(ReportSource::Window, UiText(Ui::PreviewFailed).arg(job, reason).toStdString());
    });
    // For example, done 3 of total 10 shows the progress message; done equal to total (including 0
    // of 0) clears it.
    connect(m_doc, &CTessarinDoc::previewProgress, this, [this](int done, int total) {
        if (done < total)
            statusBar()->showMessage(UiText(Ui::MakingPreviews).arg(done).arg(total));
        else
            statusBar()->clearMessage();
    });
    connect(m_doc, &CTessarinDoc::documentOpened, this, &CMainFrame::OnDocumentOpened);
    connect(m_wndFilePane, &CFilePane::openRequested, this,
            [this](const QString& path) { OpenDocument(QStringToPath(path)); });
}

// at() throws if any id here has no menu item, so every id wired here must appear in the command
// table's menus.
void CMainFrame::ConnectCommands() {
    const std::pair<int32_t, void (CMainFrame::*)()> handlers[] = {
        {cmd::ID_FILE_OPEN, &CMainFrame::OnFileOpen},
        {cmd::ID_TESSARIN_PRINT, &CMainFrame::OnTessarinPrint},
        {cmd::ID_TESSARIN_STOP, &CMainFrame::OnTessarinStop},
        {cmd::ID_PAUSE, &CMainFrame::On32830},
        {cmd::ID_RESUME, &CMainFrame::On32831},
        {cmd::ID_FILE_PRINT_SETUP, &CMainFrame::OnFilePrintSetup},
        {cmd::ID_HEAD_VOLTAGE, &CMainFrame::OnHeadVoltage},
        {cmd::ID_APP_ABOUT, &CMainFrame::OnAppAbout},
        {cmd::ID_LANGUAGE_CHINESE, &CMainFrame::On32826},
        {cmd::ID_LANGUAGE_ENGLISH, &CMainFrame::On32827},
    };
    for (const auto& [id, handler] : handlers) connect(m_actions.at(id), &QAction::triggered, this, handler);
    // Exit goes through close(), so closeEvent's question about active jobs runs just as for the
    // close box.
    connect(m_actions.at(cmd::ID_APP_EXIT), &QAction::triggered, this, &QWidget::close);
    connect(m_actions.at(cmd::ID_VIEW_TOOLBAR), &QAction::triggered, this,
            [this] { TogglePane(m_wndToolBar); });
    connect(m_actions.at(cmd::ID_VIEW_STATUS_BAR), &QAction::triggered, this,
            [this] { TogglePane(statusBar()); });
    for (int32_t id : {cmd::ID_VIEW_FOLDER, cmd::ID_VIEW_FILE, cmd::ID_VIEW_PROPERTY, cmd::ID_VIEW_PRINT,
                       cmd::ID_VIEW_MESSAGES})
        connect(m_actions.at(id), &QAction::triggered, this, [this, pane = PaneOf(id)] { TogglePane(pane); });
    ConnectPaneChecks();
    for (const auto& [id, command] : kJobCommands)
        connect(m_actions.at(id), &QAction::triggered, this, [this, command] { OnJobCommand(command); });
    // The prompt is fetched at each hover, not stored once, so it follows a language switch.
    for (int32_t id :
         {cmd::ID_FILE_OPEN, cmd::ID_TESSARIN_PRINT, cmd::ID_TESSARIN_STOP, cmd::ID_FILE_PRINT_SETUP}) {
        QAction* action = m_actions.at(id);
        connect(action, &QAction::hovered, this,
                [action, id] { action->setStatusTip(CMyMFCToolbar::PromptFor(id)); });
    }
    // The context menu and drag and drop of the job list pass job ids, so they are resolved again
    // against the list when they run.
    CPrintList* list = m_wndPrintPane->List();
    connect(list, &CPrintList::CommandRequested, this, &CMainFrame::RunJobCommand);
    connect(list, &CPrintList::MoveRequested, this, &CMainFrame::MoveJobBefore);
    connect(list, &CPrintList::PrintAgainRequested, this,
            [this](const QString& path, const std::optional<JobLayout>& layout) {
                PrintAgain(path.toStdString(), layout);
            });
    connect(list, &QTreeWidget::itemSelectionChanged, this, &CMainFrame::UpdateJobActions);
    // The list asks the window for the current layout and for a job's reprint file only when it
    // needs them.
    list->SetLayoutSource([this] { return m_wndPropPane->CurrentLayout(); });
    list->SetAgainSource([this](const CPrintJob& job) { return FileToPrintAgain(job); });
}

// Any id other than the five view items gives null; every caller passes only those five.
QDockWidget* CMainFrame::PaneOf(int32_t nId) const {
    switch (nId) {
        case cmd::ID_VIEW_FOLDER:
            return m_wndFolderPane;
        case cmd::ID_VIEW_FILE:
            return m_wndFilePane;
        case cmd::ID_VIEW_PROPERTY:
            return m_wndPropPane;
        case cmd::ID_VIEW_PRINT:
            return m_wndPrintPane;
        case cmd::ID_VIEW_MESSAGES:
            return m_wndMessagePane;
        default:
            return nullptr;
    }
}

// isHidden is read instead of the signal's argument because a docked pane tabbed behind another
// one reports invisible, yet it is still open and keeps its check mark. For the toolbar the
// argument is enough. Using the action as the receiver ends each connection when its action goes.
void CMainFrame::ConnectPaneChecks() {
    // A pane closed by its own button, floated or restored with the saved layout: the mark follows at once.
    for (int32_t id : {cmd::ID_VIEW_FOLDER, cmd::ID_VIEW_FILE, cmd::ID_VIEW_PROPERTY, cmd::ID_VIEW_PRINT,
                       cmd::ID_VIEW_MESSAGES}) {
        QDockWidget* pane = PaneOf(id);
        QAction* action = m_actions.at(id);
        connect(pane, &QDockWidget::visibilityChanged, action,
                [action, pane] { action->setChecked(!pane->isHidden()); });
    }
    QAction* toolbar = m_actions.at(cmd::ID_VIEW_TOOLBAR);
    connect(m_wndToolBar, &QToolBar::visibilityChanged, toolbar,
            [toolbar](bool visible) { toolbar->setChecked(visible); });
}

// Re-titles everything that does not re-read its text by itself. The menu item texts are not set
// here: SwitchLanguage calls UpdateCommandTexts after this.
void CMainFrame::ReloadLanguage() {
    TraceLine("重新加载界面语言");
    CQtTranslations::Apply(CQtTranslations::CurrentLanguage());
    CQtTranslations::RenameQtButtons(this);
    menuBar()->setWindowTitle(Text("MENU", cmdtable::kMenuBarKey));
    const auto menus = cmdtable::MainMenu();
    // Both sizes bound the loop, so a table entry without a created menu, or a menu without a
    // table entry, is skipped.
    for (size_t i = 0; i < menus.size() && i < m_topMenus.size(); ++i)
        m_topMenus[i]->setTitle(Text("MENU", menus[i].szKey));
    m_wndToolBar->setWindowTitle(Text("TOOLBAR", cmdtable::kToolbarKey));
    m_wndFolderPane->setWindowTitle(Text("PANE", cmdtable::kPaneCaptions[0].szKey));
    m_wndFilePane->setWindowTitle(Text("PANE", cmdtable::kPaneCaptions[1].szKey));
    m_wndPrintPane->setWindowTitle(Text("PANE", cmdtable::kPaneCaptions[2].szKey));
    // Only the first kNamedColumns headers are set from the language files; any further columns
    // keep what the list gave them.
    for (int c = 0; c < CPrintList::kNamedColumns; ++c)
        m_wndPrintPane->List()->SetColumnHeader(
            c, Text("PANE", cmdtable::kListColumns[static_cast<size_t>(c)].szKey));
    m_wndPropPane->ReloadLanguage();
    // What the language tables do not name follows too: every text the window shows is the language's.
    m_wndPrintPane->ReloadLanguage();
    m_wndMessagePane->ReloadLanguage();
    m_wndToolPane->setWindowTitle(UiText(Ui::ToolPaneTitle));
    if (m_toolDialog) m_toolDialog->ReloadLanguage();
    m_view->ReloadLanguage();
    // Only buttons with a translated label change; the others keep the table's label set in
    // CreateToolBar.
    for (const ToolbarButtonInfo& button : cmdtable::MainToolbar())
        if (const auto label = ButtonLabelOf(button.nId))
            m_actions.at(button.nId)->setIconText(UiText(*label));
    SetDocumentTitle();
    // The last message is translated again in the new language; with no message yet, the label
    // stays empty.
    if (!m_lastMessageText.empty()) ShowLastMessage();
    UpdateStatusIndicators();
}

// Runs at each menu opening, pane toggle, restore and language switch. An item with a key takes
// its MENU text, and a missing key gives kNoText. An item without a key takes CommandTextOf if
// there is one, else it keeps its current text; this is how the language items keep their own
// names. Then the check marks and the toolbar prompts and tooltips are refreshed.
void CMainFrame::UpdateCommandTexts() {
    for (const TopMenuInfo& top : cmdtable::MainMenu())
        for (const MenuItemInfo& item : top.items) {
            if (item.nId == 0) continue;
            if (item.szKey)
                m_actions.at(item.nId)->setText(Text("MENU", item.szKey));
            else if (const auto text = CommandTextOf(item.nId))
                m_actions.at(item.nId)->setText(UiText(*text));
        }
    for (int32_t id : {cmd::ID_VIEW_FOLDER, cmd::ID_VIEW_FILE, cmd::ID_VIEW_PROPERTY, cmd::ID_VIEW_PRINT,
                       cmd::ID_VIEW_MESSAGES})
        m_actions.at(id)->setChecked(!PaneOf(id)->isHidden());
    m_actions.at(cmd::ID_VIEW_TOOLBAR)->setChecked(!m_wndToolBar->isHidden());
    m_actions.at(cmd::ID_VIEW_STATUS_BAR)->setChecked(!statusBar()->isHidden());
    for (const ToolbarButtonInfo& button : cmdtable::MainToolbar()) {
        if (button.nId == 0) continue;
        m_actions.at(button.nId)->setStatusTip(CMyMFCToolbar::PromptFor(button.nId));
        m_actions.at(button.nId)->setToolTip(CMyMFCToolbar::ToolTipFor(button.nId));
    }
}

// The proxy is parented to the dialog and is destroyed with it. With a document open the dialog
// starts in that document's folder; otherwise it uses the dialog's default directory.
std::unique_ptr<QFileDialog> CMainFrame::CreateOpenDialog() {
    auto dialog = std::make_unique<QFileDialog>(this, QString(), QString(), UiText(Ui::FileFilter));
    dialog->setObjectName(QStringLiteral("OpenDialog"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    // Qt's own dialog: its texts and dates follow the interface language, a desktop's would not.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setProxyModel(new CFileDates(dialog.get()));
    if (!m_documentPath.empty()) dialog->setDirectory(PathToQString(m_documentPath.parent_path()));
    return dialog;
}

void CMainFrame::OnFileOpen() {
    const auto dialog = CreateOpenDialog();
    // A cancelled dialog, or one with no selection, changes nothing. ExistingFile allows at most
    // one file.
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return;
    OpenDocument(QStringToPath(dialog->selectedFiles().front()));
}

// Without an open document or without the print services, the command does nothing.
void CMainFrame::OnTessarinPrint() {
    TraceLine("Start: “开始”菜单的消息处理流程. Call: ");
    if (m_documentPath.empty() || !m_services) return;
    m_doc->OnPrint();
}

void CMainFrame::OnTessarinStop() {
    TraceLine("Start: “取消”打印任务消息处理函数");
    OnJobCommand(JobCommand::Cancel);
}

void CMainFrame::On32830() {
    TraceLine("Start: “暂停”打印任务消息处理");
    OnJobCommand(JobCommand::Pause);
}

void CMainFrame::On32831() {
    TraceLine("Start: “继续”打印任务消息处理");
    OnJobCommand(JobCommand::Resume);
}

// Used by the menu commands. With neither a selected job nor, for Cancel, a printing job, nothing
// happens.
void CMainFrame::OnJobCommand(JobCommand command) {
    CPrintList* list = m_wndPrintPane->List();
    auto job = list->GetSelectedJob();
    // With no row selected the operator means the job that prints: the one he sees going wrong.
    if (!job && command == JobCommand::Cancel) job = list->GetPrintingJob();
    if (job) RunJobCommand(command, job->Id());
}

// The job is looked up again by id because the row may have left the list since the command was
// offered; a missing job ends the call. Print-again needs no services because it goes through the
// document. PrintAgain passes the layout the job printed with; PrintAgainCurrentLayout passes
// none, so the property pane's layout stays.
void CMainFrame::RunJobCommand(JobCommand command, int64_t id) {
    CPrintList* list = m_wndPrintPane->List();
    const auto job = list->JobWithId(id);
    if (!job) return;
    if (command == JobCommand::PrintAgain || command == JobCommand::PrintAgainCurrentLayout) {
        if (const auto file = FileToPrintAgain(*job))
            PrintAgain(*file, command == JobCommand::PrintAgain ? list->PrintedWith(*job) : std::nullopt);
        return;
    }
    if (!m_services) return;
    const QueueState state = CPrintList::RowState(*job);
    // Only a job that is printing or paused asks before it is cancelled; a waiting job is
    // cancelled at once.
    if (command == JobCommand::Cancel && (state == QueueState::Printing || state == QueueState::Paused) &&
        !ConfirmCancel(*job))
        return;
    CPrintQueue& queue = m_services->Engine().Queue();
    // The lambda is called immediately, so every command yields a Result. The two print-again
    // cases never get this far, because they returned above; they give Done().
    const auto done = [&]() -> Result<> {
        switch (command) {
            case JobCommand::Cancel:
                return queue.Cancel(id);
            case JobCommand::Pause:
                return queue.Pause(id);
            case JobCommand::Resume:
                return queue.Resume(id);
            case JobCommand::Hold:
                return queue.Hold(id);
            case JobCommand::Release:
                return queue.Release(id);
            case JobCommand::MoveTop:
                return queue.Move(id, QueueMove::Top);
            case JobCommand::MoveUp:
                return queue.Move(id, QueueMove::Up);
            case JobCommand::MoveDown:
                return queue.Move(id, QueueMove::Down);
            case JobCommand::MoveBottom:
                return queue.Move(id, QueueMove::Bottom);
            case JobCommand::Remove:
                return queue.Remove(id);
            case JobCommand::PrintAgain:
            case JobCommand::PrintAgainCurrentLayout:
                break;
        }
        return Done();
    }();
    // The row of an ended job leaves the list whatever the queue answers: it may have let the job go
    // already, or its worker may not have let go of it yet.
    if (command == JobCommand::Remove) {
        list->RemoveJob(id);
    } else if (!done && done.Kind() != ErrorKind::NotFound) {
        ReportMessage(ReportSource::Window,
                      "The job " + job->GetName() + " was not changed: " + done.Reason() + ".");
    }
    // The list is rebuilt from the queue even after a refusal, so the rows show where the queue
    // really left the job.
    OnQueueChanged();
}

// Turns a drop in the job list into the queue's single-step moves. Only waiting and held jobs that
// did not come from the network count. For example, in line A B C D, moving B before D gives at 1
// and target 3, reduced to 2 because B's own place is gone. Since 2 is neither 0 nor the last
// place 3, one Down step gives A C B D. beforeId 0, or an id not in the line, means the end, which
// becomes a single Bottom.
void CMainFrame::MoveJobBefore(int64_t id, int64_t beforeId) {
    if (!m_services) return;
    CPrintQueue& queue = m_services->Engine().Queue();
    // The waiting engine jobs in the order they will print: the only ones that change places.
    std::vector<int64_t> line;
    for (const QueueEntry& entry : queue.Snapshot())
        if ((entry.state == QueueState::Waiting || entry.state == QueueState::Held) &&
            entry.source != JobSource::Network)
            line.push_back(entry.id);
    const auto from = std::ranges::find(line, id);
    if (from == line.end()) return;
    const auto at = static_cast<ptrdiff_t>(from - line.begin());
    const auto before = beforeId == 0 ? line.end() : std::ranges::find(line, beforeId);
    ptrdiff_t target = before - line.begin();
    if (target > at) --target;
    const ptrdiff_t last = static_cast<ptrdiff_t>(line.size()) - 1;
    Result<> done = Done();
    // Dropping a job where it already is changes nothing and does not refresh.
    if (target == at) return;
    if (target == 0) {
        done = queue.Move(id, QueueMove::Top);
    } else if (target == last) {
        done = queue.Move(id, QueueMove::Bottom);
    } else {
        // The loop stops at the first refused step, so the job may end up part of the way; the
        // refresh below shows where it stopped.
        for (ptrdiff_t step = at; done && step != target; step += target > at ? 1 : -1)
            done = queue.Move(id, target > at ? QueueMove::Down : QueueMove::Up);
    }
    // The refusal is reported only while the job still has a row, since the message needs its
    // name.
    if (!done)
        if (const auto job = m_wndPrintPane->List()->JobWithId(id)) ReportRefusal(*job, done.Reason());
    OnQueueChanged();
}

void CMainFrame::ReportRefusal(const CPrintJob& job, const std::string& reason) {
    // Another front may have changed the job since the command was offered: said, not shown in a box.
    ReportMessage(ReportSource::Window, "The job " + job.GetName() + " was not changed: " + reason + ".");
}

// The one refresh path after any queue change. Without services, the list keeps its rows, but the
// commands and indicators are still recomputed.
void CMainFrame::OnQueueChanged() {
    if (m_services) m_wndPrintPane->List()->FollowQueue(m_services->Engine().Queue().Snapshot());
    UpdateJobActions();
    UpdateStatusIndicators();
}

// With no selection the row is -1 and every Job menu command is disabled; otherwise the list
// decides for each command on the selected row.
void CMainFrame::UpdateJobActions() {
    CPrintList* list = m_wndPrintPane->List();
    const auto selected = list->GetSelectedJob();
    const int row = selected ? list->RowOf(selected.get()) : -1;
    for (const auto& [id, command] : kJobCommands)
        m_actions.at(id)->setEnabled(row >= 0 && list->Applies(command, row));
    for (const auto& [id, command] : kFileJobCommands) {
        // Cancel falls back to the printing job's row just as OnJobCommand does, so the item is
        // enabled exactly when triggering it would act.
        int target = row;
        if (target < 0 && command == JobCommand::Cancel)
            if (const auto printing = list->GetPrintingJob()) target = list->RowOf(printing.get());
        m_actions.at(id)->setEnabled(target >= 0 && list->Applies(command, target));
    }
}

void CMainFrame::SetPrinterLibraryProblem(const std::string& problem) {
    m_libraryProblem = problem;
    UpdateStatusIndicators();
}

// The printer text is chosen in priority order: a library problem, then a printing or paused job,
// then idle. The last printer error is appended, cut at 320 pixels, while the tooltip keeps it
// whole. The queue text has four cases: nothing waiting with time left shows the printing time;
// nothing waiting with no time shows empty; N waiting with a known time shows both; N waiting
// without a time shows only the count.
void CMainFrame::UpdateStatusIndicators() {
    CPrintList* list = m_wndPrintPane->List();
    QString printer = UiText(Ui::PrinterIdle);
    if (!m_libraryProblem.empty()) {
        printer = UiText(Ui::PrinterNoLibrary);
    } else if (const auto job = list->GetPrintingJob()) {
        printer = UiText(CPrintList::RowState(*job) == QueueState::Paused ? Ui::PrinterPaused
                                                                          : Ui::PrinterPrinting);
    }
    QString tip = printer;
    if (!m_lastError.empty()) {
        const QString error = UiText(Ui::PrinterLastError).arg(CMessageCatalogue::Translate(m_lastError));
        printer += QStringLiteral(" · ") +
                   QFontMetrics(m_printerStatus->font()).elidedText(error, Qt::ElideRight, 320);
        tip += QLatin1Char('\n') + error;
    }
    m_printerStatus->setText(printer);
    m_printerStatus->setToolTip(tip);
    int waiting = 0;
    const auto left = list->QueueTimeLeft(waiting);
    QString queue;
    if (waiting == 0)
        queue = left && left->count() > 0 ? UiText(Ui::QueuePrintingTime).arg(CPrintList::DurationText(*left))
                                          : UiText(Ui::QueueEmpty);
    else
        queue = left ? UiText(Ui::QueueWaitingTime).arg(waiting).arg(CPrintList::DurationText(*left))
                     : UiText(Ui::QueueWaiting).arg(waiting);
    m_queueStatus->setText(queue);
}

// A network job shows the translated network-job name; any other job shows its file name without
// the folder. m_cancelQuestion points at the box only while it is open, and is null again once
// exec returns.
bool CMainFrame::ConfirmCancel(const CPrintJob& job) {
    const QString name = job.GetName() == kNetworkJobName
                             ? UiText(Ui::NetworkJob)
                             : QFileInfo(QString::fromStdString(job.GetName())).fileName();
    QMessageBox question(QMessageBox::Question, UiText(Ui::CancelTitle), UiText(Ui::CancelQuestion).arg(name),
                         QMessageBox::Yes | QMessageBox::No, this);
    question.setObjectName(QStringLiteral("CancelQuestion"));
    // What is printed cannot be taken back: Enter keeps the job.
    question.setDefaultButton(QMessageBox::No);
    question.setEscapeButton(QMessageBox::No);
    m_cancelQuestion = &question;
    const int answer = question.exec();
    m_cancelQuestion = nullptr;
    return answer == QMessageBox::Yes;
}

// The window's native id is passed as the parent handle of the engine's dialog. Without services
// nothing opens.
void CMainFrame::OnFilePrintSetup() {
    TraceLine("打印设置");
    if (m_services) m_services->Engine().ShowSettingDialog(reinterpret_cast<void*>(winId()));
}

void CMainFrame::OnHeadVoltage() {
    TraceLine("喷头电压");
    CNozzleVoltage dialog(platform::ProgramDirectory(), this);
    dialog.exec();
}

// The old tool dialog is deleted before any new one is made, and the session pointer is replaced.
// A null session leaves the tool pane empty.
void CMainFrame::SetAdjustment(CAdjustmentSession* adjustment) {
    m_adjustment = adjustment;
    // The controls listen to the session: they go before it does.
    delete m_toolDialog;
    m_toolDialog = nullptr;
    if (!adjustment) return;
    m_toolDialog = new CToolDialog(*adjustment, m_wndToolPane);
    m_wndToolPane->addWidget(m_toolDialog);
    m_toolDialog->ReloadLanguage();
}

void CMainFrame::OnAdjustingChanged(bool adjusting) {
    // The tool dialog enables its own controls; this is the trace of it.
    TraceLine("调整%s", adjusting ? "开始" : "结束");
}

void CMainFrame::OnAdjustmentStored(int feed, int bid) {
    TraceLine("调整值已保存: feed %d, bid %d", feed, bid);
}

// Writes the chosen language into Language.ini in the program folder, then re-reads the texts. The
// handler name only prefixes the trace line.
void CMainFrame::SwitchLanguage(const char* name, const char* handler) {
    const std::filesystem::path path = platform::ProgramDirectory() / "Language" / "Language.ini";
    trace_detail::LinePrefix(__FILE_NAME__, __LINE__, handler);
    TraceW("%s\n", platform::PathText(path).c_str());
    CIniWriter(path).WriteString("LAN", "Language", name);
    ReloadLanguage();
    UpdateCommandTexts();
}

void CMainFrame::On32826() {
    SwitchLanguage("chinese", "CMainFrame::On32826");
}
void CMainFrame::On32827() {
    SwitchLanguage("english", "CMainFrame::On32827");
}

void CMainFrame::OnAppAbout() {
    CAboutDlg about(this);
    about.exec();
}

// UpdateCommandTexts resets the check marks afterwards, which the status bar needs because nothing
// else tracks its visibility.
void CMainFrame::TogglePane(QWidget* pane) {
    pane->setVisible(pane->isHidden());
    // A pane brought back behind another pane's tab comes to the front, so it shows what was asked for.
    if (auto* dock = qobject_cast<QDockWidget*>(pane); dock && !dock->isHidden()) dock->raise();
    UpdateCommandTexts();
}

// The check is case-insensitive and uses the part after the last dot: "JOB.PRN" passes,
// "job.prn.bak" does not.
bool CMainFrame::IsJobFile(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("prn") || suffix == QLatin1String("prt");
}

// The header is read from the job path CTessarinDoc derives from the chosen file. Only a file that
// cannot be opened or is too short is refused here, with a box to the operator. Every other file
// goes to the document, whose answer is returned.
bool CMainFrame::OpenDocument(const std::filesystem::path& path) {
    TraceLine("打开作业文件 %s", platform::PathText(path).c_str());
    const std::filesystem::path full = std::filesystem::absolute(path);
    const QString fullText = PathToQString(full);
    // A file without a whole header is no job: the document stays as it was.
    const HeadReadResult read = CRipFile::ReadHead(QStringToPath(CTessarinDoc::JobPathFor(fullText)));
    if (read.error == HeadError::CannotOpen || read.error == HeadError::TooShort) {
        TellOperator(UiText(Ui::CannotOpenTitle),
                     UiText(Ui::CannotOpenJob)
                         .arg(PathToQString(full),
                              CMessageCatalogue::Translate(std::string(HeadErrorText(read.error)))));
        return false;
    }
    return m_doc->OnOpenDocument(fullText);
}

// The history file and hot folder are kept for FileToPrintAgain; at most kShownRows earlier jobs
// are loaded, dated against the current time.
void CMainFrame::ShowEarlierJobs(const std::filesystem::path& historyFile,
                                 const std::filesystem::path& hotFolder) {
    const int64_t nowMs = QDateTime::currentMSecsSinceEpoch();
    m_historyFile = historyFile;
    m_hotFolder = hotFolder;
    m_wndPrintPane->List()->SetEarlierJobs(CEarlierJobs::Load(historyFile, CEarlierJobs::kShownRows, nowMs),
                                           hotFolder);
}

// The layout is applied only after the open succeeded, and the print takes whatever the property
// pane holds at that moment.
void CMainFrame::PrintAgain(const std::filesystem::path& path, const std::optional<JobLayout>& layout) {
    TraceLine("再次打印 %s", platform::PathText(path).c_str());
    if (!OpenDocument(path)) return;
    if (layout) m_wndPropPane->SetLayout(*layout);
    OnTessarinPrint();
}

// Finds the file to print a job again. A record is seeded from the job and replaced by the
// history's record with the same id, when there is one. The history is read only for positive ids
// and when a history file is known, from one minute before the job arrived. The result is cached
// in m_againRows only once the job has ended; while it is still active, the history is read again
// at every call.
std::optional<std::filesystem::path> CMainFrame::FileToPrintAgain(const CPrintJob& job) {
    auto it = m_againRows.find(job.Id());
    if (it == m_againRows.end()) {
        JobRecord row;
        row.id = job.Id();
        row.job.source = job.Source();
        row.job.name = job.GetName();
        // The history knows where the hot folder put the file and where a network job was kept.
        if (job.Id() > 0 && !m_historyFile.empty()) {
            CJobHistory::Query query;
            query.sinceMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                job.Arrival().time_since_epoch() - std::chrono::minutes(1))
                                .count();
            std::string error;
            if (const auto rows = CJobHistory::Read(m_historyFile, query, error))
                for (const JobRecord& read : *rows)
                    if (read.id == job.Id()) row = read;
        }
        // Read once the job has ended: what the history says of it changes no more.
        if (!IsQueueStateOver(CPrintList::RowState(job)))
            return CEarlierJobs::FileToPrintAgain(row, m_hotFolder);
        it = m_againRows.emplace(job.Id(), std::move(row)).first;
    }
    return CEarlierJobs::FileToPrintAgain(it->second, m_hotFolder);
}

// m_headOfDocument is cleared whatever happened, so a header that arrives later is not shown as
// this document's.
void CMainFrame::OnDocumentOpened(const QString& path) {
    m_documentPath = path.toStdString();
    // The header the open showed is the document's; a header received since says so itself.
    if (m_headOfDocument) m_wndPropPane->ShowDocumentHead(path);
    m_headOfDocument = false;
    AddRecentFile(path);
    emit DocumentOpened(path);
}

void CMainFrame::SetDocumentTitle() {
    setWindowTitle(m_doc ? m_doc->WindowTitle() : UiText(Ui::Untitled) + QStringLiteral(" - Tessarin"));
}

QStringList CMainFrame::RecentFiles() const {
    QSettings registry = Registry();
    return registry.value(QStringLiteral("Recent File List"), QStringList()).toStringList();
}

// The path moves to the front without duplicates, and the list is cut to kMaxRecentFiles: for
// example a b c plus b gives b a c.
void CMainFrame::AddRecentFile(const QString& path) {
    QStringList files = RecentFiles();
    files.removeAll(path);
    files.prepend(path);
    while (files.size() > kMaxRecentFiles) files.removeLast();
    QSettings registry = Registry();
    registry.setValue(QStringLiteral("Recent File List"), files);
    UpdateRecentFileActions();
}

// The disabled placeholder shows only while the list is empty. Each slot's text starts with an
// ampersand and its number, which gives it a keyboard mnemonic.
void CMainFrame::UpdateRecentFileActions() {
    const QStringList files = RecentFiles();
    m_actions.at(cmd::ID_FILE_MRU_FILE1)->setVisible(files.isEmpty());
    for (int i = 0; i < kMaxRecentFiles; ++i) {
        QAction* action = m_recentActions[static_cast<size_t>(i)];
        action->setVisible(i < files.size());
        if (i >= files.size()) continue;
        action->setText(QStringLiteral("&%1 %2").arg(i + 1).arg(files[i]));
        action->setData(files[i]);
    }
}

// A job whose name is kNetworkJobName counts as a network job; every other job counts as coming
// from the hot folder.
void CMainFrame::AddPrintJob(const std::shared_ptr<CPrintJob>& job) {
    if (!job) return;
    m_wndPrintPane->List()->AddPrintJob(
        job, job->GetName() == kNetworkJobName ? CPrintList::Origin::Network : CPrintList::Origin::HotFolder);
    OnQueueChanged();
}

// SetPrintJob reports whether the row changed place. Only then is the whole list rebuilt from the
// queue; otherwise only the indicators are refreshed.
void CMainFrame::OnStatusChanged(const std::shared_ptr<CPrintJob>& job, int32_t nCopy) {
    TraceLine("Start：自定义消息WM_STATUS_CHANGED消息处理函数. Call: ");
    if (!job) return;
    const bool moved = m_wndPrintPane->List()->SetPrintJob(job, nCopy);
    // The rows keep what the operator may still look at; the engine's queue need not keep ended jobs.
    if (m_services && IsJobOver(job->GetStatus())) m_services->Engine().RemoveEndedJobs();
    // A job that changes state may change its place: the one printing goes above the waiting ones.
    if (moved)
        OnQueueChanged();
    else
        UpdateStatusIndicators();
}

// Only the TCP server shows a header through the host: the one of the job it received.
void CMainFrame::ShowHead(const RipHead& head, const QString& client) {
    m_wndPropPane->ShowHead(head);
    m_wndPropPane->ShowReceivedHead(client);
}

// The process's current directory changes only when it differs, then both file panes follow the
// folder.
void CMainFrame::BrowseToFolder(const std::filesystem::path& folder) {
    const QString text = PathToQString(folder);
    if (QDir::current().absolutePath() != text) QDir::setCurrent(text);
    m_wndFolderPane->SelectFolder(text);
    m_wndFilePane->BrowseToFolder(text);
}

// The home folder is expanded in the tree before the job folder is selected.
void CMainFrame::ShowStartFolders(const std::filesystem::path& jobFolder) {
    m_wndFolderPane->ExpandFolder(QDir::homePath());
    BrowseToFolder(jobFolder);
}

void CMainFrame::ReportMessage(const std::string& message) {
    ReportMessage(ReportSource::Unnamed, message);
}

// Every message is traced, logged in the message pane and becomes the status bar's last message. A
// PrintingFailed message with exactly two values, the job name and the reason, also sets the
// reason on that failed row. A message from the printer, whether tagged by the caller or
// recognised by the catalogue, becomes the last error in the printer indicator.
void CMainFrame::ReportMessage(ReportSource source, const std::string& message) {
    TraceLine("%s", message.c_str());
    // A failure report names its job: the row's details say why, in the operator's language.
    if (const auto failed = CMessageCatalogue::ValuesOf(message, "PrintingFailed"); failed.size() == 2) {
        CPrintList* list = m_wndPrintPane->List();
        if (const auto job = list->FailedJobNamed(failed[0])) list->SetFailureReason(job.get(), failed[1]);
    }
    m_wndMessagePane->Add(source, message);
    if (source == ReportSource::Printer || CMessageCatalogue::SourceOf(message) == ReportSource::Printer) {
        m_lastError = message;
        UpdateStatusIndicators();
    }
    m_lastMessageText = message;
    ShowLastMessage();
}

// Translation happens at display time, so ReloadLanguage can show the same message again in the
// new language. Line breaks become spaces in the one-line label; the tooltip keeps them.
void CMainFrame::ShowLastMessage() {
    const QString text = CMessageCatalogue::Translate(m_lastMessageText);
    m_lastMessage->setText(QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    m_lastMessage->setToolTip(text);
}

void CMainFrame::TellOperator(const QString& title, const QString& text) {
    TraceLine("%s", text.toUtf8().constData());
    // He asked and waits for the answer; the printing threads go on meanwhile.
    m_messageBox = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, this);
    m_messageBox->setObjectName(QStringLiteral("OperatorMessage"));
    m_messageBox->setAttribute(Qt::WA_DeleteOnClose);
    m_messageBox->open();
}

// Jobs are collected by address, so a job known both to the engine and to the list is counted
// once.
int CMainFrame::ActiveJobCount() const {
    std::set<const CPrintJob*> active;
    if (m_services)
        m_services->Engine().ForEachJob(0, [&active](CPrintJob& job, intptr_t) {
            if (IsActive(job.GetStatus())) active.insert(&job);
        });
    const CPrintList* list = m_wndPrintPane->List();
    for (int row = 0; row < list->RowCount(); ++row)
        if (const auto job = list->JobAt(row); IsActive(job->GetStatus())) active.insert(job.get());
    return static_cast<int>(active.size());
}

// With no active job the window closes without asking. One job and several jobs get different
// wordings, the latter with the count.
bool CMainFrame::ConfirmExit() {
    const int active = ActiveJobCount();
    if (active == 0) return true;
    QMessageBox question(QMessageBox::Question, UiText(Ui::ExitTitle),
                         active == 1 ? UiText(Ui::ExitQuestionOne) : UiText(Ui::ExitQuestionMany).arg(active),
                         QMessageBox::Yes | QMessageBox::No, this);
    question.setObjectName(QStringLiteral("ExitQuestion"));
    // Enter or a hurried click keeps the jobs: quitting them is the choice that must be made on purpose.
    question.setDefaultButton(QMessageBox::No);
    question.setEscapeButton(QMessageBox::No);
    m_exitQuestion = &question;
    const int answer = question.exec();
    m_exitQuestion = nullptr;
    return answer == QMessageBox::Yes;
}

// The flag makes closeEvent skip the question; the layout is still saved.
void CMainFrame::CloseUnasked() {
    m_closeUnasked = true;
    close();
}

// A minimised window is restored first, so show and raise act on a visible window.
void CMainFrame::Raise() {
    TraceLine("显示主窗口");
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
    emit Raised();
}

void CMainFrame::SaveLayout() const {
    QSettings registry = Registry();
    registry.setValue(QStringLiteral("Workspace/Geometry"), saveGeometry());
    registry.setValue(QStringLiteral("Workspace/State"), saveState());
    // The docks and toolbars are in the state; the status bar is not.
    registry.setValue(QStringLiteral("Workspace/StatusBar"), !statusBar()->isHidden());
}

// For example, a height of 800 gives 800 × 36 / 100 = 288 pixels for the queue, and a height of
// 500 gives 180, raised to 220. From 900 pixels up the dock sizes stay as restored.
void CMainFrame::FitPanesToWindow() {
    // On a small screen the queue keeps at least a third of the height, the preview and the properties
    // the rest.
    const int height = this->height();
    if (height < 900) resizeDocks({m_wndPrintPane}, {std::max(220, height * 36 / 100)}, Qt::Vertical);
}

// The list is never empty because the view is always in it. When focus is in several nested panes,
// the last match wins. With focus outside every pane, step 1 gives index (-1 + 1 + n) % n = 0, the
// first pane, and step -1 gives n - 1, the last one. For example, with n 4 and at 3, step 1 wraps
// to 0. The target's dock is raised so a tabbed pane comes to the front before it takes focus.
void CMainFrame::FocusPane(int step) {
    // The panes in the order F6 goes through them, as the eye goes: tools, view, folders, files,
    // properties, queue, messages.
    std::vector<QWidget*> panes;
    if (!m_wndToolBar->isHidden() && !m_wndToolBar->actions().isEmpty())
        panes.push_back(m_wndToolBar->widgetForAction(m_wndToolBar->actions().front()));
    panes.push_back(m_view);
    for (QDockWidget* dock :
         {static_cast<QDockWidget*>(m_wndFolderPane), static_cast<QDockWidget*>(m_wndFilePane),
          static_cast<QDockWidget*>(m_wndPropPane), static_cast<QDockWidget*>(m_wndPrintPane),
          static_cast<QDockWidget*>(m_wndMessagePane)})
        if (!dock->isHidden()) panes.push_back(dock->widget());
    if (m_toolDialog && m_toolDialog->isEnabled()) panes.push_back(m_toolDialog);
    const auto inside = [](QWidget* pane) {
        const QWidget* focus = QApplication::focusWidget();
        return focus && (focus == pane || pane->isAncestorOf(focus));
    };
    const auto n = static_cast<int>(panes.size());
    int at = -1;
    for (int i = 0; i < n; ++i)
        if (inside(panes[static_cast<size_t>(i)])) at = i;
    QWidget* next = panes[static_cast<size_t>(((at < 0 ? (step > 0 ? -1 : 0) : at) + step + n) % n)];
    if (auto* dock = qobject_cast<QDockWidget*>(next->parentWidget())) dock->raise();
    next->setFocus(Qt::ShortcutFocusReason);
}

// Without saved values the restore calls change nothing and the status bar shows. The check marks
// are resynchronised at the end.
void CMainFrame::RestoreLayout() {
    QSettings registry = Registry();
    restoreGeometry(registry.value(QStringLiteral("Workspace/Geometry")).toByteArray());
    restoreState(registry.value(QStringLiteral("Workspace/State")).toByteArray());
    // The job list is what the window is for: in front of the message log that shares its place.
    if (!m_wndPrintPane->isHidden()) m_wndPrintPane->raise();
    FitPanesToWindow();
    statusBar()->setVisible(registry.value(QStringLiteral("Workspace/StatusBar"), true).toBool());
    UpdateCommandTexts();
}

// Unlike the at() lookups elsewhere, an unknown id gives null here.
QAction* CMainFrame::Action(int32_t nId) const {
    const auto it = m_actions.find(nId);
    return it == m_actions.end() ? nullptr : it->second;
}

// An index outside the created menus throws std::out_of_range.
QMenu* CMainFrame::TopMenu(int index) const {
    return m_topMenus.at(static_cast<size_t>(index));
}

// These are the two event types posted by the printing threads' host. Returning true marks them
// handled; every other event goes to QMainWindow.
bool CMainFrame::event(QEvent* event) {
    if (event->type() == CStatusChangedEvent::kType) {
        const auto* status = static_cast<CStatusChangedEvent*>(event);
        OnStatusChanged(status->Job(), status->Copy());
        return true;
    }
    if (event->type() == CPostedCallEvent::kType) {
        static_cast<CPostedCallEvent*>(event)->Run(*this);
        return true;
    }
    return QMainWindow::event(event);
}

// An ignored event leaves the window open with nothing saved.
void CMainFrame::closeEvent(QCloseEvent* event) {
    // Exit from the menu, Alt+F4 and the close box ask while jobs would be lost; a signal does not.
    if (!m_closeUnasked && !ConfirmExit()) {
        event->ignore();
        return;
    }
    SaveLayout();
    QMainWindow::closeEvent(event);
}

// The drag is accepted if any dropped URL is a local job file; otherwise it stays unaccepted and
// the cursor shows it cannot drop.
void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile() && IsJobFile(url.toLocalFile())) {
            event->acceptProposedAction();
            return;
        }
}

// Only the first job file among the dropped URLs is opened, since the window holds one document.
void CMainFrame::dropEvent(QDropEvent* event) {
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile() && IsJobFile(url.toLocalFile())) {
            event->acceptProposedAction();
            OpenDocument(QStringToPath(url.toLocalFile()));
            return;
        }
}
