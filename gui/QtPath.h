#pragma once

#include <QString>
#include <filesystem>

// Paths between Qt's text and the file system's: through UTF-16, which names every file on both systems
// (a std::string path is the ANSI code page's on Windows, which cannot).
QString PathToQString(const std::filesystem::path& path);
std::filesystem::path QStringToPath(const QString& text);
