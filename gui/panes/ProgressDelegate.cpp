#include "gui/panes/ProgressDelegate.h"

#include <QApplication>
#include <QPainter>
#include <algorithm>

#include "gui/panes/PrintList.h"

QRect CProgressDelegate::BarRect(const QRect& cell, int progress) {
    const QRect inner = cell.adjusted(3, 3, -3, -3);
    const int clamped = std::clamp(progress, 0, 100);
    return QRect(inner.left(), inner.top(), inner.width() * clamped / 100, inner.height());
}

void CProgressDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    // The list draws the cell first (selection, focus), then the bar goes over it.
    QStyledItemDelegate::paint(painter, option, index);
    const auto job = index.sibling(index.row(), CPrintList::COLUMN_FILE)
                         .data(CPrintList::kJobRole)
                         .value<std::shared_ptr<CPrintJob>>();
    // A row of an earlier run has no job: it keeps how far its job got.
    const int progress = job ? job->GetProgress()
                             : index.sibling(index.row(), CPrintList::COLUMN_FILE)
                                   .data(CPrintList::kEarlierProgressRole)
                                   .toInt();
    // Greyed like the rest of its row.
    const bool enabled = option.state.testFlag(QStyle::State_Enabled);
    // A tab in the text is the gap between the copy and the progress, as a list control shows it.
    const QString full =
        index.data(Qt::DisplayRole).toString().replace(QLatin1Char('\t'), QStringLiteral("  "));
    const QRect frame = option.rect.adjusted(2, 2, -2, -2);
    // The column is made wide enough for the language's texts; an operator who narrows it still sees where
    // the text was cut.
    const QString text = option.fontMetrics.elidedText(full, Qt::ElideRight, frame.width() - 4);

    painter->save();
    painter->setPen(QPen(QApplication::palette().color(QPalette::Button), 0));
    painter->setBrush(Qt::white);
    painter->drawRect(frame.adjusted(0, 0, -1, -1));
    painter->setPen(enabled ? QColor(Qt::black) : QColor(128, 128, 128));
    painter->drawText(frame, Qt::AlignCenter | Qt::TextSingleLine, text);

    const QRect bar = BarRect(option.rect, progress);
    if (bar.width() > 0) {
        painter->fillRect(bar, enabled ? QColor(0, 0, 255) : QColor(160, 160, 160));
        painter->setClipRect(bar);
        painter->setPen(Qt::white);
        painter->drawText(frame, Qt::AlignCenter | Qt::TextSingleLine, text);
    }
    painter->restore();
}
