/*
 * Switches Qt's own texts to the interface language. Apply sets the default locale and swaps in
 * Qt's qtbase translation for that locale. It then reinstalls a small supplement translator after
 * qtbase so that the supplement is asked first. The globals keep the current translator, the
 * supplement and the installed locale between calls. RenameQtButtons pushes translated names onto
 * Qt's internal dock and tab buttons, which get those names from whatever translators are
 * installed at the time.
 */
#include "gui/QtTranslations.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

#include "base/IniReader.h"
#include "gui/UiText.h"
#include "platform/ProgramDirectory.h"

namespace {

// The few texts of Qt that its own translations leave in English, from the interface language files.
class CQtSupplement : public QTranslator {
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* sourceText, const char* disambiguation,
                      int n) const override {
        (void)disambiguation;
        (void)n;
        // Answers only Qt's drive column heading; every other text gets a null string, which
        // leaves the answer to the other translators or to the English source text.
        if (qstrcmp(context, "QFileSystemModel") == 0 && qstrcmp(sourceText, "Drive") == 0)
            return UiText(Ui::QtDrive);
        return {};
    }
};

// QPointer becomes null when its object is deleted; both translators are created as children of
// the application object.
QPointer<QTranslator> g_translator;
QPointer<QTranslator> g_supplement;
// Locale of the loaded qtbase translation; empty while none is loaded, which includes English.
QString g_installed;

struct QtButton {
    const char* objectName;
    const char* context;
    const char* name;
    const char* description;
};

// Qt's internal buttons, found by object name, with the context and source texts under which Qt's
// translations list their names and descriptions.
constexpr QtButton kQtButtons[] = {
    {"qt_dockwidget_floatbutton", "QDockWidget", "Float", "Undocks and re-attaches the dock widget"},
    {"qt_dockwidget_closebutton", "QDockWidget", "Close", "Closes the dock widget"},
    {"ScrollLeftButton", "QTabBar", "Scroll Left", nullptr},
    {"ScrollRightButton", "QTabBar", "Scroll Right", nullptr},
};

}  // namespace

void CQtTranslations::RenameQtButtons(QWidget* root) {
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        for (const QtButton& known : kQtButtons) {
            if (button->objectName() != QLatin1String(known.objectName)) continue;
            const QString name = QCoreApplication::translate(known.context, known.name);
            button->setAccessibleName(name);
            // Only a button that already shows a tooltip gets the translated name as its tooltip.
            if (!button->toolTip().isEmpty()) button->setToolTip(name);
            if (known.description)
                button->setAccessibleDescription(
                    QCoreApplication::translate(known.context, known.description));
        }
    }
}

std::string CQtTranslations::CurrentLanguage() {
    // Empty when the file or the key is missing, in which case LocaleOf gives en_US.
    return CIniReader(platform::ProgramDirectory() / "Language" / "Language.ini")
        .ReadString("LAN", "Language", "");
}

QString CQtTranslations::LocaleOf(const std::string& language) {
    // Only "chinese" maps to a Qt locale of its own; any other value, empty included, means
    // English.
    return language == "chinese" ? QStringLiteral("zh_CN") : QStringLiteral("en_US");
}

bool CQtTranslations::Apply(const std::string& language) {
    const QString locale = LocaleOf(language);
    QLocale::setDefault(QLocale(locale));
    if (!g_supplement) {
        g_supplement = new CQtSupplement(QCoreApplication::instance());
        QCoreApplication::installTranslator(g_supplement);
    }
    // The same locale is already loaded, so there is nothing to change.
    if (g_installed == locale) return true;
    if (g_translator) {
        QCoreApplication::removeTranslator(g_translator);
        delete g_translator;
        g_installed.clear();
    }
    // Qt's texts are English already, so English needs no translation file.
    if (locale.startsWith(QLatin1String("en"))) return true;
    auto translator = std::make_unique<QTranslator>(QCoreApplication::instance());
    // On failure the old translator is already gone and g_installed is empty, so Qt's texts fall
    // back to English and the next call tries the load again.
    if (!translator->load(QStringLiteral("qtbase_") + locale,
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    QCoreApplication::installTranslator(translator.get());
    g_translator = translator.release();
    // Asked first: the translator installed last is asked first.
    QCoreApplication::removeTranslator(g_supplement);
    QCoreApplication::installTranslator(g_supplement);
    g_installed = locale;
    return true;
}

QString CQtTranslations::Installed() {
    return g_installed;
}
