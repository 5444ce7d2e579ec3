// The job list as the operator's print queue, and what nobody attends: state icons and details, the printing
// job brought into view, Cancel without a selection, the Delete key, the message log instead of boxes, and
// the question before an exit that would cancel jobs.

#include <QAbstractButton>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTableWidget>

#include "GuiFixture.h"
#include "base/IniReader.h"
#include "base/IniWriter.h"
#include "gui/CommandTable.h"
#include "gui/panes/MessagePane.h"
#include "gui/panes/ProgressDelegate.h"

using namespace guitest;
using namespace std::chrono_literals;

namespace {

QString English(const ProgramDir& dir, const char* section, const char* key) {
    return QString::fromStdString(
        CIniReader(dir.Path() / "Language" / "english.ini").ReadString(section, key, "?"));
}

std::vector<std::shared_ptr<CPrintJob>> AddJobs(CPrintList* list, int count, const char* prefix) {
    std::vector<std::shared_ptr<CPrintJob>> jobs;
    for (int i = 0; i < count; ++i) {
        jobs.push_back(std::make_shared<CPrintJob>(std::string(prefix) + std::to_string(i) + ".prn", 1));
        list->AddPrintJob(jobs.back());
    }
    return jobs;
}

// Whole in the viewport from top to bottom (the columns may be wider than the pane).
bool RowInView(CPrintList* list, const std::shared_ptr<CPrintJob>& job) {
    const QRect row = list->visualItemRect(list->topLevelItem(list->RowOf(job.get())));
    const QRect view = list->viewport()->rect();
    return row.top() >= view.top() && row.bottom() <= view.bottom();
}

// This run's jobs in the order the list shows them.
std::vector<std::shared_ptr<CPrintJob>> Order(CPrintList* list) {
    std::vector<std::shared_ptr<CPrintJob>> jobs;
    for (int row = 0; row < list->RowCount(); ++row) jobs.push_back(list->JobAt(row));
    return jobs;
}

QAction* ActionOf(QMenu& menu, int32_t id) {
    for (QAction* action : menu.actions())
        if (action->data().toInt() == id) return action;
    qFatal("no action %d", id);
}

// Drops the job's row, as the list's drag makes it, on the upper half of another row, as a drag with the
// mouse ends.
void DragRow(CPrintList* list, const std::shared_ptr<CPrintJob>& job,
             const std::shared_ptr<CPrintJob>& onto) {
    const std::unique_ptr<QMimeData> data(
        list->model()->mimeData({list->model()->index(list->RowOf(job.get()), 0)}));
    QVERIFY(data);
    const QRect target = list->visualItemRect(list->topLevelItem(list->RowOf(onto.get())));
    QVERIFY(list->Drop(data.get(), QPoint(target.left() + 10, target.top() + 2)));
}

// A thumbnail that shows something: opaque pixels in its middle, where the blank one has none.
bool IsPicture(const QIcon& icon) {
    const QImage image = icon.pixmap(QSize(40, 24)).toImage();
    return !image.isNull() && qAlpha(image.pixel(image.width() / 2, image.height() / 2)) == 255;
}

QList<QMessageBox*> VisibleBoxes() {
    QList<QMessageBox*> boxes;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) boxes << box;
    for (QWidget* w : QApplication::allWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && !boxes.contains(box))
            boxes << box;
    return boxes;
}

// Answers the exit question once it is up, with the button given; what it asked and its default button.
struct Answer {
    QString text;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

Answer AnswerExitQuestion(CMainFrame* frame, QMessageBox::StandardButton button,
                          const QString& screenshot = {}) {
    Answer answer;
    QTimer::singleShot(0, frame, [frame, button, screenshot, &answer] {
        QMessageBox* box = frame->ExitQuestion();
        if (!box) return;
        answer.text = box->text();
        answer.defaultButton = box->standardButton(box->defaultButton());
        if (!screenshot.isEmpty()) {
            // The window with the question over it, as the operator sees them.
            QImage shot = frame->grab().toImage();
            const QImage question = box->grab().toImage();
            QPainter painter(&shot);
            painter.drawImage(
                QPoint((shot.width() - question.width()) / 2, (shot.height() - question.height()) / 2),
                question);
            painter.end();
            shot.save(screenshot);
        }
        box->button(button)->click();
    });
    return answer;
}

}  // namespace

class OperatorQueueTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { IsolateUserFolders(); }

    // The row says what the queue says: a job cancelled while it waited is cancelled (its raw state is still
    // the old "hold"), a held one is held, each with an icon of its own; its progress column says it waits or
    // is held until it has a copy begun, and only a job that got the printer has a start, only a printing one
    // a time left.
    void eachStateHasItsOwnIconAndTheRowSaysTheQueuesState() {
        const QueueState all[] = {QueueState::Waiting,   QueueState::Held,       QueueState::Printing,
                                  QueueState::Paused,    QueueState::Printed,    QueueState::Failed,
                                  QueueState::Cancelled, QueueState::Interrupted};
        std::vector<QImage> images;
        for (QueueState state : all) images.push_back(CPrintList::StateIcon(state).pixmap(24, 24).toImage());
        for (size_t a = 0; a < images.size(); ++a)
            for (size_t b = a + 1; b < images.size(); ++b)
                QVERIFY2(images[a] != images[b],
                         qPrintable(QString("states %1 and %2 look alike").arg(a).arg(b)));

        ProgramDir dir;
        auto app = dir.Start();
        QVERIFY(app);
        CMainFrame* frame = app->MainFrame();
        CPrintList* list = frame->PrintPane()->List();
        // What the progress column holds: the text of a language key, the copy and progress, or nothing.
        enum class Progress { Key, Copy, Nothing };
        struct Case {
            int32_t raw;
            bool held;
            bool interrupted;
            QueueState shown;
            const char* section;
            const char* key;
            Progress progress;
            const char* progressKey;
            bool started;
            bool left;
        };
        const Case cases[] = {
            {JOB_WAIT, false, false, QueueState::Waiting, "PANE", "28", Progress::Key, "28", false, false},
            {JOB_WAIT, true, false, QueueState::Held, "PANE", "25", Progress::Key, "25", false, false},
            {JOB_OUTPUT, false, false, QueueState::Printing, "PANE", "27", Progress::Copy, "", true, true},
            {JOB_PAUSE, false, false, QueueState::Paused, "PANE", "26", Progress::Copy, "", true, false},
            {JOB_OUTPUT_END, false, false, QueueState::Printed, "PANE", "29", Progress::Copy, "", true,
             false},
            {JOB_OUTPUT_FAIL, false, false, QueueState::Failed, "PANE", "211", Progress::Copy, "", true,
             false},
            {JOB_HOLD, false, false, QueueState::Cancelled, "PANE", "210", Progress::Nothing, "", false,
             false},
            {JOB_OUTPUT_CANCEL, false, false, QueueState::Cancelled, "PANE", "210", Progress::Copy, "", true,
             false},
            {JOB_OUTPUT_CANCEL, false, true, QueueState::Interrupted, "WINDOW", "EarlierInterrupted",
             Progress::Copy, "", true, false},
        };
        for (const char* language : {"english", "chinese"}) {
            frame
                ->Action(std::string(language) == "english" ? cmd::ID_LANGUAGE_ENGLISH
                                                            : cmd::ID_LANGUAGE_CHINESE)
                ->trigger();
            const auto text = [&](const char* section, const char* key) {
                return QString::fromStdString(
                    CIniReader(dir.Path() / "Language" / (std::string(language) + ".ini"))
                        .ReadString(section, key, "?"));
            };
            for (const Case& c : cases) {
                const QString what = QStringLiteral("%1, raw state %2, held %3, interrupted %4")
                                         .arg(QString::fromLatin1(language))
                                         .arg(c.raw)
                                         .arg(c.held)
                                         .arg(c.interrupted);
                auto job = std::make_shared<CPrintJob>("/jobs/icon.prn", 1);
                list->AddPrintJob(job);
                job->SetHeld(c.held);
                if (c.interrupted) job->MarkInterrupted();
                const bool begun = c.raw != JOB_WAIT && c.raw != JOB_HOLD;
                const int32_t percent = c.raw == JOB_OUTPUT_END ? 100 : 40;
                if (begun) {
                    QVERIFY(job->BeginCopy(1));
                    job->SetProgress(percent);
                }
                job->SetStatus(c.raw);
                list->SetPrintJob(job, begun ? 1 : 0);
                QTreeWidgetItem* row = list->topLevelItem(list->RowOf(job.get()));
                QVERIFY2(row->text(CPrintList::COLUMN_STATE) == text(c.section, c.key), qPrintable(what));
                QVERIFY2(row->icon(CPrintList::COLUMN_STATE).pixmap(24, 24).toImage() ==
                             CPrintList::StateIcon(c.shown).pixmap(24, 24).toImage(),
                         qPrintable(what));
                const QString progress = c.progress == Progress::Key    ? text("PANE", c.progressKey)
                                         : c.progress == Progress::Copy ? CPrintList::ProgressText(1, percent)
                                                                        : QString();
                QVERIFY2(row->text(CPrintList::COLUMN_SCHEDULE) == progress,
                         qPrintable(what + QStringLiteral(": ") + row->text(CPrintList::COLUMN_SCHEDULE)));
                QVERIFY2(row->text(CPrintList::COLUMN_STARTED).isEmpty() != c.started, qPrintable(what));
                QVERIFY2(row->text(CPrintList::COLUMN_LEFT).isEmpty() != c.left, qPrintable(what));
            }
        }
    }

    // Which copy of how many, since when and how long still (only while it prints), where from, and why it
    // failed.
    void theColumnsAndDetailsSayWhatTheOperatorNeeds() {
        ProgramDir dir;
        auto app = dir.Start();
        QVERIFY(app);
        CMainFrame* frame = app->MainFrame();
        frame->Action(cmd::ID_LANGUAGE_ENGLISH)->trigger();
        CPrintList* list = frame->PrintPane()->List();
        CPrintList::Clock::time_point now{};
        list->SetClock([&now] { return now; });

        auto job = std::make_shared<CPrintJob>("/jobs/two.prn", 2);
        job->SetRaster({1200, 600, 300, 4, 300, 300});
        list->AddPrintJob(job);
        const auto cell = [&](int column) {
            return list->topLevelItem(list->RowOf(job.get()))->text(column);
        };
        QCOMPARE(ScheduleOf(list, job), English(dir, "PANE", "28"));  // "Waiting", not a bare 0
        QCOMPARE(list->DetailsOf(0), QString());
        QCOMPARE(cell(CPrintList::COLUMN_COPIES), QStringLiteral("2"));
        // 1200 × 600 pixels at 300 dpi, twice: 0.10 m across, 0.10 m along for both copies.
        QCOMPARE(cell(CPrintList::COLUMN_MEDIA), QStringLiteral("0.10 × 0.10 m, 0.01 m²"));
        QCOMPARE(cell(CPrintList::COLUMN_STARTED), QString());
        QVERIFY(job->BeginCopy(1));
        list->SetPrintJob(job, 1);
        now += 10s;
        job->SetProgress(25);
        list->SetPrintJob(job, 1);
        QCOMPARE(cell(CPrintList::COLUMN_COPIES), QStringLiteral("1 / 2"));
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$"))
                     .match(cell(CPrintList::COLUMN_STARTED))
                     .hasMatch(),
                 qPrintable(cell(CPrintList::COLUMN_STARTED)));
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d+:\\d\\d$"))
                     .match(cell(CPrintList::COLUMN_LEFT))
                     .hasMatch(),
                 qPrintable(cell(CPrintList::COLUMN_LEFT)));
        // Paused: no time left that means anything; the start stays.
        job->SetStatus(JOB_PAUSE);
        list->SetPrintJob(job, 1);
        QCOMPARE(cell(CPrintList::COLUMN_LEFT), QString());
        QVERIFY(!cell(CPrintList::COLUMN_STARTED).isEmpty());
        // Put back to wait for the printer (behind a network job): neither a start nor a time left.
        job->SetStatus(JOB_WAIT);
        list->SetPrintJob(job, 1);
        QCOMPARE(cell(CPrintList::COLUMN_STATE), English(dir, "PANE", "28"));
        QCOMPARE(cell(CPrintList::COLUMN_STARTED), QString());
        QCOMPARE(cell(CPrintList::COLUMN_LEFT), QString());

        // A network and a hot-folder job, as the printing threads add them.
        auto network = std::make_shared<CPrintJob>(kNetworkJobName, 1);
        network->SetStatus(JOB_OUTPUT);
        frame->AddPrintJob(network);
        QCOMPARE(list->topLevelItem(1)->text(CPrintList::COLUMN_FILE), English(dir, "WINDOW", "NetworkJob"));
        QVERIFY(list->DetailsOf(1).startsWith(QStringLiteral("network")));
        list->SetClientAddress(network.get(), QStringLiteral("192.0.2.7:51000"));
        QVERIFY(list->DetailsOf(1).startsWith(QStringLiteral("from 192.0.2.7:51000")));
        auto hot = std::make_shared<CPrintJob>("/hot/a.prn", 1);
        frame->AddPrintJob(hot);
        QVERIFY(list->DetailsOf(2).startsWith(QStringLiteral("hot folder")));

        // A failure report names the job: its row tells why, in the operator's language.
        hot->SetStatus(JOB_OUTPUT_FAIL);
        frame->OnStatusChanged(hot, 1);
        frame->ReportMessage(
            "Printing /hot/a.prn failed: the job file ended or could not be read while printing.");
        QVERIFY2(list->DetailsOf(2).contains(
                     QStringLiteral("Failed: the job file ended or could not be read while printing")),
                 qPrintable(list->DetailsOf(2)));
        frame->Action(cmd::ID_LANGUAGE_CHINESE)->trigger();
        QVERIFY2(list->DetailsOf(2).contains(QStringLiteral("失败: 打印时作业文件结束或无法读取")),
                 qPrintable(list->DetailsOf(2)));
        QCOMPARE(list->topLevelItem(1)->text(CPrintList::COLUMN_FILE), QString::fromUtf8(kNetworkJobName));
    }

    // A real failure of the printer library: the row fails and says why.
    void aFailedCopyShowsItsCause() {
        ProgramDir dir;
        testsupport::WriteFile(
            dir.Path() / "VirtualPrinter.ini",
            "[VirtualPrinter]\nOutputFolder=VirtualPrinterOutput\nFailEntry=WriteRipData\nFailAtCall=3\n");
        auto app = dir.Start();
        QVERIFY(app);
        CMainFrame* frame = app->MainFrame();
        CPrintList* list = frame->PrintPane()->List();
        QVERIFY(frame->OpenDocument(dir.WriteJob("fails.prn", 32, 40)));
        frame->OnTessarinPrint();
        const auto job = list->JobAt(0);
        QTRY_COMPARE_WITH_TIMEOUT(job->GetStatus(), int32_t(JOB_OUTPUT_FAIL), 10000);
        QTRY_VERIFY(list->DetailsOf(0).startsWith(QStringLiteral("失败: ")));
        QTRY_COMPARE(StateOf(list, job), QStringLiteral("输出失败"));
        QCOMPARE(list->topLevelItem(0)->icon(CPrintList::COLUMN_STATE).pixmap(24, 24).toImage(),
                 CPrintList::StateIcon(QueueState::Failed).pixmap(24, 24).toImage());
        QTRY_VERIFY(!frame->MessagePane()->Entries().empty());
        QCOMPARE(frame->MessagePane()->Entries().back().source, ReportSource::Printer);
    }

    // Hold, release and move, from the menu bar, the context menu and a drag, change what prints next; each
    // command is enabled only where it applies, and acts on the job it was offered for.
    void holdReleaseMoveAndDragChangeWhatPrintsNext() {
        ProgramDir dir;
        dir.SetPrinterSpeed(200);
        auto app = dir.Start();
        QVERIFY(app);
        CMainFrame* frame = app->MainFrame();
        CPrintList* list = frame->PrintPane()->List();
        QVERIFY(frame->OpenDocument(dir.WriteJob("q.prn", 32, 2000)));
        for (int i = 0; i < 4; ++i) frame->OnTessarinPrint();
        const auto a = list->JobAt(0), b = list->JobAt(1), c = list->JobAt(2), d = list->JobAt(3);
        QTRY_COMPARE_WITH_TIMEOUT(CPrintList::RowState(*a), QueueState::Printing, 10000);
        const auto enabled = [&](const std::shared_ptr<CPrintJob>& job, int32_t id) {
            SelectOnly(list, {job});
            frame->UpdateJobActions();
            return frame->Action(id)->isEnabled();
        };
        // The printing job pauses and cancels; it has no place in the line to change.
        QVERIFY(enabled(a, cmd::ID_PAUSE));
        QVERIFY(enabled(a, cmd::ID_TESSARIN_STOP));
        for (int32_t id : {cmd::ID_RESUME, cmd::ID_JOB_HOLD, cmd::ID_JOB_RELEASE, cmd::ID_JOB_MOVE_UP,
                           cmd::ID_JOB_MOVE_TOP, cmd::ID_JOB_REMOVE, cmd::ID_JOB_PRINT_AGAIN})
            QVERIFY2(!enabled(a, id), qPrintable(QString::number(id)));
        // A waiting job holds and moves, but neither pauses nor resumes; the first cannot go up, the last
        // not down.
        QVERIFY(enabled(b, cmd::ID_JOB_HOLD));
        QVERIFY(!enabled(b, cmd::ID_JOB_RELEASE));
        QVERIFY(!enabled(b, cmd::ID_PAUSE));
        QVERIFY(!enabled(b, cmd::ID_JOB_MOVE_UP));
        QVERIFY(enabled(b, cmd::ID_JOB_MOVE_DOWN));
        QVERIFY(enabled(d, cmd::ID_JOB_MOVE_TOP));
        QVERIFY(!enabled(d, cmd::ID_JOB_MOVE_BOTTOM));

        // The Job menu: D to the front of the line.
        SelectOnly(list, {d});
        frame->UpdateJobActions();
        frame->Action(cmd::ID_JOB_MOVE_TOP)->trigger();
        QCOMPARE(Order(list), (std::vector{a, d, b, c}));
        QVERIFY(list->topLevelItem(list->RowOf(d.get()))->isSelected());  // the selection moves with it
        // The context menu acts on the row it opened on, whatever is selected when the item is chosen.
        const auto menu = list->CreateContextMenu(list->RowOf(b.get()));
        SelectOnly(list, {c});
        ActionOf(*menu, cmd::ID_JOB_HOLD)->trigger();
        QCOMPARE(CPrintList::RowState(*b), QueueState::Held);
        QCOMPARE(CPrintList::RowState(*c), QueueState::Waiting);
        QVERIFY(enabled(b, cmd::ID_JOB_RELEASE));
        QVERIFY(!enabled(b, cmd::ID_JOB_HOLD));
        // Dragged: C dropped on the upper half of D's row goes before it.
        DragRow(list, c, d);
        QCOMPARE(Order(list), (std::vector{a, c, d, b}));

        // A cancelled: C prints next, not B, which is held.
        SelectOnly(list, {a});
        AnswerCancelQuestion(frame, QMessageBox::Yes);
        frame->Action(cmd::ID_TESSARIN_STOP)->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(CPrintList::RowState(*c), QueueState::Printing, 10000);
        QCOMPARE(CPrintList::RowState(*d), QueueState::Waiting);
        QCOMPARE(CPrintList::RowState(*b), QueueState::Held);
        QCOMPARE(Order(list), (std::vector{a, c, d, b}));
        // Released, B waits in its place again.
        SelectOnly(list, {b});
        frame->UpdateJobActions();
        frame->Action(cmd::ID_JOB_RELEASE)->trigger();
        QCOMPARE(CPrintList::RowState(*b), QueueState::Waiting);
        QCOMPARE(list->topLevelItem(list->RowOf(b.get()))->text(CPrintList::COLUMN_STARTED), QString());
        app->ExitInstance();
    }

    // Print Again of a job of this run: with the layout it was printed with, shown in the property pane, or
    // with the pane's as it is.
    void printAgainUsesTheJobsOwnLayoutOrTheCurrentOne() {
        ProgramDir dir;
        auto app = dir.Start();
        QVERIFY(app);
        CMainFrame* frame = app->MainFrame();
        CPrintList* list = frame->PrintPane()->List();
        frame->PropPane()->SetLayout({2, 8, 1, 5});
        QVERIFY(frame->OpenDocument(dir.WriteJob("again.prn", 32, 40)));
        frame->OnTessarinPrint();
        const auto first = list->JobAt(0);
        QTRY_COMPARE_WITH_TIMEOUT(CPrintList::RowState(*first), QueueState::Printed, 10000);
        QCOMPARE(list->PrintedWith(*first), std::optional(JobLayout{2, 8, 1, 5}));

        frame->PropPane()->SetLayout({1, 0, 3, 0});
        SelectOnly(list, {first});
        frame->UpdateJobActions();
        QVERIFY(frame->Action(cmd::ID_JOB_PRINT_AGAIN)->isEnabled());
        QVERIFY(frame->Action(cmd::ID_JOB_REMOVE)->isEnabled());
        frame->Action(cmd::ID_JOB_PRINT_AGAIN)->trigger();
        QCOMPARE(list->RowCount(), 2);
        QCOMPARE(frame->PropPane()->CurrentLayout(), (JobLayout{2, 8, 1, 5}));
        QCOMPARE(Order(list).back()->GetCopies(), 1);

        frame->PropPane()->SetLayout({1, 0, 3, 0});
        SelectOnly(list, {first});
        frame->UpdateJobActions();
        frame->Action(cmd::ID_JOB_PRINT_AGAIN_CURRENT)->trigger();
        QCOMPARE(list->RowCount(), 3);
        QCOMPARE(Order(list).back()->GetCopies(), 3);
        QCOMPARE(frame->PropPane()->CurrentLayout(), (JobLayout{1, 0, 3, 0}));
        // Gone from the disk: nothing to print again.
        std::filesystem::remove(dir.Path() / "again.prn");
        SelectOnly(list, {first});
        frame->UpdateJobActions();
        QVERIFY(!frame->Action(cmd::ID_JOB_PRINT_AGAIN)->isEnabled());
    }

    // The queue with thumbnails, a held job, the printer's state and the queue's time, at a large and at a
    // small screen, in both languages; the small one still shows the layout rows and more than six jobs.
    void screenshotsOfTheQueueWithThumbnailsAndHolds() {
        ProgramDir dir;
        dir.SetPrinterSpeed(100);
        auto app = dir.Start();
        QVERIFY(app);
        CMainFrame* frame = app->MainFrame();
        CPrintList* list = frame->PrintPane()->List();
        const auto poster = dir.WriteJob("poster.prn", 48, 1500),
                   banner = dir.WriteJob("banner.prn", 96, 300);
        QVERIFY(frame->OpenDocument(banner));
        QTRY_VERIFY_WITH_TIMEOUT(std::filesystem::exists(poster.string() + ".bmp") &&
                                     std::filesystem::exists(banner.string() + ".bmp"),
                                 15000);
        frame->PropPane()->SetLayout({2, 0, 1, 0});
        // A network job prints first: whole nowhere, its thumbnail is drawn from the first lines it sent.
        QVERIFY(SendJob(dir.Port(), JobBytes(48, 1500)));
        QTRY_VERIFY_WITH_TIMEOUT(list->RowCount() == 1 && list->JobAt(0)->GetProgress() >= 2, 15000);
        QVERIFY(IsPicture(list->topLevelItem(0)->icon(CPrintList::COLUMN_FILE)));
        for (const auto& file : {poster, banner, poster, banner, poster, banner, poster}) {
            QVERIFY(frame->OpenDocument(file));
            frame->OnTessarinPrint();
        }
        for (int row = 1; row < list->RowCount(); ++row)
            QVERIFY(IsPicture(list->topLevelItem(row)->icon(CPrintList::COLUMN_FILE)));
        QTRY_VERIFY_WITH_TIMEOUT(list->JobAt(0)->GetProgress() >= 10, 15000);
        frame->RunJobCommand(JobCommand::Hold, list->JobAt(3)->Id());
        SelectOnly(list, {list->JobAt(2)});
        const QString folder = qEnvironmentVariable("TESSARIN_SCREENSHOT_DIR", QDir::tempPath());
        QDir().mkpath(folder);
        for (const QSize size : {QSize(1600, 1000), QSize(1024, 768)}) {
            frame->resize(size);
            frame->FitPanesToWindow();
            for (const bool english : {false, true}) {
                frame->Action(english ? cmd::ID_LANGUAGE_ENGLISH : cmd::ID_LANGUAGE_CHINESE)->trigger();
                frame->OnQueueChanged();
                QTest::qWait(100);
                const QString path = folder + QStringLiteral("/queue-%1-%2x%3.png")
                                                  .arg(english ? "english" : "chinese")
                                                  .arg(size.width())
                                                  .arg(size.height());
                QVERIFY(frame->grab().save(path));
                QVERIFY(!frame->QueueStatus()->text().isEmpty());
                QVERIFY(!frame->PrinterStatus()->text().isEmpty());
            }
            // The last layout row is in sight, and the queue shows more than six rows.
            QTableWidget* grid = frame->PropPane()->Grid()->Table();
            const QRect last = grid->visualItemRect(grid->item(CPropPane::ROW_YSPACING, 0));
            QVERIFY2(grid->viewport()->rect().contains(last),
                     qPrintable(QStringLiteral("%1").arg(last.bottom())));
            const int rowHeight = list->visualItemRect(list->topLevelItem(0)).height();
            QVERIFY2(list->viewport()->height() >= 6 * rowHeight,
                     qPrintable(QStringLiteral("%1 / %2").arg(list->viewport()->height()).arg(rowHeight)));
        }
        frame->Action(cmd::ID_LANGUAGE_CHINESE)->trigger();
        app->ExitInstance();
    }

    void theJobThatStartsPrintingComesIntoViewUnlessTheOperatorIsLooking() {
        ProgramDir dir;
        auto app = dir.Start();
        QVERIFY(app);
        CMainFrame* frame = app->MainFrame();
        frame->resize(900, 640);
        QVERIFY(QTest::qWaitForWindowExposed(frame));
        CPrintList* list = frame->PrintPane()->List();
        CPrintList::Clock::time_point now{};
        list->SetClock([&now] { return now; });
        const auto jobs = AddJobs(list, 60, "/jobs/queue");
        list->scrollToTop();
        QVERIFY(!RowInView(list, jobs[40]));
        now += 1min;
        jobs[40]->SetStatus(JOB_OUTPUT);
        list->SetPrintJob(jobs[40], 1);
        QVERIFY(RowInView(list, jobs[40]));
        // Progress of the same job does not pull the list back once the operator scrolled away.
        list->scrollToTop();
        jobs[40]->SetProgress(10);
        list->SetPrintJob(jobs[40], 1);
        QVERIFY(!RowInView(list, jobs[40]));

        // The operator selects a row: for a few seconds the list stays where he put it.
        SelectOnly(list, {jobs[1]});
        now += 2s;
        jobs[50]->SetStatus(JOB_OUTPUT);
        list->SetPrintJob(jobs[50], 1);
        QVERIFY(!RowInView(list, jobs[50]));
        now += CPrintList::kOperatorQuiet;
        jobs[55]->SetStatus(JOB_OUTPUT);
        list->SetPrintJob(jobs[55], 1);
        QVERIFY(RowInView(list, jobs[55]));
    }

    void cancelWithoutASelectionCancelsThePrintingJobAndDeleteRemovesRows() {
        ProgramDir dir;
        dir.SetPrinterSpeed(100);
        auto app = dir.Start();
        QVERIFY(app);
        CMainFrame* frame = app->MainFrame();
        CPrintList* list = frame->PrintPane()->List();
        QVERIFY(frame->OpenDocument(dir.WriteJob("long.prn", 32, 2000)));
        frame->OnTessarinPrint();
        frame->OnTessarinPrint();
        const auto printing = list->JobAt(0), waiting = list->JobAt(1);
        // The commands follow what the rows show.
        QTRY_COMPARE_WITH_TIMEOUT(StateOf(list, printing), QStringLiteral("输出"), 10000);
        list->clearSelection();
        AnswerCancelQuestion(frame, QMessageBox::Yes);
        frame->Action(cmd::ID_TESSARIN_STOP)->trigger();  // the toolbar's and the menu's Cancel
        QTRY_COMPARE_WITH_TIMEOUT(printing->GetStatus(), int32_t(JOB_OUTPUT_CANCEL), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(StateOf(list, waiting), QStringLiteral("输出"), 10000);  // next in line
        AnswerCancelQuestion(frame, QMessageBox::Yes);
        frame->Action(cmd::ID_TESSARIN_STOP)->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(waiting->GetStatus(), int32_t(JOB_OUTPUT_CANCEL), 5000);
        // Nothing prints: Cancel with nothing selected is disabled.
        frame->UpdateJobActions();
        QVERIFY(!frame->Action(cmd::ID_TESSARIN_STOP)->isEnabled());

        // Delete does what the context menu's "Remove from list" does: the selected rows of jobs that
        // have ended go; a row of a job that waits stays.
        const auto extra = AddJobs(list, 3, "/jobs/extra");
        QCOMPARE(list->RowCount(), 5);
        SelectOnly(list, {printing, extra[0], extra[2]});
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Delete);
        QCOMPARE(list->RowCount(), 4);
        QCOMPARE(list->RowOf(printing.get()), -1);
        QVERIFY(list->RowOf(extra[0].get()) >= 0);
    }

    void theProgressTextFitsItsCellInBothLanguages() {
        ProgramDir dir;
        auto app = dir.Start();
        QVERIFY(app);
        CMainFrame* frame = app->MainFrame();
        CPrintList* list = frame->PrintPane()->List();
        auto job = std::make_shared<CPrintJob>("/jobs/fit.prn", 12);
        list->AddPrintJob(job);
        job->SetStatus(JOB_OUTPUT);
        job->SetProgress(100);
        for (int32_t id : {cmd::ID_LANGUAGE_ENGLISH, cmd::ID_LANGUAGE_CHINESE}) {
            frame->Action(id)->trigger();
            list->SetPrintJob(job, 12);
            const QString shown = ScheduleOf(list, job).replace(QLatin1Char('\t'), QStringLiteral("  "));
            const int room = list->columnWidth(CPrintList::COLUMN_SCHEDULE) - 8;
            QVERIFY2(list->fontMetrics().horizontalAdvance(shown) <= room, qPrintable(shown));
            // The widest text of the language, copy 99 at 100 %, still fits.
            const QString widest =
                CPrintList::ProgressText(99, 100).replace(QLatin1Char('\t'), QStringLiteral("  "));
            QVERIFY2(list->fontMetrics().horizontalAdvance(widest) <= room, qPrintable(widest));
        }
    }

    // Three bad hot-folder files at night: three lines in the log, the newest in the status bar, no box.
    void unattendedMessagesGoToTheLogNotToBoxes() {
        ProgramDir dir;
        auto app = dir.Start();
        QVERIFY(app);
        CMainFrame* frame = app->MainFrame();
        frame->resize(1280, 800);
        QVERIFY(QTest::qWaitForWindowExposed(frame));
        CMessagePane* log = frame->MessagePane();
        for (const char* name : {"empty1.prn", "empty2.prn", "empty3.prn"})
            testsupport::WriteFile(dir.Hot() / name, "");
        QTRY_VERIFY_WITH_TIMEOUT(log->Entries().size() >= 3, 15000);
        for (const auto& entry : log->Entries()) QCOMPARE(entry.source, ReportSource::HotFolder);
        QVERIFY(VisibleBoxes().isEmpty());
        auto* last = frame->statusBar()->findChild<QLabel*>(QStringLiteral("LastMessage"));
        QVERIFY(last);
        QVERIFY2(last->text().contains(QStringLiteral("一直是空的")), qPrintable(last->text()));
        QCOMPARE(log->List()->topLevelItemCount(), int(log->Entries().size()));
        QCOMPARE(log->List()->topLevelItem(0)->text(1), QStringLiteral("热文件夹"));

        // A switch shows the whole log in the other language.
        frame->Action(cmd::ID_LANGUAGE_ENGLISH)->trigger();
        QCOMPARE(log->List()->topLevelItem(0)->text(1), QStringLiteral("Hot folder"));
        QVERIFY(log->List()->topLevelItem(0)->text(2).contains(
            QStringLiteral("stays empty; it is left in place")));
        QVERIFY(last->text().contains(QStringLiteral("stays empty")));

        // What the operator did himself answers with a dialog.
        QVERIFY(!frame->OpenDocument(dir.Path() / "no-such.prn"));
        QTRY_VERIFY(frame->MessageBox() && frame->MessageBox()->isVisible());
        QVERIFY(frame->MessageBox()->text().contains(QStringLiteral("cannot be opened")));
        frame->MessageBox()->close();

        frame->PrintPane()->hide();
        log->show();
        log->raise();
        QTest::qWait(50);
        const QString folder = qEnvironmentVariable("TESSARIN_SCREENSHOT_DIR", QDir::tempPath());
        QDir().mkpath(folder);
        QVERIFY(frame->grab().save(folder + QStringLiteral("/message-log.png")));
        frame->Action(cmd::ID_LANGUAGE_CHINESE)->trigger();
    }

    void anExitWhileJobsPrintOrWaitAsksFirst() {
        ProgramDir dir;
        dir.SetPrinterSpeed(100);
        auto app = dir.Start();
        QVERIFY(app);
        CMainFrame* frame = app->MainFrame();
        frame->resize(1024, 700);
        frame->Action(cmd::ID_LANGUAGE_ENGLISH)->trigger();
        CPrintList* list = frame->PrintPane()->List();
        QVERIFY(frame->OpenDocument(dir.WriteJob("exit.prn", 32, 3000)));
        frame->OnTessarinPrint();
        frame->OnTessarinPrint();
        QTRY_COMPARE_WITH_TIMEOUT(list->JobAt(0)->GetStatus(), int32_t(JOB_OUTPUT), 10000);
        QCOMPARE(frame->ActiveJobCount(), 2);

        const QString folder = qEnvironmentVariable("TESSARIN_SCREENSHOT_DIR", QDir::tempPath());
        QDir().mkpath(folder);
        // No: the window stays and the jobs go on.
        Answer no = AnswerExitQuestion(frame, QMessageBox::No, folder + QStringLiteral("/exit-question.png"));
        QVERIFY(!frame->close());
        QCOMPARE(no.text, QStringLiteral("2 jobs are printing or waiting. Quit and cancel them?"));
        QCOMPARE(no.defaultButton, QMessageBox::No);
        QVERIFY(frame->isVisible());
        QCOMPARE(list->JobAt(0)->GetStatus(), int32_t(JOB_OUTPUT));
        // The Exit item asks the same.
        Answer viaMenu = AnswerExitQuestion(frame, QMessageBox::No);
        frame->Action(cmd::ID_APP_EXIT)->trigger();
        QCOMPARE(viaMenu.text, no.text);
        QVERIFY(frame->isVisible());

        // Yes: the window closes, and the shut-down cancels what prints.
        AnswerCancelQuestion(frame, QMessageBox::Yes);
        frame->Action(cmd::ID_TESSARIN_STOP)->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(list->JobAt(1)->GetStatus(), int32_t(JOB_OUTPUT), 10000);
        Answer yes = AnswerExitQuestion(frame, QMessageBox::Yes);
        QVERIFY(frame->close());
        QCOMPARE(yes.text, QStringLiteral("1 job is printing or waiting. Quit and cancel it?"));
        app->ExitInstance();
        QCOMPARE(list->JobAt(1)->GetStatus(), int32_t(JOB_OUTPUT_CANCEL));
    }

    void aSignalClosesWithoutAsking() {
        ProgramDir dir;
        dir.SetPrinterSpeed(100);
        auto app = dir.Start();
        QVERIFY(app);
        CMainFrame* frame = app->MainFrame();
        QVERIFY(frame->OpenDocument(dir.WriteJob("signal.prn", 32, 3000)));
        frame->OnTessarinPrint();
        QTRY_COMPARE_WITH_TIMEOUT(frame->ActiveJobCount(), 1, 10000);
        bool asked = false;
        QTimer::singleShot(0, frame, [frame, &asked] {
            asked = frame->ExitQuestion() != nullptr;
            if (asked) frame->ExitQuestion()->button(QMessageBox::No)->click();
        });
        frame->CloseUnasked();
        QVERIFY(!frame->isVisible());
        QVERIFY(!asked);
    }

    // The real program under SIGTERM while a hot-folder job prints: it ends, without a question nobody
    // answers.
    void sigtermEndsTheWindowProgramWhileAJobPrints() {
        ProgramDir dir;
        dir.SetPrinterSpeed(50);
        testsupport::WriteFile(
            dir.Ini(),
            "[setting]\nPrinterDll=VirtualPrinter\nPrinterSettingDll=VirtualPrinterSetting\n"
            "HotFolder=hot\nHotFolderSettleMs=100\nHotFolderWaitMs=2000\n");
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(env);
        program.setProgram(QStringLiteral(TESSARIN_BINARY_DIR "/Tessarin"));
        program.setArguments({QStringLiteral("--home"), QString::fromStdString(dir.Path().string()),
                              QStringLiteral("--port"), QString::number(testsupport::FreePort()),
                              QStringLiteral("--web-port"), QStringLiteral("0")});
        program.start();
        QVERIFY(program.waitForStarted(10000));
        const auto source = dir.WriteJob("slow.prn", 32, 2000);
        std::filesystem::rename(source, dir.Hot() / "slow.prn");
        QTRY_VERIFY_WITH_TIMEOUT(std::filesystem::exists(dir.Output() / "session-0001"), 20000);
        program.terminate();  // SIGTERM
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    }
};

QTEST_MAIN(OperatorQueueTest)
#include "OperatorQueueTest.moc"
