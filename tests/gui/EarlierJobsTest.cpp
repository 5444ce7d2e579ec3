// The jobs of earlier runs in the job list, read from the job history when the window starts: below this
// run's jobs, greyed and never selected, outcome and reason in the Details column in both languages, and
// "Print again" for a job whose file is still there.

#include <QDateTime>

#include "GuiFixture.h"
#include "base/IniReader.h"
#include "engine/JobHistory.h"
#include "gui/CommandTable.h"
#include "gui/panes/EarlierJobs.h"
#include "gui/panes/MessagePane.h"
#include "platform/FileIdentity.h"

using namespace guitest;
namespace fs = std::filesystem;

namespace {

constexpr int64_t kMinuteMs = 60'000;
constexpr int64_t kHourMs = 60 * kMinuteMs;

int64_t NowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

// The job history as an earlier run of the program left it: each job arrives and ends at times chosen by the
// test, relative to now.
class EarlierRun {
public:
    explicit EarlierRun(const fs::path& file)
        : m_history(
              file, [](const std::string&) {}, Options(m_nowMs)) {
        m_history.Open();
    }

    // The job arrived `agoMs` before now and ended a minute later; an outcome of none leaves its row open at
    // its last checkpoint, as a crash does.
    int64_t Add(const JobArrival& arrival, int64_t agoMs,
                std::optional<JobOutcome> outcome = JobOutcome::Printed, const std::string& reason = {},
                const JobProgress& progress = {}, const fs::path& kept = {}) {
        m_nowMs = NowMs() - agoMs;
        const int64_t id = m_history.Arrive(arrival);
        if (!kept.empty()) m_history.KeptCopy(id, kept);
        m_nowMs += kMinuteMs;
        if (outcome)
            m_history.End(id, *outcome, reason, progress);
        else
            m_history.Checkpoint(id, progress);
        return id;
    }

private:
    static CJobHistory::Options Options(int64_t& nowMs) {
        CJobHistory::Options options;
        options.historyDays = 0;
        options.nowMs = [&nowMs] { return nowMs; };
        return options;
    }

    int64_t m_nowMs = NowMs();
    CJobHistory m_history;
};

JobArrival FileArrival(JobSource source, const fs::path& path, uint32_t height, int32_t copies = 1) {
    JobArrival job;
    job.source = source;
    job.name = path.string();
    job.file = platform::FileIdentity::OfEntry(path);
    job.raster = {64, height, 64, 4, 360, 360};
    job.copies = copies;
    return job;
}

JobArrival NetworkArrival(uint32_t height) {
    JobArrival job;
    job.source = JobSource::Network;
    job.name = kNetworkJobName;
    job.peerAddress = "192.0.2.7";
    job.peerPort = 51234;
    job.raster = {64, height, 64, 4, 360, 360};
    return job;
}

QString Text(const ProgramDir& dir, bool english, const char* section, const char* key) {
    const fs::path file = dir.Path() / "Language" / (english ? "english.ini" : "chinese.ini");
    return QString::fromStdString(CIniReader(file).ReadString(section, key, "?"));
}

// Opens the list's context menu on the row's middle, as a right click there does; what the Print again item
// was, and chosen when `choose` and it is enabled.
struct PrintAgainItem {
    bool found = false;
    bool enabled = false;
    QString text;
};

PrintAgainItem OpenMenuOn(CPrintList* list, QTreeWidgetItem* item, bool choose) {
    PrintAgainItem seen;
    QTimer::singleShot(0, list, [&seen, choose] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        QAction* again = nullptr;
        for (QAction* action : menu->actions())
            if (action->data().toInt() == cmd::ID_PRINTPANESET_PRINTAGAIN) again = action;
        if (again) seen = {true, again->isEnabled(), again->text()};
        menu->close();
        if (again && choose && again->isEnabled()) again->trigger();
    });
    list->scrollToItem(item);
    const QPoint at = list->visualItemRect(item).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &event);
    return seen;
}

// Share of the pixels of a row's Schedule cell in this colour, as the list draws it.
double ColourShare(CPrintList* list, QTreeWidgetItem* item, const QColor& colour) {
    const QRect cell = list->visualItemRect(item).intersected(
        list->visualRect(list->indexFromItem(item, CPrintList::COLUMN_SCHEDULE)));
    const QImage image = list->viewport()->grab(cell).toImage();
    int hits = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) hits += image.pixelColor(x, y) == colour;
    return image.isNull() ? 0 : double(hits) / (image.width() * image.height());
}

}  // namespace

class EarlierJobsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { IsolateUserFolders(); }

    void earlierJobsShowBelowThisRunsGreyedWithOutcomeAndReason() {
        ProgramDir dir;
        dir.SetPrinterSpeed(200);
        const fs::path poster = dir.WriteJob("poster.prn", 64, 40);
        {
            EarlierRun run(dir.Path() / CJobHistory::kFileName);
            // Oldest first, as they arrived; the list shows them the other way round.
            run.Add(FileArrival(JobSource::Window, poster, 40), 5 * kHourMs, JobOutcome::Printed);
            run.Add(FileArrival(JobSource::HotFolder, dir.Hot() / "banner.prn", 80), 4 * kHourMs,
                    JobOutcome::Failed, "the job file ended or could not be read while printing",
                    {0, 20, 1280});
            run.Add(NetworkArrival(100), 3 * kHourMs, JobOutcome::Cancelled, "", {0, 25, 1600});
            run.Add(FileArrival(JobSource::CommandLine, dir.Path() / "tiles.prn", 50, 2), 2 * kHourMs,
                    std::nullopt, "", {1, 75, 4800});
        }
        auto app = dir.Start();
        QVERIFY(app);
        CMainFrame* frame = app->MainFrame();
        QVERIFY(QTest::qWaitForWindowExposed(frame));
        CPrintList* list = frame->PrintPane()->List();
        QCOMPARE(list->RowCount(), 0);
        QCOMPARE(list->EarlierRowCount(), 4);

        struct Expected {
            const char* name;  // empty: the network job's name in the interface language
            const char* stateSection;
            const char* stateKey;
            const char* reasonKey;  // MESSAGE key of the reason, in the interface language
            const char* sourceKey;  // WINDOW key of the source's word; null for window jobs
            int progress;
            QueueState icon;  // the state whose icon the row shows
        };
        const Expected expected[] = {
            {"tiles.prn", "WINDOW", "EarlierInterrupted", nullptr, "DetailCommandLine",
             50,  // copy 2 of 2, half
             QueueState::Interrupted},
            {nullptr, "PANE", "210", nullptr, "DetailNetwork", 25, QueueState::Cancelled},
            {"banner.prn", "PANE", "211", "FileEnded", "DetailHotFolder", 25, QueueState::Failed},
            {"poster.prn", "PANE", "29", nullptr, nullptr, 100, QueueState::Printed},
        };
        for (const bool english : {true, false}) {
            frame->Action(english ? cmd::ID_LANGUAGE_ENGLISH : cmd::ID_LANGUAGE_CHINESE)->trigger();
            for (int i = 0; i < 4; ++i) {
                const Expected& e = expected[i];
                QTreeWidgetItem* item = list->EarlierItem(i);
                const QString name = item->text(CPrintList::COLUMN_FILE);
                if (e.name)
                    QVERIFY2(name.endsWith(QLatin1String(e.name)), qPrintable(name));
                else
                    QCOMPARE(name, Text(dir, english, "WINDOW", "NetworkJob"));
                const QString state = Text(dir, english, e.stateSection, e.stateKey);
                QCOMPARE(item->text(CPrintList::COLUMN_STATE), state);
                const QString details = item->text(CPrintList::COLUMN_DETAILS);
                const QString outcome = e.reasonKey
                                            ? Text(dir, english, "WINDOW", "EarlierOutcome")
                                                  .arg(state, Text(dir, english, "MESSAGE", e.reasonKey))
                                            : state;
                QVERIFY2(details.startsWith(outcome), qPrintable(details));
                if (e.sourceKey) {
                    const QString source =
                        std::string_view(e.sourceKey) == "DetailNetwork"
                            ? Text(dir, english, "WINDOW", "DetailFrom").arg("192.0.2.7:51234")
                            : Text(dir, english, "WINDOW", e.sourceKey);
                    QVERIFY2(details.contains(source), qPrintable(details));
                }
                const int64_t arrivedMs = list->EarlierJob(i).arrivedMs;
                if (i > 0) QVERIFY(arrivedMs < list->EarlierJob(i - 1).arrivedMs);
                const QString arrived =
                    QDateTime::fromMSecsSinceEpoch(arrivedMs).toString("yyyy-MM-dd HH:mm");
                QVERIFY2(details.contains(Text(dir, english, "WINDOW", "EarlierArrived").arg(arrived)),
                         qPrintable(details));
                QCOMPARE(item->data(CPrintList::COLUMN_FILE, CPrintList::kEarlierProgressRole).toInt(),
                         e.progress);
                QVERIFY(
                    item->text(CPrintList::COLUMN_SCHEDULE).contains(QStringLiteral("%1%").arg(e.progress)));
                QCOMPARE(item->icon(CPrintList::COLUMN_STATE).pixmap(24, 24).toImage(),
                         CPrintList::StateIcon(e.icon).pixmap(24, 24).toImage());
            }
            QVERIFY(list->EarlierItem(0)->text(CPrintList::COLUMN_SCHEDULE).contains(QLatin1String(": 2\t")));
        }

        // Greyed and out of reach of the commands for this run's jobs: never selected, the bar drawn grey.
        for (int i = 0; i < list->EarlierRowCount(); ++i) {
            QTreeWidgetItem* item = list->EarlierItem(i);
            QVERIFY(!(item->flags() & (Qt::ItemIsEnabled | Qt::ItemIsSelectable)));
        }
        QTreeWidgetItem* printed = list->EarlierItem(3);
        list->scrollToItem(printed);
        QCOMPARE(ColourShare(list, printed, QColor(0, 0, 255)), 0.0);
        QVERIFY(ColourShare(list, printed, QColor(160, 160, 160)) > 0.3);

        // A job of this run goes above them, and Select all and Delete reach it alone.
        QVERIFY(frame->OpenDocument(poster));
        frame->OnTessarinPrint();
        QCOMPARE(list->RowCount(), 1);
        QCOMPARE(list->topLevelItemCount(), 5);
        const auto job = list->JobAt(0);
        QVERIFY(job);
        QCOMPARE(list->indexOfTopLevelItem(list->EarlierItem(0)), 1);
        QVERIFY(!list->JobAt(1));
        list->selectAll();
        QCOMPARE(list->selectedItems().size(), 1);
        QVERIFY(list->GetSelectedJob() == job);
        // Delete removes the row once its job has ended (as the row shows it).
        QTRY_COMPARE_WITH_TIMEOUT(CPrintList::RowState(*job), QueueState::Printed, 15000);
        QCOMPARE(frame->ActiveJobCount(), 0);
        QTest::keyClick(list, Qt::Key_Delete);
        QCOMPARE(list->RowCount(), 0);
        QCOMPARE(list->EarlierRowCount(), 4);
    }

    // Print again: a window or command-line job at its path, a hot-folder job in Finished/ or Failed/ (also
    // beside an earlier failed file of its name), a network job's kept copy; disabled once the file is gone.
    void printAgainPrintsTheFileWhileItIsThere() {
        ProgramDir dir;
        fs::create_directories(dir.Hot() / "Finished");
        fs::create_directories(dir.Hot() / "Failed");
        fs::create_directories(dir.Path() / "Received");
        struct Case {
            const char* what;
            JobSource source;
            const char* recorded;  // relative to the program directory
            const char* liesAt;    // where the file is when the window starts; null: gone
            bool keptCopy;
        };
        const Case cases[] = {
            {"window job at its path", JobSource::Window, "jobs/window.prn", "jobs/window.prn", false},
            {"command-line job at its path", JobSource::CommandLine, "jobs/command.prn", "jobs/command.prn",
             false},
            {"printed hot file in Finished", JobSource::HotFolder, "hot/printed.prn",
             "hot/Finished/printed.prn", false},
            {"failed hot file in Failed", JobSource::HotFolder, "hot/failed.prn", "hot/Failed/failed.prn",
             false},
            {"failed hot file renumbered", JobSource::HotFolder, "hot/again.prn", "hot/Failed/again (2).prn",
             false},
            {"network job's kept copy", JobSource::Network, "", "Received/job-1.prn", true},
            {"window job removed", JobSource::Window, "jobs/removed.prn", nullptr, false},
            {"hot file deleted after printing", JobSource::HotFolder, "hot/deleted.prn", nullptr, false},
            {"network job not kept", JobSource::Network, "", nullptr, false},
        };
        const int count = static_cast<int>(std::size(cases));
        fs::create_directories(dir.Path() / "jobs");
        {
            EarlierRun run(dir.Path() / CJobHistory::kFileName);
            for (int i = 0; i < count; ++i) {
                const Case& c = cases[i];
                // Each its own height: the printer's session tells which file printed.
                const uint32_t height = 20 + static_cast<uint32_t>(i);
                const fs::path at = c.liesAt ? dir.Path() / c.liesAt : dir.Path() / "jobs" / "gone.prn";
                fs::create_directories(at.parent_path());
                dir.WriteJob(fs::relative(at, dir.Path()).string(), 64, height);
                JobArrival arrival = c.source == JobSource::Network ? NetworkArrival(height)
                                                                    : FileArrival(c.source, at, height);
                if (c.source != JobSource::Network) arrival.name = (dir.Path() / c.recorded).string();
                // The newest first in the list: row i is case i.
                run.Add(arrival, (i + 1) * 2 * kMinuteMs, JobOutcome::Printed, "", {},
                        c.keptCopy ? at : fs::path());
                if (!c.liesAt) fs::remove(at);
            }
        }
        auto app = dir.Start();
        QVERIFY(app);
        CMainFrame* frame = app->MainFrame();
        QVERIFY(QTest::qWaitForWindowExposed(frame));
        CPrintList* list = frame->PrintPane()->List();
        QCOMPARE(list->EarlierRowCount(), count);

        for (int i = 0; i < count; ++i) {
            const Case& c = cases[i];
            const PrintAgainItem seen = OpenMenuOn(list, list->EarlierItem(i), false);
            QVERIFY2(seen.found, c.what);
            QVERIFY2(seen.enabled == (c.liesAt != nullptr), c.what);
        }
        // This run's rows print again too, once their job has ended.
        QVERIFY(frame->OpenDocument(dir.Path() / "jobs" / "window.prn"));
        frame->OnTessarinPrint();
        QTRY_VERIFY_WITH_TIMEOUT(dir.SessionEnded(1), 15000);
        QTRY_COMPARE(CPrintList::RowState(*list->JobAt(0)), QueueState::Printed);
        QVERIFY(OpenMenuOn(list, list->topLevelItem(0), false).enabled);

        int sessions = 1;
        for (int i = 0; i < count; ++i) {
            const Case& c = cases[i];
            if (!c.liesAt) continue;
            const int rowsBefore = list->RowCount();
            QVERIFY2(OpenMenuOn(list, list->EarlierItem(i), true).enabled, c.what);
            QVERIFY2(list->RowCount() == rowsBefore + 1, c.what);
            const auto job = list->JobAt(rowsBefore);
            QCOMPARE(QString::fromStdString(job->GetName()),
                     QString::fromStdString((dir.Path() / c.liesAt).string()));
            QTRY_VERIFY_WITH_TIMEOUT(dir.SessionEnded(sessions + 1), 15000);
            ++sessions;
            QCOMPARE(dir.SessionEnd(sessions), std::string("EndRipData"));
            QCOMPARE(testsupport::SessionSummaryInt(dir.Session(sessions), "Height"), 20 + i);
        }
        // Printing again leaves the earlier rows as they were, below the new ones.
        QCOMPARE(list->EarlierRowCount(), count);
        QCOMPARE(list->indexOfTopLevelItem(list->EarlierItem(0)), list->RowCount());

        // The file gone after the start: the item follows at the next opening.
        fs::remove(dir.Path() / "jobs" / "window.prn");
        QVERIFY(!OpenMenuOn(list, list->EarlierItem(0), false).enabled);
    }

    // No history, or one that cannot be read: no rows, and nothing for the operator (the writer reports
    // the faults of the history it keeps).
    void aMissingOrUnreadableHistoryShowsNoRowsAndSaysNothing() {
        ProgramDir dir;
        auto app = dir.Start();
        QVERIFY(app);
        CMainFrame* frame = app->MainFrame();
        CPrintList* list = frame->PrintPane()->List();
        QCOMPARE(list->EarlierRowCount(), 0);
        const fs::path good = dir.Path() / "earlier.sqlite";
        EarlierRun(good).Add(NetworkArrival(10), kHourMs);
        const fs::path garbage = dir.Path() / "garbage.sqlite";
        testsupport::WriteFile(garbage, std::string(4096, 'x'));
        fs::create_directories(dir.Path() / "folder.sqlite");
        const struct {
            const char* what;
            fs::path file;
        } cases[] = {{"missing", dir.Path() / "none.sqlite"},
                     {"not a database", garbage},
                     {"a folder", dir.Path() / "folder.sqlite"}};
        for (const auto& c : cases) {
            frame->ShowEarlierJobs(good, dir.Hot());
            QCOMPARE(list->EarlierRowCount(), 1);
            const size_t messages = frame->MessagePane()->Entries().size();
            frame->ShowEarlierJobs(c.file, dir.Hot());
            QVERIFY2(list->EarlierRowCount() == 0, c.what);
            QVERIFY2(frame->MessagePane()->Entries().size() == messages, c.what);
            QVERIFY2(!frame->MessageBox(), c.what);
        }
        QCOMPARE(testsupport::ReadFile(garbage), std::string(4096, 'x'));
    }

    // A year of history is not read whole: the newest rows, the newest first, however far back they go.
    void theNewestRowsAreShownUpToTheBound() {
        testsupport::TempDir dir;
        const fs::path file = dir / "jobs.sqlite";
        const int64_t now = NowMs();
        struct Case {
            const char* what;
            int rows;
            int64_t spacingMs;
            size_t shown;
        };
        const Case cases[] = {
            {"fewer than the bound over months", 30, 5 * 24 * kHourMs, 30},
            {"more than the bound within a day", 230, kMinuteMs, 200},
            {"more than the bound over weeks", 230, 3 * kHourMs, 200},
        };
        for (const Case& c : cases) {
            fs::remove(file);
            {
                EarlierRun run(file);
                for (int i = 0; i < c.rows; ++i) {
                    JobArrival job = NetworkArrival(static_cast<uint32_t>(i + 1));
                    run.Add(job, (c.rows - i) * c.spacingMs);
                }
            }
            const auto rows = CEarlierJobs::Load(file, CEarlierJobs::kShownRows, now);
            QVERIFY2(rows.size() == c.shown, c.what);
            for (size_t k = 0; k < rows.size(); ++k)
                QVERIFY2(rows[k].job.raster.height == static_cast<uint32_t>(c.rows) - k, c.what);
        }
    }
};

QTEST_MAIN(EarlierJobsTest)
#include "EarlierJobsTest.moc"
