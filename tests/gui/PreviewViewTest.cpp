// The preview view: where the tiles of X copies × Y copies stand (the engine's tiling arithmetic, and the
// window's fitted layout with its gaps and zoom), and that the view draws them from the picture on disk.

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtTest>

#include "GuiSupport.h"
#include "engine/BmpFile.h"
#include "engine/PreviewTiling.h"
#include "gui/panes/PreviewLayout.h"
#include "gui/panes/TessarinView.h"

using guitest::Fs;
using Rect = CPreviewTiling::Rect;
using Rects = std::vector<Rect>;

// Registers the vector of tiling rectangles as a Qt meta type, so that addColumn and QFETCH can
// carry a whole expected tile list as one column of the data tables.
Q_DECLARE_METATYPE(Rects)

namespace {

// Opaque pure red in ARGB. The solid picture is painted in this colour, so any grabbed pixel equal
// to it is taken to show the picture.
constexpr QRgb kRed = 0xFFFF0000;

// Writes a BMP filled with red at every pixel. QVERIFY may be used here because the helper returns
// void.
void WriteSolidPicture(const QString& path, uint32_t width, uint32_t height) {
    CBmpFile picture(width, height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) picture.Set(x, y, Rgb{255, 0, 0});
    QVERIFY(picture.Write(Fs(path)));
}

// The pixels of the grabbed view that show the picture.
QList<QPoint> RedPixels(const QImage& image) {
    // Scans every pixel of the grab and keeps exact matches only. Pixels at a scaled edge that are
    // blended with the background are not counted.
    QList<QPoint> red;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == kRed) red << QPoint(x, y);
    return red;
}

}  // namespace

class PreviewViewTest : public QObject {
    Q_OBJECT
private slots:
    // Each row gives the picture size, the view size and the X and Y copies, with the engine's
    // expected tiles in row order. A tile is the picture divided by the larger copy count and
    // truncated: 3 × 1 gives 90/3 by 60/3, which is 30 × 20. 2 × 4 gives 90/4 = 22 by 60/4 = 15.
    // The block starts at the origin of the centred full picture; it is not centred itself.
    void tilesStandFromTheCentredOrigin_data() {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("view");
        QTest::addColumn<int>("xCopies");
        QTest::addColumn<int>("yCopies");
        QTest::addColumn<Rects>("tiles");
        // A 90 × 60 picture centred in a 300 × 200 view stands at (105, 70).
        QTest::newRow("1 x 1: once, full size, centred")
            << QSize(90, 60) << QSize(300, 200) << 1 << 1 << Rects{{105, 70, 90, 60}};
        QTest::newRow("3 x 1: three thirds side by side")
            << QSize(90, 60) << QSize(300, 200) << 3 << 1
            << Rects{{105, 70, 30, 20}, {135, 70, 30, 20}, {165, 70, 30, 20}};
        QTest::newRow("2 x 4: two columns, four rows of quarters")
            << QSize(90, 60) << QSize(300, 200) << 2 << 4
            << Rects{{105, 70, 22, 15},  {127, 70, 22, 15},  {105, 85, 22, 15},  {127, 85, 22, 15},
                     {105, 100, 22, 15}, {127, 100, 22, 15}, {105, 115, 22, 15}, {127, 115, 22, 15}};
        // (300 − 91) / 2 = 104.5 becomes 104, and (200 − 61) / 2 = 69.5 becomes 69.
        QTest::newRow("odd difference rounds towards zero")
            << QSize(91, 61) << QSize(300, 200) << 1 << 1 << Rects{{104, 69, 91, 61}};
        QTest::newRow("picture larger than the view: negative origin")
            << QSize(500, 300) << QSize(300, 200) << 1 << 1 << Rects{{-100, -50, 500, 300}};
        // (300 − 301) / 2 = −0.5 becomes 0 and not −1, so the halving truncates towards zero
        // rather than flooring.
        QTest::newRow("negative odd origin rounds towards zero")
            << QSize(301, 201) << QSize(300, 200) << 1 << 1 << Rects{{0, 0, 301, 201}};
        QTest::newRow("X copies 0 draws nothing") << QSize(90, 60) << QSize(300, 200) << 0 << 2 << Rects{};
        QTest::newRow("Y copies negative draws nothing")
            << QSize(90, 60) << QSize(300, 200) << 3 << -1 << Rects{};
        QTest::newRow("both below 1 draw nothing") << QSize(90, 60) << QSize(300, 200) << -2 << -2 << Rects{};
        // 90 / 100 truncates to a width of 0, so no tile is produced.
        QTest::newRow("tiles under a pixel draw nothing")
            << QSize(90, 60) << QSize(300, 200) << 100 << 1 << Rects{};
        // The origin is (60 − 200) / 2 = −70 and tiles are 50 wide, at −70, −20, 30 and 80. Only
        // −20 and 30 have x + 50 > 0 and x < 60, which leaves 2 × 2 of the 16.
        QTest::newRow("tiles past the view are left out")
            << QSize(200, 200) << QSize(60, 60) << 4 << 4
            << Rects{{-20, -20, 50, 50}, {30, -20, 50, 50}, {-20, 30, 50, 50}, {30, 30, 50, 50}};
        // The origin is (10, −5) with 10 × 10 tiles. Tiles that lie partly outside keep their full
        // rectangle and are not clipped to the view.
        QTest::newRow("only the part of the block in the view")
            << QSize(40, 40) << QSize(60, 30) << 4 << 1
            << Rects{{10, -5, 10, 10}, {20, -5, 10, 10}, {30, -5, 10, 10}, {40, -5, 10, 10}};
    }
    // The engine's tiling is compared with the expected list as a whole, so order, count and every
    // coordinate must match.
    void tilesStandFromTheCentredOrigin() {
        QFETCH(QSize, picture);
        QFETCH(QSize, view);
        QFETCH(int, xCopies);
        QFETCH(int, yCopies);
        QFETCH(Rects, tiles);
        const CPreviewTiling tiling(picture.width(), picture.height(), view.width(), view.height(), xCopies,
                                    yCopies);
        QVERIFY(tiling.VisibleTiles() == tiles);
    }

    // 1,000,000 / 200,000 gives 5-pixel tiles. The origin is (300 − 1,000,000) / 2 = −499,850
    // across and −499,900 down.
    void aHugeCopyCountCostsOnlyTheVisibleTiles() {
        // 5-pixel tiles of a block 1,000,000 wide and tall; the view shows 60 × 40 of them.
        const CPreviewTiling tiling(1000000, 1000000, 300, 200, 200000, 200000);
        QCOMPARE(tiling.TileWidth(), 5);
        QCOMPARE(tiling.OriginX(), -499850);
        const Rects tiles = tiling.VisibleTiles();
        // The first visible column is at −499,850 + 5 × 99,970 = 0 and the last is at 295, which
        // makes 60 columns. Rows run from 0 to 195, which makes 40. This is 2,400 tiles out of 4 ×
        // 10¹⁰.
        QCOMPARE(tiles.size(), size_t{60 * 40});
        for (const Rect& t : tiles) {
            QVERIFY(t.x + t.width > 0 && t.x < 300);
            QVERIFY(t.y + t.height > 0 && t.y < 200);
        }
        // Tiles run row by row, so the front tile is the top-left one and the back tile is the
        // bottom-right one.
        QVERIFY(tiles.front() == (Rect{0, 0, 5, 5}));
        QVERIFY(tiles.back() == (Rect{295, 195, 5, 5}));
    }

    // ".bmp" is appended unless the whole path already ends in it. Only the end of the path is
    // checked, so a folder named a.bmp does not count, and an empty path gives ".bmp" alone.
    void picturePathOfTheDocument_data() {
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("picture");
        QTest::newRow("no document") << ""
                                     << ".bmp";
        QTest::newRow("job") << "/jobs/job.prn"
                             << "/jobs/job.prn.bmp";
        QTest::newRow("picture itself") << "/jobs/job.prn.bmp"
                                        << "/jobs/job.prn.bmp";
        QTest::newRow("folder named .bmp") << "/a.bmp/job.prt"
                                           << "/a.bmp/job.prt.bmp";
    }
    void picturePathOfTheDocument() {
        QFETCH(QString, document);
        QFETCH(QString, picture);
        QCOMPARE(CTessarinView::PicturePathFor(document), picture);
    }

    // The fitted layout: the whole X x Y block in the view with its aspect kept, the X spacing as the engine
    // widens a line (byteperline + X spacing - 8 bytes a repeat), the Y spacing as blank lines below a copy.
    void theLayoutIsFittedWithTheSpacingsAsGaps_data() {
        // The literals 284 and 184 assume that kMargin is 8 on each side of the 300 × 200 view.
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<qint64>("bytesPerLine");
        QTest::addColumn<qint64>("height");
        QTest::addColumn<QList<int>>("layout");  // X copies, X spacing, Y copies, Y spacing
        QTest::addColumn<double>("scale");
        QTest::addColumn<QList<double>>("firstTiles");  // x, y, width, height of the first tiles, row by row
        const int m = CTessarinView::kMargin;
        // 300 x 200 view: 284 x 184 inside the margin.
        QTest::newRow("1 x 1 fills the height, centred across")
            << QSize(90, 60) << qint64(0) << qint64(0) << QList<int>{1, 0, 1, 0} << 184.0 / 60
            << QList<double>{(300 - 90 * 184.0 / 60) / 2, double(m), 90 * 184.0 / 60, 184.0};
        // With no job size, bytesPerLine is 0 and the spacings 40 and 7 are ignored. The block is
        // 270 × 60, and the fit is min(284/270, 184/60) = 284/270.
        QTest::newRow("3 x 1 without the job's size: tiles touch")
            << QSize(90, 60) << qint64(0) << qint64(0) << QList<int>{3, 40, 1, 7} << 284.0 / 270
            << QList<double>{double(m),
                             (200 - 60 * 284.0 / 270) / 2,
                             90 * 284.0 / 270,
                             60 * 284.0 / 270,
                             m + 90 * 284.0 / 270,
                             (200 - 60 * 284.0 / 270) / 2,
                             90 * 284.0 / 270,
                             60 * 284.0 / 270};
        // 100 bytes a line, X spacing 58: a repeat of 150 bytes, the picture in its first 100.
        QTest::newRow("X spacing is a gap")
            << QSize(90, 60) << qint64(100) << qint64(60) << QList<int>{2, 58, 1, 0} << 284.0 / 270
            << QList<double>{double(m),
                             (200 - 60 * 284.0 / 270) / 2,
                             90 * 284.0 / 270,
                             60 * 284.0 / 270,
                             m + 135 * 284.0 / 270,
                             (200 - 60 * 284.0 / 270) / 2,
                             90 * 284.0 / 270,
                             60 * 284.0 / 270};
        // X spacing 0: a repeat of 92 bytes, the last 8 of each line cut.
        QTest::newRow("X spacing below 8 cuts the picture")
            << QSize(100, 50) << qint64(100) << qint64(50) << QList<int>{2, 0, 1, 0} << 284.0 / 184
            << QList<double>{double(m),
                             (200 - 50 * 284.0 / 184) / 2,
                             92 * 284.0 / 184,
                             50 * 284.0 / 184,
                             m + 92 * 284.0 / 184,
                             (200 - 50 * 284.0 / 184) / 2,
                             92 * 284.0 / 184,
                             50 * 284.0 / 184};
        // 60 lines, Y spacing 30: each copy is followed by half its height.
        QTest::newRow("Y spacing is a gap below each copy")
            << QSize(90, 60) << qint64(100) << qint64(60) << QList<int>{1, 8, 2, 30} << 184.0 / 180
            << QList<double>{(300 - 90 * 184.0 / 180) / 2,
                             double(m),
                             90 * 184.0 / 180,
                             60 * 184.0 / 180,
                             (300 - 90 * 184.0 / 180) / 2,
                             m + 90 * 184.0 / 180,
                             90 * 184.0 / 180,
                             60 * 184.0 / 180};
        // The fit is min(284/50, 184/2000) = 184/2000, so the height sets the scale and the job is
        // shrunk rather than clipped.
        QTest::newRow("a tall job is not clipped")
            << QSize(50, 2000) << qint64(0) << qint64(0) << QList<int>{1, 0, 1, 0} << 184.0 / 2000
            << QList<double>{(300 - 50 * 184.0 / 2000) / 2, double(m), 50 * 184.0 / 2000, 184.0};
        // The scale is 0 and IsEmpty holds whenever the block has no copies.
        QTest::newRow("copies below 1 draw nothing")
            << QSize(90, 60) << qint64(0) << qint64(0) << QList<int>{0, 0, 2, 0} << 0.0 << QList<double>{};
        // A repeat of 100 − 92 − 8 = 0 bytes leaves no picture width, so the layout is empty with
        // a scale of 0.
        QTest::newRow("a spacing that leaves no picture draws nothing")
            << QSize(90, 60) << qint64(100) << qint64(60) << QList<int>{2, -92, 1, 0} << 0.0
            << QList<double>{};
    }

    // The fit scale is checked first. Empty rows stop after IsEmpty. Every other row centres the
    // block in the view the way the window does, then compares the leading tiles value by value.
    void theLayoutIsFittedWithTheSpacingsAsGaps() {
        QFETCH(QSize, picture);
        QFETCH(qint64, bytesPerLine);
        QFETCH(qint64, height);
        QFETCH(QList<int>, layout);
        QFETCH(double, scale);
        QFETCH(QList<double>, firstTiles);
        const CPreviewLayout fitted(picture.width(), picture.height(), {bytesPerLine, height}, layout[0],
                                    layout[1], layout[2], layout[3]);
        const double fit = fitted.FitScale(300, 200, CTessarinView::kMargin);
        QVERIFY2(qAbs(fit - scale) < 1e-9, qPrintable(QString::number(fit)));
        if (firstTiles.isEmpty()) {
            QVERIFY(fitted.IsEmpty());
            return;
        }
        // The whole block stands inside the margin.
        QVERIFY(fitted.Width() * fit <= 284 + 1e-6 && fitted.Height() * fit <= 184 + 1e-6);
        // The same centring that the view applies, so the expected tile positions can be written
        // against the view's own 300 × 200.
        const double ox = (300 - fitted.Width() * fit) / 2, oy = (200 - fitted.Height() * fit) / 2;
        const auto tiles = fitted.VisibleTiles(fit, ox, oy, 300, 200);
        // A fitted block lies wholly inside the view, so every one of X × Y tiles is visible.
        QCOMPARE(tiles.size(), size_t(layout[0] * layout[2]));
        for (qsizetype t = 0; t < firstTiles.size() / 4; ++t) {
            const auto& tile = tiles[size_t(t)];
            const double expected[] = {firstTiles[4 * t], firstTiles[4 * t + 1], firstTiles[4 * t + 2],
                                       firstTiles[4 * t + 3]};
            const double got[] = {tile.x, tile.y, tile.width, tile.height};
            for (int k = 0; k < 4; ++k)
                QVERIFY2(
                    qAbs(got[k] - expected[k]) < 1e-6,
                    qPrintable(
                        QString("tile %1 value %2: %3, not %4").arg(t).arg(k).arg(got[k]).arg(expected[k])));
        }
    }

    // Without a job size the tiles touch, and the 1000-pixel picture becomes a 5-pixel tile at
    // this scale. The origins match the engine test, so the first visible tile falls exactly on
    // (0, 0) and 60 × 40 tiles show.
    void aHugeCopyCountCostsOnlyTheVisibleTilesOfTheFit() {
        const CPreviewLayout layout(1000, 1000, {}, 200000, 0, 200000, 0);
        // Zoomed so far that 5-pixel tiles show: 60 x 40 of them in the view.
        const double scale = 5.0 / 1000;
        const auto tiles = layout.VisibleTiles(scale, -499850, -499900, 300, 200);
        QCOMPARE(tiles.size(), size_t{60 * 40});
        QVERIFY(qAbs(tiles.front().x) < 1e-6 && qAbs(tiles.front().y) < 1e-6);
    }

    // The view is given a job path before any picture exists. Writing the BMP and calling
    // OnPreviewWritten is then what makes the red appear.
    void theViewDrawsTheFittedLayoutAndZooms() {
        QTemporaryDir dir;
        const QString job = dir.filePath("job.prn");
        CTessarinView view;
        view.resize(300, 200);
        view.SetDocumentPath(job);
        view.show();
        view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        QVERIFY(RedPixels(view.viewport()->grab().toImage())
                    .isEmpty());                  // a job without a preview: an empty view
        WriteSolidPicture(job + ".bmp", 90, 60);  // shows at the next paint
        view.OnPreviewWritten(job + ".bmp");
        const auto bounds = [&view] {
            const QList<QPoint> red = RedPixels(view.viewport()->grab().toImage());
            QRect box;
            for (const QPoint& p : red) box |= QRect(p, QSize(1, 1));
            return std::pair{box, red.size()};
        };
        // 1 x 1: the picture fills the view's height within the margin, with its aspect kept.
        auto [box, count] = bounds();
        // The fitted height of 184 starts at the margin. The width is 184 × 90 / 60 = 276, within
        // a pixel, and centred on x = 150.
        QCOMPARE(box.top(), CTessarinView::kMargin);
        QCOMPARE(box.height(), 200 - 2 * CTessarinView::kMargin);
        QVERIFY(qAbs(box.width() - 184 * 90 / 60) <= 1);
        QVERIFY(qAbs(box.center().x() - 150) <= 1);

        // 3 copies across with a gap of 100 bytes (of 100 a line): picture, gap, picture, gap, picture.
        view.SetJob(100, 60);
        // X spacing 108 gives a repeat of 100 + 108 − 8 = 200 bytes, which is 100 of picture and
        // then 100 of gap. Each tile therefore steps twice its own width.
        view.SetLayout(3, 108, 1, 0);
        std::tie(box, count) = bounds();
        QVERIFY(box.left() >= CTessarinView::kMargin && box.right() < 300 - CTessarinView::kMargin);
        const auto tiles = view.VisibleTiles();
        QCOMPARE(tiles.size(), size_t{3});
        const QImage shot = view.viewport()->grab().toImage();
        const int y = int(tiles[0].y + tiles[0].height / 2);
        // The midpoint of the gap between the first two tiles must show the viewport's Base
        // palette colour, which is the background and not picture.
        QCOMPARE(
            shot.pixel(int(tiles[0].x + tiles[0].width + (tiles[1].x - tiles[0].x - tiles[0].width) / 2), y),
            view.viewport()->palette().color(QPalette::Base).rgb());
        QCOMPARE(shot.pixel(int(tiles[1].x + tiles[1].width / 2), y), kRed);
        QVERIFY(qAbs((tiles[1].x - tiles[0].x) - 2 * tiles[0].width) < 1e-6);

        // Zoom: twice the scale, scroll bars to reach the rest, and Ctrl+0 back to the fit.
        const double fit = view.Scale();
        // Ctrl+Plus multiplies the current scale by one zoom step from the fit.
        QTest::keyClick(&view, Qt::Key_Plus, Qt::ControlModifier);
        QVERIFY(qAbs(view.Scale() - fit * CTessarinView::kZoomStep) < 1e-9);
        // At four times the fit the block is wider than the view, so the horizontal scroll bar
        // gets a range.
        view.SetZoom(4);
        QVERIFY(view.horizontalScrollBar()->maximum() > 0);
        QTest::keyClick(&view, Qt::Key_Minus, Qt::ControlModifier);
        QVERIFY(qAbs(view.Zoom() - 4 / CTessarinView::kZoomStep) < 1e-9);
        // Ctrl+0 returns to zoom 1, and the scroll range drops back to 0.
        QTest::keyClick(&view, Qt::Key_0, Qt::ControlModifier);
        QCOMPARE(view.Zoom(), 1.0);
        QCOMPARE(view.horizontalScrollBar()->maximum(), 0);
        // An angle delta of 240 is two notches of 120. With Ctrl held, the view zooms from 1 by
        // kZoomStep squared.
        QWheelEvent wheel(QPointF(150, 100), view.viewport()->mapToGlobal(QPointF(150, 100)), QPoint(),
                          QPoint(0, 240), Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.viewport(), &wheel);
        QVERIFY(qAbs(view.Zoom() - CTessarinView::kZoomStep * CTessarinView::kZoomStep) < 1e-9);

        view.SetLayout(0, 0, 0, 0);
        QVERIFY(RedPixels(view.viewport()->grab().toImage()).isEmpty());
        // The layout is restored before the path is cleared, so the final empty grab comes from
        // the missing document and not from the layout.
        view.SetLayout(1, 0, 1, 0);
        view.SetDocumentPath(QString());
        QVERIFY(RedPixels(view.viewport()->grab().toImage()).isEmpty());
    }
};

QTEST_MAIN(PreviewViewTest)
#include "PreviewViewTest.moc"
