#include "gui/maint/ToolDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QToolButton>

#include "gui/UiText.h"

namespace {

QString ValueText(const std::optional<int>& value) {
    return value ? QString::number(*value) : QString();
}

}  // namespace

CToolDialog::CToolDialog(CAdjustmentSession& session, QWidget* parent)
    : QWidget(parent), m_session(session), m_storedTimer(new QTimer(this)) {
    setObjectName(QStringLiteral("ToolDialog"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 2, 6, 2);
    m_feedLabel = new QLabel(this);
    m_feedLabel->setObjectName(QStringLiteral("feedLabel"));
    layout->addWidget(m_feedLabel);
    m_feedPlus = AddButton("+", "feedPlus", &CToolDialog::OnFeedPlus);
    m_feedEdit = AddEdit("feedEdit");
    m_feedMinus = AddButton("_", "feedMinus", &CToolDialog::OnFeedMinus);
    layout->addSpacing(16);
    m_bidLabel = new QLabel(this);
    m_bidLabel->setObjectName(QStringLiteral("bidLabel"));
    layout->addWidget(m_bidLabel);
    m_bidPlus = AddButton("+", "bidPlus", &CToolDialog::OnBidPlus);
    m_bidEdit = AddEdit("bidEdit");
    m_bidMinus = AddButton("_", "bidMinus", &CToolDialog::OnBidMinus);
    // The label names its edit to a screen reader.
    m_feedLabel->setBuddy(m_feedEdit);
    m_bidLabel->setBuddy(m_bidEdit);
    ReloadLanguage();
    layout->addStretch(1);
    connect(m_feedEdit, &QLineEdit::textEdited, this, &CToolDialog::OnEnChangeEdit3);
    connect(m_bidEdit, &QLineEdit::textEdited, this, &CToolDialog::OnEnChangeEdit2);

    m_storedTimer->setObjectName(QStringLiteral("storedTimer"));
    m_storedTimer->setSingleShot(true);
    SetShowStoredFor(CAdjustmentSession::kShowStoredFor);
    connect(m_storedTimer, &QTimer::timeout, this, &CToolDialog::ShowCorrections);

    // The callbacks run on printing threads: they only post, and the posted calls die with the dialog.
    CAdjustmentSession::Listener listener;
    listener.adjustingChanged = [this](bool adjusting) {
        QMetaObject::invokeMethod(
            this, [this, adjusting] { OnAdjustingChanged(adjusting); }, Qt::QueuedConnection);
    };
    listener.stored = [this](const CAdjustmentSession::Stored& stored) {
        QMetaObject::invokeMethod(
            this, [this, stored] { OnStored(stored); }, Qt::QueuedConnection);
    };
    listener.message = [this](const std::string& text) {
        QString message = QString::fromStdString(text);
        QMetaObject::invokeMethod(
            this, [this, message] { OnMessage(message); }, Qt::QueuedConnection);
    };
    m_listener = m_session.AddListener(std::move(listener));
    // Read after listening, so that a job beginning meanwhile is not missed: its event comes after.
    ShowCorrections();
    EnableControls(m_session.IsAdjusting());
}

CToolDialog::~CToolDialog() {
    m_listener.Reset();
}

QToolButton* CToolDialog::AddButton(const char* text, const char* name, void (CToolDialog::*handler)()) {
    auto* button = new QToolButton(this);
    button->setText(QString::fromUtf8(text));
    button->setObjectName(QString::fromUtf8(name));
    button->setAutoRaise(true);
    connect(button, &QToolButton::clicked, this, handler);
    layout()->addWidget(button);
    return button;
}

QLineEdit* CToolDialog::AddEdit(const char* name) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QString::fromUtf8(name));
    edit->setAlignment(Qt::AlignCenter);
    // Digits, and a sign, which "_" puts there anyway; nine digits stay within the range of a step count.
    edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[-+]?\\d{0,9}")), edit));
    edit->setFixedWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("-00000000")));
    layout()->addWidget(edit);
    return edit;
}

void CToolDialog::SetShowStoredFor(std::chrono::milliseconds duration) {
    m_storedTimer->setInterval(static_cast<int>(duration.count()));
}

bool CToolDialog::IsShowingStored() const {
    return m_storedTimer->isActive();
}

void CToolDialog::OnFeedPlus() {
    m_session.StepFeed(1);
    m_feedEdit->setText(QString::number(m_session.Feed()));
}

void CToolDialog::OnFeedMinus() {
    m_session.StepFeed(-1);
    m_feedEdit->setText(QString::number(m_session.Feed()));
}

void CToolDialog::OnBidPlus() {
    m_session.StepBid(1);
    m_bidEdit->setText(QString::number(m_session.Bid()));
}

void CToolDialog::OnBidMinus() {
    m_session.StepBid(-1);
    m_bidEdit->setText(QString::number(m_session.Bid()));
}

void CToolDialog::OnEnChangeEdit3(const QString& text) {
    m_session.SetFeed(CAdjustmentSession::ParseEditText(text.toStdString()));
}

void CToolDialog::OnEnChangeEdit2(const QString& text) {
    m_session.SetBid(CAdjustmentSession::ParseEditText(text.toStdString()));
}

// A job that starts while the last one's values are still shown needs the corrections in the edits: what
// the operator types or clicks from then on changes them.
void CToolDialog::OnAdjustingChanged(bool adjusting) {
    if (adjusting && IsShowingStored()) {
        m_storedTimer->stop();
        ShowCorrections();
    }
    EnableControls(adjusting);
}

void CToolDialog::OnStored(const CAdjustmentSession::Stored& stored) {
    if (m_session.IsAdjusting()) return;  // the next job has begun already: its corrections matter now
    QString feed = ValueText(stored.feed);
    QString bid = ValueText(stored.bid);
    m_feedEdit->setText(feed);
    m_bidEdit->setText(bid);
    m_storedTimer->start();
    emit storedShown(feed, bid);
}

void CToolDialog::ShowCorrections() {
    m_feedEdit->setText(QString::number(m_session.Feed()));
    m_bidEdit->setText(QString::number(m_session.Bid()));
    emit correctionsShown();
}

void CToolDialog::EnableControls(bool enable) {
    for (QWidget* control : std::initializer_list<QWidget*>{m_feedEdit, m_bidEdit, m_feedPlus, m_feedMinus,
                                                            m_bidPlus, m_bidMinus})
        control->setEnabled(enable);
}

// The session's news come from the printer library while a job prints, with nobody asking: the main window
// puts them in its message log, and nothing here waits for the operator.
void CToolDialog::OnMessage(const QString& text) {
    emit messageShown(text);
}

void CToolDialog::ReloadLanguage() {
    m_feedLabel->setText(UiText(Ui::FeedLabel));
    m_bidLabel->setText(UiText(Ui::BidLabel));
    // The buttons' own texts are signs; their names say what they change.
    for (QToolButton* button : {m_feedPlus, m_feedMinus})
        button->setAccessibleName(UiText(Ui::FeedLabel) + QLatin1Char(' ') + button->text());
    for (QToolButton* button : {m_bidPlus, m_bidMinus})
        button->setAccessibleName(UiText(Ui::BidLabel) + QLatin1Char(' ') + button->text());
}
