#pragma once

#include <cstdint>
#include <vector>

// Where the preview view draws the layout that will print: X copies across, each in a cell as wide as the
// engine makes a repeat of a line (byteperline + X spacing - 8 bytes, so the X spacing shows as a gap, or
// cuts the picture when it is below 8), and Y copies down, each followed by its Y spacing in blank lines. The
// whole block is scaled to fit the view (aspect kept, a margin around it) and then by the operator's zoom.
// Plain arithmetic, in picture pixels and view pixels; nothing is drawn here.
class CPreviewLayout {
public:
    struct Rect {
        double x, y, width, height;
        bool operator==(const Rect&) const = default;
    };
    // The job the picture was made from; a size of 0 (not known) draws no gaps.
    struct Job {
        int64_t bytesPerLine = 0;
        int64_t height = 0;
    };

    CPreviewLayout(int pictureWidth, int pictureHeight, Job job, int xCopies, int xSpacing, int yCopies,
                   int ySpacing);

    // Nothing to draw: no picture, a copy count below 1, or a spacing that leaves no picture in a cell.
    bool IsEmpty() const;
    // The block in picture pixels.
    double Width() const { return m_cellWidth * m_columns; }
    double Height() const { return m_cellHeight * m_rows; }
    double CellHeight() const { return m_cellHeight; }
    // How much of the picture's width a cell shows: all of it, or what a spacing below 8 bytes leaves.
    double ImageWidth() const { return m_imageWidth; }

    // The scale at which the whole block stands in the view with `margin` pixels around it.
    double FitScale(int viewWidth, int viewHeight, int margin) const;
    // The picture of column j, row i at `scale`, the block's top-left corner at the origin.
    Rect Tile(int column, int row, double scale, double originX, double originY) const;
    // The tiles that touch the view, row by row: a huge copy count costs no more than what can be seen.
    std::vector<Rect> VisibleTiles(double scale, double originX, double originY, int viewWidth,
                                   int viewHeight) const;

private:
    int m_pictureWidth, m_pictureHeight;
    int64_t m_columns, m_rows;
    double m_cellWidth = 0, m_cellHeight = 0, m_imageWidth = 0;
};
