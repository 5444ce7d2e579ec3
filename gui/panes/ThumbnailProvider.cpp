/*
 * Makes and caches the file pane's icons. Thumbnail keeps one cache entry per path, valid while
 * the file's modification time and size are unchanged; otherwise it decodes the file straight at
 * thumbnail scale and hands the result to Framed, which centres it on a transparent square with a
 * grey outline. FolderIcon draws a single folder picture on first use and shares it afterwards.
 */
#include "gui/panes/ThumbnailProvider.h"

#include <QFileInfo>
#include <QImageReader>
#include <QPainter>

QIcon CThumbnailProvider::Thumbnail(const QString& path) {
    const QFileInfo info(path);
    const auto it = m_cache.constFind(path);
    if (it != m_cache.cend() && it->modified == info.lastModified() && it->size == info.size())
        return it->icon;
    QImageReader reader(path);
    QSize scaled = reader.size();
    QIcon icon;
    if (scaled.isValid() && !scaled.isEmpty()) {
        // Read at the thumbnail's size: a big preview costs no more than a small one.
        scaled.scale(m_size, Qt::KeepAspectRatio);
        // expandedTo keeps a very thin picture at least one pixel in each direction: 2000x10
        // scaled into 64x64 comes out as 64x0 and is read as 64x1.
        reader.setScaledSize(scaled.expandedTo(QSize(1, 1)));
        icon = Framed(reader.read(), m_size);
    }
    // Null icons are cached too, so a file that is no picture is not decoded again until its time
    // or size changes.
    m_cache.insert(path, Cached{info.lastModified(), info.size(), icon});
    return icon;
}

QIcon CThumbnailProvider::Framed(const QImage& picture, QSize size) {
    if (picture.isNull()) return {};
    // When the reader has already scaled the picture, fitted equals its size and it is drawn as
    // read; a picture from memory is smooth-scaled here.
    const QSize fitted = picture.size().scaled(size, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    const QImage image = picture.size() == fitted
                             ? picture
                             : picture.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Centred on a transparent square, so every entry of the list lines up.
    QPixmap canvas(size);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    const QPoint at((size.width() - image.width()) / 2, (size.height() - image.height()) / 2);
    painter.drawImage(at, image);
    painter.setPen(QColor(160, 160, 160));
    // The -1 adjustment puts the outline's right and bottom edges on the picture's last column and
    // row rather than one pixel beyond.
    painter.drawRect(QRect(at, image.size()).adjusted(0, 0, -1, -1));
    return QIcon(canvas);
}

QIcon CThumbnailProvider::FolderIcon() {
    // Built on the first call and returned by every later one: a narrow tab above a wider body on
    // a 48 by 48 transparent pixmap.
    static const QIcon icon = [] {
        QPixmap pixmap(48, 48);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(160, 115, 20), 1.5));
        p.setBrush(QColor(235, 190, 70));
        p.drawRoundedRect(QRectF(4, 10, 18, 8), 2, 2);
        p.setBrush(QColor(250, 210, 100));
        p.drawRoundedRect(QRectF(4, 14, 40, 28), 3, 3);
        return QIcon(pixmap);
    }();
    return icon;
}
