// The adjustment tool pane over a live correction session bound to the recording printer library: the
// printing thread is a real thread, the pane lives on the GUI thread, offscreen.

#include <QDir>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <atomic>
#include <thread>

#include "GuiSupport.h"
#include "base/IniReader.h"
#include "gui/maint/ToolDialog.h"
#include "gui/maint/ToolPane.h"
#include "maint/AdjustmentSession.h"
#include "support/ProgramFiles.h"
#include "support/RecordingLibrary.h"
#include "support/TestSupport.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using guitest::Child;
using testsupport::kRecordingPrinter;

namespace {

// Runs one call of the session on a printing thread of its own and says how long the call took.
Clock::duration OnPrintingThread(const std::function<void()>& call) {
    // The lambda captures by reference. join() makes the call finish before the function returns,
    // so call and took are still alive when used. The duration covers only the call, not the
    // thread's start.
    Clock::duration took{};
    std::thread printing([&] {
        Clock::time_point start = Clock::now();
        call();
        took = Clock::now() - start;
    });
    printing.join();
    return took;
}

}  // namespace

// m_dir and m_library outlive single tests. init() clears the recorded calls and rewrites the
// machine files before each one.
class ToolDialogTest : public QObject {
    Q_OBJECT

    int Ini(const char* file, const char* section, const char* key) const {
        // The far-off default makes a missing key show up in a failed compare as a clearly wrong
        // number.
        return CIniReader(m_dir / file).ReadInt(section, key, -999999);
    }

    testsupport::TempDir m_dir;
    testsupport::RecordingLibrary m_library;

private slots:
    // The machine at feed 500 (4 passes) and bidirectional 20 (ink mode 0), printing "PVC" in mode "102".
    void init() {
        // A null state means the recording library could not be loaded; Error() says why.
        QVERIFY2(m_library.State(), m_library.Error().c_str());
        m_library.State()->Reset();
        // Tests write to these files, so each test starts from the same feed 500 and bid 20.
        testsupport::WriteAdjustableMachine(m_dir.Path());
    }

    void buttonsAndTypedTextReachTheLibraryAndTheMaterial() {
        CAdjustmentSession session(m_dir.Path(), kRecordingPrinter);
        CToolPane pane(session);
        CToolDialog& dialog = pane.Dialog();
        auto* feedEdit = Child<QLineEdit>(dialog, "feedEdit");
        auto* bidEdit = Child<QLineEdit>(dialog, "bidEdit");
        auto* feedMinus = Child<QToolButton>(dialog, "feedMinus");
        QCOMPARE(pane.windowTitle(), QStringLiteral("实用工具栏"));
        QCOMPARE(feedEdit->text(), QStringLiteral("0"));
        QCOMPARE(bidEdit->text(), QStringLiteral("0"));
        QVERIFY(!feedMinus->isEnabled());
        QVERIFY(!feedEdit->isEnabled());

        // Begin runs on another thread, and the pane learns of it through the event loop, hence
        // QTRY below.
        OnPrintingThread([&] { session.Begin(); });
        QTRY_VERIFY(feedMinus->isEnabled());
        QVERIFY(bidEdit->isEnabled());

        QTest::mouseClick(feedMinus, Qt::LeftButton);
        QTest::mouseClick(feedMinus, Qt::LeftButton);
        QCOMPARE(feedEdit->text(), QStringLiteral("-2"));
        QCOMPARE(session.Feed(), -2);
        // Each click sends its new value: -1, then -2. The material file's feed becomes 500 - 2 =
        // 498.
        QCOMPARE(m_library.Args("ChangeFeedingData"), (std::vector<int32_t>{-1, -2}));
        QCOMPARE(Ini("Config/PVC.ini", "SETTING", "nMediaFeedingPulse[3]"), 498);

        bidEdit->clear();
        QTest::keyClicks(bidEdit, "1x2");  // the letter is refused by the edit
        QCOMPARE(bidEdit->text(), QStringLiteral("12"));
        QTest::mouseClick(Child<QToolButton>(dialog, "bidPlus"), Qt::LeftButton);
        QCOMPARE(bidEdit->text(), QStringLiteral("13"));
        // Typing "1" sends 1, and "12" sends 12 after the refused letter. The plus sends 13.
        // Clearing the edit sent nothing.
        QCOMPARE(m_library.Args("ChangeBidData"), (std::vector<int32_t>{1, 12, 13}));
        // The material's bid for ink mode 0 is 20 + 13 = 33.
        QCOMPARE(Ini("Config/PVC.ini", "SETTING", "nBidComp[1][0][2]"), 33);

        QTest::mouseClick(Child<QToolButton>(dialog, "bidMinus"), Qt::LeftButton);
        QCOMPARE(m_library.Args("ChangeBidData").back(), 12);
        // During a job, only the material file changes. The machine file keeps 500 until End(true)
        // (see 601).
        QCOMPARE(Ini("vkconfig.ini", "MEDIAFEED", "nMediaFeedingPulse[3]"), 500);
    }

    void storedValuesShowForAWhileWithoutHoldingThePrintingThread() {
        CAdjustmentSession session(m_dir.Path(), kRecordingPrinter);
        CToolPane pane(session);
        CToolDialog& dialog = pane.Dialog();
        // Display time is 5000 ms by default and is cut to 300 ms here.
        QCOMPARE(Child<QTimer>(dialog, "storedTimer")->interval(), 5000);
        dialog.SetShowStoredFor(300ms);
        auto* feedEdit = Child<QLineEdit>(dialog, "feedEdit");
        auto* bidEdit = Child<QLineEdit>(dialog, "bidEdit");
        QSignalSpy shown(&dialog, &CToolDialog::storedShown);
        QSignalSpy back(&dialog, &CToolDialog::correctionsShown);

        OnPrintingThread([&] { session.Begin(); });
        QTRY_VERIFY(feedEdit->isEnabled());
        QTest::mouseClick(Child<QToolButton>(dialog, "feedMinus"), Qt::LeftButton);
        QTest::mouseClick(Child<QToolButton>(dialog, "feedMinus"), Qt::LeftButton);
        QTest::mouseClick(Child<QToolButton>(dialog, "bidPlus"), Qt::LeftButton);

        Clock::duration took = OnPrintingThread([&] { session.End(true); });
        // End(true) returns in under a tenth of the display time: showing the stored values never
        // holds the printing thread.
        QVERIFY(took < std::chrono::milliseconds(CAdjustmentSession::kShowStoredFor) / 10);
        // Stored values are feed 500 - 2 = 498 and bid 20 + 1 = 21.
        QCOMPARE(Ini("vkconfig.ini", "MEDIAFEED", "nMediaFeedingPulse[3]"), 498);
        QCOMPARE(Ini("vkconfig.ini", "HEAD_LAYOUT", "nBidComp[0]"), 21);

        QTRY_COMPARE(shown.count(), 1);
        QCOMPARE(shown[0][0].toString(), QStringLiteral("498"));
        QCOMPARE(shown[0][1].toString(), QStringLiteral("21"));
        QCOMPARE(feedEdit->text(), QStringLiteral("498"));
        QCOMPARE(bidEdit->text(), QStringLiteral("21"));
        QVERIFY(dialog.IsShowingStored());
        QVERIFY(!feedEdit->isEnabled());
        // Cleared so that only the return after the 300 ms timer is counted.
        back.clear();

        QTRY_COMPARE(back.count(), 1);
        QCOMPARE(feedEdit->text(), QStringLiteral("0"));
        QCOMPARE(bidEdit->text(), QStringLiteral("0"));
        QVERIFY(!dialog.IsShowingStored());
    }

    void aJobStartingWhileStoredValuesShowGetsTheCorrectionsAtOnce() {
        CAdjustmentSession session(m_dir.Path(), kRecordingPrinter);
        CToolPane pane(session);
        CToolDialog& dialog = pane.Dialog();
        auto* feedEdit = Child<QLineEdit>(dialog, "feedEdit");
        QSignalSpy shown(&dialog, &CToolDialog::storedShown);
        OnPrintingThread([&] { session.Begin(); });
        QTRY_VERIFY(feedEdit->isEnabled());
        QTest::mouseClick(Child<QToolButton>(dialog, "feedPlus"), Qt::LeftButton);
        OnPrintingThread([&] { session.End(true); });
        QTRY_COMPARE(shown.count(), 1);
        // The stored feed is 500 + 1 = 501, and the display keeps the default 5000 ms.
        QCOMPARE(feedEdit->text(), QStringLiteral("501"));

        OnPrintingThread([&] { session.Begin(); });
        // The 2000 ms limit is under the 5000 ms display time, so Begin must end the display
        // itself.
        QTRY_COMPARE_WITH_TIMEOUT(feedEdit->text(), QStringLiteral("0"), 2000);
        QVERIFY(feedEdit->isEnabled());
        QVERIFY(!dialog.IsShowingStored());
        QTest::keyClicks(feedEdit, "3");  // appended to "0": the operator sees what the library gets
        QCOMPARE(m_library.Args("ChangeFeedingData").back(), 3);
    }

    void aCancelledJobKeepsItsCorrectionsForTheNextEnd() {
        CAdjustmentSession session(m_dir.Path(), kRecordingPrinter);
        CToolPane pane(session);
        CToolDialog& dialog = pane.Dialog();
        auto* feedEdit = Child<QLineEdit>(dialog, "feedEdit");
        QSignalSpy shown(&dialog, &CToolDialog::storedShown);
        OnPrintingThread([&] { session.Begin(); });
        QTRY_VERIFY(feedEdit->isEnabled());
        QTest::mouseClick(Child<QToolButton>(dialog, "feedPlus"), Qt::LeftButton);
        // A cancelled job disables the edits but keeps its +1, and the machine file stays at 500.
        OnPrintingThread([&] { session.End(false); });
        QTRY_VERIFY(!feedEdit->isEnabled());
        QCOMPARE(feedEdit->text(), QStringLiteral("1"));
        QCOMPARE(Ini("vkconfig.ini", "MEDIAFEED", "nMediaFeedingPulse[3]"), 500);

        // A later End(true) with no new Begin stores the kept correction: 500 + 1 = 501.
        OnPrintingThread([&] { session.End(true); });
        QTRY_COMPARE(shown.count(), 1);
        QCOMPARE(feedEdit->text(), QStringLiteral("501"));
        QCOMPARE(Ini("vkconfig.ini", "MEDIAFEED", "nMediaFeedingPulse[3]"), 501);
    }

    // Nobody asked: the message goes to the main window's log (the dialog only passes it on), no box waits.
    void aLibraryThatCannotBeLoadedIsToldWithoutABox() {
        // A library path that does not exist, so Begin's load fails.
        std::filesystem::path missing = m_dir / "NoSuchPrinter.so";
        CAdjustmentSession session(m_dir.Path(), missing);
        CToolPane pane(session);
        QSignalSpy messages(&pane.Dialog(), &CToolDialog::messageShown);
        OnPrintingThread([&] { session.Begin(); });
        QTRY_COMPARE(messages.count(), 1);
        QString text = messages[0][0].toString();
        // The message opens with the dialog's fixed prefix and names the missing path.
        QVERIFY2(text.startsWith(QStringLiteral("打印机DLL路径为：")), qPrintable(text));
        QVERIFY(text.contains(QString::fromStdString(missing.string())));
        // No message box was made for the failure.
        QVERIFY(!pane.Dialog().findChild<QMessageBox*>());
    }

    // The pane goes while a printing thread keeps beginning and ending jobs: nothing is posted to it after.
    void thePaneCanGoWhileJobsRun() {
        CAdjustmentSession session(m_dir.Path(), kRecordingPrinter);
        std::atomic<bool> stop{false};
        std::atomic<int> jobs{0};
        // Loops Begin and End(true) until stop, posting to whichever pane exists.
        std::thread printing([&] {
            while (!stop) {
                session.Begin();
                session.End(true);
                ++jobs;
            }
        });
        for (int i = 0; i < 5; ++i) {
            auto pane = std::make_unique<CToolPane>(session);
            int before = jobs;
            // Waits for at least three jobs while this pane lives, so posts to it are in flight.
            QTRY_VERIFY(jobs > before + 2);
            // Delivers what was posted before the pane goes, then the pane is destroyed.
            QCoreApplication::processEvents();
            pane.reset();
        }
        stop = true;
        printing.join();
        // After the thread stops, anything still queued is delivered; none of it may reach a
        // destroyed pane.
        QCoreApplication::processEvents();
    }

    void screenshot() {
        CAdjustmentSession session(m_dir.Path(), kRecordingPrinter);
        QMainWindow window;
        // The window owns the pane through its parent.
        auto* pane = new CToolPane(session, &window);
        window.addDockWidget(Qt::TopDockWidgetArea, pane);
        window.setCentralWidget(new QWidget(&window));
        window.resize(720, 160);
        OnPrintingThread([&] { session.Begin(); });
        QTRY_VERIFY(Child<QLineEdit>(pane->Dialog(), "feedEdit")->isEnabled());
        QTest::mouseClick(Child<QToolButton>(pane->Dialog(), "feedMinus"), Qt::LeftButton);
        QTest::mouseClick(Child<QToolButton>(pane->Dialog(), "bidPlus"), Qt::LeftButton);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QString folder = qEnvironmentVariable("TESSARIN_SCREENSHOT_DIR");
        // The pane is built and clicked first, so only the saving is skipped without the folder.
        if (folder.isEmpty()) QSKIP("TESSARIN_SCREENSHOT_DIR is not set");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(window.grab().save(folder + QStringLiteral("/tool-pane.png")));
        OnPrintingThread([&] { session.End(false); });
    }
};

QTEST_MAIN(ToolDialogTest)
#include "ToolDialogTest.moc"
