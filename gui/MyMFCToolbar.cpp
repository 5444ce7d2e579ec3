/*
 * Supplies the main toolbar's look and text. The constructor sets the toolbar's icon size and
 * button style. The static methods find a command's button in cmdtable::MainToolbar to fetch its
 * tooltip and prompt from section TOOLBAR of the language files, and CommandIcon paints each
 * command's 32 × 32 image with the drawing helpers here. The overridden event answers tooltip
 * requests itself, reading the command id from the hovered action's data, so a tooltip follows the
 * language files as they are at the moment it is shown.
 */
#include "gui/MyMFCToolbar.h"

#include <QAction>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include "base/LanguageText.h"
#include "gui/CommandTable.h"
#include "gui/UiText.h"

namespace {

// Linear search of the table; entries whose nId is 0 never match, so an id of 0 finds nothing.
const ToolbarButtonInfo* FindButton(int32_t nId) {
    for (const auto& button : cmdtable::MainToolbar())
        if (button.nId != 0 && button.nId == nId) return &button;
    return nullptr;
}

// Each Draw helper paints in the coordinates of a 32 × 32 pixmap, with antialiasing already set by
// the caller, and leaves pen and brush changed for whatever is drawn next.
void DrawOpen(QPainter& p) {
    p.setPen(QPen(QColor(150, 110, 20), 1.5));
    p.setBrush(QColor(240, 200, 80));
    p.drawRect(QRectF(3, 8, 24, 19));
    p.drawRect(QRectF(3, 5, 10, 4));
    p.setBrush(QColor(255, 225, 120));
    const QPointF front[] = {{7, 13}, {30, 13}, {26, 27}, {3, 27}};
    p.drawPolygon(front, 4);
}

void DrawPrinter(QPainter& p) {
    p.setPen(QPen(QColor(60, 60, 60), 1.5));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(9, 3, 14, 10));
    p.setBrush(QColor(120, 130, 145));
    p.drawRoundedRect(QRectF(3, 11, 26, 12), 2, 2);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(9, 19, 14, 10));
    p.setPen(QPen(QColor(0, 0, 255), 1.5));
    p.drawLine(QPointF(11, 23), QPointF(21, 23));
    p.drawLine(QPointF(11, 26), QPointF(18, 26));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 200, 60));
    p.drawEllipse(QPointF(25, 15), 1.5, 1.5);
}

void DrawCancel(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(210, 40, 40));
    p.drawEllipse(QRectF(3, 3, 26, 26));
    p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(11, 11), QPointF(21, 21));
    p.drawLine(QPointF(21, 11), QPointF(11, 21));
}

// The printer image with a round disc and a white centre drawn over its lower right corner,
// centred at (24, 24).
void DrawSetup(QPainter& p) {
    DrawPrinter(p);
    p.setPen(QPen(QColor(40, 40, 40), 1));
    p.setBrush(QColor(250, 170, 30));
    QPainterPath gear;
    gear.addEllipse(QPointF(24, 24), 6.5, 6.5);
    p.drawPath(gear);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(24, 24), 2.5, 2.5);
}

// A job sheet, with what is done to its place in the line drawn over it.
void DrawSheet(QPainter& p) {
    p.setPen(QPen(QColor(90, 90, 90), 1.5));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(4, 3, 17, 24));
    p.setPen(QPen(QColor(0, 120, 215), 1.5));
    for (int y = 8; y <= 20; y += 4) p.drawLine(QPointF(7, y), QPointF(18, y));
}

// open moves the shackle arc 4 pixels right (x 21 instead of 17) and leaves out its left leg, so
// the released state shows a shackle lifted off to one side. Qt angles are in sixteenths of a
// degree, so 180 * 16 draws the upper half of the ellipse.
void DrawLock(QPainter& p, bool open) {
    p.setPen(QPen(QColor(120, 80, 0), 2.5));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(open ? 21 : 17, 12, 10, 12), 0, 180 * 16);
    p.drawLine(QPointF(open ? 31 : 27, 18), QPointF(open ? 31 : 27, 20));
    if (!open) p.drawLine(QPointF(17, 18), QPointF(17, 20));
    p.setPen(QPen(QColor(120, 80, 0), 1.5));
    p.setBrush(QColor(235, 170, 30));
    p.drawRoundedRect(QRectF(14, 19, 16, 11), 2, 2);
}

// The arrow's tip is at y 10 for up and y 30 for down, and its head's base is at y 20 in both
// cases. The shaft, between x 22.5 and 27.5, runs on to the opposite end, y 30 or y 10.
void DrawMove(QPainter& p, bool up) {
    DrawSheet(p);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 140, 60));
    const qreal tip = up ? 10 : 30, base = up ? 20 : 20;
    const QPointF arrow[] = {
        {25, tip},    {31, base}, {27.5, base}, {27.5, up ? 30.0 : 10.0}, {22.5, up ? 30.0 : 10.0},
        {22.5, base}, {19, base}};
    p.drawPolygon(arrow, 7);
}

}  // namespace

// The object name gives the toolbar a fixed identity, which QMainWindow's state saving and
// restoring uses to recognise it.
CMyMFCToolbar::CMyMFCToolbar(QWidget* parent)
    : QToolBar(QString::fromUtf8(cmdtable::kToolbarInitialText), parent) {
    setObjectName(QStringLiteral("MainToolbar"));
    setIconSize(QSize(32, 32));
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    setContentsMargins(1, 1, 1, 1);
}

QString CMyMFCToolbar::ToolTipFor(int32_t nId) {
    const ToolbarButtonInfo* button = FindButton(nId);
    if (!button) return {};
    if (!button->szTipKey) {
        // The queue's buttons say what their menu items say.
        const auto text = CommandTextOf(nId);
        // A command with no text gets an empty tooltip, which event then treats as no tooltip at
        // all.
        return text ? UiText(*text).remove(QLatin1Char('&')) : QString();
    }
    // kNoText is the fallback when the key is missing from the current language file.
    return QString::fromStdString(GetLanguageText("TOOLBAR", button->szTipKey, cmdtable::kNoText));
}

QString CMyMFCToolbar::PromptFor(int32_t nId) {
    const ToolbarButtonInfo* button = FindButton(nId);
    return button && button->szPromptKey
               ? QString::fromStdString(GetLanguageText("TOOLBAR", button->szPromptKey, cmdtable::kNoText))
               : QString();
}

bool CMyMFCToolbar::event(QEvent* event) {
    // All events other than tooltips keep the base behaviour.
    if (event->type() != QEvent::ToolTip) return QToolBar::event(event);
    auto* help = static_cast<QHelpEvent*>(event);
    const QAction* action = actionAt(help->pos());
    // The action's data holds the command id. A point over no action, or a command without a
    // tooltip, hides any tooltip currently shown.
    const QString text = action ? ToolTipFor(action->data().toInt()) : QString();
    if (text.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(help->globalPos(), text, this);
    // Handled in both cases, so the base class never shows its own tooltip text.
    return true;
}

QIcon CMyMFCToolbar::CommandIcon(int32_t nId) {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // An id not listed here leaves the image fully transparent.
    switch (nId) {
        case cmd::ID_FILE_OPEN:
            DrawOpen(painter);
            break;
        case cmd::ID_TESSARIN_PRINT:
            DrawPrinter(painter);
            break;
        case cmd::ID_TESSARIN_STOP:
            DrawCancel(painter);
            break;
        case cmd::ID_FILE_PRINT_SETUP:
            DrawSetup(painter);
            break;
        case cmd::ID_JOB_HOLD:
        case cmd::ID_JOB_RELEASE:
            DrawSheet(painter);
            // Hold and release share the sheet and differ only in the lock, which is open for
            // release.
            DrawLock(painter, nId == cmd::ID_JOB_RELEASE);
            break;
        case cmd::ID_JOB_MOVE_UP:
        case cmd::ID_JOB_MOVE_DOWN:
            DrawMove(painter, nId == cmd::ID_JOB_MOVE_UP);
            break;
        default:
            break;
    }
    return QIcon(pixmap);
}

QIcon CMyMFCToolbar::ApplicationIcon() {
    // 64 × 64: four rounded vertical stripes, each 12 pixels wide and placed 14.5 pixels apart
    // starting at x 4, so the last ends at x 59.5; white 6-pixel lines forming a T are drawn over
    // them.
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Four ink stripes, the colours of the planes.
    const QColor inks[] = {QColor(0, 174, 239), QColor(236, 0, 140), QColor(255, 221, 0), QColor(30, 30, 30)};
    for (int i = 0; i < 4; ++i) {
        painter.setBrush(inks[i]);
        painter.drawRoundedRect(QRectF(4 + i * 14.5, 4, 12, 56), 4, 4);
    }
    painter.setPen(QPen(Qt::white, 6));
    painter.drawLine(QPointF(14, 18), QPointF(50, 18));
    painter.drawLine(QPointF(32, 18), QPointF(32, 52));
    return QIcon(pixmap);
}
