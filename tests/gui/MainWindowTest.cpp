// The main window of the real application with the virtual printer: start-up, commands, the language
// switch, the property grid and its way into the printed copies, a second start, and screenshots.

#include <QDockWidget>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QMenuBar>
#include <QMimeData>
#include <QProcess>
#include <QScopeGuard>
#include <QStatusBar>
#include <QTabBar>

#include "GuiFixture.h"
#include "app/PrintServices.h"
#include "base/IniReader.h"
#include "gui/CommandTable.h"
#include "gui/MyMFCToolbar.h"
#include "gui/maint/ToolDialog.h"
#include "gui/panes/FilePane.h"
#include "gui/panes/FilterShellListCtrl.h"
#include "gui/panes/FolderPane.h"
#include "gui/panes/MessagePane.h"
#include "gui/panes/PropertyGrid.h"
#include "gui/panes/TessarinDoc.h"
#include "gui/panes/TessarinView.h"

using namespace guitest;

namespace {

// Reads one key of a language or settings file from disk, so a test compares what the window shows
// with the file itself rather than with a copy of its text. An absent key gives "<missing>", which
// lets the language test tell a key missing from the file apart from a text that differs.
QString FromIni(const std::filesystem::path& file, const char* section, const char* key) {
    return QString::fromStdString(CIniReader(file).ReadString(section, key, "<missing>"));
}

// Every text the language tables name on the window, in one list, with its section and key.
struct Relabelled {
    // The text as the widget shows it at the moment the list is built.
    QString shown;
    // The section and key of the language file that should supply the shown text.
    const char* section;
    const char* key;
};

// Calls UpdateCommandTexts first so the actions carry the current language, then pairs each
// relabelled element with its key. It covers the menu bar and its menus, the toolbar and its
// buttons, the four pane captions, the list headers and the grid rows. The language test runs the
// same list against every language file, so an element added to the tables is checked without
// touching the test.
std::vector<Relabelled> RelabelledTexts(CMainFrame* frame) {
    frame->UpdateCommandTexts();
    std::vector<Relabelled> texts;
    texts.push_back({frame->menuBar()->windowTitle(), "MENU", "00"});
    const auto menus = cmdtable::MainMenu();
    for (size_t i = 0; i < menus.size(); ++i) {
        texts.push_back({frame->TopMenu(int(i))->title(), "MENU", menus[i].szKey});
        // Menu items without a command id or without a key are skipped, so separators and fixed
        // entries such as the language names never enter the list.
        for (const auto& item : menus[i].items)
            if (item.nId && item.szKey)
                texts.push_back({frame->Action(item.nId)->text(), "MENU", item.szKey});
    }
    texts.push_back({frame->ToolBar()->windowTitle(), "TOOLBAR", "00"});
    // Each toolbar button with an id and a prompt key gives two entries, its status prompt and its
    // tooltip, each under its own key.
    for (const auto& button : cmdtable::MainToolbar()) {
        if (!button.nId || !button.szPromptKey) continue;
        texts.push_back({frame->Action(button.nId)->statusTip(), "TOOLBAR", button.szPromptKey});
        texts.push_back({CMyMFCToolbar::ToolTipFor(button.nId), "TOOLBAR", button.szTipKey});
    }
    texts.push_back({frame->FolderPane()->windowTitle(), "PANE", "0"});
    texts.push_back({frame->FilePane()->windowTitle(), "PANE", "1"});
    texts.push_back({frame->PrintPane()->windowTitle(), "PANE", "2"});
    texts.push_back({frame->PropPane()->windowTitle(), "PANE", "3"});
    CPrintList* list = frame->PrintPane()->List();
    // Only the first four header columns are checked, and each is paired with the key at the same
    // index of kListColumns.
    for (int c = 0; c < 4; ++c)
        texts.push_back({list->headerItem()->text(c), "PANE", cmdtable::kListColumns[size_t(c)].szKey});
    // Rows and keys are paired by position, so kRelabelledRows and kRowKeys must list the rows in
    // the same order.
    for (size_t i = 0; i < cmdtable::kRelabelledRows.size(); ++i)
        texts.push_back(
            {frame->PropPane()->Grid()->Name(cmdtable::kRelabelledRows[i]), "PANE", cmdtable::kRowKeys[i]});
    return texts;
}

// The texts of the window's tabs: those of panes that share a place, and of the panes' own tab bars.
QStringList TabTexts(CMainFrame* frame) {
    // Searches every tab bar under the frame, including those Qt makes for docks that share a
    // place, so a test can find a tab's text without knowing which bar holds it.
    QStringList texts;
    for (QTabBar* bar : frame->findChildren<QTabBar*>())
        for (int i = 0; i < bar->count(); ++i) texts << bar->tabText(i);
    return texts;
}

}  // namespace

// Each slot starts its own application in a fresh ProgramDir, so no test depends on the state
// another test left behind.
class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this once, before the first test function.
    void initTestCase() { IsolateUserFolders(); }

    void startsWithTheWindowInFrontOfTheServices() {
        ProgramDir dir;
        CommandLine cl;
        // The layout given on the command line becomes the grid's start values; X spacing is not
        // given and is expected to stay 0.
        cl.nXCopies = 2;
        cl.nYCopies = 3;
        cl.nYSpacing = 5;
        // The 16 and 10 show up again as the header values: the grid reports 16 bytes per line,
        // height 10 and width 64, four times the 16.
        cl.jobFiles.push_back(dir.WriteJob("start.prn", 16, 10));
        auto app = dir.Start(cl);
        QVERIFY(app);
        CMainFrame* frame = app->MainFrame();
        QVERIFY(frame->isVisible());
        QVERIFY(app->StartupProblem().empty());
        QVERIFY(app->Services() && app->Services()->Server());
        // The title is the opened file's name followed by " - Tessarin".
        QCOMPARE(frame->windowTitle(), QStringLiteral("start.prn - Tessarin"));
        QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral("tessarin"));
        // The layout options are the grid's start values; the header of the opened file is shown.
        CPropPane* pane = frame->PropPane();
        QCOMPARE(pane->GetXCopies(), 2);
        QCOMPARE(pane->GetXSpacing(), 0);
        QCOMPARE(pane->GetYCopies(), 3);
        QCOMPARE(pane->GetYSpacing(), 5);
        QCOMPARE(pane->Grid()->Value(CPropPane::ROW_YCOPIES), 3);
        QCOMPARE(pane->Grid()->Value(CPropPane::ROW_WIDTH), 64);
        QCOMPARE(pane->Grid()->Value(CPropPane::ROW_HEIGHT), 10);
        QCOMPARE(pane->Grid()->Value(CPropPane::ROW_BYTEPERLINE), 16);
        QCOMPARE(frame->RecentFiles().value(0), QString::fromStdString((dir.Path() / "start.prn").string()));
        // Only logged, never asserted, so a slow machine does not fail the test.
        qInfo("window shown %.1f ms after the application object was made", app->StartupMilliseconds());

        // The panes are in their places.
        QCOMPARE(frame->dockWidgetArea(frame->FolderPane()), Qt::LeftDockWidgetArea);
        QCOMPARE(frame->dockWidgetArea(frame->FilePane()), Qt::LeftDockWidgetArea);
        QCOMPARE(frame->dockWidgetArea(pane), Qt::RightDockWidgetArea);
        QCOMPARE(frame->dockWidgetArea(frame->PrintPane()), Qt::BottomDockWidgetArea);
        QCOMPARE(frame->toolBarArea(frame->ToolPaneArea()), Qt::TopToolBarArea);
        // Chinese is the start language, so the print pane's first tab must carry chinese.ini's
        // WINDOW/TabProgress text.
        QCOMPARE(frame->PrintPane()->Tabs()->tabText(0),
                 FromIni(dir.Path() / "Language/chinese.ini", "WINDOW", "TabProgress"));
        // With no head settings available at start, that command is disabled.
        QVERIFY(!frame->Action(cmd::ID_HEAD_SETTINGS)->isEnabled());
        QCOMPARE(frame->ToolBar()->iconSize(), QSize(32, 32));
        QCOMPARE(frame->ToolBar()->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        // Toolbar buttons show their text under the icon, so the print action's icon text is the
        // Chinese label.
        QCOMPARE(frame->Action(cmd::ID_TESSARIN_PRINT)->iconText(), QStringLiteral("打印"));
    }

    void theRecentFileListKeepsTheLastFourNewestFirst() {
        ProgramDir dir;
        auto app = dir.Start();
        QVERIFY(app);
        CMainFrame* frame = app->MainFrame();
        QStringList opened;
        // r3 is opened a second time to check that it moves to the front rather than appearing
        // twice. The expected list after the loop is r3, r5, r4, r2; r1 falls off the end once
        // five distinct files have been opened.
        for (const char* name : {"r1.prn", "r2.prn", "r3.prn", "r4.prn", "r5.prn", "r3.prn"}) {
            const auto path = dir.Path() / name;
            // The existence check keeps the second open of r3 from rewriting the file it already
            // opened.
            if (!std::filesystem::exists(path)) dir.WriteJob(name, 16, 2);
            QVERIFY(frame->OpenDocument(path));
            // Building the expected list this way (remove, then prepend) is the newest-first rule
            // the frame must keep.
            opened.removeAll(QString::fromStdString(path.string()));
            opened.prepend(QString::fromStdString(path.string()));
        }
        QCOMPARE(frame->RecentFiles(), opened.mid(0, 4));
        QVERIFY(!frame->Action(cmd::ID_FILE_MRU_FILE1)->isVisible());
    }

    void aJobFileDroppedOntoTheWindowBecomesTheDocument() {
        ProgramDir dir;
        auto app = dir.Start();
        QVERIFY(app);
        CMainFrame* frame = app->MainFrame();
        const auto job = dir.WriteJob("dropped.PRT", 16, 8);
        dir.WriteJob("notes.txt", 16, 8);
        // notes.txt is written with valid job contents, so its refusal on drag-enter shows that
        // the file name decides; the upper-case .PRT name shows that the check ignores case.
        for (const auto& [file, accepted] :
             {std::pair{dir.Path() / "notes.txt", false}, std::pair{job, true}}) {
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
            QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(frame, &enter);
            QCOMPARE(enter.isAccepted(), accepted);
            // The drop is only sent after an accepted enter, as a real drag would do.
            if (!accepted) continue;
            QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(frame, &drop);
        }
        QCOMPARE(frame->DocumentPath(), job);
        QCOMPARE(frame->windowTitle(), QStringLiteral("dropped.PRT - Tessarin"));
        // The height 8 passed to WriteJob shows that the grid took the dropped file's header.
        QCOMPARE(frame->PropPane()->Grid()->Value(CPropPane::ROW_HEIGHT), 8);

        // A file that is no job is refused with a message; the document stays.
        testsupport::WriteFile(dir.Path() / "short.prn", "too short");
        QVERIFY(!frame->OpenDocument(dir.Path() / "short.prn"));
        QCOMPARE(frame->DocumentPath(), job);
        // Polled with QTRY, since the message box is not required to appear within the open call.
        QTRY_VERIFY(frame->MessageBox() && frame->MessageBox()->isVisible());
    }

    void aMissingPrinterLibraryIsToldAndNothingStops() {
        ProgramDir dir;
        dir.SetPrinterDll("NoSuchPrinter");
        auto app = dir.Start();
        QVERIFY(app);
        // The startup problem must name the library that could not be loaded.
        QVERIFY(app->StartupProblem().find("NoSuchPrinter") != std::string::npos);
        // Nobody asked for it: into the message log, from the printer, and no box waits for the operator.
        const auto& log = app->MainFrame()->MessagePane()->Entries();
        QVERIFY(!log.empty());
        // The first log entry is attributed to the printer and carries the library name; the test
        // then checks that no modal box was raised for it.
        QCOMPARE(log.front().source, ReportSource::Printer);
        QVERIFY(QString::fromStdString(log.front().text).contains(QStringLiteral("NoSuchPrinter")));
        QVERIFY(!app->MainFrame()->MessageBox());
        QVERIFY(app->MainFrame()->isVisible());
        QVERIFY(app->Services());
    }

    void keysAndCommandsDoWhatTheMenuSays() {
        ProgramDir dir;
        dir.SetPrinterSpeed(100);
        auto app = dir.Start();
        QVERIFY(app);
        CMainFrame* frame = app->MainFrame();
        CPrintList* list = frame->PrintPane()->List();
        // Keyboard shortcuts only fire in the active window, so the test waits for activation
        // before sending keys.
        QVERIFY(QTest::qWaitForWindowActive(frame));

        // Print with no open job does nothing.
        QTest::keyClick(frame, Qt::Key_P, Qt::ControlModifier);
        QCOMPARE(list->RowCount(), 0);
        QVERIFY(frame->OpenDocument(dir.WriteJob("keys.prn", 32, 500)));
        QTest::keyClick(frame, Qt::Key_P, Qt::ControlModifier);
        QCOMPARE(list->RowCount(), 1);
        const auto job = list->JobAt(0);
        // The state column shows the Chinese text for printing; the test waits up to 10 s for the
        // job to reach it.
        QTRY_COMPARE_WITH_TIMEOUT(StateOf(list, job), QStringLiteral("输出"), 10000);
        SelectOnly(list, {job});
        // The answer is arranged before the key is pressed, because the question is asked from
        // within the key's handling.
        AnswerCancelQuestion(frame, QMessageBox::Yes);  // the job prints: the key asks first
        QTest::keyClick(frame, Qt::Key_S, Qt::ControlModifier);
        QTRY_COMPARE_WITH_TIMEOUT(StateOf(list, job), QStringLiteral("输出取消"), 5000);
        // Nothing wrote over the job file.
        QCOMPARE(std::filesystem::file_size(dir.Path() / "keys.prn"), size_t(48 + 32 * 4 * 500));

        // Print setup opens the virtual printer's settings dialog, which records its call and its
        // result of 1 in settings.log in the output folder.
        frame->Action(cmd::ID_FILE_PRINT_SETUP)->trigger();
        QVERIFY(testsupport::ReadFile(dir.Output() / "settings.log").find("SettingDialog() = 1") !=
                std::string::npos);

        // A pane toggle hides and shows its pane, and its check mark follows.
        QAction* folder = frame->Action(cmd::ID_VIEW_FOLDER);
        // UpdateCommandTexts is called before each check of the pane toggle, because its check
        // mark is refreshed there and not when the pane itself hides.
        frame->UpdateCommandTexts();
        QVERIFY(folder->isChecked());
        folder->trigger();
        QVERIFY(frame->FolderPane()->isHidden());
        frame->UpdateCommandTexts();
        QVERIFY(!folder->isChecked());
        folder->trigger();
        QVERIFY(!frame->FolderPane()->isHidden());
        frame->UpdateCommandTexts();
        QVERIFY(folder->isChecked());
        // The toolbar's item carries the mark too, and it follows the toolbar however it went.
        QAction* toolbar = frame->Action(cmd::ID_VIEW_TOOLBAR);
        QVERIFY(toolbar->isChecked());
        // Hiding the toolbar directly, with no UpdateCommandTexts call, must still clear the mark,
        // unlike the pane toggle above.
        frame->ToolBar()->hide();
        QVERIFY(!toolbar->isChecked());
        toolbar->trigger();
        QVERIFY(frame->ToolBar()->isVisible() && toolbar->isChecked());

        // Prompts for the four toolbar commands only.
        frame->UpdateCommandTexts();
        // Only commands on the toolbar get a status prompt and a tooltip; pause and about get
        // neither.
        QCOMPARE(frame->Action(cmd::ID_TESSARIN_PRINT)->statusTip(),
                 FromIni(dir.Path() / "Language/chinese.ini", "TOOLBAR", "1"));
        QVERIFY(frame->Action(cmd::ID_PAUSE)->statusTip().isEmpty());
        QVERIFY(CMyMFCToolbar::ToolTipFor(cmd::ID_APP_ABOUT).isEmpty());
    }

    void theLanguageSwitchRelabelsEveryElementOfTheTables() {
        ProgramDir dir;
        auto app = dir.Start();
        QVERIFY(app);
        CMainFrame* frame = app->MainFrame();
        CPrintList* list = frame->PrintPane()->List();
        // A job in the printing state is added straight to the list, without being printed, so the
        // state column has a text that the language switch must relabel.
        auto job = std::make_shared<CPrintJob>("/jobs/printing.prn", 1);
        job->SetStatus(JOB_OUTPUT);
        frame->AddPrintJob(job);

        // English comes first and Chinese last, so the test ends in the start language.
        for (const char* language : {"english", "chinese"}) {
            frame
                ->Action(QString::fromLatin1(language) == QLatin1String("english") ? cmd::ID_LANGUAGE_ENGLISH
                                                                                   : cmd::ID_LANGUAGE_CHINESE)
                ->trigger();
            const auto languageIni = dir.Path() / "Language" / "Language.ini";
            // Language.ini's LAN/Language records the choice that was made.
            QCOMPARE(FromIni(languageIni, "LAN", "Language"), QString::fromLatin1(language));
            const auto file = dir.Path() / "Language" / (std::string(language) + ".ini");
            for (const auto& text : RelabelledTexts(frame)) {
                const QString expected = FromIni(file, text.section, text.key);
                // Requiring the key to exist means a key missing from both the file and the window
                // cannot pass as "<missing>" equal to "<missing>".
                QVERIFY2(expected != QLatin1String("<missing>"), text.key);
                QVERIFY2(text.shown == expected,
                         qPrintable(QStringLiteral("%1 %2: \"%3\" is not \"%4\"")
                                        .arg(text.section, text.key, text.shown, expected)));
            }
            // OnStatusChanged redraws the row, so its state text is read again in the new language
            // and must equal PANE/27.
            frame->OnStatusChanged(job, 1);
            QCOMPARE(StateOf(list, job), FromIni(file, "PANE", "27"));
            QCOMPARE(ChooseFromContextMenu(list, cmd::ID_PRINTPANESET_DELETESOURCE).text,
                     FromIni(file, "PANE", "216"));
        }
        QCOMPARE(frame->Action(cmd::ID_PAUSE)->text(), QStringLiteral("暂停(&A)"));  // &P is Print's

        // Without the language file every relabelled text is a single blank; the job states and the list's
        // own texts fall back to their built-in texts, the items without a key keep theirs.
        std::filesystem::remove(dir.Path() / "Language" / "english.ini");
        frame->Action(cmd::ID_LANGUAGE_ENGLISH)->trigger();
        for (const auto& text : RelabelledTexts(frame))
            QVERIFY2(text.shown == QLatin1String(" "),
                     qPrintable(QStringLiteral("%1 %2: \"%3\"").arg(text.section, text.key, text.shown)));
        frame->OnStatusChanged(job, 1);
        QCOMPARE(StateOf(list, job), QStringLiteral("输出"));
        // The schedule text holds the copy count and the progress, separated by a tab, with a
        // trailing space.
        QCOMPARE(ScheduleOf(list, job), QStringLiteral("打印份数: 1\t进度: 0% "));
        QCOMPARE(frame->Action(cmd::ID_PAUSE)->text(), QStringLiteral("暂停(&A)"));  // &P is Print's
        QCOMPARE(frame->Action(cmd::ID_LANGUAGE_ENGLISH)->text(), QStringLiteral("English"));

        // A file with only the print pane's caption relabels that and blanks the other two.
        testsupport::WriteFile(dir.Path() / "Language" / "english.ini", "[PANE]\n2=Jobs\n");
        // ReloadLanguage reads the current language file again without switching language, so the
        // one-key file replaces every caption.
        frame->ReloadLanguage();
        QCOMPARE(frame->PrintPane()->windowTitle(), QStringLiteral("Jobs"));
        QCOMPARE(frame->FolderPane()->windowTitle(), QStringLiteral(" "));
        QCOMPARE(frame->FilePane()->windowTitle(), QStringLiteral(" "));
    }

    void theGridRefusesUnusableValuesAndItsChangesReachTheNextCopy() {
        ProgramDir dir;
        dir.SetPrinterSpeed(150);
        auto app = dir.Start();
        QVERIFY(app);
        CMainFrame* frame = app->MainFrame();
        CPropPane* pane = frame->PropPane();
        CPropertyGrid* grid = pane->Grid();

        // The eleven rows: names, descriptions and which the operator may edit.
        QCOMPARE(grid->RowCount(), 11);
        QCOMPARE(grid->Name(CPropPane::ROW_XDPI), QStringLiteral("X-DPI"));
        QCOMPARE(grid->Description(CPropPane::ROW_WIDTH), QStringLiteral("输出图像的宽度"));
        for (int row = 0; row < grid->RowCount(); ++row)
            QCOMPARE(grid->IsEditable(row), row >= CPropPane::ROW_XCOPIES);
        // Selecting a row puts its description into the grid's description area.
        grid->SelectRow(CPropPane::ROW_YDPI);
        QVERIFY(grid->DescriptionText().contains(QStringLiteral("输出图像的Y方向分辨率")));

        QSignalSpy refused(grid, &CPropertyGrid::ValueRefused);
        QSignalSpy repaint(pane, &CPropPane::PreviewInvalidated);
        // The five texts cover zero copies, negative copies, negative Y spacing, a non-number and
        // a value beyond 32-bit range.
        const struct {
            int row;
            const char* text;
        } refusals[] = {{CPropPane::ROW_XCOPIES, "0"},
                        {CPropPane::ROW_YCOPIES, "-2"},
                        {CPropPane::ROW_YSPACING, "-1"},
                        {CPropPane::ROW_XCOPIES, "many"},
                        {CPropPane::ROW_XSPACING, "99999999999"}};
        for (const auto& r : refusals) {
            const int32_t before = grid->Value(r.row);
            grid->EditValue(r.row, QString::fromLatin1(r.text));
            // A refusal must restore both the stored value and the cell's text, so the cell never
            // shows a value the pane does not hold.
            QCOMPARE(grid->Value(r.row), before);
            QCOMPARE(grid->Table()->item(r.row, 1)->text(), QString::number(before));
        }
        // There is one ValueRefused signal per refusal and no preview invalidation, since nothing
        // changed.
        QCOMPARE(refused.count(), 5);
        QCOMPARE(repaint.count(), 0);
        QCOMPARE(pane->GetXCopies(), 1);
        // Refusal boxes are named PropertyRefusal and parented to the grid; they are closed here
        // so that none stays open for the later steps.
        const auto boxes = grid->findChildren<QMessageBox*>(QStringLiteral("PropertyRefusal"));
        QVERIFY(!boxes.isEmpty() && boxes.last()->isVisible());
        for (auto* box : boxes) box->close();
        // Negative X spacing is accepted, unlike negative Y spacing, and the accepted change
        // invalidates the preview exactly once.
        grid->EditValue(CPropPane::ROW_XSPACING, QStringLiteral("-4"));
        QCOMPARE(pane->GetXSpacing(), -4);
        QCOMPARE(repaint.count(), 1);
        // Spacing goes back to 0 so that the line widths checked below use no spacing.
        grid->EditValue(CPropPane::ROW_XSPACING, QStringLiteral("0"));

        // Copy 1 prints with one X copy; X copies 3 set while it prints shows in copy 2.
        QVERIFY(frame->OpenDocument(dir.WriteJob("grid.prn", 32, 150)));
        // Two Y copies give the job two sessions, Session(1) and Session(2), each with its own
        // summary.
        grid->EditValue(CPropPane::ROW_YCOPIES, QStringLiteral("2"));
        frame->OnTessarinPrint();
        const auto job = frame->PrintPane()->List()->JobAt(0);
        // Lines of copy 1 are on their way, so its layout has been read.
        QTRY_VERIFY_WITH_TIMEOUT(job->GetProgress() > 0, 10000);
        // The X copies change comes after copy 1 has begun, so only copy 2 may show it.
        grid->EditValue(CPropPane::ROW_XCOPIES, QStringLiteral("3"));
        QCOMPARE(pane->GetXCopies(), 3);
        QTRY_VERIFY_WITH_TIMEOUT(
            std::filesystem::exists(dir.Session(2) / "summary.ini") && job->GetStatus() == JOB_OUTPUT_END,
            15000);
        const auto bytesOf = [&](int session) {
            return testsupport::SessionSummaryInt(dir.Session(session), "BytePerLine", 0);
        };
        // A copy's line is byteperline + X spacing - 8 bytes wide per X copy.
        QCOMPARE(bytesOf(1), 24);
        QVERIFY2(bytesOf(2) >= 3 * 24, qPrintable(QString::number(bytesOf(2))));
    }

    void aSecondStartHandsOverToTheRunningInstance() {
        ProgramDir dir;
        auto app = dir.Start();
        QVERIFY(app);
        CMainFrame* frame = app->MainFrame();
        QSignalSpy raised(frame, &CMainFrame::Raised);
        QSignalSpy opened(frame, &CMainFrame::DocumentOpened);
        const auto job = dir.WriteJob("handed.prn", 16, 4);

        QProcess second;
        // TESSARIN_BINARY_DIR comes from the build; the second start gets the same home folder and
        // the job as its argument.
        second.setProgram(QStringLiteral(TESSARIN_BINARY_DIR "/Tessarin"));
        second.setArguments({QStringLiteral("--home"), QString::fromStdString(dir.Path().string()),
                             QString::fromStdString(job.string())});
        second.start();
        // The second process must end by itself with code 0, having handed the job to the running
        // window instead of opening its own.
        QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 15000);
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        // The running window is raised once and opens the handed job once.
        QTRY_COMPARE(raised.count(), 1);
        QTRY_COMPARE(opened.count(), 1);
        QCOMPARE(frame->DocumentPath(), job);
    }

    // The document, the view, the panes and the grid as one window: opening a job makes the previews of
    // its folder, the file pane lists them, the view tiles the picture as the grid says, and clicking
    // another preview opens that job.
    void theDocumentDrivesTheViewTheGridAndThePanes() {
        ProgramDir dir;
        std::filesystem::create_directories(dir.Path() / "jobs");
        // Both jobs are written into one folder before start-up, so the previews of the whole
        // folder are made, not only the one for the opened file.
        const auto poster = dir.WriteJob("jobs/poster.prn", 400, 1200);
        const auto banner = dir.WriteJob("jobs/banner.prt", 32, 200);
        auto app = dir.Start();
        QVERIFY(app);
        CMainFrame* frame = app->MainFrame();
        frame->resize(1280, 800);
        QVERIFY(QTest::qWaitForWindowExposed(frame));
        CPropertyGrid* grid = frame->PropPane()->Grid();
        // The copies are set before any document is open, and the view takes them at once.
        grid->EditValue(CPropPane::ROW_XCOPIES, QStringLiteral("3"));
        grid->EditValue(CPropPane::ROW_YCOPIES, QStringLiteral("2"));
        QCOMPARE(frame->View()->XCopies(), 3);
        QCOMPARE(frame->View()->YCopies(), 2);

        QVERIFY(frame->OpenDocument(poster));
        QCOMPARE(frame->View()->DocumentPath(), QString::fromStdString(poster.string()));
        QCOMPARE(frame->windowTitle(), QStringLiteral("poster.prn - Tessarin"));
        // Previews are made after OpenDocument returns, so the test waits until none is pending
        // before looking for the .bmp files beside both jobs.
        QTRY_VERIFY_WITH_TIMEOUT(!frame->Document()->PreviewsPending(), 15000);
        QVERIFY(std::filesystem::exists(poster.string() + ".bmp"));
        QVERIFY(std::filesystem::exists(banner.string() + ".bmp"));
        CFilterShellListCtrl* files = frame->FilePane()->List();
        // The file pane lists the previews and not the job files; the names are sorted because the
        // listing order is not fixed.
        QTRY_COMPARE(files->ListedNames().size(), 2);
        QStringList names = files->ListedNames();
        names.sort();
        QCOMPARE(names, (QStringList{"banner.prt.bmp", "poster.prn.bmp"}));

        // Screenshots go to TESSARIN_SCREENSHOT_DIR when it is set, otherwise to the temporary
        // folder.
        const QString folder = qEnvironmentVariable("TESSARIN_SCREENSHOT_DIR", QDir::tempPath());
        QDir().mkpath(folder);
        // The short wait lets pending paint events run before the grab.
        QTest::qWait(50);
        QVERIFY(frame->grab().save(folder + QStringLiteral("/main-window-preview-3x2.png")));

        QSignalSpy opened(frame, &CMainFrame::DocumentOpened);
        QModelIndex bannerRow;
        const QModelIndex root = files->rootIndex();
        // Scans the rows under the list's root for the banner preview's name; if the name occurred
        // twice, the last match would be used.
        for (int row = 0; row < files->model()->rowCount(root); ++row)
            if (files->model()->index(row, 0, root).data().toString() == QLatin1String("banner.prt.bmp"))
                bannerRow = files->model()->index(row, 0, root);
        QVERIFY(bannerRow.isValid());
        // Scrolling first keeps the row's rectangle inside the viewport that receives the click.
        files->scrollTo(bannerRow);
        QTest::mouseClick(files->viewport(), Qt::LeftButton, {}, files->visualRect(bannerRow).center());
        QTRY_COMPARE(opened.count(), 1);
        QCOMPARE(frame->DocumentPath(), banner);
    }

    void screenshotsInChineseAndEnglishWithAJobPrinting() {
        ProgramDir dir;
        dir.SetPrinterSpeed(60);
        auto app = dir.Start();
        QVERIFY(app);
        CMainFrame* frame = app->MainFrame();
        frame->resize(1280, 800);
        CPrintList* list = frame->PrintPane()->List();
        // The network job first: it waits for the printer while a queued copy prints.
        QVERIFY(SendJob(dir.Port(), JobBytes(32, 30)));
        QTRY_VERIFY_WITH_TIMEOUT(list->RowCount() == 1 && list->JobAt(0)->GetStatus() == JOB_OUTPUT_END,
                                 10000);
        QVERIFY(frame->OpenDocument(dir.WriteJob("poster.prn", 48, 600)));
        frame->OnTessarinPrint();
        // Waits until the second row reports at least 30 progress, so the screenshots show a job
        // in the middle of printing.
        QTRY_VERIFY_WITH_TIMEOUT(list->JobAt(1)->GetProgress() >= 30, 15000);
        // Selecting a row fills the grid's description area in the screenshots.
        frame->PropPane()->Grid()->SelectRow(CPropPane::ROW_XCOPIES);
        const QString folder = qEnvironmentVariable("TESSARIN_SCREENSHOT_DIR", QDir::tempPath());
        QDir().mkpath(folder);
        for (const auto& [id, name] : {std::pair{cmd::ID_LANGUAGE_CHINESE, "main-window-chinese.png"},
                                       std::pair{cmd::ID_LANGUAGE_ENGLISH, "main-window-english.png"}}) {
            frame->Action(id)->trigger();
            // Both rows are redrawn after each switch so their state texts appear in the new
            // language.
            frame->OnStatusChanged(list->JobAt(0), 1);
            frame->OnStatusChanged(list->JobAt(1), 1);
            QTest::qWait(50);
            const QString path = folder + QLatin1Char('/') + QLatin1String(name);
            QVERIFY(frame->grab().save(path));
            QVERIFY(QFileInfo(path).size() > 10000);
        }
        // The test finishes back in the start language.
        frame->Action(cmd::ID_LANGUAGE_CHINESE)->trigger();
    }

    // A message while the job list is in front is counted on the log's tab; the list stays in front and
    // keeps the focus. Once the log is in front, the count is gone.
    void theMessageLogTellsOfNewMessagesWithoutComingToTheFront() {
        ProgramDir dir;
        auto app = dir.Start();
        QVERIFY(app);
        CMainFrame* frame = app->MainFrame();
        // English makes the expected tab text "Message Log (2 new)".
        frame->Action(cmd::ID_LANGUAGE_ENGLISH)->trigger();
        frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(frame));
        CMessagePane* log = frame->MessagePane();
        CPrintList* list = frame->PrintPane()->List();
        // The log and the print pane share one place; raising the print pane hides the log, and
        // the test waits until no part of the log is visible.
        QVERIFY(frame->tabifiedDockWidgets(frame->PrintPane()).contains(log));
        frame->PrintPane()->raise();
        list->setFocus();
        QTRY_VERIFY(log->visibleRegion().isEmpty());

        // Two messages from different sources each count as unseen.
        frame->ReportMessage(ReportSource::HotFolder, "The hot folder is not there.");
        frame->ReportMessage(ReportSource::Network, "A network job was not printed.");
        QCOMPARE(log->Unseen(), 2);
        // On failure, every tab text is printed, joined by " | ".
        QVERIFY2(TabTexts(frame).contains(QStringLiteral("Message Log (2 new)")),
                 qPrintable(TabTexts(frame).join(QStringLiteral(" | "))));
        QVERIFY(!frame->PrintPane()->visibleRegion().isEmpty());
        QVERIFY(log->visibleRegion().isEmpty());
        QCOMPARE(QApplication::focusWidget(), list);
        // The unseen count is part of the relabelled tab text, so it follows the language switch.
        frame->Action(cmd::ID_LANGUAGE_CHINESE)->trigger();
        QVERIFY(TabTexts(frame).contains(QStringLiteral("消息记录 (2 条新消息)")));

        // Raising the log resets the count to 0 but keeps both entries in the list.
        log->raise();
        QTRY_COMPARE(log->Unseen(), 0);
        QVERIFY(TabTexts(frame).contains(QStringLiteral("消息记录")));
        QCOMPARE(log->List()->topLevelItemCount(), 2);
    }

    // F6 goes from pane to pane in the order the eye goes, round to the first again; Shift+F6 goes back.
    // Tab leaves the property grid rather than going from cell to cell.
    void f6GoesThroughThePanesAndTabLeavesThePropertyGrid() {
        ProgramDir dir;
        CommandLine cl;
        cl.jobFiles.push_back(dir.WriteJob("keys.prn", 16, 10));
        auto app = dir.Start(cl);
        QVERIFY(app);
        CMainFrame* frame = app->MainFrame();
        frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(frame));
        // The expected pane order, with the tool dialog appended only when it exists and is
        // enabled.
        std::vector<QWidget*> panes = {frame->ToolBar(),    frame->View(),     frame->FolderPane(),
                                       frame->FilePane(),   frame->PropPane(), frame->PrintPane(),
                                       frame->MessagePane()};
        if (frame->ToolDialog() && frame->ToolDialog()->isEnabled()) panes.push_back(frame->ToolDialog());
        // Gives the index of the pane that holds the focus widget, or −1 when the focus is outside
        // all of them.
        const auto paneWithFocus = [&]() -> int {
            QWidget* focus = QApplication::focusWidget();
            for (size_t i = 0; i < panes.size(); ++i)
                if (focus && (focus == panes[i] || panes[i]->isAncestorOf(focus))) return static_cast<int>(i);
            return -1;
        };
        // F6 goes to the focused widget, or to the frame when nothing has focus, and the pane
        // holding the focus afterwards is returned.
        const auto press = [&](Qt::KeyboardModifiers modifiers) {
            QWidget* focus = QApplication::focusWidget();
            QTest::keyClick(focus ? focus : frame, Qt::Key_F6, modifiers);
            return paneWithFocus();
        };
        const int n = static_cast<int>(panes.size());
        // The pane the first F6 reaches is not fixed; every later step is checked relative to it.
        const int first = press(Qt::NoModifier);
        QVERIFY(first >= 0);
        // With seven panes and a first landing at index 2, the steps visit 3, 4, 5, 6, 0, 1, 2, so
        // the loop ends back where it began.
        for (int step = 1; step <= n; ++step) {
            const int at = press(Qt::NoModifier);
            QCOMPARE(at, (first + step) % n);
            // The pane it went to is in sight, the message log brought before the queue it shares a place
            // with.
            QVERIFY2(panes[static_cast<size_t>(at)]->isVisible(), qPrintable(QString::number(at)));
        }
        // From that first pane, Shift+F6 steps back to (first + n − 1) % n and then to (first + n
        // − 2) % n.
        QCOMPARE(press(Qt::ShiftModifier), (first + n - 1) % n);
        QCOMPARE(press(Qt::ShiftModifier), (first + n - 2) % n);

        QTableWidget* grid = frame->PropPane()->Grid()->Table();
        grid->setFocus();
        grid->setCurrentCell(CPropPane::ROW_XCOPIES, 1);
        QCOMPARE(QApplication::focusWidget(), grid);
        // Tab must move the focus out of the table while leaving its current row unchanged;
        // Backtab then brings the focus back to the table.
        QTest::keyClick(grid, Qt::Key_Tab);
        QWidget* after = QApplication::focusWidget();
        QVERIFY(after && after != grid && !grid->isAncestorOf(after));
        QCOMPARE(grid->currentRow(), int(CPropPane::ROW_XCOPIES));
        QTest::keyClick(after, Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), grid);
    }

    // Without a file to open, the folder tree opens at the program's job folder (its hot folder), selected
    // and shown in the file pane, with the user's home folder open too.
    void theFolderTreeOpensAtTheJobFolderAndTheHome() {
        QTemporaryDir home;
        QVERIFY(QDir(home.path()).mkpath(QStringLiteral("jobs")));
        // HOME is replaced by a temporary folder for this test only; the scope guard puts the old
        // value back even when a QVERIFY returns early.
        const QByteArray oldHome = qgetenv("HOME");
        qputenv("HOME", home.path().toUtf8());
        const auto restore = qScopeGuard([&] { qputenv("HOME", oldHome); });
        ProgramDir dir;
        auto app = dir.Start();
        QVERIFY(app);
        CMainFrame* frame = app->MainFrame();
        CFolderPane* folders = frame->FolderPane();
        // Hot() is the job folder that the tree must select and that the file pane must show.
        const QString jobFolder = QString::fromStdString(dir.Hot().string());
        QCOMPARE(folders->SelectedFolder(), jobFolder);
        QVERIFY(folders->Tree()->isExpanded(folders->Tree()->currentIndex()));
        QCOMPARE(frame->FilePane()->GetCurrentFolder(), jobFolder);
        auto* model = qobject_cast<QFileSystemModel*>(folders->Tree()->model());
        QVERIFY(model);
        // Walks from the home folder up through its parents and requires each level to be
        // expanded.
        for (QModelIndex index = model->index(home.path()); index.isValid(); index = index.parent())
            QVERIFY2(folders->Tree()->isExpanded(index), qPrintable(model->filePath(index)));
    }
};

// QTEST_MAIN provides main and runs each private slot as a test; the .moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
