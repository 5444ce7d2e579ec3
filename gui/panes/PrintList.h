#pragma once

#include <QDateTime>
#include <QTreeWidget>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/JobRecord.h"
#include "engine/PrintJob.h"
#include "gui/panes/JobEstimate.h"

class QMenu;

Q_DECLARE_METATYPE(std::shared_ptr<CPrintJob>)

// The job list, the operator's print queue: one row per print job with its file, state (also as the row's
// icon), progress (also drawn as a bar) and details (why it failed, where a network job came from, which copy
// prints, when it started and how long it still takes). A row holds its job (shared with the engine's queue
// and the posted status events), so a row can never outlive its job. Rows change on the GUI thread only, and
// every text of a row is built from the language files at each refresh, so a language switch relabels them.
//
// Below the rows of this run's jobs come the jobs of earlier runs, read from the job history: greyed, never
// selected, with no job behind them (RowCount, JobAt and the rest count and give only this run's rows), the
// newest first. Their context menu can print a job's file again while it is still there.
class CPrintList : public QTreeWidget {
    Q_OBJECT
public:
    using Clock = std::chrono::steady_clock;

    enum Column {
        COLUMN_FILE = 0,
        COLUMN_STATE = 1,
        COLUMN_SCHEDULE = 2,
        COLUMN_DETAILS = 3,
        COLUMN_COUNT = 4
    };
    // Where a row's job came from: the window's print command, or the hot folder or the network.
    enum class Origin { Window, HotFolder, Network };
    // The role under which column 0 holds the row's job.
    static constexpr int kJobRole = Qt::UserRole + 1;
    // The role under which column 0 of a row of an earlier run holds how far its job got, in percent.
    static constexpr int kEarlierProgressRole = Qt::UserRole + 2;
    // After the operator selected a row, the list leaves the scrolling to him for this long.
    static constexpr std::chrono::seconds kOperatorQuiet{5};

    explicit CPrintList(std::filesystem::path configPath, QWidget* parent = nullptr);

    void AddPrintJob(const std::shared_ptr<CPrintJob>& job, Origin origin = Origin::Window);
    void InsertPrintJob(int index, const std::shared_ptr<CPrintJob>& job, Origin origin = Origin::Window);
    // Refreshes the job's row for copy nCopy (from 1); nothing when the job has no row.
    void SetPrintJob(const std::shared_ptr<CPrintJob>& job, int32_t nCopy);
    // Why the job failed, as the core worded it; shown in the row's details.
    void SetFailureReason(const CPrintJob* job, const std::string& reason);
    // The failed job of this name with no reason yet, newest first: where a failure report belongs.
    std::shared_ptr<CPrintJob> FailedJobNamed(const std::string& name) const;
    void SetClientAddress(const CPrintJob* job, const QString& address);
    // The job of the selected row with the lowest index, or null.
    std::shared_ptr<CPrintJob> GetSelectedJob() const;
    // The first job that prints (or is paused while printing), or null.
    std::shared_ptr<CPrintJob> GetPrintingJob() const;
    std::shared_ptr<CPrintJob> JobAt(int row) const;
    int RowOf(const CPrintJob* job) const;
    // The rows of this run's jobs; the rows of earlier runs follow them.
    int RowCount() const { return topLevelItemCount() - static_cast<int>(m_earlier.size()); }
    QString DetailsOf(int row) const;

    // The rows of earlier runs, the newest first, in place of any shown before; `hotFolder` is where a
    // hot-folder job's file is looked for after printing.
    void SetEarlierJobs(std::vector<JobRecord> rows, std::filesystem::path hotFolder);
    int EarlierRowCount() const { return static_cast<int>(m_earlier.size()); }
    QTreeWidgetItem* EarlierItem(int earlier) const { return topLevelItem(RowCount() + earlier); }
    const JobRecord& EarlierJob(int earlier) const { return m_earlier.at(static_cast<size_t>(earlier)); }
    // The file the earlier row's job can be printed again from; nothing when it is gone.
    std::optional<std::filesystem::path> FileToPrintAgain(int earlier) const;

    void SetColumnHeader(int column, const QString& text);
    // Every row's texts again from the language files, and the progress column wide enough for them.
    void RetranslateRows();
    // The context menu as it opens now: option texts and check marks from the files; "Print again" for the
    // earlier row (from 0) it opens on, enabled while that job's file is there.
    std::unique_ptr<QMenu> CreateContextMenu(int earlier = -1);
    // Clock of the details and of the operator's last selection; tests set their own.
    void SetClock(std::function<Clock::time_point()> clock) { m_clock = std::move(clock); }

    // No state of a job of this run: the icon of an earlier job cut short.
    static constexpr int32_t INTERRUPTED_ICON = -1;
    // The icon of a job state's rows (or INTERRUPTED_ICON).
    static QIcon StateIcon(int32_t state);
    // The Schedule text of a row: the copy and the progress, or the waiting text before the job starts.
    static QString ScheduleText(const CPrintJob& job, int32_t nCopy);
    // "打印份数: 2\t进度: 37% " in the words of the language files.
    static QString ProgressText(int32_t nCopy, int32_t progress);

    // Context menu commands.
    void OnPrintpaneset32811();  // toggles DeleteList
    void OnPrintpaneset32812();  // toggles DeleteListSource
    void OnPrintpaneset32829();  // removes the selected rows; their jobs go on

signals:
    // Cancel, pause and resume of the selected job: the main window's handlers carry them out.
    void CancelRequested();
    void PauseRequested();
    void ResumeRequested();
    // Print again: the file goes to the queue as a newly opened and printed job file does.
    void PrintAgainRequested(const QString& path);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct RowNote {
        Origin origin = Origin::Window;
        int32_t copy = 0;         // the copy of the last status message, 0 before the first
        int32_t shownState = -1;  // the state the row showed last
        std::string failure;      // the core's words
        QString address;
        QDateTime started;
        CJobEstimate estimate;
    };

    void Refresh(QTreeWidgetItem* item);
    void RefreshEarlier(int earlier);
    void RemoveRow(int row);
    void FitProgressColumn();
    bool ToggleOption(const char* key);
    RowNote* NoteOf(const CPrintJob* job);
    const RowNote* NoteOf(const CPrintJob* job) const;

    const std::filesystem::path m_configPath;
    std::map<const CPrintJob*, RowNote> m_notes;
    std::function<Clock::time_point()> m_clock = [] { return Clock::now(); };
    std::optional<Clock::time_point> m_operatorSelected;
    std::vector<JobRecord> m_earlier;  // the rows after RowCount(), in their order
    std::filesystem::path m_hotFolder;
};
