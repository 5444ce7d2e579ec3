// A window put together from the preview view, the folder and file panes and a table of the header, as
// the main window holds them: a job's preview tiled 3 × 2, saved as a screenshot for a person to look at.

#include <QDir>
#include <QDockWidget>
#include <QHeaderView>
#include <QMainWindow>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTreeView>
#include <QtTest>
#include <cmath>

#include "GuiSupport.h"
#include "gui/panes/FilePane.h"
#include "gui/panes/FilterShellListCtrl.h"
#include "gui/panes/FolderPane.h"
#include "gui/panes/TessarinDoc.h"
#include "gui/panes/TessarinView.h"
#include "support/JobFiles.h"
#include "support/TestSupport.h"

using namespace guitest;
using testsupport::PixelHead;
using testsupport::WriteJob;

namespace {

// Four inks in rings and bands, so the tiles show at a glance whether planes or rows went astray.
uint8_t PosterInk(uint32_t x, uint32_t n, uint32_t p, uint32_t width, uint32_t height) {
    // Both offsets are divided by the height, so the rings are round in pixels and centred on the
    // picture's centre. r is 0.5 at the top and bottom edges.
    const double dx = (double(x) - width / 2.0) / height, dy = double(n) / height - 0.5;
    const double r = std::sqrt(dx * dx + dy * dy);
    switch (p) {
        case 0:
            return r > 0.42 ? 255 : 0;  // black frame
        case 1:
            // Falls linearly from 255 at the centre to 0 at r = 0.3.
            return uint8_t(r < 0.3 ? 255 * (1 - r / 0.3) : 0);  // cyan disc
        case 2:
            // Eight vertical bands of width/8 each, with the odd ones at 160. Band 4 begins
            // exactly at x = width/2.
            return uint8_t((x * 8 / width) % 2 ? 160 : 0);  // magenta bands
        default:
            // Rises from 0 on the first line to just under 255 on the last.
            return uint8_t(n * 255 / height);  // yellow fade
    }
}

// The items are owned by the table once set. Row 5 holds the width, which the test reads back.
void FillHeaderTable(QTableWidget& table, const RipHead& h) {
    const std::pair<const char*, uint32_t> rows[] = {
        {"signature", h.signature}, {"xdpi", h.xdpi},   {"ydpi", h.ydpi},   {"byteperline", h.byteperline},
        {"height", h.height},       {"width", h.width}, {"color", h.color}, {"bit", h.bit}};
    table.setRowCount(int(std::size(rows)));
    int row = 0;
    for (const auto& [name, value] : rows) {
        table.setItem(row, 0, new QTableWidgetItem(name));
        table.setItem(row, 1, new QTableWidgetItem(QString::number(value)));
        ++row;
    }
}

}  // namespace

class PreviewWindowTest : public QObject {
    Q_OBJECT
private slots:
    void aJobTiledThreeByTwoWithItsHeader() {
        QTemporaryDir dir;
        const uint32_t width = 2400, height = 1600;
        const QString job = dir.filePath("poster.prn");
        // The lambda takes line, plane and pixel, and passes them to PosterInk in its own order.
        WriteJob(Fs(job), PixelHead(width, height), 4,
                 [&](uint32_t n, uint32_t p, uint32_t x) { return PosterInk(x, n, p, width, height); });
        // A second job in the same folder, so the file pane is expected to list two names.
        WriteJob(Fs(dir.filePath("banner.prt")), PixelHead(1200, 300), 4);
        // Saved so that the current folder can be put back at the end of the test.
        const QString startFolder = QDir::currentPath();

        QMainWindow window;
        window.resize(1280, 760);
        auto* view = new CTessarinView;
        window.setCentralWidget(view);
        auto* folders = new CFolderPane(&window);
        auto* files = new CFilePane(&window);
        window.addDockWidget(Qt::LeftDockWidgetArea, folders);
        window.splitDockWidget(folders, files, Qt::Vertical);
        folders->LinkTo(files);
        auto* headerDock = new QDockWidget("Properties", &window);
        auto* header = new QTableWidget(0, 2, headerDock);
        header->setHorizontalHeaderLabels({"Name", "Value"});
        header->horizontalHeader()->setStretchLastSection(true);
        header->verticalHeader()->hide();
        headerDock->setWidget(header);
        window.addDockWidget(Qt::RightDockWidgetArea, headerDock);
        window.resizeDocks({folders, headerDock}, {300, 240}, Qt::Horizontal);

        CTessarinDoc doc;
        // The document reads the view's current width through this callback.
        doc.SetViewWidthSource([view] { return view->width(); });
        QObject::connect(&doc, &CTessarinDoc::pathChanged, view, &CTessarinView::SetDocumentPath);
        QObject::connect(&doc, &CTessarinDoc::previewReady, view, &CTessarinView::OnPreviewWritten);
        QObject::connect(&doc, &CTessarinDoc::folderChanged, files, &CFilePane::BrowseToFolder);
        QObject::connect(&doc, &CTessarinDoc::titleChanged, &window,
                         [&] { window.setWindowTitle(doc.WindowTitle()); });
        QObject::connect(&doc, &CTessarinDoc::headLoaded, header,
                         [header](const RipHead& h) { FillHeaderTable(*header, h); });
        QObject::connect(files, &CFilePane::openRequested, &doc, &CTessarinDoc::OnOpenDocument);
        view->SetLayout(3, 0, 2, 0);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // The spy is created before the open, so a previewsIdle emitted during it is not missed.
        QSignalSpy idle(&doc, &CTessarinDoc::previewsIdle);
        QVERIFY(doc.OnOpenDocument(job));
        // The previews are awaited for up to 30 seconds, until previewsIdle has fired once.
        QTRY_COMPARE_WITH_TIMEOUT(idle.count(), 1, 30000);
        QCOMPARE(window.windowTitle(), QString("poster.prn - Tessarin"));
        QCOMPARE(header->rowCount(), 8);
        // Row 5 of the header table is width, so it must show 2400.
        QCOMPARE(header->item(5, 1)->text(), QString::number(width));
        QTRY_COMPARE(files->List()->ListedNames().size(), 2);
        QTreeView& tree = *folders->Tree();
        QCOMPARE(folders->SelectedFolder(), dir.path());
        // Waits until the selected folder's row has scrolled into the tree's visible area.
        QTRY_VERIFY(tree.viewport()->rect().contains(tree.visualRect(tree.currentIndex())));

        const QImage shot = window.grab().toImage();
        // Every tile's centre shows the cyan disc (over half the yellow fade): the picture is there, tiled,
        // and the whole 3 x 2 layout is in the view.
        const QImage picture(job + ".bmp");
        QVERIFY(!picture.isNull());
        const auto tiles = view->VisibleTiles();
        QCOMPARE(tiles.size(), size_t{6});
        for (const auto& tile : tiles) {
            // A little right of the centre, inside the middle band rather than on its edge.
            const QPoint centre = view->viewport()->mapTo(
                &window, QPoint(int(tile.x + tile.width / 2) + 2, int(tile.y + tile.height / 2)));
            const QColor colour = shot.pixelColor(centre);
            QVERIFY2(colour.red() < 60 && colour.green() > 200 && colour.blue() > 90 && colour.blue() < 170,
                     qPrintable(QString("tile at %1,%2 is %3").arg(tile.x).arg(tile.y).arg(colour.name())));
            // Every tile lies wholly inside the viewport, which shows that the whole 3 × 2 block
            // was fitted.
            QVERIFY(tile.x >= 0 && tile.y >= 0 && tile.x + tile.width <= view->viewport()->width() &&
                    tile.y + tile.height <= view->viewport()->height());
        }
        const auto& last = tiles.back();
        const QPoint belowBlock =
            view->viewport()->mapTo(&window, QPoint(int(last.x), int(last.y + last.height + 3)));
        // The point just below the block is checked only when it still lies inside the viewport;
        // it must be background.
        if (last.y + last.height + 3 < view->viewport()->height())
            QCOMPARE(shot.pixelColor(belowBlock), view->viewport()->palette().color(QPalette::Base));

        // TESSARIN_SCREENSHOT_DIR chooses where the screenshot goes, and the system temp folder is
        // used otherwise.
        const QString folder = qEnvironmentVariable("TESSARIN_SCREENSHOT_DIR", QDir::tempPath());
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(shot.save(QDir(folder).filePath("preview-window.png")));
        QDir::setCurrent(startFolder);
    }
};

QTEST_MAIN(PreviewWindowTest)
#include "PreviewWindowTest.moc"
