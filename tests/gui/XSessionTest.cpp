// The window in a real X session (an X server and a window manager, started by x-session.sh) rather than
// Qt's offscreen stand-in: the window is framed and focused by the window manager, the operator's keys come
// through the X server, and while the opened job prints a second document, a network job and a hot-folder
// job arrive behind it. The job list's order must be the order in which the printer printed them.

#include <QProcess>
#include <QScreen>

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
        // Slow enough that the first job still prints while the others arrive, even on a busy machine.
        dir.SetPrinterSpeed(200);
        CommandLine cl;
        cl.jobFiles.push_back(dir.WriteJob("first.prn", 32, 1200));
        auto app = dir.Start(cl);
        QVERIFY(app);
        CMainFrame* frame = app->MainFrame();
        frame->resize(1100, 760);
        frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(frame, 10000));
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
};

QTEST_MAIN(XSessionTest)
#include "XSessionTest.moc"
