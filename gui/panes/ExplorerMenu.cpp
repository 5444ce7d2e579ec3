/*
 * Builds the explorer context menu, its seven entries in the interface language, and pops one up
 * at a screen point, where it deletes itself once closed.
 */
#include "gui/panes/ExplorerMenu.h"

#include "gui/UiText.h"

CExplorerMenu::CExplorerMenu(QWidget* parent) : QMenu(UiText(Ui::ExplorerMenu), parent) {
    for (Ui text : {Ui::ExplorerOpen, Ui::ExplorerOpenWith, Ui::ExplorerEdit, Ui::ExplorerCut,
                    Ui::ExplorerCopy, Ui::ExplorerDelete, Ui::ExplorerProperties})
        addAction(UiText(text));
}
CExplorerMenu* CExplorerMenu::PopUp(QWidget* parent, const QPoint& globalPos) {
    auto* menu = new CExplorerMenu(parent);
    // The returned pointer is valid only while the menu is open.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPos);
    return menu;
}
