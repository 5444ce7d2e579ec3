#pragma once

#include <QDateTime>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QSize>
#include <QString>

// The pictures of the file pane: each job preview as a small picture of itself, and a folder drawn as a
// folder (the desktop's icon theme may have none). A thumbnail is read once and kept until its file changes;
// it is made on the GUI thread, when the list first shows the entry.
class CThumbnailProvider {
public:
    explicit CThumbnailProvider(QSize size) : m_size(size) {}

    QSize Size() const { return m_size; }
    // The picture of a preview file, scaled into the thumbnail size with its aspect kept; a null icon when
    // the file is no picture.
    QIcon Thumbnail(const QString& path);
    // A picture in memory as a thumbnail of that size, as Thumbnail makes one of a file; null for a null
    // picture.
    static QIcon Framed(const QImage& picture, QSize size);
    static QIcon FolderIcon();

private:
    struct Cached {
        QDateTime modified;
        qint64 size = -1;
        QIcon icon;
    };

    QSize m_size;
    QHash<QString, Cached> m_cache;
};
