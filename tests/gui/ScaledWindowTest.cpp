// The window on a small screen with its text scaled: 1024 × 768 screen pixels at 125 % (the test runs with
// QT_SCALE_FACTOR=1.25) leave 819 × 614 of the window's own units. The layout fields must still be in
// sight, whole, in both languages, with the queue below them.

#include <QScreen>

#include "GuiFixture.h"
#include "gui/CommandTable.h"

using namespace guitest;

class ScaledWindowTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { IsolateUserFolders(); }

    void theLayoutFieldsAreInSightAt1024x768And125Percent() {
        const qreal scale = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")).toDouble();
        QVERIFY2(qFuzzyCompare(scale, 1.25), "runs with QT_SCALE_FACTOR=1.25");
        ProgramDir dir;
        dir.SetPrinterSpeed(100);
        auto app = dir.Start();
        QVERIFY(app);
        CMainFrame* frame = app->MainFrame();
        QVERIFY(frame->OpenDocument(dir.WriteJob("poster.prn", 48, 600)));
        // A queue to see: one job printing, one waiting, one held.
        CPrintList* list = frame->PrintPane()->List();
        for (int i = 0; i < 3; ++i) frame->OnTessarinPrint();
        frame->RunJobCommand(JobCommand::Hold, list->JobAt(2)->Id());
        QTRY_VERIFY_WITH_TIMEOUT(list->JobAt(0)->GetProgress() >= 5, 15000);
        frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(frame));
        QCOMPARE(frame->devicePixelRatio(), 1.25);
        frame->resize(QSize(1024, 768) / 1.25);
        frame->FitPanesToWindow();

        QTableWidget* grid = frame->PropPane()->Grid()->Table();
        const QString folder = qEnvironmentVariable("TESSARIN_SCREENSHOT_DIR", QDir::tempPath());
        QDir().mkpath(folder);
        for (const bool english : {false, true}) {
            frame->Action(english ? cmd::ID_LANGUAGE_ENGLISH : cmd::ID_LANGUAGE_CHINESE)->trigger();
            QTest::qWait(50);
            const QString language = english ? QStringLiteral("english") : QStringLiteral("chinese");
            // The grid in the window, and every layout row whole in the grid, its name and its value.
            const QRect window = frame->rect();
            const QRect shown(grid->viewport()->mapTo(frame, QPoint(0, 0)), grid->viewport()->size());
            QVERIFY2(window.contains(shown), qPrintable(language));
            for (int row = CPropPane::ROW_XCOPIES; row <= CPropPane::ROW_YSPACING; ++row)
                for (int column = 0; column < 2; ++column) {
                    const QRect cell = grid->visualItemRect(grid->item(row, column));
                    QVERIFY2(grid->viewport()->rect().contains(cell),
                             qPrintable(QStringLiteral("%1: row %2, column %3 at %4 of %5")
                                            .arg(language)
                                            .arg(row)
                                            .arg(column)
                                            .arg(cell.bottom())
                                            .arg(grid->viewport()->height())));
                }
            // The queue keeps its rows in sight below.
            frame->OnQueueChanged();
            for (int row = 0; row < list->RowCount(); ++row) {
                const QRect shownRow = list->visualItemRect(list->topLevelItem(row));
                QVERIFY2(shownRow.top() >= 0 && shownRow.bottom() < list->viewport()->height(),
                         qPrintable(language));
            }

            const QPixmap shot = frame->grab();
            QCOMPARE(shot.size(), QSize(1024, 768));
            QVERIFY(shot.save(folder + QStringLiteral("/queue-%1-1024x768-125.png").arg(language)));
        }
        frame->Action(cmd::ID_LANGUAGE_CHINESE)->trigger();
        app->ExitInstance();
    }
};

QTEST_MAIN(ScaledWindowTest)
#include "ScaledWindowTest.moc"
