#pragma once

#include <QAbstractScrollArea>
#include <QSize>
#include <QString>
#include <vector>

#include "gui/panes/PreviewLayout.h"

class QAction;
class QPainter;

// The centre of the main window: the open job's preview picture laid out as it will print, X copies across
// with the X spacing between them and Y copies down, as the property pane says. The whole layout is fitted
// to the view with its aspect kept; the operator zooms in and out (Ctrl+wheel, Ctrl+plus, Ctrl+minus) and
// back to the fit (Ctrl+0), with scroll bars once the layout is larger than the view. It reads no raster
// data: it loads the picture the document made beside the job at every paint, so a picture written or
// replaced meanwhile shows at the next paint.
class CTessarinView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr double kZoomStep = 1.25;
    static constexpr double kMinZoom = 0.125;
    static constexpr double kMaxZoom = 64;
    // Free view pixels around the fitted layout.
    static constexpr int kMargin = 8;

    explicit CTessarinView(QWidget* parent = nullptr);

    // The picture of a document path: the path itself when its file name holds ".bmp" (any letter case),
    // else path + ".bmp".
    static QString PicturePathFor(const QString& documentPath);

    QString DocumentPath() const { return m_documentPath; }
    int XCopies() const { return m_xCopies; }
    int YCopies() const { return m_yCopies; }
    // 1 is the fit; 2 twice as large.
    double Zoom() const { return m_zoom; }
    // Where the tiles stand in the view now, in view pixels.
    std::vector<CPreviewLayout::Rect> VisibleTiles() const;
    // The scale from picture pixels to view pixels now.
    double Scale() const;
    void ReloadLanguage();

public slots:
    // The document's path name (CTessarinDoc::pathChanged); empty draws nothing.
    void SetDocumentPath(const QString& path);
    void SetLayout(int xCopies, int xSpacing, int yCopies, int ySpacing);
    // The size of the open job, for the gaps of the spacings; 0 when not known.
    void SetJob(int64_t bytesPerLine, int64_t height);
    // A preview was written (CTessarinDoc::previewReady): repaint when it is the one shown.
    void OnPreviewWritten(const QString& picturePath);
    // Repaints the whole view at once.
    void OnUpdate();
    void ZoomIn();
    void ZoomOut();
    void ZoomToFit();
    void SetZoom(double zoom);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void OnSize();
    void OnDraw(QPainter& painter);
    void DisplayImage(QPainter& painter, const QString& picturePath);
    CPreviewLayout LayoutFor(QSize picture) const;
    // The top-left corner of the block in the view: centred when it fits, else where the scroll bars say.
    QPointF Origin(const CPreviewLayout& layout, double scale) const;
    void UpdateScrollBars();
    QAction* AddZoomAction(void (CTessarinView::*slot)(), const QList<QKeySequence>& keys);

    QString m_documentPath;
    QSize m_pictureSize;  // of the picture on disk when last looked at
    int m_xCopies = 1, m_xSpacing = 0, m_yCopies = 1, m_ySpacing = 0;
    CPreviewLayout::Job m_job;
    double m_zoom = 1;
    QAction* m_zoomIn = nullptr;
    QAction* m_zoomOut = nullptr;
    QAction* m_zoomFit = nullptr;
};
