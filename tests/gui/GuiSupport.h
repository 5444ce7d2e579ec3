#pragma once

// What the window tests share beyond tests/support: the Qt-typed adapters onto it, and finding a
// dialog's widgets by their object names.

#include <QString>
#include <QWidget>
#include <filesystem>

namespace guitest {

// A path the tests' support takes, from one Qt gives (QTemporaryDir::filePath, a signal's argument).
inline std::filesystem::path Fs(const QString& path) {
    return std::filesystem::path(path.toStdString());
}

// The child widget of that object name; a test without it cannot go on.
template <typename T>
T* Child(QWidget& parent, const QString& name) {
    T* child = parent.findChild<T*>(name);
    if (!child) qFatal("no child %s", qPrintable(name));
    return child;
}

}  // namespace guitest
