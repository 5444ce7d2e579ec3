/*
 * Builds the modal about box once, in the constructor: the icon sits top left, the version and
 * text lines sit beside it, and one accept button sits below, all owned by the dialog through Qt
 * parenting.
 */
#include "gui/AboutDlg.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "gui/MyMFCToolbar.h"
#include "gui/UiText.h"
#include "tessarin/Version.h"

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AboutDlg"));
    setWindowTitle(UiText(Ui::AboutTitle));
    setModal(true);
    auto* icon = new QLabel(this);
    icon->setPixmap(CMyMFCToolbar::ApplicationIcon().pixmap(48, 48));
    // The label shows only an image, so the name gives screen readers something to announce.
    icon->setAccessibleName(QStringLiteral("Tessarin"));
    auto* texts = new QVBoxLayout;
    // The short version fills the %1 placeholder of the version text.
    texts->addWidget(new QLabel(UiText(Ui::AboutVersion).arg(QStringLiteral(TESSARIN_SHORT_VERSION)), this));
    texts->addWidget(new QLabel(UiText(Ui::AboutLine), this));
    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    // A stretch of 1 gives the texts the spare width while the icon keeps its size.
    top->addLayout(texts, 1);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(UiText(Ui::AboutOk), QDialogButtonBox::AcceptRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(buttons);
}
