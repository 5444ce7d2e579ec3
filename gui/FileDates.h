#pragma once

#include <QIdentityProxyModel>

// The file system's dates in the interface language's locale: Qt writes them in the system's locale, so a
// Chinese window on an English system would read "13 Dec 2026". Set on the file dialog's view.
class CFileDates : public QIdentityProxyModel {
    Q_OBJECT
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    // The column of the modification time in Qt's file system model.
    static constexpr int kDateColumn = 3;

    QVariant data(const QModelIndex& index, int role) const override;
};
