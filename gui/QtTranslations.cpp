#include "gui/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

#include "base/IniReader.h"
#include "platform/ProgramDirectory.h"

namespace {

QPointer<QTranslator> g_translator;
QString g_installed;

}  // namespace

std::string CQtTranslations::CurrentLanguage() {
    return CIniReader(platform::ProgramDirectory() / "Language" / "Language.ini")
        .ReadString("LAN", "Language", "");
}

QString CQtTranslations::LocaleOf(const std::string& language) {
    return language == "chinese" ? QStringLiteral("zh_CN") : QStringLiteral("en_US");
}

bool CQtTranslations::Apply(const std::string& language) {
    const QString locale = LocaleOf(language);
    QLocale::setDefault(QLocale(locale));
    if (g_installed == locale) return true;
    if (g_translator) {
        QCoreApplication::removeTranslator(g_translator);
        delete g_translator;
        g_installed.clear();
    }
    if (locale.startsWith(QLatin1String("en"))) return true;
    auto translator = std::make_unique<QTranslator>(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_") + locale,
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    QCoreApplication::installTranslator(translator.get());
    g_translator = translator.release();
    g_installed = locale;
    return true;
}

QString CQtTranslations::Installed() {
    return g_installed;
}
