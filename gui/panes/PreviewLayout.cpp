/*
 * Works out cell sizes in picture pixels once, in the constructor, from the picture size, the
 * job's line bytes and height, and the copy and spacing settings. The other methods scale those
 * sizes by a zoom factor and offset them by an origin. VisibleTiles computes the rows and columns
 * under the view directly rather than walking every copy.
 */
#include "gui/panes/PreviewLayout.h"

#include <algorithm>
#include <cmath>

namespace {

// The engine's repeat of a line: the line's bytes, then X spacing - 8 bytes more (or fewer).
constexpr int64_t kSpacingOffset = 8;

}  // namespace

CPreviewLayout::CPreviewLayout(int pictureWidth, int pictureHeight, Job job, int xCopies, int xSpacing,
                               int yCopies, int ySpacing)
    : m_pictureWidth(pictureWidth), m_pictureHeight(pictureHeight), m_columns(xCopies), m_rows(yCopies) {
    // With no known bytes per line, the cell is just the picture's width.
    m_cellWidth = pictureWidth;
    // Example: 100 bytes per line, X spacing 28, a 400 px picture: 400 × (100 + 28 − 8) / 100 =
    // 480 px, an 80 px gap. X spacing 0 gives 368 px, which cuts 32 px off the picture.
    if (job.bytesPerLine > 0)
        m_cellWidth = double(pictureWidth) * double(job.bytesPerLine + xSpacing - kSpacingOffset) /
                      double(job.bytesPerLine);
    // The drawn image is never wider than the picture, and a negative cell width draws nothing,
    // which IsEmpty then reports.
    m_imageWidth = std::clamp(m_cellWidth, 0.0, double(pictureWidth));
    m_cellHeight = pictureHeight;
    // Y spacing adds blank height in proportion: a 1000-line job, a 500 px picture and spacing 200
    // give 500 + 100 = 600 px.
    if (job.height > 0 && ySpacing > 0) m_cellHeight += double(pictureHeight) * ySpacing / double(job.height);
}

bool CPreviewLayout::IsEmpty() const {
    return m_pictureWidth <= 0 || m_pictureHeight <= 0 || m_columns < 1 || m_rows < 1 || m_imageWidth <= 0;
}

double CPreviewLayout::FitScale(int viewWidth, int viewHeight, int margin) const {
    if (IsEmpty()) return 0;
    // The room is kept at 1 pixel or more, so a margin wider than the view cannot make the scale
    // zero or negative.
    const double room = std::max(1, viewWidth - 2 * margin),
                 roomHeight = std::max(1, viewHeight - 2 * margin);
    // The smaller of the two ratios fits both ways and keeps the aspect.
    return std::min(room / Width(), roomHeight / Height());
}

CPreviewLayout::Rect CPreviewLayout::Tile(int column, int row, double scale, double originX,
                                          double originY) const {
    return {originX + column * m_cellWidth * scale, originY + row * m_cellHeight * scale,
            m_imageWidth * scale, m_pictureHeight * scale};
}

std::vector<CPreviewLayout::Rect> CPreviewLayout::VisibleTiles(double scale, double originX, double originY,
                                                               int viewWidth, int viewHeight) const {
    std::vector<Rect> tiles;
    if (IsEmpty() || scale <= 0) return tiles;
    const double cellW = m_cellWidth * scale, cellH = m_cellHeight * scale;
    // The first cell that reaches into the view: origin −250 with 100 px cells gives floor(2.5) =
    // 2.
    const auto first = [](double origin, double cell) {
        return std::max<int64_t>(0, int64_t(std::floor(-origin / cell)));
    };
    // The last cell that starts before the view's far edge, capped at the copy count: view 600,
    // origin −250, 100 px cells give floor(8.5) = 8.
    const auto last = [](double origin, double cell, int view, int64_t count) {
        return std::min<int64_t>(count - 1, int64_t(std::floor((view - origin) / cell)));
    };
    for (int64_t i = first(originY, cellH); i <= last(originY, cellH, viewHeight, m_rows); ++i)
        for (int64_t j = first(originX, cellW); j <= last(originX, cellW, viewWidth, m_columns); ++j) {
            const Rect tile = Tile(int(j), int(i), scale, originX, originY);
            // Tiles are narrower than their cells, so a cell in range may show only its gap; such
            // tiles are left out.
            if (tile.x + tile.width > 0 && tile.x < viewWidth && tile.y + tile.height > 0 &&
                tile.y < viewHeight)
                tiles.push_back(tile);
        }
    return tiles;
}
