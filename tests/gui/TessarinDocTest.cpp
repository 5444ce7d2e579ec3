// The job document: opening a job (its folder's missing previews, made off the window's thread, the folder,
// the header, the path and title), printing it, and what a failed or repeated open leaves.

#include <QDir>
#include <QSignalSpy>
#include <QtTest>
#include <memory>
#include <utility>
#include <vector>

#include "GuiSupport.h"
#include "engine/BmpFile.h"
#include "engine/RipFile.h"
#include "gui/panes/TessarinDoc.h"
#include "support/JobFiles.h"
#include "support/TestSupport.h"

using namespace guitest;
using testsupport::PixelHead;
using testsupport::WriteJob;

namespace {

// The header read straight from the job file: the reference that each headLoaded payload is
// compared against.
RipHead Derived(const QString& jobPath) {
    return CRipFile::ReadHead(Fs(jobPath)).head;
}

// Lists files only, sorted by name, so whole lists can be compared in a fixed order.
QStringList FileNames(const QString& folder) {
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

}  // namespace

class TessarinDocTest : public QObject {
    Q_OBJECT
private slots:
    // Opening a job makes its folder current (see 285). The starting folder is saved once so each
    // test can be put back.
    void initTestCase() { m_startFolder = QDir::currentPath(); }
    // Without this, a later test would start inside a temporary folder that has already been
    // removed.
    void cleanup() { QDir::setCurrent(m_startFolder); }

    void openingAJobMakesOnlyTheMissingPreviewsOfItsFolder() {
        QTemporaryDir dir;
        const QString a = dir.filePath("a.prn"), b = dir.filePath("b.prt");
        WriteJob(Fs(a), PixelHead(60, 40), 4);
        WriteJob(Fs(b), PixelHead(80, 50), 4);
        // The existing preview is not a valid picture. The test proves that its existence alone
        // keeps it from being remade.
        testsupport::WriteFile(Fs(dir.filePath("a.prn.bmp")),
                               "the preview made earlier");  // kept, even though it is no picture

        CTessarinDoc doc;
        QSignalSpy ready(&doc, &CTessarinDoc::previewReady);
        QSignalSpy progress(&doc, &CTessarinDoc::previewProgress);
        QSignalSpy idle(&doc, &CTessarinDoc::previewsIdle);
        QSignalSpy folder(&doc, &CTessarinDoc::folderChanged);
        QSignalSpy head(&doc, &CTessarinDoc::headLoaded);
        QSignalSpy title(&doc, &CTessarinDoc::titleChanged);
        QVERIFY(doc.OnOpenDocument(a));

        // Previews are made off the window's thread, so the test waits for the idle signal before
        // counting.
        QTRY_COMPARE(idle.count(), 1);
        QCOMPARE(ready.count(), 1);
        QCOMPARE(ready.at(0).at(0).toString(), dir.filePath("b.prt.bmp"));
        // Progress is (done, to do). Only b.prt lacked a preview, so the total is 1, not 2.
        QCOMPARE(progress.last(), (QVariantList{1, 1}));
        QCOMPARE(FileNames(dir.path()), (QStringList{"a.prn", "a.prn.bmp", "b.prt", "b.prt.bmp"}));
        QCOMPARE(testsupport::ReadFile(Fs(dir.filePath("a.prn.bmp"))),
                 std::string("the preview made earlier"));
        // With no view shown, the step is 80 ÷ 1000 = 0, plus 5, giving 5. From 80 × 50 pixels
        // that yields 16 × 10.
        const auto picture = CBmpFile::Read(Fs(dir.filePath("b.prt.bmp")));
        QVERIFY(picture);
        QCOMPARE(picture->Width(), 80u / 5);  // step 80 ÷ 1000 + 5 in a view not yet shown
        QCOMPARE(picture->Height(), 50u / 5);

        QCOMPARE(folder.count(), 1);
        QCOMPARE(folder.at(0).at(0).toString(), dir.path());
        // The open changes the process's current folder to the job's folder.
        QCOMPARE(QDir::currentPath(), dir.path());
        QCOMPARE(head.count(), 1);
        QVERIFY(head.at(0).at(0).value<RipHead>() == Derived(a));
        QCOMPARE(doc.GetPathName(), a);
        QCOMPARE(title.last().at(0).toString(), QString("a.prn"));
        // The title is the file name followed by the program name.
        QCOMPARE(doc.WindowTitle(), QString("a.prn - Tessarin"));
    }

    void openingAPreviewOpensAndPrintsItsJob() {
        QTemporaryDir dir;
        const QString job = dir.filePath("job.prn");
        WriteJob(Fs(job), PixelHead(120, 30, 720, 1440), 4);
        WriteJob(Fs(dir.filePath("other.prn")), PixelHead(64, 64), 4);

        std::vector<std::shared_ptr<CPrintJob>> queued;
        CTessarinDoc doc;
        // Collects every job the document queues, in order, so the test can check both identity
        // and order.
        doc.SetJobSink([&](const std::shared_ptr<CPrintJob>& j) { queued.push_back(j); });
        // OnPrint takes its copy count from this source; Print takes the count as its argument.
        doc.SetYCopiesSource([] { return 5; });
        QSignalSpy head(&doc, &CTessarinDoc::headLoaded);
        QSignalSpy opened(&doc, &CTessarinDoc::documentOpened);
        QVERIFY(doc.OnOpenDocument(dir.filePath("job.prn.bmp")));
        QCOMPARE(doc.GetPathName(), job);
        QCOMPARE(opened.at(0).at(0).toString(), job);
        QVERIFY(head.at(0).at(0).value<RipHead>() == Derived(job));

        // The printed job is named by the job path, not by the preview path that was opened.
        const auto printed = doc.Print(3);
        QVERIFY(printed);
        QCOMPARE(QString::fromStdString(printed->GetName()), job);
        QCOMPARE(printed->GetCopies(), 3);
        QCOMPARE(printed->GetStatus(), int(JOB_WAIT));
        const auto command = doc.OnPrint();  // the print command takes the Y copies
        QVERIFY(command);
        QCOMPARE(command->GetCopies(), 5);
        // The same two objects that were returned reached the sink, in call order.
        QVERIFY(queued == (std::vector<std::shared_ptr<CPrintJob>>{printed, command}));

        // The same path again (also written another way) is a no-op: nothing is read or announced again.
        QSignalSpy anything(&doc, &CTessarinDoc::pathChanged);
        QVERIFY(doc.OnOpenDocument(job));
        // The "/./" form names the same file and must be recognised as the open path.
        QVERIFY(doc.OnOpenDocument(dir.path() + "/./job.prn"));
        QCOMPARE(head.count(), 1);
        QCOMPARE(anything.count(), 0);
        // Waits for the folder's previews to finish before the document and the temporary folder
        // go.
        QTRY_VERIFY(!doc.PreviewsPending());
    }

    void jobPathOfAPath_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("job");
        // A preview path maps back to its job by dropping the ".bmp" ending.
        QTest::newRow("preview") << "/jobs/job.prn.bmp"
                                 << "/jobs/job.prn";
        QTest::newRow("job") << "/jobs/job.prt"
                             << "/jobs/job.prt";
        QTest::newRow("preview in upper case") << "/jobs/JOB.PRN.BMP"
                                               << "/jobs/JOB.PRN";
        // The path is cut at the first ".bmp" in the file name, not the last: "a.bmp.prn.bmp"
        // gives "a".
        QTest::newRow("cut at the first .bmp") << "/jobs/a.bmp.prn.bmp"
                                               << "/jobs/a";
        // Only the file name is searched; a folder whose name ends in ".bmp" is left as it is.
        QTest::newRow("a folder named .bmp") << "/scans.bmp/job.prn"
                                             << "/scans.bmp/job.prn";
    }
    void jobPathOfAPath() {
        QFETCH(QString, path);
        QFETCH(QString, job);
        QCOMPARE(CTessarinDoc::JobPathFor(path), job);
    }

    void titleAndPrintWithoutADocument() {
        CTessarinDoc doc;
        QCOMPARE(doc.WindowTitle(), QString("无标题 - Tessarin"));
        int queued = 0;
        doc.SetJobSink([&](const std::shared_ptr<CPrintJob>&) { ++queued; });
        QSignalSpy title(&doc, &CTessarinDoc::titleChanged);
        // A new document sets its own title, replacing the built-in text shown before any open.
        QVERIFY(doc.OnNewDocument());
        QCOMPARE(title.last().at(0).toString(), QString("Velkora"));
        QCOMPARE(doc.WindowTitle(), QString("Velkora - Tessarin"));
        // Without a job path, both print calls return null and nothing reaches the sink.
        QVERIFY(!doc.Print(3));
        QVERIFY(!doc.OnPrint());
        QCOMPARE(queued, 0);
    }

    void aFailedOpenKeepsTheOpenJob() {
        QTemporaryDir dir;
        const QString job = dir.filePath("job.prn");
        WriteJob(Fs(job), PixelHead(40, 40), 4);
        // This path exists but is a folder, so the open fails for a reason other than a missing
        // file.
        QDir(dir.path()).mkdir("folder.prn");
        CTessarinDoc doc;
        QVERIFY(doc.OnOpenDocument(job));

        // A missing file gets its path plus a two-line notice. A folder and an empty path get the
        // general failure text.
        struct Case {
            QString path;
            QString message;
        } cases[] = {
            {dir.filePath("missing.prn"),
             dir.filePath("missing.prn") + "\n无法找到此文件。\n请确认提供了正确的路径和文件名。"},
            {dir.filePath("folder.prn"), "打开文档失败。"},
            {QString(), "打开文档失败。"},
        };
        for (const Case& c : cases) {
            QSignalSpy failed(&doc, &CTessarinDoc::openFailed);
            QSignalSpy unreadable(&doc, &CTessarinDoc::headUnreadable);
            QVERIFY2(!doc.OnOpenDocument(c.path), qPrintable(c.path));
            QCOMPARE(failed.count(), 1);
            QCOMPARE(failed.at(0).at(0).toString(), c.message);
            // headUnreadable fires for the two non-empty paths but not for the empty one.
            QCOMPARE(unreadable.count(), c.path.isEmpty() ? 0 : 1);
            // After each failure, the job that was already open keeps its path and title.
            QCOMPARE(doc.GetPathName(), job);
            QCOMPARE(doc.GetTitle(), QString("job.prn"));
        }
        QTRY_VERIFY(!doc.PreviewsPending());
    }

    void previewsFollowTheRipColorOfTheMomentAndTheViewWidth() {
        QTemporaryDir dir;
        // RIPCOLOR=2 is in force while the first folder's preview is made.
        testsupport::WriteFile(Fs(dir.filePath("Tessarin.ini")), "[setting]\nRIPCOLOR=2\n");
        // Plane 0 alone is inked: cyan when the planes are cyan, magenta, yellow, black; black by default.
        const testsupport::Ink planeZero = [](uint32_t, uint32_t p, uint32_t) {
            return uint8_t(p == 0 ? 255 : 0);
        };
        QDir(dir.path()).mkdir("first");
        QDir(dir.path()).mkdir("second");
        // Both jobs are alike; only the setting at the moment of making differs.
        WriteJob(Fs(dir.filePath("first/job.prn")), PixelHead(100, 20), 4, planeZero);
        WriteJob(Fs(dir.filePath("second/job.prn")), PixelHead(100, 20), 4, planeZero);

        // The document reads its settings from this file.
        CTessarinDoc doc(Fs(dir.filePath("Tessarin.ini")));
        doc.SetViewWidthSource([] { return 10; });  // step 100 ÷ 10 + 5 = 15
        QSignalSpy idle(&doc, &CTessarinDoc::previewsIdle);
        // The next job is opened from the signal that the previews are done, as a window may do.
        bool secondOpened = false;
        // The first idle rewrites the settings without RIPCOLOR and opens the second folder.
        // std::exchange returns the old flag, so the second idle returns at once.
        connect(&doc, &CTessarinDoc::previewsIdle, this, [&] {
            if (std::exchange(secondOpened, true)) return;
            testsupport::WriteFile(Fs(dir.filePath("Tessarin.ini")), "[setting]\n");
            QVERIFY(doc.OnOpenDocument(dir.filePath("second/job.prn")));
        });
        QVERIFY(doc.OnOpenDocument(dir.filePath("first/job.prn")));
        QTRY_COMPARE(idle.count(), 2);

        const auto first = CBmpFile::Read(Fs(dir.filePath("first/job.prn.bmp")));
        const auto second = CBmpFile::Read(Fs(dir.filePath("second/job.prn.bmp")));
        QVERIFY(first && second);
        // The view-width source gives a step of 15, so 100 pixels yield 100 ÷ 15 = 6.
        QCOMPARE(first->Width(), 100u / 15);
        QVERIFY(first->At(0, 0) == (Rgb{0, 255, 255}));
        // Black here proves the setting was read again for the second open rather than kept from
        // the first.
        QVERIFY(second->At(0, 0) == (Rgb{0, 0, 0}));
    }

    void previewsOfManyLargeJobsComeOneByOneAfterTheOpen() {
        QTemporaryDir dir;
        const int jobs = 12;
        for (int i = 0; i < jobs; ++i)  // 96 MB each on paper, nothing on disk
            testsupport::WriteSparseJob(Fs(dir.filePath(QString("job%1.prn").arg(i, 2, 10, QChar('0')))),
                                        PixelHead(8000, 3000), 4);
        // job11 is last by name, yet its picture must come first (see 449).
        const QString opened = dir.filePath("job11.prn");

        CTessarinDoc doc;
        QSignalSpy ready(&doc, &CTessarinDoc::previewReady);
        QSignalSpy progress(&doc, &CTessarinDoc::previewProgress);
        QSignalSpy idle(&doc, &CTessarinDoc::previewsIdle);
        QSignalSpy head(&doc, &CTessarinDoc::headLoaded);
        QVERIFY(doc.OnOpenDocument(opened));
        // The document is open before any preview is announced: they come through the event loop.
        QCOMPARE(head.count(), 1);
        QCOMPARE(doc.GetPathName(), opened);
        // The open returns while previews are still to be made, and none has been announced yet.
        QVERIFY(doc.PreviewsPending());
        QCOMPARE(ready.count(), 0);

        // Twelve jobs of 8000 × 3000 take a while, hence the long timeout.
        QTRY_COMPARE_WITH_TIMEOUT(idle.count(), 1, 60000);
        QVERIFY(!doc.PreviewsPending());
        QCOMPARE(ready.count(), jobs);
        QCOMPARE(ready.at(0).at(0).toString(), opened + ".bmp");  // the open job's own picture first
        // Progress starts at (0, 12), and each later step adds one to the done count.
        QCOMPARE(progress.first(), (QVariantList{0, jobs}));
        for (int i = 1; i < progress.count(); ++i) QCOMPARE(progress.at(i), (QVariantList{i, jobs}));
        for (const auto& signal : ready) QVERIFY(QFile::exists(signal.at(0).toString()));
    }

    void destroyingTheDocumentStopsItsPreviewsCleanly() {
        QTemporaryDir dir;
        // Thirty large jobs leave work unfinished when the document is destroyed.
        for (int i = 0; i < 30; ++i)
            testsupport::WriteSparseJob(Fs(dir.filePath(QString("job%1.prn").arg(i, 2, 10, QChar('0')))),
                                        PixelHead(8000, 3000), 4);

        auto doc = std::make_unique<CTessarinDoc>();
        QSignalSpy ready(doc.get(), &CTessarinDoc::previewReady);
        QVERIFY(doc->OnOpenDocument(dir.filePath("job00.prn")));
        // Waiting for one picture ensures the maker is mid-run when the document goes.
        QTRY_VERIFY_WITH_TIMEOUT(ready.count() >= 1, 60000);
        doc.reset();  // waits for the picture being written, then stops

        // Every file left is a job or a whole picture: nothing torn, no temporary left behind.
        for (const QString& name : FileNames(dir.path())) {
            if (name.endsWith(".prn")) continue;
            QVERIFY2(name.endsWith(".prn.bmp"), qPrintable(name));
            QVERIFY2(CBmpFile::Read(Fs(dir.filePath(name))), qPrintable(name));
        }
        QCoreApplication::processEvents();  // what the maker posted last goes with it
    }

private:
    QString m_startFolder;
};

QTEST_MAIN(TessarinDocTest)
#include "TessarinDocTest.moc"
