#pragma once

#include <QString>
#include <string>

class QWidget;

// Qt's own texts (the buttons of message boxes, the file dialog, the context menus of edits) in the interface
// language, from the translations of Qt the system ships (Debian: qt6-translations-l10n), and the locale of
// dates and numbers to match. English needs none: it is the language Qt is written in.
class CQtTranslations {
public:
    // The interface language Language/Language.ini names now ("chinese", "english").
    static std::string CurrentLanguage();
    // The Qt locale name of an interface language: "zh_CN" for chinese, "en_US" for anything else.
    static QString LocaleOf(const std::string& language);
    // Puts the translation of the language in place of the one before; false when the language needs one and
    // the system has none (Qt's texts then stay English).
    static bool Apply(const std::string& language);
    // The locale whose translation is installed, or empty.
    static QString Installed();
    // Qt's widgets name some of their own buttons once, when they are made (the close and float buttons of
    // a pane, the scroll buttons of a tab bar): named again under `root` in the language now installed.
    static void RenameQtButtons(QWidget* root);
};
