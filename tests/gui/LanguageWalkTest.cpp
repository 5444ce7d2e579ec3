// The whole window in each language: every widget, menu and dialog walked for a text in the other language's
// script; what a screen reader gets of it; the panes as the operator arranges them, kept to the next start;
// and a small window that keeps every control usable.

#include <QAbstractButton>
#include <QAccessible>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTabBar>
#include <QTextDocument>
#include <QToolBar>
#include <QToolButton>

#include "GuiFixture.h"
#include "engine/JobHistory.h"
#include "gui/AboutDlg.h"
#include "gui/CommandTable.h"
#include "gui/FileDates.h"
#include "gui/MyMFCToolbar.h"
#include "gui/QtTranslations.h"
#include "gui/maint/NozzleVoltage.h"
#include "gui/maint/ToolDialog.h"
#include "gui/panes/ExplorerMenu.h"
#include "gui/panes/FilePane.h"
#include "gui/panes/FilterShellListCtrl.h"
#include "gui/panes/MessagePane.h"
#include "gui/panes/TessarinDoc.h"
#include "gui/panes/TessarinView.h"
#include "gui/panes/ThumbnailProvider.h"
#include "platform/ProgramDirectory.h"

using namespace guitest;

namespace {

// One collected text and where it was found; the text has already gone through Plain, and where is
// a class and object name with a suffix such as " tooltip" or " menu", so a failure points at the
// widget.
struct Shown {
    QString text;
    QString where;
};

// Text as it reads on screen. Rich text is turned into plain text through a QTextDocument, so tags
// such as <b> do not count as Latin words. Then every '&' is dropped, mnemonic markers and literal
// ampersands alike; "&File" becomes "File".
QString Plain(QString text) {
    if (Qt::mightBeRichText(text)) {
        QTextDocument doc;
        doc.setHtml(text);
        text = doc.toPlainText();
    }
    text.remove(QLatin1Char('&'));
    return text;
}

// The label of a widget in failure messages: its Qt class name, a space, then its object name,
// which is empty when none was set.
QString NameOf(const QObject* o) {
    return QString::fromLatin1(o->metaObject()->className()) + QLatin1Char(' ') + o->objectName();
}

// Texts that are empty or all whitespace are skipped, so placeholders and tooltips that were never
// set add nothing. Each kept text is stored as Plain returns it.
void AddText(std::vector<Shown>& texts, const QString& text, const QString& where) {
    if (!text.trimmed().isEmpty()) texts.push_back({Plain(text), where});
}

// Collects the texts of a list of actions and, by recursing, of every submenu below them. The
// where label grows with each menu title, as in "menu bar > File > Recent".
void CollectActions(std::vector<Shown>& texts, const QList<QAction*>& actions, const QString& where) {
    for (QAction* action : actions) {
        if (action->isSeparator()) continue;
        // Recent files are paths, whatever the language.
        if (action->data().typeId() == QMetaType::QString) continue;
        // Only the part before the first tab counts: "Open\tCtrl+O" yields "Open", so the shortcut
        // text is not checked.
        AddText(texts, action->text().section(QLatin1Char('\t'), 0, 0), where + QStringLiteral(" action"));
        AddText(texts, action->iconText(), where + QStringLiteral(" action label"));
        AddText(texts, action->statusTip(), where + QStringLiteral(" action prompt"));
        if (action->menu()) {
            AddText(texts, action->menu()->title(), where + QStringLiteral(" menu"));
            CollectActions(texts, action->menu()->actions(),
                           where + QStringLiteral(" > ") + action->menu()->title());
        }
    }
}

// Every text a widget and its children show: titles, labels, buttons, tabs, headers, rows, items, tooltips.
// Lists of the file system show file names, which are no text of the program's: they are left out.
void CollectTexts(std::vector<Shown>& texts, QWidget* root) {
    // findChildren searches recursively, so the list holds every descendant widget. The root is
    // put in front so its own title and tooltip count too.
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* w : widgets) {
        const QString where = NameOf(w);
        // A window title is read only from top-level windows, dock panes and toolbars. Other
        // widgets inherit a title they do not show.
        if (w->isWindow() || qobject_cast<QDockWidget*>(w) || qobject_cast<QToolBar*>(w))
            AddText(texts, w->windowTitle(), where + QStringLiteral(" title"));
        AddText(texts, w->toolTip(), where + QStringLiteral(" tooltip"));
        if (auto* label = qobject_cast<QLabel*>(w)) AddText(texts, label->text(), where);
        if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            AddText(texts, button->text(), where);
            // Qt's own buttons (a pane's close and float, a tab bar's scroll) speak through these.
            AddText(texts, button->accessibleName(), where + QStringLiteral(" accessible name"));
            AddText(texts, button->accessibleDescription(),
                    where + QStringLiteral(" accessible description"));
        }
        if (auto* tabs = qobject_cast<QTabBar*>(w))
            for (int i = 0; i < tabs->count(); ++i) AddText(texts, tabs->tabText(i), where);
        // A combo box fed by the file system model (the file dialog's folder box) lists folders,
        // so its items are not read.
        if (auto* combo = qobject_cast<QComboBox*>(w))
            if (!qobject_cast<QFileSystemModel*>(combo->model()))
                for (int i = 0; i < combo->count(); ++i) AddText(texts, combo->itemText(i), where);
        if (auto* edit = qobject_cast<QPlainTextEdit*>(w)) AddText(texts, edit->toPlainText(), where);
        if (auto* edit = qobject_cast<QLineEdit*>(w)) AddText(texts, edit->placeholderText(), where);
        if (auto* menu = qobject_cast<QMenu*>(w)) AddText(texts, menu->title(), where);
        // For item views, the column headers are collected, then the display text and tooltip of
        // each cell.
        if (auto* view = qobject_cast<QAbstractItemView*>(w)) {
            QAbstractItemModel* model = view->model();
            // These views are left out: one without a model, one on the file system model, and the
            // file pane's list. The continue skips everything after it for that widget, including
            // its actions.
            if (!model || qobject_cast<QFileSystemModel*>(model) || qobject_cast<CFilterShellListCtrl*>(view))
                continue;
            // The file dialog's places are folders of the disk, named by their owners.
            if (view->inherits("QSidebar")) continue;
            if (qobject_cast<QTreeView*>(w) && qobject_cast<QFileSystemModel*>(model)) continue;
            // A proxy over the file system model, as the file dialog's own views use, is also
            // treated as a file listing.
            if (auto* files = qobject_cast<QAbstractProxyModel*>(model);
                files && qobject_cast<QFileSystemModel*>(files->sourceModel()))
                continue;
            // Headers use the model's column count at the top level, while cells use the count
            // under the view's root index.
            for (int c = 0; c < model->columnCount(); ++c)
                AddText(texts, model->headerData(c, Qt::Horizontal).toString(),
                        where + QStringLiteral(" header"));
            const QModelIndex root = view->rootIndex();
            // Only rows directly under the root index are read, at most 200 of them. Child rows of
            // a tree are not visited, and a long list is not read in full.
            for (int r = 0; r < model->rowCount(root) && r < 200; ++r)
                for (int c = 0; c < model->columnCount(root); ++c) {
                    const QModelIndex index = model->index(r, c, root);
                    AddText(texts, index.data().toString(), where + QStringLiteral(" item"));
                    AddText(texts, index.data(Qt::ToolTipRole).toString(),
                            where + QStringLiteral(" item tooltip"));
                }
        }
        // Actions attached to the widget itself, such as context actions or a toolbar's commands,
        // go through the same walk as the menu bar's.
        CollectActions(texts, w->actions(), where);
    }
}

// True for characters in the Unicode ranges from CJK radicals through the unified ideographs, CJK
// symbols and punctuation, and halfwidth and fullwidth forms. That last range covers fullwidth
// punctuation such as '：' and '，', so one of those also marks a text as Chinese script.
bool IsCjk(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x2E80 && u <= 0x9FFF) || (u >= 0x3000 && u <= 0x303F) || (u >= 0xFF00 && u <= 0xFFEF);
}

// Names that stay as they are in every language: the program, units, keys, the languages' own names.
const QStringList kLatinAllowed = {
    QStringLiteral("Tessarin"),  QStringLiteral("DPI"),      QStringLiteral("Ctrl"),
    QStringLiteral("Shift"),     QStringLiteral("Alt"),      QStringLiteral("Del"),
    QStringLiteral("Esc"),       QStringLiteral("English"),  QStringLiteral("USB"),
    QStringLiteral("TCP"),       QStringLiteral("RIP"),      QStringLiteral("MiB"),
    QStringLiteral("Dll"),       QStringLiteral("DLL"),      QStringLiteral("prn"),
    QStringLiteral("prt"),       QStringLiteral("bmp"),      QStringLiteral("VendorID"),
    QStringLiteral("ProductID"), QStringLiteral("Finished"),
};
// The Chinese language's own name, as the language choice shows it. In English mode any text
// containing it is accepted.
const QString kChineseName = QString::fromUtf8("简体中文");

// The words of a text in the other language's script; empty when it is all the interface language's.
QStringList Foreign(const QString& text, bool english) {
    // English mode checks characters: the first CJK character returns the whole text as the
    // offending word. A text that contains kChineseName returns empty before any character is
    // checked, even if it holds other CJK characters.
    QStringList foreign;
    if (english) {
        if (text.contains(kChineseName)) return foreign;
        for (QChar c : text)
            if (IsCjk(c)) return {text};
        return foreign;
    }
    // Chinese mode checks words: any run of two or more ASCII letters counts. A single letter such
    // as an "X" axis name passes.
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
    // What the operator typed comes back quoted: it is his, not the program's.
    QString own = text;
    // Text inside Chinese curly quotes is removed before splitting. For example, “abc” inside a
    // message no longer yields "abc".
    own.remove(QRegularExpression(QString::fromUtf8("“[^”]*”")));
    // Tokens are split at whitespace, ASCII and fullwidth colons and commas, and ASCII and
    // fullwidth parentheses. So "端口(USB)" gives the tokens "端口" and "USB".
    for (const QString& token :
         own.split(QRegularExpression(QStringLiteral("[\\s:：，,()（）]+")), Qt::SkipEmptyParts)) {
        // Paths and file names are the operator's, not the program's.
        if (token.contains(QLatin1Char('/')) ||
            token.contains(QRegularExpression(QStringLiteral("\\w\\.\\w"))))
            continue;
        // A token can yield several words: "USBTCP" gives one run, but "USB-Port" gives "USB" and
        // "Port", and only "Port" is reported because "USB" is allowed.
        for (auto it = word.globalMatch(token); it.hasNext();) {
            const QString w = it.next().captured();
            if (!kLatinAllowed.contains(w)) foreign << w;
        }
    }
    return foreign;
}

// Adds one line to problems for each text that holds a foreign word, formatted as where: "text"
// (words), with the words joined by spaces.
void CheckScript(const std::vector<Shown>& texts, bool english, QStringList& problems) {
    for (const Shown& shown : texts) {
        const QStringList foreign = Foreign(shown.text, english);
        if (!foreign.isEmpty())
            problems << QStringLiteral("%1: \"%2\" (%3)")
                            .arg(shown.where, shown.text, foreign.join(QLatin1Char(' ')));
    }
}

}  // namespace

// Each slot starts its own program instance in a fresh ProgramDir. The last slot also checks what
// a second start restores.
class LanguageWalkTest : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the first slot, so every test's program reads and writes user folders set
    // apart from the real ones.
    void initTestCase() { IsolateUserFolders(); }

    void everyWidgetMenuAndDialogIsInTheInterfaceLanguage() {
        // The slow printer speed keeps the jobs started below still printing while the texts are
        // walked in both languages.
        ProgramDir dir;
        dir.SetPrinterSpeed(50);
        // The sub folder and the job in jobs give the file views a folder entry and a file entry
        // to show.
        std::filesystem::create_directories(dir.Path() / "jobs" / "sub");
        const auto document = dir.WriteJob("jobs/poster.prn", 64, 300);
        {
            // Rows of an earlier run: one of each outcome, from each source.
            CJobHistory history(dir.Path() / CJobHistory::kFileName, [](const std::string&) {});
            // The history is written before the program starts, so the window loads these rows as
            // earlier runs. The object is destroyed at the end of this block, before dir.Start.
            QVERIFY(history.Open());
            const struct {
                JobSource source;
                std::string name;
                // An entry without an outcome gets Arrive but no End, so its row stays open.
                std::optional<JobOutcome> outcome;  // none: left open by a crash
                const char* reason;
            } earlier[] = {
                {JobSource::Window, document.string(), JobOutcome::Printed, ""},
                {JobSource::CommandLine, document.string(), JobOutcome::Cancelled, ""},
                {JobSource::HotFolder, (dir.Hot() / "x.prn").string(), JobOutcome::Failed,
                 "the job file cannot be read"},
                {JobSource::Network, kNetworkJobName, JobOutcome::Failed, "the RIP sent nothing for 3000 ms"},
                {JobSource::Network, kNetworkJobName, std::nullopt, ""},
            };
            // Each entry is recorded as an arrival with two copies; only network entries carry a
            // peer address. The raster and the figures passed to End are fixed values shared by
            // every entry.
            for (const auto& e : earlier) {
                JobArrival job;
                job.source = e.source;
                job.name = e.name;
                if (e.source == JobSource::Network) job.peerAddress = "192.0.2.7";
                job.raster = {64, 300, 64, 4, 360, 360};
                job.copies = 2;
                const int64_t id = history.Arrive(job);
                if (e.outcome) history.End(id, *e.outcome, e.reason, {1, 350, 22400});
            }
        }
        auto app = dir.Start();
        QVERIFY(app);
        CMainFrame* frame = app->MainFrame();
        frame->resize(1280, 800);
        QVERIFY(QTest::qWaitForWindowExposed(frame));
        QVERIFY(frame->OpenDocument(document));
        CPrintList* list = frame->PrintPane()->List();
        // Five, one for each entry of earlier[], all loaded from the history file.
        QCOMPARE(list->EarlierRowCount(), 5);
        // A row of every kind: printing, waiting, a network job that failed, with its cause; a message in the
        // log.
        frame->OnTessarinPrint();
        frame->OnTessarinPrint();
        // A network job set to printing and then to failed before the status change is reported.
        // This way the list holds a failed network row with its cause next to the document's rows.
        auto network = std::make_shared<CPrintJob>(kNetworkJobName, 1);
        network->SetStatus(JOB_OUTPUT);
        frame->AddPrintJob(network);
        network->SetStatus(JOB_OUTPUT_FAIL);
        frame->OnStatusChanged(network, 1);
        frame->ReportMessage(std::string("Printing ") + kNetworkJobName +
                             " failed: the RIP sent nothing for 3000 ms.");
        frame->ReportMessage(
            "The hot-folder file /hot/x.prn does not settle; it is left in place and tried again when it "
            "changes.");
        // The property pane now shows a header received from an address, so its title takes the
        // network form in both languages.
        frame->ShowHead(RipHead{}, QStringLiteral("192.0.2.7:4000"));  // a header received over the network
        // The rows follow the queue: the ended network job above the one printing.
        QTRY_VERIFY_WITH_TIMEOUT(list->GetPrintingJob() && list->GetPrintingJob()->GetProgress() > 0, 10000);
        frame->OnStatusChanged(list->GetPrintingJob(), 1);

        for (const bool english : {true, false}) {
            // Switching the language here and refreshing the command texts retranslates the window
            // in place, so both passes walk the same window.
            frame->Action(english ? cmd::ID_LANGUAGE_ENGLISH : cmd::ID_LANGUAGE_CHINESE)->trigger();
            frame->UpdateCommandTexts();
            // English installs no Qt translation, giving an empty name; Chinese installs zh_CN.
            QCOMPARE(CQtTranslations::Installed(), english ? QString() : QStringLiteral("zh_CN"));
            std::vector<Shown> texts;
            CollectTexts(texts, frame);
            CollectActions(texts, frame->menuBar()->actions(), QStringLiteral("menu bar"));
            // Context menus are built fresh: one with no row given, and one for row 0.
            const auto context = list->CreateContextMenu();
            CollectTexts(texts, context.get());
            const auto earlierContext = list->CreateContextMenu(0);
            CollectTexts(texts, earlierContext.get());
            CExplorerMenu explorer;
            CollectTexts(texts, &explorer);
            CAboutDlg about(frame);
            CollectTexts(texts, &about);
            CNozzleVoltage voltage(dir.Path(), frame);
            CollectTexts(texts, &voltage);
            // Qt's own dialogs, through Qt's translations; File > Open's dates in the language's locale.
            const auto files = frame->CreateOpenDialog();
            files->setDirectory(QString::fromStdString(dir.Path().string()));
            files->setViewMode(QFileDialog::Detail);
            files->show();
            CollectTexts(texts, files.get());
            auto* details = files->findChild<QTreeView*>(QStringLiteral("treeView"));
            QVERIFY(details);
            // The file system model fills its rows asynchronously, so the test waits until the
            // root has at least one row before reading it.
            QTRY_VERIFY(details->model()->rowCount(details->rootIndex()) > 0);
            const QModelIndex date =
                details->model()->index(0, CFileDates::kDateColumn, details->rootIndex());
            const QFileInfo entry(QDir(QString::fromStdString(dir.Path().string())),
                                  details->model()->index(0, 0, details->rootIndex()).data().toString());
            // The date of the first entry must match that entry's modification time, formatted in
            // the short format of the interface language's locale.
            QCOMPARE(date.data().toString(),
                     QLocale(english ? QStringLiteral("en_US") : QStringLiteral("zh_CN"))
                         .toString(entry.lastModified(), QLocale::ShortFormat));
            files->close();
            // The file system model's word for a drive, which Qt's own translation lacks.
            QCOMPARE(QCoreApplication::translate("QFileSystemModel", "Drive"),
                     english ? QStringLiteral("Drive") : QString::fromUtf8("驱动器"));
            // No two items of a menu share a mnemonic.
            for (QMenu* menu : frame->menuBar()->findChildren<QMenu*>()) {
                QStringList keys;
                for (QAction* action : menu->actions()) {
                    const QString text = action->text();
                    const qsizetype amp = text.indexOf(QLatin1Char('&'));
                    // Separators, hidden actions and texts with no '&', or with '&' as the last
                    // character, carry no mnemonic and are skipped.
                    if (action->isSeparator() || !action->isVisible() || amp < 0 || amp + 1 >= text.size())
                        continue;
                    const QString key = text.mid(amp + 1, 1).toUpper();
                    QVERIFY2(!keys.contains(key), qPrintable(menu->title() + QStringLiteral(": ") + text));
                    keys << key;
                }
            }
            // Opening a file that does not exist must fail and raise the program's message box,
            // whose texts join the walk.
            QVERIFY(!frame->OpenDocument(dir.Path() / "jobs" / "missing.prn"));
            QTRY_VERIFY(frame->MessageBox());
            CollectTexts(texts, frame->MessageBox());
            frame->MessageBox()->close();
            // Runs any pending deleteLater deletions now instead of at the next turn of the event
            // loop, so closed boxes do not linger into the next step.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            // A value that is not a number in the copies row. Every message box the grid then
            // holds is collected and closed.
            frame->PropPane()->Grid()->EditValue(CPropPane::ROW_XCOPIES, QStringLiteral("many"));
            for (auto* box : frame->PropPane()->Grid()->findChildren<QMessageBox*>()) {
                CollectTexts(texts, box);
                box->close();
            }
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            // The exit question, answered No.
            QTimer::singleShot(0, frame, [frame, &texts] {
                if (QMessageBox* box = frame->ExitQuestion()) {
                    CollectTexts(texts, box);
                    box->button(QMessageBox::No)->click();
                }
            });
            QVERIFY(!frame->close());

            // A floor on the number of texts, so an empty walk cannot pass as having no problems.
            QVERIFY(texts.size() > 150);
            QStringList problems;
            CheckScript(texts, english, problems);
            // The failure message gives the total count and the mode, followed by at most the
            // first 40 problems.
            QVERIFY2(problems.isEmpty(), qPrintable(QStringLiteral("%1 in %2 mode:\n")
                                                        .arg(problems.size())
                                                        .arg(english ? "English" : "Chinese") +
                                                    problems.mid(0, 40).join(QLatin1Char('\n'))));
        }
    }

    // What a screen reader gets: every visible text of the window, the property grid's cells with their
    // descriptions and the job list's progress cells included.
    void everyWidgetExposesItsTextToAccessibility() {
        ProgramDir dir;
        auto app = dir.Start();
        QVERIFY(app);
        CMainFrame* frame = app->MainFrame();
        frame->resize(1280, 800);
        QVERIFY(QTest::qWaitForWindowExposed(frame));
        frame->Action(cmd::ID_LANGUAGE_ENGLISH)->trigger();
        QVERIFY(frame->OpenDocument(dir.WriteJob("a11y.prn", 16, 20)));
        CPrintList* list = frame->PrintPane()->List();
        // A job at copy 2 and 37 %, set directly so the expected accessible texts below are known
        // exactly.
        auto job = std::make_shared<CPrintJob>("/jobs/a11y.prn", 2);
        list->AddPrintJob(job);
        job->SetStatus(JOB_OUTPUT);
        job->SetProgress(37);
        list->SetPrintJob(job, 2);

        QStringList missing;
        // Only visible labels, buttons and dock panes with text are checked. Their text, taken
        // before any tab and trimmed, must appear in the accessible name or value, read as plain
        // text.
        for (QWidget* w : frame->findChildren<QWidget*>()) {
            if (!w->isVisible()) continue;
            QString text;
            if (auto* label = qobject_cast<QLabel*>(w))
                text = Plain(label->text());
            else if (auto* button = qobject_cast<QAbstractButton*>(w))
                text = Plain(button->text());
            else if (auto* dock = qobject_cast<QDockWidget*>(w))
                text = dock->windowTitle();
            if (text.trimmed().isEmpty()) continue;
            // A widget with no accessible interface exposes an empty string and is reported as
            // missing.
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
            const QString exposed =
                iface ? iface->text(QAccessible::Name) + QLatin1Char(' ') + iface->text(QAccessible::Value)
                      : QString();
            if (!Plain(exposed).contains(text.section(QLatin1Char('\t'), 0, 0).trimmed()))
                missing << QStringLiteral("%1: \"%2\" exposed as \"%3\"").arg(NameOf(w), text, exposed);
        }
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char('\n'))));

        // The property grid: each cell reads as it shows, and says what its row means.
        CPropertyGrid* grid = frame->PropPane()->Grid();
        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(grid->Table());
        QVERIFY(table && table->tableInterface());
        QVERIFY(QAccessible::queryAccessibleInterface(grid)
                    ->text(QAccessible::Name)
                    .contains(QStringLiteral("a11y.prn")));
        // Column 0 of each row must read the row's name, and column 1 its value as a plain number,
        // with the row's description as the cell's description.
        for (int row = 0; row < grid->RowCount(); ++row) {
            QAccessibleInterface* name = table->tableInterface()->cellAt(row, 0);
            QAccessibleInterface* value = table->tableInterface()->cellAt(row, 1);
            QVERIFY(name && value);
            QCOMPARE(name->text(QAccessible::Name), grid->Name(row));
            QCOMPARE(value->text(QAccessible::Name), QString::number(grid->Value(row)));
            QCOMPARE(value->text(QAccessible::Description), grid->Description(row));
        }
        // The progress cell reads its copy and its percentage, though the list draws it itself.
        QAccessibleInterface* jobs = QAccessible::queryAccessibleInterface(list);
        QVERIFY(jobs && jobs->tableInterface());
        QAccessibleInterface* progress = jobs->tableInterface()->cellAt(0, CPrintList::COLUMN_SCHEDULE);
        QVERIFY(progress);
        // The Schedule cell is drawn by a delegate, so its accessible name is checked on its own.
        // Copy 2 and SetProgress(37) give "Copy: 2, Progress: 37%".
        QCOMPARE(progress->text(QAccessible::Name), QStringLiteral("Copy: 2, Progress: 37%"));
        QAccessibleInterface* file = jobs->tableInterface()->cellAt(0, CPrintList::COLUMN_FILE);
        // The file cell's description carries the state text that the State column shows.
        QCOMPARE(file->text(QAccessible::Description), StateOf(list, job));
        // The edits of the tool pane are named by their labels.
        auto* feed = frame->findChild<QLineEdit*>(QStringLiteral("feedEdit"));
        QVERIFY(feed);
        QVERIFY(QAccessible::queryAccessibleInterface(feed)
                    ->text(QAccessible::Name)
                    .contains(QStringLiteral("Feed step")));
    }

    void thePropertyPaneSaysWhoseHeaderItShows() {
        ProgramDir dir;
        auto app = dir.Start();
        QVERIFY(app);
        CMainFrame* frame = app->MainFrame();
        frame->Action(cmd::ID_LANGUAGE_ENGLISH)->trigger();
        QCOMPARE(frame->PropPane()->windowTitle(), QStringLiteral("Properties"));
        QVERIFY(frame->OpenDocument(dir.WriteJob("whose.prn", 16, 20)));
        QCOMPARE(frame->PropPane()->windowTitle(), QStringLiteral("Properties - whose.prn"));
        // An empty address gives the title without "from"; a given address is appended after
        // "from".
        frame->ShowHead(RipHead{}, QString());
        QCOMPARE(frame->PropPane()->windowTitle(), QStringLiteral("Properties - received: network job"));
        frame->ShowHead(RipHead{}, QStringLiteral("192.0.2.7"));
        QCOMPARE(frame->PropPane()->windowTitle(),
                 QStringLiteral("Properties - received: network job from 192.0.2.7"));
        // Switching to Chinese retranslates the title at once, with the address kept in the
        // translated sentence.
        frame->Action(cmd::ID_LANGUAGE_CHINESE)->trigger();
        QCOMPARE(frame->PropPane()->windowTitle(),
                 QString::fromUtf8("属性 - 收到: 来自 192.0.2.7 的网络打印任务"));
    }

    void theFilePaneShowsThumbnailsAndFolders() {
        ProgramDir dir;
        std::filesystem::create_directories(dir.Path() / "jobs" / "sub");
        const auto job = dir.WriteJob("jobs/thumb.prn", 64, 200);
        auto app = dir.Start();
        QVERIFY(app);
        CMainFrame* frame = app->MainFrame();
        QVERIFY(frame->OpenDocument(job));
        // Thumbnails are compared only after the document's previews are done.
        QTRY_VERIFY_WITH_TIMEOUT(!frame->Document()->PreviewsPending(), 15000);
        CFilterShellListCtrl* files = frame->FilePane()->List();
        // Two names: thumb.prn and the sub folder.
        QTRY_COMPARE(files->ListedNames().size(), 2);
        QCOMPARE(files->viewMode(), QListView::IconMode);
        const QModelIndex root = files->rootIndex();
        for (int row = 0; row < files->model()->rowCount(root); ++row) {
            const QModelIndex entry = files->model()->index(row, 0, root);
            const QImage icon =
                entry.data(Qt::DecorationRole).value<QIcon>().pixmap(files->iconSize()).toImage();
            QVERIFY(!icon.isNull());
            if (entry.data().toString() == QLatin1String("sub")) {
                QCOMPARE(icon, CThumbnailProvider::FolderIcon().pixmap(files->iconSize()).toImage());
                continue;
            }
            // The preview itself, scaled: the middle of the thumbnail holds the picture's ink, not nothing.
            QVERIFY(qAlpha(icon.pixel(icon.width() / 2, icon.height() / 2)) == 255);
            QVERIFY(icon != CThumbnailProvider::FolderIcon().pixmap(files->iconSize()).toImage());
        }
    }

    void aSmallWindowKeepsEveryControlUsable() {
        ProgramDir dir;
        auto app = dir.Start();
        QVERIFY(app);
        CMainFrame* frame = app->MainFrame();
        frame->Action(cmd::ID_LANGUAGE_ENGLISH)->trigger();
        QVERIFY(frame->OpenDocument(dir.WriteJob("small.prn", 64, 200)));
        frame->resize(640, 480);
        QVERIFY(QTest::qWaitForWindowExposed(frame));
        QTest::qWait(50);
        QCOMPARE(frame->size(), QSize(640, 480));
        // The resize to 640×480 is kept, but a resize to 500×300 comes back as 640×480. The
        // window's minimum size is therefore exactly 640×480 in both directions.
        frame->resize(500, 300);  // no smaller than the window allows
        QCOMPARE(frame->size(), QSize(640, 480));

        // The toolbar shows each command or its overflow button does.
        QToolBar* toolbar = frame->ToolBar();
        bool overflow = false;
        // Qt's toolbar extension button is visible only when some actions do not fit. In that case
        // any action may be in the overflow, and the per-action check passes.
        for (QToolButton* b : toolbar->findChildren<QToolButton*>())
            if (b->objectName() == QLatin1String("qt_toolbar_ext_button") && b->isVisible()) overflow = true;
        for (QAction* action : toolbar->actions()) {
            if (action->isSeparator()) continue;
            QWidget* button = toolbar->widgetForAction(action);
            // Without overflow, each command's button must be visible and lie wholly inside the
            // toolbar.
            QVERIFY2(
                overflow || (button && button->isVisible() && toolbar->rect().contains(button->geometry())),
                qPrintable(action->iconText()));
        }
        // The tool pane: labels whole, nothing on top of anything else.
        CToolDialog* tools = frame->ToolDialog();
        QVERIFY(tools && tools->isVisible());
        QList<QWidget*> controls;
        // Only direct children of the tool pane are compared, since nested widgets lie inside
        // their parents and would always intersect them.
        for (QWidget* w : tools->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (w->isVisible()) controls << w;
        QVERIFY(controls.size() >= 8);
        for (QWidget* w : controls) {
            if (auto* label = qobject_cast<QLabel*>(w))
                QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->text()));
            QVERIFY2(tools->rect().contains(w->geometry()), qPrintable(NameOf(w)));
            // Each pair is checked twice, once from each side, so any overlap fails whatever the
            // order.
            for (QWidget* other : controls)
                if (other != w)
                    QVERIFY2(!w->geometry().intersects(other->geometry()),
                             qPrintable(NameOf(w) + " " + NameOf(other)));
        }
        // The preview stays, with the whole layout in it.
        CTessarinView* view = frame->View();
        QVERIFY(view->isVisible() && view->width() >= 160 && view->height() >= 120);
        QTRY_VERIFY_WITH_TIMEOUT(!frame->Document()->PreviewsPending(), 15000);
        view->OnUpdate();
        // Every visible tile must lie inside the viewport; the 0.5 allows for tile edges at
        // fractional positions.
        for (const auto& tile : view->VisibleTiles())
            QVERIFY(tile.x >= 0 && tile.y >= 0 && tile.x + tile.width <= view->viewport()->width() + 0.5 &&
                    tile.y + tile.height <= view->viewport()->height() + 0.5);
        for (QDockWidget* dock : frame->findChildren<QDockWidget*>())
            if (!dock->isHidden() && !frame->tabifiedDockWidgets(dock).contains(dock))
                QVERIFY(dock->width() > 0);
        // The screenshot goes to TESSARIN_SCREENSHOT_DIR if that is set, or else the temporary
        // folder. The folder is created first so the save does not fail on a missing path.
        const QString folder = qEnvironmentVariable("TESSARIN_SCREENSHOT_DIR", QDir::tempPath());
        QDir().mkpath(folder);
        QVERIFY(frame->grab().save(folder + QStringLiteral("/main-window-640x480.png")));
    }

    // Last: it leaves its layout behind for the next start, which it checks.
    void panesFloatCloseAndComeBackAndTheLayoutIsKept() {
        {
            // The first run lives in this block, so its app and dir are gone before the second
            // start below.
            ProgramDir dir;
            auto app = dir.Start();
            QVERIFY(app);
            CMainFrame* frame = app->MainFrame();
            QVERIFY(QTest::qWaitForWindowExposed(frame));
            frame->UpdateCommandTexts();
            QAction* files = frame->Action(cmd::ID_VIEW_FILE);
            QAction* props = frame->Action(cmd::ID_VIEW_PROPERTY);
            QAction* status = frame->Action(cmd::ID_VIEW_STATUS_BAR);
            // At the first start all three view items are checked.
            QVERIFY(files->isChecked() && props->isChecked() && status->isChecked());
            // Floated: still there, still checked. Closed by its own button: the mark goes at once.
            frame->PropPane()->setFloating(true);
            QVERIFY(frame->PropPane()->isFloating());
            QVERIFY(props->isChecked());
            frame->PropPane()->setFloating(false);
            // Qt's own close button of the file pane, not the view menu item.
            auto* close =
                frame->FilePane()->findChild<QAbstractButton*>(QStringLiteral("qt_dockwidget_closebutton"));
            QVERIFY(close && close->isVisible());
            close->click();
            QVERIFY(frame->FilePane()->isHidden());
            QVERIFY(!files->isChecked());
            files->trigger();
            QVERIFY(!frame->FilePane()->isHidden() && files->isChecked());
            // The message log is behind the job list's tab; its item brings it to the front.
            frame->Action(cmd::ID_VIEW_MESSAGES)->trigger();
            frame->Action(cmd::ID_VIEW_MESSAGES)->trigger();
            QTRY_VERIFY(frame->MessagePane()->isVisible());
            // These hide the file pane again and hide the status bar; this is the layout
            // ExitInstance leaves behind.
            files->trigger();
            status->trigger();
            QVERIFY(frame->statusBar()->isHidden() && !status->isChecked());
            app->ExitInstance();
        }
        ProgramDir dir;
        auto app = dir.Start();
        QVERIFY(app);
        CMainFrame* frame = app->MainFrame();
        // The second start restores what the first left: file pane and status bar hidden and
        // unchecked, properties still checked.
        QVERIFY(frame->FilePane()->isHidden());
        QVERIFY(!frame->Action(cmd::ID_VIEW_FILE)->isChecked());
        QVERIFY(frame->statusBar()->isHidden());
        QVERIFY(!frame->Action(cmd::ID_VIEW_STATUS_BAR)->isChecked());
        QVERIFY(frame->Action(cmd::ID_VIEW_PROPERTY)->isChecked());
    }

private:
};

// QTEST_MAIN creates the application object and runs the private slots in declaration order, which
// is why the layout test is last.
QTEST_MAIN(LanguageWalkTest)
#include "LanguageWalkTest.moc"
