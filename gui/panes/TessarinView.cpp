/*
 * Shows the document's preview picture, repeated as a grid of copies according to the layout
 * values, in a scrolling, zoomable view. Each setter stores its input and calls OnUpdate, which
 * reads only the picture's size to set the scroll bars; painting loads the picture and draws just
 * the tiles CPreviewLayout finds visible. The scale is the layout's fit-to-view scale multiplied
 * by m_zoom, and the scroll range covers the scaled block plus a margin on each side. Origin
 * places a block that fits in the middle of the view, and otherwise offsets it by the scroll
 * position, so scrolling only needs a repaint.
 */
#include "gui/panes/TessarinView.h"

#include <QAction>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "base/Trace.h"
#include "gui/UiText.h"

CTessarinView::CTessarinView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(true);  // the part without tiles shows the background, erased first
    viewport()->setBackgroundRole(QPalette::Base);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The preview shrinks with the window, but never out of sight.
    setMinimumSize(160, 120);
    setFocusPolicy(Qt::WheelFocus);
    m_zoomIn = AddZoomAction(&CTessarinView::ZoomIn,
                             {QKeySequence(QKeySequence::ZoomIn), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    m_zoomOut = AddZoomAction(&CTessarinView::ZoomOut, {QKeySequence(QKeySequence::ZoomOut)});
    m_zoomFit = AddZoomAction(&CTessarinView::ZoomToFit, {QKeySequence(Qt::CTRL | Qt::Key_0)});
    // The zoom actions, added to the widget, also make up its right-click menu; ReloadLanguage can
    // label them only after AddZoomAction has created them.
    setContextMenuPolicy(Qt::ActionsContextMenu);
    ReloadLanguage();
}

QAction* CTessarinView::AddZoomAction(void (CTessarinView::*slot)(), const QList<QKeySequence>& keys) {
    auto* action = new QAction(this);
    action->setShortcuts(keys);
    action->setShortcutContext(Qt::WindowShortcut);  // wherever the focus is in the main window
    connect(action, &QAction::triggered, this, slot);
    addAction(action);
    return action;
}

void CTessarinView::ReloadLanguage() {
    m_zoomIn->setText(UiText(Ui::ZoomIn));
    m_zoomOut->setText(UiText(Ui::ZoomOut));
    m_zoomFit->setText(UiText(Ui::ZoomFit));
}

QString CTessarinView::PicturePathFor(const QString& documentPath) {
    // Only the file name is checked: "/a/job.prn" gives "/a/job.prn.bmp", "/a/JOB.PRN.BMP" is
    // returned unchanged, and "/x.bmp/job" gives "/x.bmp/job.bmp".
    const qsizetype nameStart = documentPath.lastIndexOf('/') + 1;
    if (documentPath.indexOf(".bmp", nameStart, Qt::CaseInsensitive) >= 0) return documentPath;
    return documentPath + ".bmp";
}

void CTessarinView::SetDocumentPath(const QString& path) {
    m_documentPath = path;
    // Every newly set document starts fitted to the view.
    m_zoom = 1;
    setAccessibleName(path.isEmpty() ? QString() : path.mid(path.lastIndexOf('/') + 1));
    OnUpdate();
}

void CTessarinView::SetLayout(int xCopies, int xSpacing, int yCopies, int ySpacing) {
    m_xCopies = xCopies;
    m_xSpacing = xSpacing;
    m_yCopies = yCopies;
    m_ySpacing = ySpacing;
    OnUpdate();
}

void CTessarinView::SetJob(int64_t bytesPerLine, int64_t height) {
    m_job = {bytesPerLine, height};
    OnUpdate();
}

void CTessarinView::OnPreviewWritten(const QString& picturePath) {
    // The paths are compared as exact strings, so a picture path written in any other form does
    // not refresh the view.
    if (!m_documentPath.isEmpty() && picturePath == PicturePathFor(m_documentPath)) OnUpdate();
}

void CTessarinView::OnUpdate() {
    TraceLine("更新View");
    // QImageReader reads the size without decoding the pixels.
    m_pictureSize = m_documentPath.isEmpty() ? QSize() : QImageReader(PicturePathFor(m_documentPath)).size();
    UpdateScrollBars();
    viewport()->update();
}

void CTessarinView::ZoomIn() {
    SetZoom(m_zoom * kZoomStep);
}
void CTessarinView::ZoomOut() {
    SetZoom(m_zoom / kZoomStep);
}
void CTessarinView::ZoomToFit() {
    SetZoom(1);
}

void CTessarinView::SetZoom(double zoom) {
    zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    if (zoom == m_zoom) return;
    // The point in the middle of the view stays in the middle.
    const double h = horizontalScrollBar()->maximum() > 0
                         ? double(horizontalScrollBar()->value() + viewport()->width() / 2) /
                               (horizontalScrollBar()->maximum() + viewport()->width())
                         : 0.5;
    const double v = verticalScrollBar()->maximum() > 0
                         ? double(verticalScrollBar()->value() + viewport()->height() / 2) /
                               (verticalScrollBar()->maximum() + viewport()->height())
                         : 0.5;
    m_zoom = zoom;
    // The ranges must be updated before the new values are set, or setValue would be clamped to
    // the old maximum.
    UpdateScrollBars();
    horizontalScrollBar()->setValue(
        int(h * (horizontalScrollBar()->maximum() + viewport()->width()) - viewport()->width() / 2));
    verticalScrollBar()->setValue(
        int(v * (verticalScrollBar()->maximum() + viewport()->height()) - viewport()->height() / 2));
    viewport()->update();
}

CPreviewLayout CTessarinView::LayoutFor(QSize picture) const {
    return CPreviewLayout(picture.width(), picture.height(), m_job, m_xCopies, m_xSpacing, m_yCopies,
                          m_ySpacing);
}

double CTessarinView::Scale() const {
    const CPreviewLayout layout = LayoutFor(m_pictureSize);
    return layout.FitScale(viewport()->width(), viewport()->height(), kMargin) * m_zoom;
}

QPointF CTessarinView::Origin(const CPreviewLayout& layout, double scale) const {
    const auto origin = [&](double block, int view, const QScrollBar* bar) {
        // A block of 300 in a view of 400 with room for both margins starts at 50; a wider block
        // starts at kMargin minus the scroll value.
        if (block + 2 * kMargin <= view) return (view - block) / 2;
        return kMargin - double(bar->value());
    };
    return {origin(layout.Width() * scale, viewport()->width(), horizontalScrollBar()),
            origin(layout.Height() * scale, viewport()->height(), verticalScrollBar())};
}

void CTessarinView::UpdateScrollBars() {
    const CPreviewLayout layout = LayoutFor(m_pictureSize);
    const double scale = layout.FitScale(viewport()->width(), viewport()->height(), kMargin) * m_zoom;
    const auto range = [&](double block, int view, QScrollBar* bar) {
        // The scaled block, rounded up, plus both margins less the view, never below 0; the page
        // step is one view and a single step 1/20 of it, at least 1.
        bar->setRange(0, std::max(0, int(std::ceil(block * scale)) + 2 * kMargin - view));
        bar->setPageStep(view);
        bar->setSingleStep(std::max(1, view / 20));
    };
    range(layout.IsEmpty() ? 0 : layout.Width(), viewport()->width(), horizontalScrollBar());
    range(layout.IsEmpty() ? 0 : layout.Height(), viewport()->height(), verticalScrollBar());
}

std::vector<CPreviewLayout::Rect> CTessarinView::VisibleTiles() const {
    const CPreviewLayout layout = LayoutFor(m_pictureSize);
    const double scale = Scale();
    const QPointF origin = Origin(layout, scale);
    return layout.VisibleTiles(scale, origin.x(), origin.y(), viewport()->width(), viewport()->height());
}

void CTessarinView::resizeEvent(QResizeEvent* event) {
    // The scroll bars are updated after the base handler, since the fit scale depends on the new
    // viewport size.
    OnSize();
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
}

// The whole view is repainted after a resize: the layout is fitted to it.
void CTessarinView::OnSize() {
    TraceLine("改变了大小");
}

void CTessarinView::wheelEvent(QWheelEvent* event) {
    if (event->modifiers() & Qt::ControlModifier) {
        // One notch is 120 units, and two notches zoom by kZoomStep squared; smaller deltas
        // truncate to 0 and do not zoom, but they are still accepted, so Ctrl with the wheel never
        // scrolls.
        const int steps = event->angleDelta().y() / 120;
        if (steps != 0) SetZoom(m_zoom * std::pow(kZoomStep, steps));
        event->accept();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

void CTessarinView::scrollContentsBy(int, int) {
    // Nothing is moved directly; the next paint recomputes Origin from the new scroll values.
    viewport()->update();
}

void CTessarinView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    OnDraw(painter);
}

void CTessarinView::OnDraw(QPainter& painter) {
    TraceLine("绘制，然后DisplayImage()");
    if (m_documentPath.isEmpty()) return;  // no document: nothing to look for
    DisplayImage(painter, PicturePathFor(m_documentPath));
}

void CTessarinView::DisplayImage(QPainter& painter, const QString& picturePath) {
    TraceLine("显示BMP文件");
    // The whole picture is decoded at each paint; if it cannot be read, only the background shows.
    const QImage picture(picturePath);
    if (picture.isNull()) return;
    if (picture.size() != m_pictureSize) {
        // Replaced since the scroll bars were set: they follow at once.
        m_pictureSize = picture.size();
        UpdateScrollBars();
    }
    const CPreviewLayout layout = LayoutFor(picture.size());
    const double scale = Scale();
    const QPointF origin = Origin(layout, scale);
    // The part of the picture a cell shows: all of it, or what an X spacing below 8 bytes leaves.
    const QRectF source(0, 0, layout.ImageWidth(), picture.height());
    // Smooth filtering below 4x zoom; at 4x and above, pixels are scaled without filtering.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, scale < 4);
    for (const auto& tile :
         layout.VisibleTiles(scale, origin.x(), origin.y(), viewport()->width(), viewport()->height()))
        painter.drawImage(QRectF(tile.x, tile.y, tile.width, tile.height), picture, source);
}
