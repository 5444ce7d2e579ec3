/*
 * Shows the drives and folders of the disk in a dock pane's tree and keeps the tree and a linked
 * file pane in step. Picking a row emits folderSelected with its path. SelectFolder goes the other
 * way: it makes a path current and remembers it as m_wanted. The file-system model fills in rows
 * in the background, so its load and change signals call ShowSelected again while the current
 * folder is still m_wanted. A scroll-bar action by the operator clears m_wanted, and the tree
 * stops jumping back.
 */
#include "gui/panes/FolderPane.h"

#include <QFileSystemModel>
#include <QHeaderView>
#include <QScrollBar>
#include <QTreeView>

#include "gui/panes/ExplorerMenu.h"
#include "gui/panes/FilePane.h"

CFolderPane::CFolderPane(QWidget* parent)
    : QDockWidget(QStringLiteral("Folder"), parent),
      m_folders(new QFileSystemModel(this)),
      m_tree(new QTreeView(this)) {
    setObjectName(QStringLiteral("FolderPane"));
    // Only folders and drives are listed; files never appear in the tree.
    m_folders->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    // An empty root path lets the tree reach every drive from the top.
    m_folders->setRootPath(QString());
    m_tree->setModel(m_folders);
    // Every column after the name (size, type, date) is hidden, so only the name shows.
    for (int column = 1; column < m_folders->columnCount(); ++column) m_tree->hideColumn(column);
    m_tree->setHeaderHidden(true);
    m_tree->setRootIsDecorated(true);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->setAllColumnsShowFocus(true);
    m_tree->setMouseTracking(true);  // hot tracking
    m_tree->sortByColumn(0, Qt::AscendingOrder);
    m_tree->setSortingEnabled(true);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    setWidget(m_tree);
    setFocusProxy(m_tree);

    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                // currentChanged also reports moves made with the keyboard; an invalid current
                // index emits nothing.
                if (current.isValid()) emit folderSelected(m_folders->filePath(current));
            });
    connect(m_tree, &QWidget::customContextMenuRequested, this, &CFolderPane::ShowContextMenu);
    // Folders are read and sorted in the background, so rows above the wanted one may still come and push
    // it out of sight; it is brought back until the operator scrolls or selects another folder.
    const auto keepInSight = [this] {
        // SelectedFolder must still equal m_wanted: if the operator picked another folder, the
        // tree is left where it is.
        if (!m_wanted.isEmpty() && SelectedFolder() == m_wanted) ShowSelected();
    };
    connect(m_folders, &QFileSystemModel::directoryLoaded, this, keepInSight);
    connect(m_folders, &QAbstractItemModel::layoutChanged, this, keepInSight);
    connect(m_folders, &QAbstractItemModel::rowsInserted, this, keepInSight);
    connect(m_tree->verticalScrollBar(), &QAbstractSlider::actionTriggered, this,
            [this] { m_wanted.clear(); });
}

void CFolderPane::LinkTo(CFilePane* files) {
    connect(this, &CFolderPane::folderSelected, files, &CFilePane::ShowFolder);
    // ShowFolder emits nothing back, so a selection made in the tree does not return here; only
    // BrowseToFolder drives SelectFolder.
    connect(files, &CFilePane::browsedTo, this, &CFolderPane::SelectFolder);
}

QString CFolderPane::SelectedFolder() const {
    const QModelIndex current = m_tree->currentIndex();
    return current.isValid() ? m_folders->filePath(current) : QString();
}

void CFolderPane::SelectFolder(const QString& folder) {
    const QModelIndex index = m_folders->index(folder);
    // A path the model does not know gives an invalid index and changes nothing, m_wanted
    // included.
    if (!index.isValid()) return;
    m_wanted = folder;
    m_tree->setCurrentIndex(index);
    ShowSelected();
}

void CFolderPane::ExpandFolder(const QString& folder) {
    // Walks from the folder up through its parents, expanding each one, so the whole branch opens;
    // an unknown path expands nothing.
    for (QModelIndex index = m_folders->index(folder); index.isValid(); index = index.parent())
        m_tree->expand(index);
}

void CFolderPane::ShowSelected() {
    const QModelIndex index = m_tree->currentIndex();
    // Expanding the current row shows its subfolders as well.
    m_tree->expand(index);
    m_tree->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

void CFolderPane::ShowContextMenu(const QPoint& pos) {
    const QModelIndex under = m_tree->indexAt(pos);
    // A right-click on a row makes that row current first, which also emits folderSelected; on
    // empty space the current folder stays.
    if (under.isValid()) m_tree->setCurrentIndex(under);
    m_tree->setFocus(Qt::PopupFocusReason);
    CExplorerMenu::PopUp(m_tree, m_tree->viewport()->mapToGlobal(pos));
}
