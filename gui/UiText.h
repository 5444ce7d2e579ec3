#pragma once

// The window's texts beyond the menu, toolbar and pane keys of the command table: section WINDOW of the
// interface language files, one named key per text. The compiled-in text (the Chinese one) is what a file
// that lacks the key gives, so a missing key never blanks a control. Looked up at every use, like every
// other interface text, so a language switch shows at the next refresh.

#include <QString>
#include <cstdint>
#include <optional>
#include <span>

enum class Ui {
    // Toolbar labels and the adjustment tool pane.
    ButtonOpen,
    ButtonPrint,
    ButtonCancel,
    ButtonPrintSetup,
    ToolPaneTitle,
    FeedLabel,
    BidLabel,
    // File menu items without a key of their own in section MENU.
    MenuPause,
    MenuResume,
    MenuMessages,
    MenuHold,
    MenuRelease,
    MenuMoveTop,
    MenuMoveUp,
    MenuMoveDown,
    MenuMoveBottom,
    MenuRemove,
    MenuPrintAgain,
    MenuPrintAgainCurrent,
    ButtonHold,
    ButtonRelease,
    ButtonMoveUp,
    ButtonMoveDown,
    // The document, the about box.
    Untitled,
    AboutTitle,
    AboutVersion,
    AboutLine,
    AboutOk,
    // Property rows: the names the command table does not relabel, and every description.
    PropXDpi,
    PropYDpi,
    PropXSpacing,
    PropYCopies,
    PropYSpacing,
    DescWidth,
    DescHeight,
    DescColor,
    DescXDpi,
    DescYDpi,
    DescBit,
    DescBytePerLine,
    DescXCopies,
    DescXSpacing,
    DescYCopies,
    DescYSpacing,
    NotWholeNumber,
    PropTitleDocument,
    PropTitleNetwork,
    PropTitleNetworkFrom,
    LayoutCopiesBelowOne,
    LayoutSpacingNegative,
    // The job list: tab, context menu, network job, details.
    TabProgress,
    ListCancel,
    ListPause,
    ListResume,
    ListDelete,
    NetworkJob,
    DetailFailed,
    DetailFrom,
    DetailCopy,
    DetailStarted,
    DetailLeft,
    DetailNetwork,
    DetailHotFolder,
    // Rows of earlier runs, from the job history.
    DetailCommandLine,
    ListPrintAgain,
    EarlierInterrupted,
    EarlierOutcome,
    EarlierArrived,
    ListPrintAgainCurrent,
    ColumnCopies,
    ColumnMedia,
    ColumnStarted,
    ColumnLeft,
    MediaText,
    CancelTitle,
    CancelQuestion,
    QueueEmpty,
    QueueWaiting,
    QueueWaitingTime,
    QueuePrintingTime,
    PrinterIdle,
    PrinterPrinting,
    PrinterPaused,
    PrinterNoLibrary,
    PrinterLastError,
    MessagesNew,
    QtDrive,
    // The message log.
    MessagesTitle,
    MessageTime,
    MessageSource,
    MessageText,
    SourcePrinter,
    SourceHotFolder,
    SourceNetwork,
    SourceWindow,
    SourceService,
    // Status bar, exit, operator dialogs.
    MakingPreviews,
    ExitTitle,
    ExitQuestionOne,
    ExitQuestionMany,
    CannotOpenTitle,
    CannotOpenJob,
    OpenFailed,
    FileNotFound,
    FileFilter,
    PreviewFailed,
    // The explorer popup of the folder and file panes.
    ExplorerMenu,
    ExplorerOpen,
    ExplorerOpenWith,
    ExplorerEdit,
    ExplorerCut,
    ExplorerCopy,
    ExplorerDelete,
    ExplorerProperties,
    // Preview zoom.
    ZoomIn,
    ZoomOut,
    ZoomFit,
    // The head voltage dialog.
    VoltageTitle,
    VoltageHead,
    VoltageLeft,
    VoltageRight,
    VoltageLeftAdjust,
    VoltageRightAdjust,
    VoltageSetTemp,
    VoltageCurrentTemp,
    VoltageBaseTemp,
    VoltageColour,
    VoltageSend,
    VoltageRead,
    VoltageExit,
    VoltageSendStart,
    VoltageSendEnd,
    VoltageReadStart,
    VoltageGroup,
    VoltageReadEnd,
    VoltageOutOfRange,
    Count
};

struct UiTextInfo {
    Ui id;
    const char* szKey;
    const char* szDefault;
};

namespace uitext {
inline constexpr const char* kSection = "WINDOW";
std::span<const UiTextInfo> All();
}  // namespace uitext

// The text in the interface language; its compiled-in text when the file lacks the key.
QString UiText(Ui id);

// The text of a command of the main window that section MENU has no key for; the language items name
// themselves.
std::optional<Ui> CommandTextOf(int32_t nId);
// The label under a toolbar button's icon.
std::optional<Ui> ButtonLabelOf(int32_t nId);
