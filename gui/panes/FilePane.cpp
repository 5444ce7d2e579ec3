/*
 * Wraps the filtered file list in a dock pane and turns its events into the pane's signals. A
 * selection change goes to OnEntrySelected, which emits openRequested only for a path that exists
 * and is not a folder. A right-click pops up the explorer menu. ShowFolder and BrowseToFolder both
 * hand a folder to the list, but only BrowseToFolder also emits browsedTo, so a linked folder tree
 * can follow.
 */
#include "gui/panes/FilePane.h"

#include <QFileInfo>

#include "base/Trace.h"
#include "gui/panes/ExplorerMenu.h"
#include "gui/panes/FilterShellListCtrl.h"

CFilePane::CFilePane(QWidget* parent)
    : QDockWidget(QStringLiteral("File View"), parent), m_list(new CFilterShellListCtrl(this)) {
    setObjectName(QStringLiteral("FilePane"));
    // A 1-pixel line in the button-shadow colour around the list.
    m_list->setFrameStyle(QFrame::Box | QFrame::Plain);
    m_list->setLineWidth(1);
    QPalette framed = m_list->palette();
    framed.setColor(QPalette::WindowText, framed.color(QPalette::Dark));
    m_list->setPalette(framed);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    setWidget(m_list);
    // Focus given to the dock is passed on to the list, so keys act on its entries at once.
    setFocusProxy(m_list);

    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected) {
                // Only the first index of the new selection is used; the list allows one selected
                // row, and a cleared selection does nothing.
                if (!selected.indexes().isEmpty()) OnEntrySelected(selected.indexes().first());
            });
    connect(m_list, &QWidget::customContextMenuRequested, this, &CFilePane::ShowContextMenu);
}

QString CFilePane::GetCurrentFolder() const {
    return m_list->GetCurrentFolder();
}

void CFilePane::ShowFolder(const QString& folder) {
    m_list->DisplayFolder(folder);
}

void CFilePane::BrowseToFolder(const QString& folder) {
    // Names differ by letter case here, so only the same letters are the same folder.
    if (m_list->GetCurrentFolder() == folder) return;
    ShowFolder(folder);
    emit browsedTo(folder);
}

void CFilePane::OnEntrySelected(const QModelIndex& entry) {
    const QString text = entry.data().toString();
    TraceLine("%s", text.toUtf8().constData());
    // Rows without display text are skipped before any file-system lookup.
    if (text.isEmpty()) return;
    const QString path = m_list->FilePath(entry);
    const QFileInfo info(path);
    // Folders, and paths no longer on disk, are not opened; only an existing file emits
    // openRequested.
    if (path.isEmpty() || !info.exists() || info.isDir()) return;
    emit openRequested(path);
}

void CFilePane::ShowContextMenu(const QPoint& pos) {
    m_list->setFocus(Qt::PopupFocusReason);
    // For an item view the requested position is in viewport coordinates, so it is mapped from the
    // viewport to the screen.
    CExplorerMenu::PopUp(m_list, m_list->viewport()->mapToGlobal(pos));
}
