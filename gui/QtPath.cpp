/*
 * Converts between QString and filesystem paths through UTF-16, losing no character.
 */
#include "gui/QtPath.h"

QString PathToQString(const std::filesystem::path& path) {
    return QString::fromStdU16String(path.u16string());
}

std::filesystem::path QStringToPath(const QString& text) {
    return std::filesystem::path(text.toStdU16String());
}
