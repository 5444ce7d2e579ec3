#pragma once

#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>

#include "app/LayoutValues.h"
#include "engine/PrintHost.h"
#include "engine/PrintJob.h"
#include "gui/panes/FilePane.h"
#include "gui/panes/FolderPane.h"
#include "gui/panes/PrintList.h"
#include "tessarin/RipHead.h"

class CAdjustmentSession;
class CMessagePane;
class CMyMFCToolbar;
class CTessarinDoc;
class CTessarinView;
class CToolDialog;
class CPrintPane;
class CPrintServices;
class CPropPane;
class QAction;
class QDockWidget;
class QFileDialog;
class QLabel;
class QMenu;
class QMessageBox;
class QToolBar;

// The main window: menu bar, toolbar, the utility toolbar pane, status bar, the folder, file, property and
// print panes around the preview view. It carries the command handlers, receives the job-status events of
// the printing threads and keeps its texts in the interface language.
class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kMaxRecentFiles = 4;

    CMainFrame(std::filesystem::path configPath, const CLayoutValues& startLayout, QWidget* parent = nullptr);
    ~CMainFrame() override;

    // The services the commands reach; null before start-up has created them and after shut-down.
    void SetServices(CPrintServices* services) { m_services = services; }
    // The live corrections of the printing job, for the adjustment tool pane; null after shut-down.
    // The tool pane's controls are made with it and go with it, before the session ends.
    void SetAdjustment(CAdjustmentSession* adjustment);
    CAdjustmentSession* Adjustment() const { return m_adjustment; }
    // The adjustment session's news, posted from the printing threads: the tool pane enables its controls
    // while a job prints and shows the values stored at the end of a job.
    void OnAdjustingChanged(bool adjusting);
    void OnAdjustmentStored(int feed, int bid);

    void ReloadLanguage();
    // Texts, check marks, prompts and tooltips of the commands, from the language files as they are now:
    // what a menu update does before a menu shows.
    void UpdateCommandTexts();

    // The dialog of File > Open.
    std::unique_ptr<QFileDialog> CreateOpenDialog();
    // Command handlers.
    void OnFileOpen();
    void OnTessarinPrint();
    void OnTessarinStop();
    void On32830();  // pause
    void On32831();  // resume
    // A command of the Job menu or the toolbar: for the selected job.
    void OnJobCommand(JobCommand command);
    // Carries out a command for the job of that id through the queue; a refusal goes to the message log.
    void RunJobCommand(JobCommand command, int64_t id);
    // Moves a waiting job to the place before the job `beforeId` (0: the end of the line).
    void MoveJobBefore(int64_t id, int64_t beforeId);
    // The queue changed (any front): the rows follow its order, the commands and the status bar its state.
    void OnQueueChanged();
    // Each command of the Job menu and the toolbar enabled only where it applies to the selected job.
    void UpdateJobActions();
    // The printer's state and the queue's time in the status bar.
    void UpdateStatusIndicators();
    // The printer library cannot be used (empty: it can), as found at the start.
    void SetPrinterLibraryProblem(const std::string& problem);
    void OnFilePrintSetup();
    void OnHeadVoltage();
    void On32826();  // Chinese
    void On32827();  // English
    void OnAppAbout();
    void TogglePane(QWidget* pane);

    // The jobs of earlier runs below this run's in the job list, from the job history file; nothing when
    // there is none. `hotFolder`: where hot-folder jobs are looked for to print again.
    void ShowEarlierJobs(const std::filesystem::path& historyFile, const std::filesystem::path& hotFolder);
    // Opens the job file and prints it, as File > Open and File > Print do; with the layout given (in the
    // property pane, where the operator sees it), or with the pane's as it is.
    void PrintAgain(const std::filesystem::path& path, const std::optional<JobLayout>& layout = std::nullopt);
    // Where a job of this run can be printed again from now; nothing when its file is gone.
    std::optional<std::filesystem::path> FileToPrintAgain(const CPrintJob& job);

    // The document: the job file opened last. False, with the operator told why, when it cannot be opened.
    bool OpenDocument(const std::filesystem::path& path);
    const std::filesystem::path& DocumentPath() const { return m_documentPath; }
    CTessarinDoc* Document() const { return m_doc; }
    CToolDialog* ToolDialog() const { return m_toolDialog; }
    QStringList RecentFiles() const;

    // What the printing threads ask for, carried out here on the GUI thread. A job they add is a network or a
    // hot-folder job.
    void AddPrintJob(const std::shared_ptr<CPrintJob>& job);
    void OnStatusChanged(const std::shared_ptr<CPrintJob>& job, int32_t nCopy);
    void ShowHead(const RipHead& head, const QString& client);
    void BrowseToFolder(const std::filesystem::path& folder);
    // Where the folder and file panes start when no job is opened: the program's job folder, with the
    // user's home opened beside it.
    void ShowStartFolders(const std::filesystem::path& jobFolder);
    // Something the operator must know that nobody asked for (the hot folder, the network, the printer
    // library): into the message log and the status bar, never a box that waits.
    void ReportMessage(const std::string& message);
    void ReportMessage(ReportSource source, const std::string& message);
    // The answer to something the operator did himself (a file that cannot be opened): a dialog.
    void TellOperator(const QString& title, const QString& text);

    // Jobs that print or wait, in the engine's queue or in the list (network jobs); what an exit would
    // cancel.
    int ActiveJobCount() const;
    // Closes without asking, as SIGINT and SIGTERM do: they come from someone who has decided already.
    void CloseUnasked();
    // The question an exit asks while jobs print or wait; null when none is showing.
    QMessageBox* ExitQuestion() const { return m_exitQuestion; }
    // The question before a printing job is cancelled; null when none is showing.
    QMessageBox* CancelQuestion() const { return m_cancelQuestion; }
    QLabel* PrinterStatus() const { return m_printerStatus; }
    QLabel* QueueStatus() const { return m_queueStatus; }

    // Shows the window in front, as a second start of the program asks.
    void Raise();
    void SaveLayout() const;
    void RestoreLayout();
    // Gives the job list its share of a small window's height.
    void FitPanesToWindow();
    // Puts the keyboard focus into the next (1) or the previous (-1) pane.
    void FocusPane(int step);

    QAction* Action(int32_t nId) const;
    QMenu* TopMenu(int index) const;
    CMyMFCToolbar* ToolBar() const { return m_wndToolBar; }
    QToolBar* ToolPaneArea() const { return m_wndToolPane; }
    CFolderPane* FolderPane() const { return m_wndFolderPane; }
    CFilePane* FilePane() const { return m_wndFilePane; }
    CPropPane* PropPane() const { return m_wndPropPane; }
    CPrintPane* PrintPane() const { return m_wndPrintPane; }
    CTessarinView* View() const { return m_view; }
    QMessageBox* MessageBox() const { return m_messageBox; }
    CMessagePane* MessagePane() const { return m_wndMessagePane; }

signals:
    void DocumentOpened(const QString& path);
    void Raised();

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void CreateMenuBar();
    void CreateToolBar();
    // The adjustment tool pane's place: a toolbar area at the top that the tool pane widget goes into.
    void CreateToolPane();
    void CreateStatusBar();
    void CreateFolderPanes(const CLayoutValues& startLayout);
    void CreateView();
    // The document and what follows it: the grid, the panes' folder, the view's picture, the title.
    void CreateDocument();
    void OnDocumentOpened(const QString& path);
    QAction* AddCommand(QMenu* menu, int32_t nId, const char* text);
    void ConnectCommands();
    void SwitchLanguage(const char* name, const char* handler);
    void UpdateRecentFileActions();
    void AddRecentFile(const QString& path);
    void SetDocumentTitle();
    // Asks whether to quit and cancel the jobs that print or wait; true to quit.
    bool ConfirmExit();
    // Asks whether to cancel the job that prints; true to cancel.
    bool ConfirmCancel(const CPrintJob& job);
    void ReportRefusal(const CPrintJob& job, const std::string& reason);
    // The newest message of the log in the status bar, in the interface language.
    void ShowLastMessage();
    void ConnectPaneChecks();
    QDockWidget* PaneOf(int32_t nId) const;
    static bool IsJobFile(const QString& path);

    const std::filesystem::path m_configPath;
    CPrintServices* m_services = nullptr;
    CAdjustmentSession* m_adjustment = nullptr;

    CPrintPane* m_wndPrintPane = nullptr;
    QToolBar* m_wndToolPane = nullptr;
    CMyMFCToolbar* m_wndToolBar = nullptr;
    CFolderPane* m_wndFolderPane = nullptr;
    CFilePane* m_wndFilePane = nullptr;
    CPropPane* m_wndPropPane = nullptr;
    CTessarinView* m_view = nullptr;
    CTessarinDoc* m_doc = nullptr;
    CToolDialog* m_toolDialog = nullptr;
    CMessagePane* m_wndMessagePane = nullptr;
    QLabel* m_lastMessage = nullptr;
    QLabel* m_printerStatus = nullptr;
    QLabel* m_queueStatus = nullptr;
    std::string m_libraryProblem;
    std::string m_lastError;     // as the core worded it
    JobRaster m_documentRaster;  // of the job file opened last
    std::filesystem::path m_historyFile;
    std::filesystem::path m_hotFolder;
    std::map<int64_t, JobRecord> m_againRows;  // the history rows of this run's ended jobs, once read
    std::string m_lastMessageText;             // as the core worded it, shown anew after a language switch
    QPointer<QMessageBox> m_messageBox;
    QPointer<QMessageBox> m_exitQuestion;
    QPointer<QMessageBox> m_cancelQuestion;
    bool m_closeUnasked = false;
    bool m_headOfDocument = false;  // the property pane shows the header of the document being opened

    std::vector<QMenu*> m_topMenus;
    std::map<int32_t, QAction*> m_actions;
    std::vector<QAction*> m_recentActions;
    std::filesystem::path m_documentPath;
};
