/*
 * Holds the main window's menus and toolbar as constant tables. MainMenu and MainToolbar hand them
 * out as spans, and FindMenuItem finds a menu item by command id. Entries with id 0 and null
 * strings mark separators in both the menus and the toolbar. The tables are static, so spans and
 * pointers into them never dangle.
 */
#include "gui/CommandTable.h"

namespace {

using namespace cmd;

// Separators here have id 0, so FindMenuItem(0) returns the first of them, not a command.
constexpr MenuItemInfo kFileMenu[] = {
    {ID_FILE_OPEN, "打开(&O)...\tCtrl+O", "01"},
    {ID_TESSARIN_PRINT, "打印(&P)...\tCtrl+P", "02"},
    {ID_TESSARIN_STOP, "取消(&S)...\tCtrl+S", "04"},
    {ID_PAUSE, "暂停(&A)", nullptr},
    {ID_RESUME, "继续(&U)", nullptr},
    {0, nullptr, nullptr},
    {ID_FILE_PRINT_SETUP, "打印设置(&R)...\tCtrl+R", "05"},
    {0, nullptr, nullptr},
    {ID_FILE_MRU_FILE1, "最近的文件", "06"},
    {0, nullptr, nullptr},
    {ID_APP_EXIT, "退出(&X)...\tCtrl+X", "07"},
};
constexpr MenuItemInfo kJobMenu[] = {
    {ID_JOB_HOLD, "保持(&H)", nullptr},
    {ID_JOB_RELEASE, "释放(&L)", nullptr},
    {0, nullptr, nullptr},
    {ID_JOB_MOVE_TOP, "移到最前(&T)", nullptr},
    {ID_JOB_MOVE_UP, "上移(&U)", nullptr},
    {ID_JOB_MOVE_DOWN, "下移(&D)", nullptr},
    {ID_JOB_MOVE_BOTTOM, "移到最后(&B)", nullptr},
    {0, nullptr, nullptr},
    {ID_JOB_REMOVE, "从列表中删除(&M)", nullptr},
    {ID_JOB_PRINT_AGAIN, "再次打印(&A)", nullptr},
    {ID_JOB_PRINT_AGAIN_CURRENT, "按当前版面再次打印(&C)", nullptr},
};
constexpr MenuItemInfo kMaintenanceMenu[] = {
    {ID_HEAD_SETTINGS, "喷头设置", "11"},
    {ID_HEAD_VOLTAGE, "喷头电压", "12"},
};
constexpr MenuItemInfo kWindowMenu[] = {
    {ID_VIEW_TOOLBAR, "工具栏(&T)", "21"},
    {ID_VIEW_STATUS_BAR, "状态栏(&S)", "22"},
    {0, nullptr, nullptr},
    {ID_VIEW_FOLDER, "Folder", "23"},
    {ID_VIEW_FILE, "File List", "24"},
    {ID_VIEW_PROPERTY, "Property Window", "25"},
    {ID_VIEW_PRINT, "Print Window", "26"},
    {ID_VIEW_MESSAGES, "消息记录", nullptr},
};
constexpr MenuItemInfo kHelpMenu[] = {
    {ID_APP_ABOUT, "关于 Tessarin(&A)...", "31"},
};
constexpr MenuItemInfo kLanguageMenu[] = {
    {ID_LANGUAGE_CHINESE, "简体中文", nullptr},
    {ID_LANGUAGE_ENGLISH, "English", nullptr},
};

// The array order is the order of the menu bar, and each menu's items keep their table order.
constexpr TopMenuInfo kMainMenu[] = {
    {"文件(&F)", "0", kFileMenu},   {"作业(&J)", "5", kJobMenu},  {"系统维护", "1", kMaintenanceMenu},
    {"窗口(&W)", "2", kWindowMenu}, {"帮助(&H)", "3", kHelpMenu}, {"语言切换", "4", kLanguageMenu},
};

// Every toolbar id also appears in a menu, so FindMenuItem reaches them all.
constexpr ToolbarButtonInfo kToolbar[] = {
    {ID_FILE_OPEN, "打开", "0", "01"},
    {0, nullptr, nullptr, nullptr},
    {ID_TESSARIN_PRINT, "打印", "1", "11"},
    {0, nullptr, nullptr, nullptr},
    {ID_TESSARIN_STOP, "取消", "2", "21"},
    {0, nullptr, nullptr, nullptr},
    {ID_JOB_HOLD, "保持", nullptr, nullptr},
    {ID_JOB_RELEASE, "释放", nullptr, nullptr},
    {ID_JOB_MOVE_UP, "上移", nullptr, nullptr},
    {ID_JOB_MOVE_DOWN, "下移", nullptr, nullptr},
    {0, nullptr, nullptr, nullptr},
    {ID_FILE_PRINT_SETUP, "打印设置", "3", "31"},
};

}  // namespace

namespace cmdtable {

std::span<const TopMenuInfo> MainMenu() {
    return kMainMenu;
}
std::span<const ToolbarButtonInfo> MainToolbar() {
    return kToolbar;
}

// Searches menus in bar order and items in table order, returning the first match; the toolbar is
// not searched, and an unknown id gives nullptr.
const MenuItemInfo* FindMenuItem(int32_t nId) {
    for (const auto& menu : kMainMenu)
        for (const auto& item : menu.items)
            if (item.nId == nId) return &item;
    return nullptr;
}

}  // namespace cmdtable
