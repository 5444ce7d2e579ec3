// The window in a real X session (an X server and a window manager, started by x-session.sh) rather than
// Qt's offscreen stand-in: the window is framed and focused by the window manager, the operator's keys come
// through the X server, and while the opened job prints a second document, a network job and a hot-folder
// job arrive behind it. The job list's order must be the order in which the printer printed them; and the
// operator's hold, release and moves, by keys and by a row dragged with the mouse, change that order.

#include <QDrag>
#include <QProcess>
#include <QScreen>
#include <vector>

#include "GuiFixture.h"

using namespace guitest;

namespace {

// Presses keys through the X server's test extension, as a keyboard does: they reach the window that has
// the focus, through the window manager, like the operator's own.
bool PressKeys(const QString& keys) {
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"),
                  {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys});
    return xdotool.waitForFinished(10000) && xdotool.exitStatus() == QProcess::NormalExit &&
           xdotool.exitCode() == 0;
}

// The number of lines of the job the printer library took in session n, from the header it was given.
uint32_t PrintedHeight(const ProgramDir& dir, int session) {
    const std::string header = testsupport::ReadFile(dir.Session(session) / "header.bin");
    return header.size() == RipHead::kSize ? testsupport::HeadFromBytes(header).height : 0;
}

// This run's jobs in the order the list shows them.
std::vector<std::shared_ptr<CPrintJob>> Order(CPrintList* list) {
    std::vector<std::shared_ptr<CPrintJob>> jobs;
    for (int row = 0; row < list->RowCount(); ++row) jobs.push_back(list->JobAt(row));
    return jobs;
}

void SelectRow(CPrintList* list, const std::shared_ptr<CPrintJob>& job) {
    SelectOnly(list, {job});
    list->setCurrentItem(list->topLevelItem(list->RowOf(job.get())), 0, QItemSelectionModel::NoUpdate);
}

// A point of the job's row in the list's viewport, on its upper half: a drop there goes before it.
QPoint UpperHalfOf(CPrintList* list, const std::shared_ptr<CPrintJob>& job) {
    const QRect row = list->visualItemRect(list->topLevelItem(list->RowOf(job.get())));
    return QPoint(row.left() + 60, row.top() + 2);
}

// Drags the row of `job` with the mouse onto the upper half of the row of `onto`: pressed on the row, moved
// past the drag distance, which starts the drag (and its loop, where the rest of the gesture is carried on
// from the event loop), moved over the other row and released there.
void DragWithTheMouse(CPrintList* list, const std::shared_ptr<CPrintJob>& job,
                      const std::shared_ptr<CPrintJob>& onto) {
    QWidget* viewport = list->viewport();
    const QRect from = list->visualItemRect(list->topLevelItem(list->RowOf(job.get())));
    const QPoint start(from.left() + 60, from.center().y());
    const QPoint target = UpperHalfOf(list, onto);
    const int step = QApplication::startDragDistance() + 4;
    auto* drive = new QTimer(list);
    auto phase = std::make_shared<int>(0);
    QObject::connect(drive, &QTimer::timeout, list, [=] {
        // Once the drag has begun, the pointer goes to the target in a few moves and the button comes up.
        if (*phase == 0 && !list->findChild<QDrag*>()) return;
        ++*phase;
        if (*phase <= 4) {
            QTest::mouseMove(viewport, start + (target - start) * *phase / 4);
            return;
        }
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, target);
        drive->stop();
        drive->deleteLater();
    });
    drive->start(50);
    QTest::mousePress(viewport, Qt::LeftButton, {}, start);
    QTest::mouseMove(viewport, start + QPoint(0, step / 2));
    QTest::mouseMove(viewport, start + QPoint(0, step));
}

// The application with a job file of that many lines opened, its window active; the printer is slow enough
// that the job still prints while others arrive and are moved, even on a busy machine. Null when the window
// did not come up.
std::unique_ptr<CTessarinApp> StartWith(ProgramDir& dir, const std::string& job, uint32_t height) {
    dir.SetPrinterSpeed(200);
    CommandLine cl;
    cl.jobFiles.push_back(dir.WriteJob(job, 32, height));
    auto app = dir.Start(cl);
    if (!app) return nullptr;
    CMainFrame* frame = app->MainFrame();
    frame->resize(1100, 760);
    frame->activateWindow();
    if (!QTest::qWaitForWindowActive(frame, 10000)) return nullptr;
    return app;
}

bool AllEnded(CPrintList* list, int rows) {
    if (list->RowCount() != rows) return false;
    for (int row = 0; row < rows; ++row)
        if (list->JobAt(row)->GetStatus() != JOB_OUTPUT_END) return false;
    return true;
}

}  // namespace

class XSessionTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        IsolateUserFolders();
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    }

    void theListsOrderIsTheOrderThePrinterPrinted() {
        ProgramDir dir;
        auto app = StartWith(dir, "first.prn", 1200);
        QVERIFY(app);
        CMainFrame* frame = app->MainFrame();
        // The window manager framed the window: its frame holds a title bar above the client area.
        QTRY_VERIFY(frame->frameGeometry().height() > frame->geometry().height());
        CPrintList* list = frame->PrintPane()->List();

        QVERIFY(PressKeys(QStringLiteral("ctrl+p")));
        QTRY_VERIFY_WITH_TIMEOUT(list->RowCount() == 1 && list->JobAt(0)->GetStatus() == JOB_OUTPUT, 10000);

        QVERIFY(frame->OpenDocument(dir.WriteJob("second.prn", 32, 20)));
        QVERIFY(QTest::qWaitForWindowActive(frame, 10000));
        QVERIFY(PressKeys(QStringLiteral("ctrl+p")));
        QTRY_COMPARE_WITH_TIMEOUT(list->RowCount(), 2, 10000);
        QCOMPARE(list->JobAt(1)->GetStatus(), JOB_WAIT);

        // The network job's row comes as soon as its header is complete, behind the waiting job.
        QVERIFY(SendJob(dir.Port(), JobBytes(32, 30)));
        QTRY_COMPARE_WITH_TIMEOUT(list->RowCount(), 3, 10000);
        QCOMPARE(list->JobAt(2)->Source(), JobSource::Network);
        QCOMPARE(list->JobAt(2)->GetStatus(), JOB_WAIT);
        QCOMPARE(list->JobAt(0)->GetStatus(), JOB_OUTPUT);

        // The hot-folder file arrives whole under its name, as a RIP that writes aside and renames does.
        testsupport::WriteFile(dir.Hot() / "hot.part", JobBytes(32, 40));
        std::filesystem::rename(dir.Hot() / "hot.part", dir.Hot() / "hot.prn");
        QTRY_VERIFY_WITH_TIMEOUT(AllEnded(list, 4), 60000);
        QCOMPARE(list->JobAt(0)->GetName(), (dir.Path() / "first.prn").string());
        QCOMPARE(list->JobAt(1)->GetName(), (dir.Path() / "second.prn").string());
        QCOMPARE(list->JobAt(2)->Source(), JobSource::Network);
        QCOMPARE(list->JobAt(3)->Source(), JobSource::HotFolder);
        // The network job's row and the property pane name its client.
        const QString client = QString::fromStdString(list->JobAt(2)->Client());
        QVERIFY(client.startsWith(QStringLiteral("127.0.0.1:")));
        QVERIFY2(list->DetailsOf(2).contains(client), qPrintable(list->DetailsOf(2)));
        QVERIFY2(frame->PropPane()->windowTitle().contains(client),
                 qPrintable(frame->PropPane()->windowTitle()));

        // The printer's sessions, in the order it was driven, are the list's rows in their order.
        QTRY_COMPARE_WITH_TIMEOUT(dir.SessionCount(), 4, 10000);
        const uint32_t heights[] = {1200, 20, 30, 40};
        for (int session = 1; session <= 4; ++session) {
            QVERIFY(dir.WaitSessionEnded(session));
            QCOMPARE(dir.SessionEnd(session), std::string("EndRipData"));
            QCOMPARE(PrintedHeight(dir, session), heights[session - 1]);
        }

        // The whole screen as the X server shows it, with the window manager's frame.
        const QString folder = qEnvironmentVariable("TESSARIN_SCREENSHOT_DIR", QDir::tempPath());
        QDir().mkpath(folder);
        QTest::qWait(100);
        const QPixmap screen = frame->screen()->grabWindow(0);
        QVERIFY(!screen.isNull());
        QVERIFY(screen.save(folder + QStringLiteral("/x-session-main-window.png")));
    }

    // The operator's queue through the X server: hold, release and move with the Job menu's keys, and a row
    // dragged with the mouse, change what the printer prints next.
    void holdReleaseMoveAndADragChangeWhatPrintsNext() {
        ProgramDir dir;
        auto app = StartWith(dir, "a.prn", 2400);
        QVERIFY(app);
        CMainFrame* frame = app->MainFrame();
        CPrintList* list = frame->PrintPane()->List();
        QVERIFY(PressKeys(QStringLiteral("ctrl+p")));
        QTRY_VERIFY_WITH_TIMEOUT(list->RowCount() == 1 && list->JobAt(0)->GetStatus() == JOB_OUTPUT, 10000);
        // B to E, of 20 to 50 lines, wait behind A in the order they were printed.
        for (uint32_t height : {20u, 30u, 40u, 50u}) {
            QVERIFY(frame->OpenDocument(dir.WriteJob("h" + std::to_string(height) + ".prn", 32, height)));
            QVERIFY(QTest::qWaitForWindowActive(frame, 10000));
            const int rows = list->RowCount();
            QVERIFY(PressKeys(QStringLiteral("ctrl+p")));
            QTRY_COMPARE_WITH_TIMEOUT(list->RowCount(), rows + 1, 10000);
        }
        const auto a = list->JobAt(0), b = list->JobAt(1), c = list->JobAt(2), d = list->JobAt(3),
                   e = list->JobAt(4);
        list->setFocus();

        // B held, C to the end of the line, E dragged before D.
        SelectRow(list, b);
        QVERIFY(PressKeys(QStringLiteral("ctrl+h")));
        QTRY_COMPARE(CPrintList::RowState(*b), QueueState::Held);
        SelectRow(list, c);
        QVERIFY(PressKeys(QStringLiteral("ctrl+End")));
        QTRY_COMPARE(Order(list), (std::vector{a, b, d, e, c}));
        DragWithTheMouse(list, e, d);
        QTRY_COMPARE(Order(list), (std::vector{a, b, e, d, c}));
        QCOMPARE(CPrintList::RowState(*e), QueueState::Waiting);

        // A cancelled: E, D and C print, and B, held, does not.
        SelectRow(list, a);
        AnswerCancelQuestion(frame, QMessageBox::Yes);
        QVERIFY(PressKeys(QStringLiteral("ctrl+s")));
        QTRY_VERIFY_WITH_TIMEOUT(c->GetStatus() == JOB_OUTPUT_END, 20000);
        QCOMPARE(CPrintList::RowState(*b), QueueState::Held);
        QCOMPARE(dir.SessionCount(), 4);
        // Released, B prints last.
        SelectRow(list, b);
        QVERIFY(PressKeys(QStringLiteral("ctrl+shift+h")));
        QTRY_VERIFY_WITH_TIMEOUT(b->GetStatus() == JOB_OUTPUT_END, 20000);

        QTRY_COMPARE_WITH_TIMEOUT(dir.SessionCount(), 5, 10000);
        const uint32_t heights[] = {2400, 50, 40, 30, 20};
        for (int session = 1; session <= 5; ++session) {
            QVERIFY(dir.WaitSessionEnded(session));
            QCOMPARE(PrintedHeight(dir, session), heights[session - 1]);
        }
        QCOMPARE(CPrintList::RowState(*a), QueueState::Cancelled);
        app->ExitInstance();
    }
};

QTEST_MAIN(XSessionTest)
#include "XSessionTest.moc"
