/*
 * Shows the modification-time column of a QFileSystemModel source as short dates in the default
 * QLocale; other columns, roles and sources pass through.
 */
#include "gui/FileDates.h"

#include <QFileSystemModel>
#include <QLocale>

QVariant CFileDates::data(const QModelIndex& index, int role) const {
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (!files || index.column() != kDateColumn || role != Qt::DisplayRole)
        return QIdentityProxyModel::data(index, role);
    return QLocale().toString(files->lastModified(mapToSource(index)), QLocale::ShortFormat);
}
