#include "gui/maint/ToolPane.h"

#include "gui/UiText.h"
#include "gui/maint/ToolDialog.h"

CToolPane::CToolPane(CAdjustmentSession& session, QWidget* parent)
    : QDockWidget(UiText(Ui::ToolPaneTitle), parent), m_dialog(new CToolDialog(session, this)) {
    setObjectName(QStringLiteral("ToolPane"));
    // Docked where the main window puts it: it neither floats nor closes.
    setFeatures(QDockWidget::NoDockWidgetFeatures);
    setAllowedAreas(Qt::TopDockWidgetArea);
    setWidget(m_dialog);
}

CToolPane::~CToolPane() = default;
