// The core's messages in the operator's language and from their source, and the job list's clock: what the
// message log and the Details column are made of.

#include "GuiFixture.h"
#include "base/IniWriter.h"
#include "gui/MessageCatalogue.h"
#include "gui/panes/JobEstimate.h"
#include "platform/ProgramDirectory.h"

using namespace guitest;
using namespace std::chrono_literals;

// Registers ReportSource with Qt's meta-type system, so that QTest::addColumn<ReportSource> and
// QFETCH can carry it as a column of the data-driven test.
Q_DECLARE_METATYPE(ReportSource)

namespace {

// Rewrites the LAN/Language key in Language/Language.ini under the given directory. The
// translation test calls this before each Translate to switch the interface language between its
// two comparisons.
void UseLanguage(const ProgramDir& dir, const char* language) {
    CIniWriter(dir.Path() / "Language" / "Language.ini").WriteString("LAN", "Language", language);
}

}  // namespace

class MessageTextTest : public QObject {
    Q_OBJECT
private slots:
    // Runs once before any test. It points the program directory at m_dir, so that the
    // Language.ini written by UseLanguage sits in the directory the program is told to use.
    void initTestCase() { platform::SetProgramDirectory(m_dir.Path()); }

    // Each row gives a core message as the core sends it, the text expected in Chinese and in
    // English, and the source the message is attributed to.
    void coreMessagesAreShownInTheInterfaceLanguage_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("chinese");
        QTest::addColumn<QString>("english");
        QTest::addColumn<ReportSource>("source");
        QTest::newRow("a failed copy, its cause translated too")
            << "Printing /jobs/a b.prn failed: the printer library failed to print."
            << "打印 /jobs/a b.prn 失败: 打印机驱动库打印失败。"
            << "Printing /jobs/a b.prn failed: the printer library failed to print." << ReportSource::Printer;
        // The job name arrives already in Chinese. The English rendering replaces it with "Network
        // print job", so the name is translated along with the wording around it.
        QTest::newRow("a failed network job is the network's, its name translated")
            << QString::fromUtf8("Printing 网络接口打印任务 failed: the RIP sent nothing for 3000 ms.")
            << "打印 网络接口打印任务 失败: RIP 在 3000 毫秒内没有发送任何数据。"
            << "Printing Network print job failed: the RIP sent nothing for 3000 ms."
            << ReportSource::Network;
        // The path holds a blank: of the ways to split, the one whose second value is a known wording wins.
        QTest::newRow("a hot file left in place")
            << "The hot-folder file /hot/a b.prn stays empty; it is left in place and tried again when it "
               "changes."
            << "热文件夹文件 /hot/a b.prn 一直是空的；它留在原处，改变后再试。"
            << "The hot-folder file /hot/a b.prn stays empty; it is left in place and tried again when it "
               "changes."
            << ReportSource::HotFolder;
        // The Chinese text reorders the stop position: the copy comes first and the line second,
        // and each is given with its total.
        QTest::newRow("a network job cut short in an earlier run, where it stopped translated too")
            << "The network job from 192.0.2.7:4100 (line 3 of 300 of copy 1 of 2) was cut short; the client "
               "must send it again."
            << "来自 192.0.2.7:4100 的网络打印任务（第 1 份（共 2 份）的第 3 行（共 300 "
               "行））被中断；客户端必须重新发送。"
            << "The network job from 192.0.2.7:4100 (line 3 of 300 of copy 1 of 2) was cut short; the client "
               "must send it again."
            << ReportSource::Network;
        QTest::newRow("a hot file cancelled while it waited")
            << "The hot-folder file /hot/a.prn did not print (it was cancelled before it started); it was "
               "moved to /hot/Failed/a.prn."
            << "热文件夹文件 /hot/a.prn 没有打印（它在开始前被取消了），已移到 /hot/Failed/a.prn。"
            << "The hot-folder file /hot/a.prn did not print (it was cancelled before it started); it was "
               "moved to /hot/Failed/a.prn."
            << ReportSource::HotFolder;
        // This row has no SQLite error text in it. The next row has the parenthesised SQLite
        // words.
        QTest::newRow("a read-only job history, with and without SQLite's words")
            << "The job history /p/jobs.sqlite cannot be written: it is read-only; jobs print on without "
               "being recorded until it can be written again."
            << "作业历史 /p/jobs.sqlite 无法写入：它是只读的；作业照常打印但不记录，直到它能再次写入。"
            << "The job history /p/jobs.sqlite cannot be written: it is read-only; jobs print on without "
               "being recorded until it can be written again."
            << ReportSource::Unnamed;
        // SQLite's own words in parentheses are not translated: they stay in English inside the
        // Chinese result.
        QTest::newRow("a full disk under the job history, SQLite's words kept")
            << "The job history /p/jobs.sqlite cannot be written: the disk is full (database or disk is "
               "full); jobs print on without being recorded until it can be written again."
            << "作业历史 /p/jobs.sqlite 无法写入：磁盘已满（database or disk is "
               "full）；作业照常打印但不记录，直到它能再次写入。"
            << "The job history /p/jobs.sqlite cannot be written: the disk is full (database or disk is "
               "full); jobs print on without being recorded until it can be written again."
            << ReportSource::Unnamed;
        QTest::newRow("a refused network header")
            << "A network job was refused: the header's width is 0."
            << "网络打印任务被拒绝: 文件头的宽度为 0。"
            << "A network job was refused: the header's width is 0." << ReportSource::Network;
        // Three nested prefixes are each translated on their own. The system's error text "Address
        // already in use" at the innermost level is left in English in both languages.
        QTest::newRow("the port in use, three levels deep")
            << "The TCP print server is not running: the network print server cannot listen on port 9100: "
               "bind() "
               "failed: Address already in use"
            << "TCP 打印服务没有运行: 网络打印服务无法在端口 9100 上监听: bind() 失败: Address already in use"
            << "The TCP print server is not running: the network print server cannot listen on port 9100: "
               "bind() "
               "failed: Address already in use"
            << ReportSource::Network;
        // Here the input is a Chinese wording. In Chinese it comes back unchanged, and in English
        // it gets its English rendering, so the catalogue recognises wordings in either language.
        QTest::newRow("a wording in Chinese gets its English")
            << QString::fromUtf8("打印机DLL路径为：/x/P.so\n请检测打印机Dll是否存在")
            << QString::fromUtf8("打印机DLL路径为：/x/P.so\n请检测打印机Dll是否存在")
            << "The printer library path is /x/P.so\nPlease check that the printer library exists."
            << ReportSource::Printer;
        // The literal %2 in the path must come through as it is and not be substituted like an
        // argument.
        QTest::newRow("a value that looks like a placeholder stays as it is")
            << "Printing /jobs/%2.prn failed: the copy count is below 1."
            << "打印 /jobs/%2.prn 失败: 份数小于 1。"
            << "Printing /jobs/%2.prn failed: the copy count is below 1." << ReportSource::Printer;
        // Text that matches no wording passes through unchanged in both languages and is
        // attributed to ReportSource::Unnamed.
        QTest::newRow("no known wording: as it came") << "Something nobody foresaw."
                                                      << "Something nobody foresaw."
                                                      << "Something nobody foresaw." << ReportSource::Unnamed;
    }

    // The same core string is translated twice, with the language file rewritten in between.
    // SourceOf is checked only once, while English is still set.
    void coreMessagesAreShownInTheInterfaceLanguage() {
        QFETCH(QString, message);
        QFETCH(QString, chinese);
        QFETCH(QString, english);
        QFETCH(ReportSource, source);
        // The catalogue is given the message as a std::string built from the UTF-8 QString, the
        // form in which the core's text is passed to it.
        const std::string core = message.toStdString();
        UseLanguage(m_dir, "chinese");
        QCOMPARE(CMessageCatalogue::Translate(core), chinese);
        UseLanguage(m_dir, "english");
        QCOMPARE(CMessageCatalogue::Translate(core), english);
        QCOMPARE(CMessageCatalogue::SourceOf(core), source);
    }

    // Two copies; a quarter of the first after 10 s of printing is an eighth of the job: 70 s to go.
    void theTimeLeftComesFromThePaceSoFarAndAPauseStopsTheClock() {
        using Clock = CJobEstimate::Clock;
        // A default time point serves as zero, and every observation is an exact offset from it.
        // The fourth argument of Observe is the percent of the current copy, the second and third
        // are the copy and the copy count.
        const Clock::time_point t0{};
        CJobEstimate estimate;
        estimate.Observe(JOB_WAIT, 0, 2, 0, t0);
        QVERIFY(!estimate.HasStarted());
        // Output starts at 5 s, but with 0 percent done there is no pace yet, so TimeLeft returns
        // an empty optional.
        estimate.Observe(JOB_OUTPUT, 1, 2, 0, t0 + 5s);
        QVERIFY(estimate.HasStarted());
        QVERIFY(!estimate.TimeLeft(t0 + 5s));  // no pace yet
        // Done is (copy - 1 + percent / 100) / copies = (0 + 0.25) / 2 = 0.125 after 10 s of
        // printing (5 s to 15 s). That pace gives 80 s for the whole job, and 80 - 10 = 70 s
        // remain.
        estimate.Observe(JOB_OUTPUT, 1, 2, 25, t0 + 15s);
        QCOMPARE(estimate.Done(), 0.125);
        QCOMPARE(estimate.TimeLeft(t0 + 15s)->count(), 70);
        // Paused for a minute: the printing time, and so the estimate, stand still.
        estimate.Observe(JOB_PAUSE, 1, 2, 25, t0 + 15s);
        QCOMPARE(estimate.TimeLeft(t0 + 75s)->count(), 70);
        // Resuming at 75 s restarts the clock, and 75 s to 105 s adds 30 s for 40 s in all. Done
        // is (1 + 0.5) / 2 = 0.75, so 40 / 0.75 ≈ 53.3 s in total leaves 13.3 s, reported as 14
        // whole seconds.
        estimate.Observe(JOB_OUTPUT, 1, 2, 25, t0 + 75s);
        estimate.Observe(JOB_OUTPUT, 2, 2, 50, t0 + 105s);  // 40 s of printing for three quarters
        QCOMPARE(estimate.Done(), 0.75);
        QCOMPARE(estimate.TimeLeft(t0 + 105s)->count(), 14);
        // Copy 1 ended (state 6 between copies) is not the end of the job; the last copy's end is.
        CJobEstimate between;
        // This is a separate estimate whose first copy of two reaches 100 percent. The job still
        // has a copy to go, so an estimate must remain.
        between.Observe(JOB_OUTPUT, 1, 2, 10, t0);
        between.Observe(JOB_OUTPUT_END, 1, 2, 100, t0 + 10s);
        QVERIFY(between.TimeLeft(t0 + 10s));
        // The end of the last copy clears the estimate.
        estimate.Observe(JOB_OUTPUT_END, 2, 2, 100, t0 + 120s);
        QVERIFY(!estimate.TimeLeft(t0 + 120s));
        // A failed output also ends the estimate, even though only 40 percent of the single copy
        // was done.
        CJobEstimate failed;
        failed.Observe(JOB_OUTPUT, 1, 1, 40, t0);
        failed.Observe(JOB_OUTPUT_FAIL, 1, 1, 40, t0 + 20s);
        QVERIFY(!failed.TimeLeft(t0 + 20s));
    }

private:
    // The directory every test writes its Language.ini into. It lives as long as the test object.
    ProgramDir m_dir;
};

// QTEST_MAIN creates the application and runs each private slot in turn. The .moc include supplies
// the Q_OBJECT code for a class defined in a .cpp file.
QTEST_MAIN(MessageTextTest)
#include "MessageTextTest.moc"
