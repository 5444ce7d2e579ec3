/*
 * A dialog that edits the per-head values of the head records, sends them to the board and reads
 * the board's groups back, all through CNozzleVoltageModel. The constructor builds one grid row
 * per head: a spin box for each editable field, a read-only edit for each other field, and a
 * colour box. It then loads the model's values and shows them, and from then on every edit writes
 * straight into the model. Send checks ranges and runs the model's Send on a jthread, and Read
 * starts the model's receiver. Both report back only through queued calls to the GUI thread, while
 * m_sending and m_reading keep the controls disabled. Closing saves what the edits show and stops
 * both threads, as the destructor also does.
 */
#include "gui/maint/NozzleVoltage.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <functional>

#include "base/Trace.h"
#include "gui/MessageCatalogue.h"
#include "gui/UiText.h"
#include "platform/PathText.h"

namespace {

using headrecord::Field;

// Used both by the spin boxes and by the out-of-range message, so the numbers the message names
// are formatted the way the edits show them.
constexpr int kValueDecimals = 1;

// The value edit and its arrows in one: the arrows step as the model says (the whole part, wrapping at
// the ends of the range), typing goes through the spin box's own number check.
class ArrowSpinBox final : public QDoubleSpinBox {
public:
    ArrowSpinBox(std::function<float(int)> step, QWidget* parent)
        : QDoubleSpinBox(parent), m_step(std::move(step)) {
        // The C locale keeps the decimal point a '.' whatever locale the interface language
        // installs, so typed values parse the same way in every language.
        setLocale(QLocale::c());
        setDecimals(kValueDecimals);
        // The per-field limits of the records are not checked here; RangeRefusal checks them when
        // the operator sends.
        setRange(CNozzleVoltageModel::kSpinMin, CNozzleVoltageModel::kSpinMax);
        setWrapping(true);
        setSingleStep(1);
        setAlignment(Qt::AlignRight);
        // Wide enough for the text "-2000.0" plus 40 pixels of room for the arrows.
        setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("-2000.0")) + 40);
    }
    // Arrow keys, Page keys and the wheel all come through stepBy. The model computes the new
    // value from the step count, and setValue then emits valueChanged, whose connection in
    // BuildRows writes the value back into the model.
    void stepBy(int steps) override { setValue(m_step(steps)); }

private:
    std::function<float(int)> m_step;
};

// A message of the model, in the interface language.
QString Text(std::string_view text) {
    // Model messages are passed through CMessageCatalogue::Translate before they are logged or
    // shown.
    return CMessageCatalogue::Translate(std::string(text));
}

// Column 0 holds the row number, and column f+1 is field f, which is why the code looks up
// kHeadings[f + 1] for field f. Colour comes last, in column kRowValues + 1.
constexpr Ui kHeadings[] = {Ui::VoltageHead,        Ui::VoltageLeft,        Ui::VoltageRight,
                            Ui::VoltageLeftAdjust,  Ui::VoltageRightAdjust, Ui::VoltageSetTemp,
                            Ui::VoltageCurrentTemp, Ui::VoltageBaseTemp,    Ui::VoltageColour};

}  // namespace

CNozzleVoltage::CNozzleVoltage(const std::filesystem::path& programDirectory, QWidget* parent)
    : CNozzleVoltage(programDirectory, {}, parent) {}

CNozzleVoltage::CNozzleVoltage(const std::filesystem::path& programDirectory,
                               CNozzleVoltageModel::DeviceFactory openDevice, QWidget* parent)
    : QDialog(parent), m_model(programDirectory, std::move(openDevice)) {
    setObjectName(QStringLiteral("NozzleVoltage"));
    setWindowTitle(UiText(Ui::VoltageTitle));
    auto* layout = new QVBoxLayout(this);
    // Every row widget is a child of m_rows, so UpdateControls can disable the whole grid in one
    // call.
    m_rows = new QWidget(this);
    auto* grid = new QGridLayout(m_rows);
    grid->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_rows);
    BuildRows(grid);

    auto* buttons = new QHBoxLayout;
    m_groups = new QLabel(this);
    m_groups->setObjectName(QStringLiteral("groups"));
    buttons->addWidget(m_groups, 1);
    m_send = new QPushButton(UiText(Ui::VoltageSend), this);
    m_send->setObjectName(QStringLiteral("send"));
    m_read = new QPushButton(UiText(Ui::VoltageRead), this);
    m_read->setObjectName(QStringLiteral("read"));
    auto* exit = new QPushButton(UiText(Ui::VoltageExit), this);
    exit->setObjectName(QStringLiteral("exit"));
    // Enter only finishes typing a value: closing without saving what the edits show would lose it.
    for (QPushButton* button : {m_send, m_read, exit}) {
        // With autoDefault off and keyPressEvent swallowing Enter, no button fires on Enter.
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
    connect(m_send, &QPushButton::clicked, this, &CNozzleVoltage::OnSend);
    connect(m_read, &QPushButton::clicked, this, &CNozzleVoltage::OnRead);
    // Exit goes through reject, as Escape and the close button do, so the values are saved however
    // the dialog is closed.
    connect(exit, &QPushButton::clicked, this, &CNozzleVoltage::reject);

    m_log = new QPlainTextEdit(this);
    m_log->setObjectName(QStringLiteral("log"));
    m_log->setReadOnly(true);
    // The log keeps at most 1000 lines and drops the oldest first.
    m_log->setMaximumBlockCount(1000);
    m_log->setMinimumHeight(m_log->fontMetrics().lineSpacing() * 6);
    layout->addWidget(m_log);

    // ShowValues runs after the load. Setting each spin box and colour box fires its connection,
    // which writes the same value straight back into the model.
    m_model.LoadValues();
    ShowValues();
}

// The send and receive threads post to this dialog; they are stopped before anything they use goes.
CNozzleVoltage::~CNozzleVoltage() {
    // Both threads capture this, so they are stopped and joined here before any member they use is
    // destroyed.
    StopSending();
    m_model.StopRead();
}

void CNozzleVoltage::BuildRows(QGridLayout* grid) {
    for (int column = 0; column < static_cast<int>(std::size(kHeadings)); ++column)
        grid->addWidget(new QLabel(UiText(kHeadings[column]), m_rows), 0, column, Qt::AlignCenter);
    for (int head = 0; head < headrecord::kHeads; ++head) {
        int row = head + 1;
        grid->addWidget(new QLabel(QString::number(row), m_rows), row, 0, Qt::AlignCenter);
        for (int f = 0; f < headrecord::kRowValues; ++f) {
            Field field = static_cast<Field>(f);
            // The object name uses 0-based indexes, value_<head>_<field>; for example, value_0_2
            // is the third field of the first head, which is shown as row 1.
            QString name = QStringLiteral("value_%1_%2").arg(head).arg(f);
            if (CNozzleVoltageModel::IsEditable(field)) {
                auto* spin = new ArrowSpinBox(
                    [this, head, field](int steps) { return m_model.Spin(head, field, steps); }, m_rows);
                spin->setObjectName(name);
                spin->setAccessibleName(QStringLiteral("%1 %2").arg(UiText(kHeadings[f + 1])).arg(row));
                connect(spin, &QDoubleSpinBox::valueChanged, this, [this, head, field](double value) {
                    m_model.SetValue(head, field, static_cast<float>(value));
                });
                // Exactly one of m_spins[head][f] and m_shown[head][f] is set. ShowValues and
                // RangeRefusal pick between them by testing the spin pointer.
                m_spins[head][f] = spin;
                grid->addWidget(spin, row, f + 1);
            } else {
                auto* shown = new QLineEdit(m_rows);
                shown->setObjectName(name);
                shown->setAccessibleName(QStringLiteral("%1 %2").arg(UiText(kHeadings[f + 1])).arg(row));
                shown->setReadOnly(true);
                shown->setAlignment(Qt::AlignRight);
                shown->setMaximumWidth(shown->fontMetrics().horizontalAdvance(QStringLiteral("-2000.00")) +
                                       12);
                m_shown[head][f] = shown;
                grid->addWidget(shown, row, f + 1);
            }
        }
        auto* colour = new QComboBox(m_rows);
        colour->setObjectName(QStringLiteral("colour_%1").arg(head));
        colour->setAccessibleName(QStringLiteral("%1 %2").arg(UiText(Ui::VoltageColour)).arg(row));
        colour->addItems(
            {QStringLiteral("C"), QStringLiteral("M"), QStringLiteral("Y"), QStringLiteral("K")});
        // ShowValues may set index -1 for a colour never chosen; that also reaches SetColour
        // through this connection.
        connect(colour, &QComboBox::currentIndexChanged, this,
                [this, head](int index) { m_model.SetColour(head, index); });
        m_colours[head] = colour;
        grid->addWidget(colour, row, headrecord::kRowValues + 1);
    }
}

void CNozzleVoltage::ShowValues() {
    for (int head = 0; head < headrecord::kHeads; ++head) {
        for (int f = 0; f < headrecord::kRowValues; ++f) {
            float value = m_model.Value(head, static_cast<Field>(f));
            if (m_spins[head][f])
                m_spins[head][f]->setValue(value);
            else
                m_shown[head][f]->setText(Text(CNozzleVoltageModel::FormatValue(value)));
        }
        // -1 leaves the box empty: a head whose colour was never chosen.
        m_colours[head]->setCurrentIndex(m_model.Colour(head));
    }
}

// Copies every model value into a Rows array and asks FindOutOfRange for an offending cell. For
// example, head 4 with field 1 out of range names row 5 and the heading kHeadings[2].
std::optional<QString> CNozzleVoltage::RangeRefusal() {
    headrecord::Rows rows{};
    for (int head = 0; head < headrecord::kHeads; ++head)
        for (int f = 0; f < headrecord::kRowValues; ++f)
            rows[static_cast<size_t>(head)][static_cast<size_t>(f)] =
                m_model.Value(head, static_cast<Field>(f));
    const auto out = headrecord::FindOutOfRange(rows);
    if (!out) return std::nullopt;
    const auto number = [](float value) {
        return QString::number(static_cast<double>(value), 'f', kValueDecimals);
    };
    // A read-only field has no spin box, so when it is the one out of range the focus stays where
    // it was.
    if (QDoubleSpinBox* spin = m_spins[static_cast<size_t>(out->head)][static_cast<size_t>(out->field)])
        spin->setFocus();
    return UiText(Ui::VoltageOutOfRange)
        .arg(out->head + 1)
        .arg(UiText(kHeadings[out->field + 1]), number(out->value), number(out->range.min),
             number(out->range.max));
}

void CNozzleVoltage::OnSend() {
    if (m_sending) return;
    // What the records cannot carry is refused here, naming the row, before anything reaches the board.
    for (const auto& row : m_spins)
        for (QDoubleSpinBox* spin : row)
            if (spin) spin->interpretText();
    // The interpretText loop above commits text still being typed into the model through
    // valueChanged, so the check sees exactly what the edits show.
    if (const auto refusal = RangeRefusal()) {
        ShowMessage(*refusal);
        return;
    }
    // Assigning an empty jthread joins the previous send. m_sending is false here, so that send
    // has already ended.
    m_sender = {};  // the last send, which has ended
    // Set before the thread starts, so that UpdateControls disables the controls and any further
    // click returns at the guard above.
    m_sending = true;
    UpdateControls();
    Log(UiText(Ui::VoltageSendStart));
    // The model's Send runs off the GUI thread. Its Outcome is copied into the queued call, so
    // nothing on this thread's stack is shared with it.
    m_sender = std::jthread([this](std::stop_token stop) {
        CNozzleVoltageModel::Outcome sent = m_model.Send(stop);
        if (stop.stop_requested()) return;  // the dialog is closing: nobody to tell
        QMetaObject::invokeMethod(
            this, [this, sent] { OnSendDone(sent); }, Qt::QueuedConnection);
    });
}

// Runs on the GUI thread. A failure is shown only while the dialog is visible, but sendFinished is
// emitted on success and on failure alike.
void CNozzleVoltage::OnSendDone(const CNozzleVoltageModel::Outcome& sent) {
    m_sending = false;
    UpdateControls();
    if (sent.ok)
        Log(UiText(Ui::VoltageSendEnd));
    else if (isVisible())
        ShowMessage(Text(sent.message));
    emit sendFinished(sent.ok);
}

// Also runs when no thread was ever started: request_stop on an empty jthread does nothing and
// joinable is false. The destructor calls this again after reject, and by then there is nothing
// left to join.
void CNozzleVoltage::StopSending() {
    m_sender.request_stop();
    if (m_sender.joinable()) m_sender.join();
    // A stopped send returns without posting OnSendDone, so the flag is cleared here instead.
    m_sending = false;
}

// Read is disabled while a send or a read runs, and the grid and Send only while sending, so Send
// stays enabled during a read.
void CNozzleVoltage::UpdateControls() {
    m_rows->setEnabled(!m_sending);
    m_send->setEnabled(!m_sending);
    m_read->setEnabled(!m_sending && !m_reading);
}

void CNozzleVoltage::OnRead() {
    if (m_sending || m_reading) return;  // the send thread may be opening the board
    // Both callbacks run on the receive thread: they only post. Posted calls die with the dialog.
    auto onDone = [this](CBoardReceiver::State state) {
        QMetaObject::invokeMethod(
            this, [this, state] { OnReadDone(state); }, Qt::QueuedConnection);
    };
    // The text is translated on the receive thread, and the resulting QString is copied into the
    // queued call.
    auto onGroup = [this](int group, const std::string& text) {
        QString line = Text(text);
        QMetaObject::invokeMethod(
            this, [this, group, line] { OnGroup(group, line); }, Qt::QueuedConnection);
    };
    // When the start fails, only a message is shown: the flags and the controls stay as they were.
    CNozzleVoltageModel::Outcome started = m_model.StartRead(onDone, onGroup);
    if (!started.ok) {
        ShowMessage(Text(started.message));
        return;
    }
    // Set only after the read has started, so a failed start never leaves Read disabled.
    m_reading = true;
    UpdateControls();
    m_groups->setText(QStringLiteral("0/%1").arg(CBoardReceiver::kGroups));
    Log(UiText(Ui::VoltageReadStart));
}

// The group count is 1-based while the log numbers from 0, padded to two places. For example,
// group 3 shows 3/kGroups in the label and logs " 2".
void CNozzleVoltage::OnGroup(int group, const QString& text) {
    m_groups->setText(QStringLiteral("%1/%2").arg(group).arg(CBoardReceiver::kGroups));
    Log(UiText(Ui::VoltageGroup).arg(group - 1, 2).arg(text.trimmed()));
    emit groupReceived(group, text);
}

// Only State::Finished counts as success. Any other state shows the receiver's error when the
// model still has a receiver, and readFinished is emitted in every case.
void CNozzleVoltage::OnReadDone(CBoardReceiver::State state) {
    m_reading = false;
    UpdateControls();
    bool ok = state == CBoardReceiver::State::Finished;
    if (ok) {
        Log(UiText(Ui::VoltageReadEnd));
    } else if (const CBoardReceiver* receiver = m_model.Receiver()) {
        ShowMessage(Text(receiver->Error()));
    }
    emit readFinished(ok);
}

// The send is stopped first, so the model is not being sent while it is saved. A failed save is
// only traced, and the dialog closes anyway.
void CNozzleVoltage::reject() {
    StopSending();
    UpdateControls();
    // What the edits show is saved, sent or not; a value still being typed counts as typed.
    for (const auto& row : m_spins)
        for (QDoubleSpinBox* spin : row)
            if (spin) spin->interpretText();
    if (!m_model.SaveValues())
        TraceLine("%s was not saved", platform::PathText(m_model.TempVolPath()).c_str());
    m_model.StopRead();
    QDialog::reject();
}

// An Enter that reaches the dialog is accepted and dropped, so QDialog neither presses a default
// button nor closes on it.
void CNozzleVoltage::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CNozzleVoltage::Log(const QString& line) {
    m_log->appendPlainText(line);
}

// Put up without waiting, so that the receive thread's groups keep arriving while it shows.
void CNozzleVoltage::ShowMessage(const QString& text) {
    // The text is logged too, so it stays in the log after the box is closed.
    Log(text);
    auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(), text, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("VoltageMessage"));
    // The box deletes itself when closed. open() shows it window-modal without a nested event
    // loop, so this returns at once.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    // Emitted as soon as the box shows, before the operator has answered it.
    emit messageShown(text);
}
