/*
 * Keeps one table of the window's texts, each row holding its enumerator, its key in the language
 * files and a compiled-in text, and answers lookups from it. UiText indexes the table directly by
 * the enumerator's value and reads the key through GetLanguageText under uitext::kSection, with
 * the compiled-in text as the fallback. It then turns each written backslash-n pair into a line
 * break. CommandTextOf and ButtonLabelOf map command ids of the command table to entries by a
 * linear search and give nothing for ids they do not list. Two compile-time checks keep the table
 * as long as the enumeration and in its order, which the direct indexing depends on.
 */
#include "gui/UiText.h"

#include "base/LanguageText.h"
#include "gui/CommandTable.h"

namespace {

// In the order of the enumeration; the key is the name of the text.
constexpr UiTextInfo kTexts[] = {
    {Ui::ButtonOpen, "ButtonOpen", "打开"},
    {Ui::ButtonPrint, "ButtonPrint", "打印"},
    {Ui::ButtonCancel, "ButtonCancel", "取消"},
    {Ui::ButtonPrintSetup, "ButtonPrintSetup", "打印设置"},
    {Ui::ToolPaneTitle, "ToolPaneTitle", "实用工具栏"},
    {Ui::FeedLabel, "FeedLabel", "步进微调:"},
    {Ui::BidLabel, "BidLabel", "双向调整:"},
    {Ui::MenuPause, "MenuPause", "暂停(&A)"},
    {Ui::MenuResume, "MenuResume", "继续(&U)"},
    {Ui::MenuMessages, "MenuMessages", "消息记录"},
    {Ui::MenuHold, "MenuHold", "保持(&H)"},
    {Ui::MenuRelease, "MenuRelease", "释放(&L)"},
    {Ui::MenuMoveTop, "MenuMoveTop", "移到最前(&T)"},
    {Ui::MenuMoveUp, "MenuMoveUp", "上移(&U)"},
    {Ui::MenuMoveDown, "MenuMoveDown", "下移(&D)"},
    {Ui::MenuMoveBottom, "MenuMoveBottom", "移到最后(&B)"},
    {Ui::MenuRemove, "MenuRemove", "从列表中删除(&M)"},
    {Ui::MenuPrintAgain, "MenuPrintAgain", "再次打印(&A)"},
    {Ui::MenuPrintAgainCurrent, "MenuPrintAgainCurrent", "按当前版面再次打印(&C)"},
    {Ui::ButtonHold, "ButtonHold", "保持"},
    {Ui::ButtonRelease, "ButtonRelease", "释放"},
    {Ui::ButtonMoveUp, "ButtonMoveUp", "上移"},
    {Ui::ButtonMoveDown, "ButtonMoveDown", "下移"},
    {Ui::Untitled, "Untitled", "无标题"},
    {Ui::AboutTitle, "AboutTitle", "关于 Tessarin"},
    {Ui::AboutVersion, "AboutVersion", "Tessarin，%1 版"},
    {Ui::AboutLine, "AboutLine", "宽幅喷墨打印机的打印管理程序"},
    {Ui::AboutOk, "AboutOk", "确定"},
    {Ui::PropXDpi, "PropXDpi", "X-DPI"},
    {Ui::PropYDpi, "PropYDpi", "Y-DPI"},
    {Ui::PropXSpacing, "PropXSpacing", "X间隔 (字节)"},
    {Ui::PropYCopies, "PropYCopies", "Y幅数"},
    {Ui::PropYSpacing, "PropYSpacing", "Y间隔 (行)"},
    {Ui::DescWidth, "DescWidth", "输出图像的宽度"},
    {Ui::DescHeight, "DescHeight", "输出图像的高度"},
    {Ui::DescColor, "DescColor", "输出图像的颜色数"},
    {Ui::DescXDpi, "DescXDpi", "输出图像的X方向分辨率"},
    {Ui::DescYDpi, "DescYDpi", "输出图像的Y方向分辨率"},
    {Ui::DescBit, "DescBit", "输出图像每像素位数"},
    {Ui::DescBytePerLine, "DescBytePerLine", "输出图像每行字节数"},
    {Ui::DescXCopies, "DescXCopies", "X幅数"},
    {Ui::DescXSpacing, "DescXSpacing", "X间隔"},
    {Ui::DescYCopies, "DescYCopies", "Y幅数"},
    {Ui::DescYSpacing, "DescYSpacing", "Y间隔"},
    {Ui::NotWholeNumber, "NotWholeNumber", "“%1”不是整数。"},
    {Ui::PropTitleDocument, "PropTitleDocument", "%1 - %2"},
    {Ui::PropTitleNetwork, "PropTitleNetwork", "%1 - 收到: 网络打印任务"},
    {Ui::PropTitleNetworkFrom, "PropTitleNetworkFrom", "%1 - 收到: 来自 %2 的网络打印任务"},
    {Ui::LayoutCopiesBelowOne, "LayoutCopiesBelowOne", "%1 至少为 1。"},
    {Ui::LayoutSpacingNegative, "LayoutSpacingNegative", "%1 不能为负数。"},
    {Ui::TabProgress, "TabProgress", "进度"},
    {Ui::ListCancel, "ListCancel", "取消打印任务"},
    {Ui::ListPause, "ListPause", "暂停打印任务"},
    {Ui::ListResume, "ListResume", "继续打印任务"},
    {Ui::ListDelete, "ListDelete", "从列表中删除"},
    {Ui::NetworkJob, "NetworkJob", "网络接口打印任务"},
    {Ui::DetailFailed, "DetailFailed", "失败: %1"},
    {Ui::DetailFrom, "DetailFrom", "来自 %1"},
    {Ui::DetailCopy, "DetailCopy", "第 %1 份，共 %2 份"},
    {Ui::DetailStarted, "DetailStarted", "开始于 %1"},
    {Ui::DetailLeft, "DetailLeft", "约剩 %1"},
    {Ui::DetailNetwork, "DetailNetwork", "网络"},
    {Ui::DetailHotFolder, "DetailHotFolder", "热文件夹"},
    {Ui::DetailCommandLine, "DetailCommandLine", "命令行"},
    {Ui::ListPrintAgain, "ListPrintAgain", "再次打印"},
    {Ui::EarlierInterrupted, "EarlierInterrupted", "输出中断"},
    {Ui::EarlierOutcome, "EarlierOutcome", "%1: %2"},
    {Ui::EarlierArrived, "EarlierArrived", "收到于 %1"},
    {Ui::ListPrintAgainCurrent, "ListPrintAgainCurrent", "按当前版面再次打印"},
    {Ui::ColumnCopies, "ColumnCopies", "份数"},
    {Ui::ColumnMedia, "ColumnMedia", "介质"},
    {Ui::ColumnStarted, "ColumnStarted", "开始时间"},
    {Ui::ColumnLeft, "ColumnLeft", "剩余时间"},
    {Ui::MediaText, "MediaText", "%1 × %2 米，%3 平方米"},
    {Ui::CancelTitle, "CancelTitle", "取消打印任务"},
    {Ui::CancelQuestion, "CancelQuestion", "“%1”正在打印。要取消它吗？取消后不能继续打印。"},
    {Ui::QueueEmpty, "QueueEmpty", "队列: 无等待任务"},
    {Ui::QueueWaiting, "QueueWaiting", "队列: %1 个等待"},
    {Ui::QueueWaitingTime, "QueueWaitingTime", "队列: %1 个等待，全部约需 %2"},
    {Ui::QueuePrintingTime, "QueuePrintingTime", "队列: 约需 %1"},
    {Ui::PrinterIdle, "PrinterIdle", "打印机: 空闲"},
    {Ui::PrinterPrinting, "PrinterPrinting", "打印机: 正在打印"},
    {Ui::PrinterPaused, "PrinterPaused", "打印机: 已暂停"},
    {Ui::PrinterNoLibrary, "PrinterNoLibrary", "打印机: 打印机库不可用"},
    {Ui::PrinterLastError, "PrinterLastError", "最近的错误: %1"},
    {Ui::MessagesNew, "MessagesNew", "消息记录 (%1 条新消息)"},
    {Ui::QtDrive, "QtDrive", "驱动器"},
    {Ui::MessagesTitle, "MessagesTitle", "消息记录"},
    {Ui::MessageTime, "MessageTime", "时间"},
    {Ui::MessageSource, "MessageSource", "来源"},
    {Ui::MessageText, "MessageText", "消息"},
    {Ui::SourcePrinter, "SourcePrinter", "打印机"},
    {Ui::SourceHotFolder, "SourceHotFolder", "热文件夹"},
    {Ui::SourceNetwork, "SourceNetwork", "网络"},
    {Ui::SourceWindow, "SourceWindow", "窗口"},
    {Ui::SourceService, "SourceService", "打印服务"},
    {Ui::MakingPreviews, "MakingPreviews", "正在生成预览: %1 / %2"},
    {Ui::ExitTitle, "ExitTitle", "退出 Tessarin"},
    {Ui::ExitQuestionOne, "ExitQuestionOne", "1 个打印任务正在打印或等待。退出并取消它吗？"},
    {Ui::ExitQuestionMany, "ExitQuestionMany", "%1 个打印任务正在打印或等待。退出并取消它们吗？"},
    {Ui::CannotOpenTitle, "CannotOpenTitle", "无法打开"},
    {Ui::CannotOpenJob, "CannotOpenJob", "无法打开作业文件 %1: %2。"},
    {Ui::OpenFailed, "OpenFailed", "打开文档失败。"},
    {Ui::FileNotFound, "FileNotFound", "%1\n无法找到此文件。\n请确认提供了正确的路径和文件名。"},
    {Ui::FileFilter, "FileFilter", "作业文件 (*.prn *.prt)"},
    {Ui::PreviewFailed, "PreviewFailed", "%1: 无法生成预览: %2"},
    {Ui::ExplorerMenu, "ExplorerMenu", "资源管理器"},
    {Ui::ExplorerOpen, "ExplorerOpen", "打开(&O)"},
    {Ui::ExplorerOpenWith, "ExplorerOpenWith", "打开方式(&W)...."},
    {Ui::ExplorerEdit, "ExplorerEdit", "编译(&C)"},
    {Ui::ExplorerCut, "ExplorerCut", "剪切(&T)\tCtrl+X"},
    {Ui::ExplorerCopy, "ExplorerCopy", "复制(&C)\tCtrl+C"},
    {Ui::ExplorerDelete, "ExplorerDelete", "删除(&R)"},
    {Ui::ExplorerProperties, "ExplorerProperties", "属性(&R)"},
    {Ui::ZoomIn, "ZoomIn", "放大"},
    {Ui::ZoomOut, "ZoomOut", "缩小"},
    {Ui::ZoomFit, "ZoomFit", "适合窗口"},
    {Ui::VoltageTitle, "VoltageTitle", "喷头电压"},
    {Ui::VoltageHead, "VoltageHead", "组数"},
    {Ui::VoltageLeft, "VoltageLeft", "左电压 (V)"},
    {Ui::VoltageRight, "VoltageRight", "右电压 (V)"},
    {Ui::VoltageLeftAdjust, "VoltageLeftAdjust", "左调整 (V)"},
    {Ui::VoltageRightAdjust, "VoltageRightAdjust", "右调整 (V)"},
    {Ui::VoltageSetTemp, "VoltageSetTemp", "设定温度 (°C)"},
    {Ui::VoltageCurrentTemp, "VoltageCurrentTemp", "当前温度 (°C)"},
    {Ui::VoltageBaseTemp, "VoltageBaseTemp", "底板温度 (°C)"},
    {Ui::VoltageColour, "VoltageColour", "颜色"},
    {Ui::VoltageSend, "VoltageSend", "发送"},
    {Ui::VoltageRead, "VoltageRead", "读取"},
    {Ui::VoltageExit, "VoltageExit", "退出"},
    {Ui::VoltageSendStart, "VoltageSendStart", "开始发送数据"},
    {Ui::VoltageSendEnd, "VoltageSendEnd", "发送数据结束"},
    {Ui::VoltageReadStart, "VoltageReadStart", "开始接收32组数据:"},
    {Ui::VoltageGroup, "VoltageGroup", "%1组: %2"},
    {Ui::VoltageReadEnd, "VoltageReadEnd", "接收32组数据结束!"},
    {Ui::VoltageOutOfRange, "VoltageOutOfRange",
     "第 %1 行的%2 为 %3，超出 %4 至 %5 的范围；没有发送任何数据。"},
};
// One row per enumerator: Count is the last enumerator, so its value equals the number of the
// others. An enumerator added without a row, or a row without an enumerator, stops the build here.
static_assert(std::size(kTexts) == static_cast<size_t>(Ui::Count));

// Must be constexpr so that the static_assert below can run it at compile time. Row i must carry
// the enumerator whose value is i; for example, row 2 must be Ui::ButtonCancel. Two rows swapped
// would otherwise make UiText hand one control the text of another, with no error anywhere.
constexpr bool InEnumerationOrder() {
    for (size_t i = 0; i < std::size(kTexts); ++i)
        if (kTexts[i].id != static_cast<Ui>(i)) return false;
    return true;
}
static_assert(InEnumerationOrder());

}  // namespace

namespace uitext {
// The span views the static table, which lasts for the whole program, so the span cannot outlive
// it. Its rows come in enumeration order, the same order the asserts above enforce.
std::span<const UiTextInfo> All() {
    return kTexts;
}
}  // namespace uitext

// The id must be below Ui::Count: it is used as an index without a check, so Ui::Count itself
// names no row.
QString UiText(Ui id) {
    // Direct indexing is valid only because the asserts above tie row i to enumerator i. The
    // replace step touches only the two-character sequence backslash-n. The FileNotFound default
    // already holds real line breaks and passes through unchanged, while a file value written as
    // a\nb comes out as two lines.
    const UiTextInfo& info = kTexts[static_cast<size_t>(id)];
    // A profile value is one line: a line break in a text is written as the two characters \n.
    return QString::fromStdString(GetLanguageText(uitext::kSection, info.szKey, info.szDefault))
        .replace(QLatin1String("\\n"), QLatin1String("\n"));
}

// Scans the twelve pairs in order and returns the first match. An id that is not listed, such as
// cmd::ID_FILE_OPEN, gives std::nullopt.
std::optional<Ui> CommandTextOf(int32_t nId) {
    // Built at compile time rather than on each call. Some ids, ID_JOB_HOLD for one, also appear
    // in ButtonLabelOf: the menu item (with its & accelerator) and the toolbar label of the same
    // command come from different rows.
    static constexpr std::pair<int32_t, Ui> kCommands[] = {
        {cmd::ID_PAUSE, Ui::MenuPause},
        {cmd::ID_RESUME, Ui::MenuResume},
        {cmd::ID_VIEW_MESSAGES, Ui::MenuMessages},
        {cmd::ID_JOB_HOLD, Ui::MenuHold},
        {cmd::ID_JOB_RELEASE, Ui::MenuRelease},
        {cmd::ID_JOB_MOVE_TOP, Ui::MenuMoveTop},
        {cmd::ID_JOB_MOVE_UP, Ui::MenuMoveUp},
        {cmd::ID_JOB_MOVE_DOWN, Ui::MenuMoveDown},
        {cmd::ID_JOB_MOVE_BOTTOM, Ui::MenuMoveBottom},
        {cmd::ID_JOB_REMOVE, Ui::MenuRemove},
        {cmd::ID_JOB_PRINT_AGAIN, Ui::MenuPrintAgain},
        {cmd::ID_JOB_PRINT_AGAIN_CURRENT, Ui::MenuPrintAgainCurrent},
    };
    // If an id were listed twice, the first row would win and the second would never be reached.
    for (const auto& [id, text] : kCommands)
        if (id == nId) return text;
    return std::nullopt;
}

// The same kind of search over eight pairs. For example, ID_TESSARIN_PRINT gives Ui::ButtonPrint,
// while ID_PAUSE gives std::nullopt because it has no toolbar label here.
std::optional<Ui> ButtonLabelOf(int32_t nId) {
    static constexpr std::pair<int32_t, Ui> kLabels[] = {
        {cmd::ID_FILE_OPEN, Ui::ButtonOpen},       {cmd::ID_TESSARIN_PRINT, Ui::ButtonPrint},
        {cmd::ID_TESSARIN_STOP, Ui::ButtonCancel}, {cmd::ID_FILE_PRINT_SETUP, Ui::ButtonPrintSetup},
        {cmd::ID_JOB_HOLD, Ui::ButtonHold},        {cmd::ID_JOB_RELEASE, Ui::ButtonRelease},
        {cmd::ID_JOB_MOVE_UP, Ui::ButtonMoveUp},   {cmd::ID_JOB_MOVE_DOWN, Ui::ButtonMoveDown},
    };
    // Each id in this table appears once, so the order of the rows does not change any result.
    for (const auto& [id, label] : kLabels)
        if (id == nId) return label;
    return std::nullopt;
}
