// The head voltage dialog against the simulated controller board that Tessarin.ini plugs in, offscreen.

#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>
#include <algorithm>

#include "GuiSupport.h"
#include "gui/maint/NozzleVoltage.h"
#include "maint/SimulatedBoard.h"
#include "maint/SimulatedBoardDevice.h"
#include "maint/USBDevice.h"
#include "support/ProgramFiles.h"
#include "support/TestSupport.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using guitest::Child;

namespace {

// Object name of a cell in the dialog's grid: head is the row index from 0 and field is the
// column. For example, ValueName(2, 0) gives "value_2_0". The refusals count rows from 1, so head
// 0 is "Row 1".
QString ValueName(int head, int field) {
    return QStringLiteral("value_%1_%2").arg(head).arg(field);
}

// Reads whitespace-separated numbers until the first token that does not parse, and stops there
// without an error. That is why callers check the count (64 for TempVol.txt) as well as individual
// values.
std::vector<double> Numbers(const std::string& text) {
    std::vector<double> numbers;
    std::istringstream in(text);
    for (double n; in >> n;) numbers.push_back(n);
    return numbers;
}

}  // namespace

class NozzleVoltageTest : public QObject {
    Q_OBJECT

    // A message box put up by the dialog, closed again; its text.
    static QString TakeMessage(CNozzleVoltage& dialog) {
        // Only the first QMessageBox child is taken. When there is none, the empty text makes the
        // caller's startsWith or contains check fail and print an empty reason.
        auto* box = dialog.findChild<QMessageBox*>();
        if (!box) return {};
        QString text = box->text();
        box->close();
        // The box is deleted as well as closed, so a later TakeMessage in the same test cannot
        // find this box again.
        delete box;
        return text;
    }

    // The program directory of every dialog built here. init rewrites the simulated board's
    // settings in it before each test.
    testsupport::TempDir m_dir;
    // One simulated board is shared by all tests. SetBehaviour steers how it answers, and Received
    // shows what the dialog wrote to it.
    std::shared_ptr<CSimulatedBoard> m_board = CSimulatedBoard::Plugged();

private slots:
    void init() {
        // Clears any behaviour an earlier test set (stalling, held writes, silence) and the
        // records it received, so nothing carries over between tests.
        m_board->Reset();
        // Row 3 holds the values of the board's own example; heads are C M Y K K Y M C.
        testsupport::WriteSimulatedBoard(m_dir.Path());
    }
    void cleanup() { m_board->Reset(); }

    // The demo's own settings (run.sh installs them) name the simulated board's ids and endpoints: Read
    // receives the board's 32 groups, and the columns say their units.
    void theDemosBoardAnswersRead() {
        // The demo directory sits beside the shipped languages directory, and its Tessarin.ini
        // replaces the one init wrote.
        const auto demo = testsupport::kShippedLanguages.parent_path() / "demo" / "Tessarin.ini";
        QVERIFY(std::filesystem::exists(demo));
        std::filesystem::copy_file(demo, m_dir.Path() / "Tessarin.ini",
                                   std::filesystem::copy_options::overwrite_existing);
        CNozzleVoltage dialog(m_dir.Path());
        dialog.show();
        QSignalSpy read(&dialog, &CNozzleVoltage::readFinished);
        QSignalSpy groups(&dialog, &CNozzleVoltage::groupReceived);
        QTest::mouseClick(Child<QPushButton>(dialog, QStringLiteral("read")), Qt::LeftButton);
        // The read's result arrives as the readFinished signal rather than on return from the
        // click, so the test polls for up to 10 s.
        QTRY_COMPARE_WITH_TIMEOUT(read.count(), 1, 10000);
        QVERIFY2(read[0][0].toBool(), qPrintable(TakeMessage(dialog)));
        QCOMPARE(groups.count(), 32);
        QStringList headings;
        for (QLabel* label : dialog.findChildren<QLabel*>()) headings << label->text();
        // At least three column headings must name volts and at least three must name degrees
        // Celsius. All headings are printed when the check fails.
        for (const char* unit : {"(V)", "(°C)"})
            QVERIFY2(headings.filter(QString::fromUtf8(unit)).size() >= 3,
                     qPrintable(headings.join(QLatin1Char('|'))));
    }

    void showsTheStoredValuesSendsThemAndReadsTheBoardBack() {
        CNozzleVoltage dialog(m_dir.Path());
        dialog.show();
        // 40 spin boxes for 8 heads means five editable fields per head, and there is one colour
        // combo box per head. Fields 5 and 6 are read-only line edits, checked below.
        QCOMPARE(dialog.findChildren<QDoubleSpinBox*>().size(), 40);
        QCOMPARE(dialog.findChildren<QComboBox*>().size(), 8);
        QCOMPARE(Child<QDoubleSpinBox>(dialog, ValueName(2, 0))->value(), 22.5);
        // The stored -1.2 is shown with exactly one decimal.
        QCOMPARE(Child<QDoubleSpinBox>(dialog, ValueName(2, 3))->text(), QStringLiteral("-1.2"));
        auto* current = Child<QLineEdit>(dialog, ValueName(2, 5));
        QCOMPARE(current->text(), QStringLiteral("44.8"));
        QVERIFY(current->isReadOnly());
        QCOMPARE(Child<QLineEdit>(dialog, ValueName(2, 6))->text(), QStringLiteral("30.0"));
        // colour_3 is head 4, which is K in the order C M Y K K Y M C that init writes.
        QCOMPARE(Child<QComboBox>(dialog, QStringLiteral("colour_3"))->currentText(), QStringLiteral("K"));

        QSignalSpy sent(&dialog, &CNozzleVoltage::sendFinished);
        QTest::mouseClick(Child<QPushButton>(dialog, QStringLiteral("send")), Qt::LeftButton);
        QTRY_COMPARE(sent.count(), 1);
        QVERIFY(sent[0][0].toBool());
        QVERIFY(!dialog.IsSending());
        std::vector<std::string> records = m_board->Received();
        // 32 records are 8 heads times 4 groups A to D. The loop checks that record i carries the
        // head digit i / 4 and the letter i % 4, so record 13 is head 3, group B.
        QCOMPARE(records.size(), size_t{32});
        const char letters[] = "ABCD";
        for (size_t i = 0; i < records.size(); ++i) {
            QCOMPARE(records[i].size(), size_t{26});
            QCOMPARE(records[i][2], char('0' + i / 4));
            QCOMPARE(records[i][3], letters[i % 4]);
        }
        // Values are written with the decimal point dropped and fixed widths, with signs on the
        // adjustments. Here 22.5 becomes "225", -1.2 becomes "-12", the read-only 44.8 becomes
        // "448" and 30.0 becomes "300", for 26 characters with the trailing carriage return.
        QCOMPARE(records[8], std::string("$P2A225210+05-12450448300\r"));
        QCOMPARE(records[13], std::string("$P3B063064065066067068069\r"));  // head 4 is black

        // Captures the trace output during the read, so the Chinese progress lines can be checked
        // after it.
        testsupport::TraceCapture trace;
        QSignalSpy groups(&dialog, &CNozzleVoltage::groupReceived);
        QSignalSpy read(&dialog, &CNozzleVoltage::readFinished);
        auto* readButton = Child<QPushButton>(dialog, QStringLiteral("read"));
        QTest::mouseClick(readButton, Qt::LeftButton);
        // The simulated board may answer all 32 groups before the click returns.
        QVERIFY(!readButton->isEnabled() || read.count() == 1);
        QTRY_COMPARE_WITH_TIMEOUT(read.count(), 1, 10000);
        QVERIFY(read[0][0].toBool());
        QCOMPARE(groups.count(), 32);
        for (int g = 0; g < 32; ++g) {
            // Groups are numbered from 1 in the signal, and each received group must equal the
            // record sent at the same position.
            QCOMPARE(groups[g][0].toInt(), g + 1);
            QCOMPARE(groups[g][1].toString().toStdString(), records[static_cast<size_t>(g)]);
        }
        // After the 32 sent records, the last thing the board received is "$PC\r", written by the
        // read.
        QCOMPARE(m_board->Received().back(), std::string("$PC\r"));
        QVERIFY(readButton->isEnabled());
        QCOMPARE(Child<QLabel>(dialog, QStringLiteral("groups"))->text(), QStringLiteral("32/32"));
        QString log = Child<QPlainTextEdit>(dialog, QStringLiteral("log"))->toPlainText();
        // The log counts groups from 0, so " 8组" is the record at index 8, which the groupReceived
        // signal numbers as group 9.
        QVERIFY2(log.contains(QStringLiteral(" 8组: $P2A225210+05-12450448300")), qPrintable(log));
        QVERIFY(log.endsWith(QStringLiteral("接收32组数据结束!")));
        std::string traced = trace.Text();
        QVERIFY(traced.find("开始接收32组数据:") != std::string::npos);
        QVERIFY(traced.find("31组:") != std::string::npos);
        QVERIFY(traced.find("接收32组数据结束!") != std::string::npos);

        // A screenshot is taken only when TESSARIN_SCREENSHOT_DIR is set. Otherwise this part is
        // skipped.
        QString folder = qEnvironmentVariable("TESSARIN_SCREENSHOT_DIR");
        if (!folder.isEmpty()) {
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            QVERIFY(QDir().mkpath(folder));
            QVERIFY(dialog.grab().save(folder + QStringLiteral("/nozzle-voltage.png")));
        }
    }

    void editsAreSentAndSavedAsShownWhenTheDialogCloses() {
        auto dialog = std::make_unique<CNozzleVoltage>(m_dir.Path());
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        auto* leftVoltage = Child<QDoubleSpinBox>(*dialog, ValueName(0, 0));
        // Each arrow step is 1 V: 0 goes to 3.0, then down to -1.0. The spin box accepts -1.0
        // although a record carries only 0.0 to 99.9, so the check happens when sending.
        leftVoltage->stepBy(3);
        QCOMPARE(leftVoltage->value(), 3.0);
        leftVoltage->stepBy(-4);
        QCOMPARE(leftVoltage->value(), -1.0);
        auto* setTemperature = Child<QDoubleSpinBox>(*dialog, ValueName(0, 4));
        setTemperature->selectAll();
        // The typed text replaces the selection, and Return commits 40.5 without closing the
        // dialog.
        QTest::keyClicks(setTemperature, "40.5");
        QTest::keyClick(setTemperature, Qt::Key_Return);
        QVERIFY2(dialog->isVisible(), "Enter only finishes typing");
        auto* adjust = Child<QDoubleSpinBox>(*dialog, ValueName(2, 2));
        // 2000 is the top of the range, and one more step wraps around to -2000.
        adjust->setValue(2000);
        adjust->stepBy(1);
        QCOMPARE(adjust->value(), -2000.0);  // the arrows wrap
        // Head 8 gets colour index 3. Record 29 below shows it as the same black record as head
        // 4's record 13.
        Child<QComboBox>(*dialog, QStringLiteral("colour_7"))->setCurrentIndex(3);

        // -1.0 V and an adjustment of -2000 have no record that can carry them: refused, naming the row and
        // the range, and nothing reaches the board.
        QSignalSpy sent(dialog.get(), &CNozzleVoltage::sendFinished);
        QSignalSpy refused(dialog.get(), &CNozzleVoltage::messageShown);
        QTest::mouseClick(Child<QPushButton>(*dialog, QStringLiteral("send")), Qt::LeftButton);
        // The refusal is raised while the click is handled, so it is counted at once without
        // waiting.
        QCOMPARE(refused.count(), 1);
        const QString refusal = refused[0][0].toString();
        // Only the first bad value is reported: row 1, its value -1.0 and the range 0.0 to 99.9.
        QVERIFY2(refusal.contains(QStringLiteral("1")) && refusal.contains(QStringLiteral("0.0")) &&
                     refusal.contains(QStringLiteral("99.9")) && refusal.contains(QStringLiteral("-1.0")),
                 qPrintable(refusal));
        QCOMPARE(sent.count(), 0);
        QVERIFY(m_board->Received().empty());
        // With the voltage fixed, the next send reports the adjustment of -2000 against a range
        // that starts at -9.9.
        leftVoltage->setValue(0);
        QTest::mouseClick(Child<QPushButton>(*dialog, QStringLiteral("send")), Qt::LeftButton);
        QCOMPARE(refused.count(), 2);
        QVERIFY2(refused[1][0].toString().contains(QStringLiteral("-9.9")) &&
                     refused[1][0].toString().contains(QStringLiteral("-2000.0")),
                 qPrintable(refused[1][0].toString()));
        QVERIFY(m_board->Received().empty());
        // Closes the refusal boxes, which are still open, before the next send.
        for (auto* box : dialog->findChildren<QMessageBox*>()) box->close();
        // -1.5 is within the adjustment range. The voltage goes from 0 down to -1.0 and up by 2 to
        // 1.0, which is the saved[0] checked below.
        adjust->setValue(-1.5);
        leftVoltage->stepBy(-1);
        QCOMPARE(leftVoltage->value(), -1.0);
        leftVoltage->stepBy(2);

        QTest::mouseClick(Child<QPushButton>(*dialog, QStringLiteral("send")), Qt::LeftButton);
        QTRY_COMPARE(sent.count(), 1);
        std::vector<std::string> records = m_board->Received();
        QCOMPARE(records.size(), size_t{32});
        // Record 0 carries 1.0 V as "010" and the typed 40.5 as "405".
        QCOMPARE(records[0], std::string("$P0A010000+00+00405000000\r"));
        // The adjustment of -1.5 is written as "-15" at characters 10 to 12.
        QCOMPARE(records[8].substr(10, 3), std::string("-15"));  // row 3's left adjustment
        QCOMPARE(records[29], std::string("$P7B063064065066067068069\r"));

        QTest::mouseClick(Child<QPushButton>(*dialog, QStringLiteral("exit")), Qt::LeftButton);
        // Exit rejects the dialog but still saves what it shows.
        QCOMPARE(dialog->result(), int(QDialog::Rejected));
        std::vector<double> saved = Numbers(testsupport::ReadFile(m_dir / "Align" / "TempVol.txt"));
        // The indices fit seven values per head, stored head after head: row 2's field 2 is at 2 ×
        // 7 + 2 = 16 and its field 5 at 19. After them come the eight colour indices, and the last
        // one, at 63, holds colour_7's 3.
        QCOMPARE(saved.size(), size_t{64});
        QCOMPARE(saved[0], 1.0);
        QCOMPARE(saved[4], 40.5);
        QCOMPARE(saved[16], -1.5);
        QCOMPARE(saved[19], 44.8);  // shown only, kept as it was
        QCOMPARE(saved[63], 3.0);
    }

    // In English the dialog's own lines, its refusals and the board's answers carry no Chinese: the log is
    // read by whoever services the printer.
    void inEnglishTheLogAndTheRefusalsAreEnglish() {
        testsupport::InstallShippedLanguages(m_dir.Path());
        testsupport::WriteFile(m_dir / "Language" / "Language.ini", "[LAN]\nLanguage=english\n");
        // For this scope the program directory is m_dir, so the dialog finds the shipped language
        // files and the English setting.
        testsupport::ProgramDirectoryOverride home(m_dir.Path());
        CNozzleVoltage dialog(m_dir.Path());
        dialog.show();
        // True if any character is a CJK unified ideograph, CJK punctuation or a full-width form.
        // A single one fails the English checks.
        const auto han = [](const QString& text) {
            return std::any_of(text.begin(), text.end(), [](QChar c) {
                return (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF) ||
                       (c.unicode() >= 0x3000 && c.unicode() <= 0x303F) ||
                       (c.unicode() >= 0xFF00 && c.unicode() <= 0xFFEF);
            });
        };

        QSignalSpy refused(&dialog, &CNozzleVoltage::messageShown);
        Child<QDoubleSpinBox>(dialog, ValueName(0, 0))->setValue(-1.0);
        QTest::mouseClick(Child<QPushButton>(dialog, QStringLiteral("send")), Qt::LeftButton);
        QCOMPARE(refused.count(), 1);
        const QString refusal = refused[0][0].toString();
        QVERIFY2(refusal.startsWith(QStringLiteral("Row 1, ")) &&
                     refusal.contains(QStringLiteral("-1.0 is outside the range 0.0 to 99.9")) &&
                     !han(refusal),
                 qPrintable(refusal));
        for (auto* box : dialog.findChildren<QMessageBox*>()) box->close();
        // The refused send wrote nothing to the board.
        QVERIFY(m_board->Received().empty());

        Child<QDoubleSpinBox>(dialog, ValueName(0, 0))->setValue(0.0);
        QSignalSpy sent(&dialog, &CNozzleVoltage::sendFinished);
        QTest::mouseClick(Child<QPushButton>(dialog, QStringLiteral("send")), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(sent.count(), 1, 10000);
        QSignalSpy read(&dialog, &CNozzleVoltage::readFinished);
        QTest::mouseClick(Child<QPushButton>(dialog, QStringLiteral("read")), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(read.count(), 1, 10000);
        const QString log = Child<QPlainTextEdit>(dialog, QStringLiteral("log"))->toPlainText();
        QVERIFY2(!han(log), qPrintable(log));
        // In English the group index is followed by ": " where the Chinese log has "组".
        QVERIFY2(log.contains(QStringLiteral(" 8: $P2A225210+05-12450448300")), qPrintable(log));
        QVERIFY2(log.endsWith(QStringLiteral("All 32 groups received.")), qPrintable(log));
    }

    void withoutABoardTheDialogSaysSoAndGoesOn_data() {
        QTest::addColumn<bool>("libusb");
        QTest::newRow("simulated bus with no board") << false;
        QTest::newRow("libusb, ids of no board here") << true;
    }
    void withoutABoardTheDialogSaysSoAndGoesOn() {
        QFETCH(bool, libusb);
        // A device whose simulated bus holds no boards at all, so opening it finds nothing.
        CNozzleVoltageModel::DeviceFactory noBoard = [](const std::filesystem::path& config) {
            return std::make_shared<CUSBDevice>(config, std::make_unique<CSimulatedBoardDevice>(
                                                            std::vector<std::shared_ptr<CSimulatedBoard>>{}));
        };
        // The libusb row instead writes USB ids and endpoints of a device not present here, and
        // passes an empty factory so the dialog uses its own device.
        if (libusb)
            testsupport::WriteFile(m_dir / "Tessarin.ini",
                                   "[USB]\nVendorID=65534\nProductID=65533\nEPInAddr=129\nEPOutAddr=1\n");
        CNozzleVoltage dialog(m_dir.Path(), libusb ? CNozzleVoltageModel::DeviceFactory{} : noBoard);
        dialog.show();
        QSignalSpy messages(&dialog, &CNozzleVoltage::messageShown);

        QTest::mouseClick(Child<QPushButton>(dialog, QStringLiteral("send")), Qt::LeftButton);
        // The send failure is polled for, but the read failure below is already counted when the
        // click returns.
        QTRY_COMPARE(messages.count(), 1);
        QString sendMessage = TakeMessage(dialog);
        QVERIFY2(sendMessage.startsWith(QStringLiteral("发送失败，请检查是否联机！")),
                 qPrintable(sendMessage));

        QTest::mouseClick(Child<QPushButton>(dialog, QStringLiteral("read")), Qt::LeftButton);
        QCOMPARE(messages.count(), 2);
        QString readMessage = TakeMessage(dialog);
        QVERIFY2(readMessage.startsWith(QStringLiteral("请检查是否联机！")), qPrintable(readMessage));
        QVERIFY(Child<QPushButton>(dialog, QStringLiteral("read"))->isEnabled());
        // The failed read leaves no receiver behind, and its button is usable again.
        QCOMPARE(dialog.Model().Receiver(), nullptr);
        QVERIFY(m_board->Received().empty());
    }

    void aHeadWithoutColourIsNamedAndNothingIsSent() {
        // The colour line gives head 7 (index 6) a colour of -1, which leaves its combo box with
        // no selection.
        testsupport::WriteSimulatedBoard(m_dir.Path(), "0 1 2 3 3 2 -1 0\n");
        CNozzleVoltage dialog(m_dir.Path());
        dialog.show();
        QCOMPARE(Child<QComboBox>(dialog, QStringLiteral("colour_6"))->currentIndex(), -1);
        QSignalSpy sent(&dialog, &CNozzleVoltage::sendFinished);
        QTest::mouseClick(Child<QPushButton>(dialog, QStringLiteral("send")), Qt::LeftButton);
        // The send still finishes, reporting false. The message counts heads from 1, so index 6 is
        // "Head 7".
        QTRY_COMPARE(sent.count(), 1);
        QVERIFY(!sent[0][0].toBool());
        QString message = TakeMessage(dialog);
        QVERIFY2(message.contains(QStringLiteral("Head 7")), qPrintable(message));
        QVERIFY(m_board->Received().empty());
    }

    void aFailedReceiveIsShownAndEndsOnlyTheThread() {
        // The board stops answering after 5 groups. The read reports failure after exactly 5
        // groups, and the message names Group 6, the first one missing, counted from 1.
        m_board->SetBehaviour({.stallAfterGroups = 5});
        CNozzleVoltage dialog(m_dir.Path());
        dialog.show();
        testsupport::TraceCapture trace;
        QSignalSpy read(&dialog, &CNozzleVoltage::readFinished);
        QSignalSpy groups(&dialog, &CNozzleVoltage::groupReceived);
        QTest::mouseClick(Child<QPushButton>(dialog, QStringLiteral("read")), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(read.count(), 1, 10000);
        QVERIFY(!read[0][0].toBool());
        QCOMPARE(groups.count(), 5);
        QString message = TakeMessage(dialog);
        QVERIFY2(message.contains(QStringLiteral("Group 6")), qPrintable(message));
        // The failure is traced in Chinese, and afterwards the read button and the model are ready
        // for another read.
        QVERIFY(trace.Text().find("数据接受失败") != std::string::npos);
        QVERIFY(Child<QPushButton>(dialog, QStringLiteral("read"))->isEnabled());
        QVERIFY(!dialog.Model().IsReading());
    }

    // A board that takes no data holds each record for up to a minute: the window stays responsive with
    // its values locked, and closing it stops the send and still saves the values.
    void aSlowSendLeavesTheWindowResponsiveAndClosingStopsIt() {
        // With held writes, each record stays pending on the board. WaitForPendingWrite makes sure
        // the dialog is blocked in a write before the locked controls are checked.
        m_board->SetBehaviour({.holdWrites = true});
        auto dialog = std::make_unique<CNozzleVoltage>(m_dir.Path());
        dialog->show();
        QSignalSpy sent(dialog.get(), &CNozzleVoltage::sendFinished);
        auto* send = Child<QPushButton>(*dialog, QStringLiteral("send"));
        QTest::mouseClick(send, Qt::LeftButton);
        QVERIFY(m_board->WaitForPendingWrite(10s));
        QVERIFY(dialog->IsSending());
        QVERIFY(!send->isEnabled());
        QVERIFY(!Child<QPushButton>(*dialog, QStringLiteral("read"))->isEnabled());
        QVERIFY(!Child<QDoubleSpinBox>(*dialog, ValueName(0, 0))->isEnabled());
        QCoreApplication::processEvents();

        Clock::time_point closing = Clock::now();
        QTest::mouseClick(Child<QPushButton>(*dialog, QStringLiteral("exit")), Qt::LeftButton);
        // Exit must return within a tenth of the per-record timeout, so closing does not wait out
        // the held write.
        QVERIFY(Clock::now() - closing < CNozzleVoltageModel::kRecordTimeout / 10);
        QVERIFY(!dialog->isVisible());
        QVERIFY(!dialog->IsSending());
        // The held write never completed, so the board recorded nothing, yet the 64 values are
        // still saved.
        QVERIFY(m_board->Received().empty());
        QCOMPARE(Numbers(testsupport::ReadFile(m_dir / "Align" / "TempVol.txt")).size(), size_t{64});
        QCoreApplication::processEvents();
        // Once the queued events have run, the cancelled send has still emitted no sendFinished.
        QCOMPARE(sent.count(), 0);

        // With normal behaviour back, the same dialog is shown again and its send completes all 32
        // records. The cancelled send left nothing that blocks a new one.
        m_board->SetBehaviour({});
        dialog->show();
        QTest::mouseClick(send, Qt::LeftButton);
        QTRY_COMPARE(sent.count(), 1);
        QVERIFY(sent[0][0].toBool());
        QCOMPARE(m_board->Received().size(), size_t{32});
        QVERIFY(send->isEnabled());
    }

    void closingWhileTheBoardIsSilentStopsTheReceiveThread_data() {
        QTest::addColumn<bool>("destroy");
        QTest::newRow("exit button") << false;
        QTest::newRow("dialog destroyed") << true;
    }
    void closingWhileTheBoardIsSilentStopsTheReceiveThread() {
        QFETCH(bool, destroy);
        // The silent board never answers. WaitForPendingRead makes sure the receive thread is
        // waiting on a read before the dialog is closed.
        m_board->SetBehaviour({.silent = true});
        auto dialog = std::make_unique<CNozzleVoltage>(m_dir.Path());
        dialog->show();
        testsupport::TraceCapture trace;
        QSignalSpy read(dialog.get(), &CNozzleVoltage::readFinished);
        QTest::mouseClick(Child<QPushButton>(*dialog, QStringLiteral("read")), Qt::LeftButton);
        QVERIFY(m_board->WaitForPendingRead(10s));

        Clock::time_point closing = Clock::now();
        if (destroy) {
            // Destroying the dialog must stop the receive thread just as the exit button does.
            dialog.reset();
        } else {
            QTest::mouseClick(Child<QPushButton>(*dialog, QStringLiteral("exit")), Qt::LeftButton);
            QVERIFY(!dialog->isVisible());
            QVERIFY(!dialog->Model().IsReading());
        }
        // The thread must stop within half of the group timeout, which shows it was stopped rather
        // than left to time out.
        QVERIFY(Clock::now() - closing < CBoardReceiver::kGroupTimeout / 2);
        // The trace line shows the thread ended after receiving no groups.
        QVERIFY(trace.Text().find("Receiving stopped after 0 groups") != std::string::npos);
        QCoreApplication::processEvents();
        // Checked only for the exit row: a closed read emits no readFinished even after queued
        // events run.
        if (!destroy) QCOMPARE(read.count(), 0);
    }
};

// Creates the application and runs each private slot. The .moc include supplies the Q_OBJECT code
// for this class.
QTEST_MAIN(NozzleVoltageTest)
#include "NozzleVoltageTest.moc"
