/*
 * Keeps the log's entries in m_entries and one tree row for each, in the same order, so row n
 * always shows entry n. Add stores a message (its source guessed from the wording when Unnamed),
 * drops the oldest at the limit, fills the row through ShowEntry, and counts the message as unseen
 * while the pane is out of sight. Showing the pane resets that count. ReloadLanguage rewords the
 * title, the headers and every row from the stored text, so messages are translated when shown,
 * not when added.
 */
#include "gui/panes/MessagePane.h"

#include <QHeaderView>
#include <QTreeWidget>

#include "gui/MessageCatalogue.h"
#include "gui/UiText.h"

namespace {

enum Column { COLUMN_TIME = 0, COLUMN_SOURCE = 1, COLUMN_TEXT = 2, COLUMN_COUNT = 3 };

}  // namespace

CMessagePane::CMessagePane(QWidget* parent)
    : QDockWidget(UiText(Ui::MessagesTitle), parent), m_list(new QTreeWidget(this)) {
    setObjectName(QStringLiteral("MessagePane"));
    m_list->setObjectName(QStringLiteral("MessageList"));
    m_list->setColumnCount(COLUMN_COUNT);
    m_list->setRootIsDecorated(false);
    // Word-wrapped rows can differ in height, so the heights are not all taken from one row.
    m_list->setUniformRowHeights(false);
    m_list->setWordWrap(true);
    m_list->setAllColumnsShowFocus(true);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The text column is last and takes the width left over by the time and source columns.
    m_list->header()->setStretchLastSection(true);
    m_list->header()->setSectionResizeMode(COLUMN_TIME, QHeaderView::ResizeToContents);
    m_list->header()->setSectionResizeMode(COLUMN_SOURCE, QHeaderView::ResizeToContents);
    setWidget(m_list);
    setFocusProxy(m_list);
    connect(this, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        // Hiding the pane, or showing it with nothing unseen, leaves the title alone.
        if (!visible || m_unseen == 0) return;
        m_unseen = 0;
        ShowTitle();
    });
    // Sets the title and the header labels; the list is still empty here.
    ReloadLanguage();
}

void CMessagePane::ShowTitle() {
    // The title is also the tab's text when the log shares its place with the job list.
    setWindowTitle(m_unseen > 0 ? UiText(Ui::MessagesNew).arg(m_unseen) : UiText(Ui::MessagesTitle));
}

QString CMessagePane::SourceText(ReportSource source) {
    switch (source) {
        case ReportSource::Printer:
            return UiText(Ui::SourcePrinter);
        case ReportSource::HotFolder:
            return UiText(Ui::SourceHotFolder);
        case ReportSource::Network:
            return UiText(Ui::SourceNetwork);
        case ReportSource::Window:
            return UiText(Ui::SourceWindow);
        case ReportSource::Unnamed:
            break;
    }
    // Unnamed, and any value the switch does not name, get the service label.
    return UiText(Ui::SourceService);
}

void CMessagePane::Add(ReportSource source, const std::string& text) {
    // The source is guessed from the untranslated text before the entry is stored.
    if (source == ReportSource::Unnamed) source = CMessageCatalogue::SourceOf(text);
    // Entry and row are dropped together so their indexes stay matched; at 10000 entries, each new
    // message first removes entry 0.
    if (m_entries.size() >= kMaxEntries) {
        m_entries.erase(m_entries.begin());
        delete m_list->takeTopLevelItem(0);
    }
    m_entries.push_back({QDateTime::currentDateTime(), source, text});
    auto* item = new QTreeWidgetItem;
    m_list->addTopLevelItem(item);
    // The row is added empty and filled through ShowEntry, the same path ReloadLanguage uses.
    ShowEntry(m_list->topLevelItemCount() - 1, m_entries.back());
    m_list->scrollToItem(item);
    // Told, not brought to the front: the operator may be watching the queue.
    if (visibleRegion().isEmpty()) {
        ++m_unseen;
        ShowTitle();
    }
    // The signal carries the texts as the row shows them: translated and on one line.
    emit messageAdded(item->text(COLUMN_SOURCE), item->text(COLUMN_TEXT));
}

void CMessagePane::ShowEntry(int row, const Entry& entry) {
    QTreeWidgetItem* item = m_list->topLevelItem(row);
    item->setText(COLUMN_TIME, entry.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    item->setText(COLUMN_SOURCE, SourceText(entry.source));
    const QString text = CMessageCatalogue::Translate(entry.text);
    // One line in the list; the whole message, line breaks and all, as the tooltip.
    item->setText(COLUMN_TEXT, QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    item->setToolTip(COLUMN_TEXT, text);
}

void CMessagePane::ReloadLanguage() {
    ShowTitle();
    m_list->setHeaderLabels({UiText(Ui::MessageTime), UiText(Ui::MessageSource), UiText(Ui::MessageText)});
    for (int row = 0; row < m_list->topLevelItemCount(); ++row)
        ShowEntry(row, m_entries[static_cast<size_t>(row)]);
}
