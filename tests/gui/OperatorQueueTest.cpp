// The job list as the operator's print queue, and what nobody attends: state icons and details, the printing
// job brought into view, Cancel without a selection, the Delete key, the message log instead of boxes, and
// the question before an exit that would cancel jobs.

#include <QAbstractButton>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>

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

bool RowInView(CPrintList* list, const std::shared_ptr<CPrintJob>& job) {
    const QRect row = list->visualItemRect(list->topLevelItem(list->RowOf(job.get())));
    return list->viewport()->rect().contains(row);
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

    void eachStateHasItsOwnIcon() {
        const int32_t states[] = {JOB_WAIT,       JOB_OUTPUT,      JOB_PAUSE,
                                  JOB_OUTPUT_END, JOB_OUTPUT_FAIL, JOB_OUTPUT_CANCEL};
        // An earlier run's job cut short has no state of this run, but an icon of its own all the same.
        std::vector<int32_t> shown(std::begin(states), std::end(states));
        shown.push_back(CPrintList::INTERRUPTED_ICON);
        std::vector<QImage> images;
        for (int32_t state : shown) images.push_back(CPrintList::StateIcon(state).pixmap(24, 24).toImage());
        for (size_t a = 0; a < images.size(); ++a)
            for (size_t b = a + 1; b < images.size(); ++b)
                QVERIFY2(images[a] != images[b],
                         qPrintable(QString("states %1 and %2 look alike").arg(shown[a]).arg(shown[b])));

        ProgramDir dir;
        auto app = dir.Start();
        QVERIFY(app);
        CPrintList* list = app->MainFrame()->PrintPane()->List();
        const auto job = AddJobs(list, 1, "/jobs/icon").front();
        for (int32_t state : states) {
            job->SetStatus(state);
            list->SetPrintJob(job, 1);
            QCOMPARE(list->topLevelItem(0)->icon(CPrintList::COLUMN_FILE).pixmap(24, 24).toImage(),
                     CPrintList::StateIcon(state).pixmap(24, 24).toImage());
        }
    }

    // Which copy of how many, since when, how long still, where from, and why it failed.
    void theDetailsSayWhatTheOperatorNeeds() {
        ProgramDir dir;
        auto app = dir.Start();
        QVERIFY(app);
        CMainFrame* frame = app->MainFrame();
        frame->Action(cmd::ID_LANGUAGE_ENGLISH)->trigger();
        CPrintList* list = frame->PrintPane()->List();
        CPrintList::Clock::time_point now{};
        list->SetClock([&now] { return now; });

        auto job = std::make_shared<CPrintJob>("/jobs/two.prn", 2);
        list->AddPrintJob(job);
        QCOMPARE(ScheduleOf(list, job), English(dir, "PANE", "28"));  // "Waiting", not a bare 0
        QCOMPARE(list->DetailsOf(0), QString());
        job->SetStatus(JOB_OUTPUT);
        list->SetPrintJob(job, 1);
        now += 10s;
        job->SetProgress(25);
        list->SetPrintJob(job, 1);
        const QString details = list->DetailsOf(0);
        QVERIFY2(details.contains(QStringLiteral("copy 1 of 2")), qPrintable(details));
        QVERIFY2(details.contains(QRegularExpression(QStringLiteral("started \\d\\d:\\d\\d:\\d\\d"))),
                 qPrintable(details));
        QVERIFY2(details.contains(QStringLiteral("about 1:10 left")), qPrintable(details));
        QCOMPARE(list->topLevelItem(0)->text(CPrintList::COLUMN_DETAILS), details);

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
        QCOMPARE(list->topLevelItem(0)->icon(CPrintList::COLUMN_FILE).pixmap(24, 24).toImage(),
                 CPrintList::StateIcon(JOB_OUTPUT_FAIL).pixmap(24, 24).toImage());
        QCOMPARE(frame->MessagePane()->Entries().back().source, ReportSource::Printer);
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
        QTRY_COMPARE_WITH_TIMEOUT(printing->GetStatus(), int32_t(JOB_OUTPUT), 10000);
        list->clearSelection();
        frame->Action(cmd::ID_TESSARIN_STOP)->trigger();  // the toolbar's and the menu's Cancel
        QTRY_COMPARE_WITH_TIMEOUT(printing->GetStatus(), int32_t(JOB_OUTPUT_CANCEL), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(waiting->GetStatus(), int32_t(JOB_OUTPUT),
                                  10000);  // next in line, untouched
        frame->Action(cmd::ID_TESSARIN_STOP)->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(waiting->GetStatus(), int32_t(JOB_OUTPUT_CANCEL), 5000);
        // Nothing prints: Cancel with nothing selected does nothing.
        frame->Action(cmd::ID_TESSARIN_STOP)->trigger();

        // Delete does what the context menu's "delete" does: the selected rows go, their jobs stay.
        AddJobs(list, 3, "/jobs/extra");
        QCOMPARE(list->RowCount(), 5);
        SelectOnly(list, {list->JobAt(1), list->JobAt(3)});
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Delete);
        QCOMPARE(list->RowCount(), 3);
        QCOMPARE(list->JobAt(0), printing);
        QCOMPARE(list->JobAt(1)->GetName(), std::string("/jobs/extra0.prn"));
        QTest::keyClick(list, Qt::Key_Delete);  // nothing selected now
        QCOMPARE(list->RowCount(), 3);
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
                              QStringLiteral("--port"), QString::number(testsupport::FreePort())});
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
