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

#include "engine/JobLayout.h"
#include "engine/JobRecord.h"
#include "engine/PrintJob.h"
#include "engine/QueueEntry.h"
#include "gui/panes/JobEstimate.h"

class QMenu;

Q_DECLARE_METATYPE(std::shared_ptr<CPrintJob>)

// What the operator can ask of one job of the queue; each names its job by id.
enum class JobCommand {
    Cancel,
    Pause,
    Resume,
    Hold,
    Release,
    MoveTop,
    MoveUp,
    MoveDown,
    MoveBottom,
    Remove,
    PrintAgain,              // with the layout the job was printed with
    PrintAgainCurrentLayout  // with the layout the property pane holds now
};

// The job list, the operator's print queue in the order it prints: one row per print job with a thumbnail of
// its preview and its file, its state (the queue's word for it, with its icon), progress (also drawn as a
// bar), copies, the media it covers, when it started and how long it still takes (only while it prints), and
// details (why it failed, where a network job came from). A row holds its job (shared with the engine's
// queue and the posted status events), so a row can never outlive its job. Rows change on the GUI thread
// only, and every text of a row is built from the language files at each refresh, so a language switch
// relabels them. Rows of waiting jobs can be dragged to another place in the line; the drop asks the queue,
// and the rows follow the queue's order, never their own.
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
        COLUMN_COPIES = 4,
        COLUMN_MEDIA = 5,
        COLUMN_STARTED = 6,
        COLUMN_LEFT = 7,
        COLUMN_COUNT = 8
    };
    // The columns the language tables name (section PANE, keys 21 to 24); the others are the window's own.
    static constexpr int kNamedColumns = 4;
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
    // Refreshes the job's row for copy nCopy (from 1); nothing when the job has no row. True when the row
    // shows another state than before (the job may have changed its place in the queue).
    bool SetPrintJob(const std::shared_ptr<CPrintJob>& job, int32_t nCopy);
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
    // The job of this run's row with that id, or null.
    std::shared_ptr<CPrintJob> JobWithId(int64_t id) const;
    // The layout the job began printing with; nothing before it began.
    std::optional<JobLayout> PrintedWith(const CPrintJob& job) const;
    int RowOf(const CPrintJob* job) const;
    // The rows of this run's jobs; the rows of earlier runs follow them.
    int RowCount() const { return topLevelItemCount() - static_cast<int>(m_earlier.size()); }
    QString DetailsOf(int row) const;
    // The state the row's job shows: the queue's.
    static QueueState RowState(const CPrintJob& job);

    // Puts this run's rows in the queue's print order (rows whose jobs the queue no longer holds, ended
    // ones, keep their places at the top), keeping the selection; refreshes every row.
    void FollowQueue(const std::vector<QueueEntry>& queue);
    // Whether the command applies to the job of this run's row, or to the earlier row when `row` is past
    // this run's rows.
    bool Applies(JobCommand command, int row) const;
    // Where the job would go among the waiting jobs if it were dropped at the point of the viewport: the
    // id of the job it goes before, or 0 for the end of the line; nothing when it cannot go there.
    std::optional<int64_t> DropTarget(const std::shared_ptr<CPrintJob>& job, const QPoint& at) const;
    // What a drop of a dragged row at the point of the viewport does: asks to move its job there. False
    // when the data is no row of a waiting job or the point no place in the line.
    bool Drop(const QMimeData* data, const QPoint& at);

    // How long the queue still takes: the printing job's time left and the waiting (not held) jobs at the
    // pace printed so far this run; nothing while no pace is known. `waiting` is how many wait.
    std::optional<std::chrono::seconds> QueueTimeLeft(int& waiting) const;
    // The layout new and waiting jobs will print with (the property pane's), for the media column.
    void SetLayoutSource(std::function<JobLayout()> source) { m_layoutSource = std::move(source); }
    // The file a job of this run can be printed again from, and the layout it was printed with; the window
    // knows the hot folder and the history.
    using AgainSource = std::function<std::optional<std::filesystem::path>(const CPrintJob&)>;
    void SetAgainSource(AgainSource source) { m_againSource = std::move(source); }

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
    // The context menu as it opens now on the row (a top-level index; -1: on no row): option texts and
    // check marks from the files; the commands for that row's job, each enabled only where it applies and
    // acting on that job whatever is selected later; "Print again" also for an earlier row, enabled while
    // its job's file is there.
    std::unique_ptr<QMenu> CreateContextMenu(int row = -1);
    // Clock of the details and of the operator's last selection; tests set their own.
    void SetClock(std::function<Clock::time_point()> clock) { m_clock = std::move(clock); }

    // The icon of a state's rows.
    static QIcon StateIcon(QueueState state);
    // "1:05" or "2:03:07".
    static QString DurationText(std::chrono::seconds left);
    // The word of a state in the interface language.
    static QString StateText(QueueState state);
    // The Schedule text of a row: the copy and the progress, or before the job starts the waiting text, or
    // the held one while the operator holds it.
    static QString ScheduleText(const CPrintJob& job, int32_t nCopy);
    // "打印份数: 2\t进度: 37% " in the words of the language files.
    static QString ProgressText(int32_t nCopy, int32_t progress);

    // Context menu commands.
    void OnPrintpaneset32811();  // toggles DeleteList
    void OnPrintpaneset32812();  // toggles DeleteListSource
    void OnPrintpaneset32829();  // asks to remove the selected rows of jobs that have ended
    // The row of the job of that id leaves the list.
    void RemoveJob(int64_t id);

signals:
    // A command for the job of that id: the main window carries it out through the queue.
    void CommandRequested(JobCommand command, int64_t id);
    // A waiting job dropped before the job `beforeId` (0: at the end of the line).
    void MoveRequested(int64_t id, int64_t beforeId);
    // Print again from an earlier row: the file goes to the queue as a newly opened and printed job file
    // does, with the layout given (none: the property pane's).
    void PrintAgainRequested(const QString& path, std::optional<JobLayout> layout);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    QMimeData* mimeData(const QList<QTreeWidgetItem*>& items) const override;
    QStringList mimeTypes() const override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    struct RowNote {
        Origin origin = Origin::Window;
        int32_t copy = 0;     // the copy of the last status message, 0 before the first
        int shownState = -1;  // the QueueState the row showed last
        std::string failure;  // the core's words
        QString address;
        QDateTime started;
        CJobEstimate estimate;
        std::optional<JobLayout> printedWith;      // the layout of the moment it began printing
        std::optional<std::chrono::seconds> left;  // while printing
        QIcon thumbnail;
        bool thumbnailLooked = false;
        size_t linesPictured = 0;  // a network job's first-line bytes its thumbnail shows
    };

    void Refresh(QTreeWidgetItem* item);
    void RefreshTimes(QTreeWidgetItem* item, const CPrintJob& job, RowNote& note, QueueState state);
    QIcon ThumbnailOf(const CPrintJob& job, RowNote& note);
    QIcon NetworkThumbnailOf(const CPrintJob& job, RowNote& note);
    bool IsMovable(int row) const;
    std::shared_ptr<CPrintJob> JobOfMime(const QMimeData* data) const;
    void AddJobCommands(QMenu& menu, int row);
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
    std::function<JobLayout()> m_layoutSource = [] { return JobLayout{}; };
    AgainSource m_againSource;
    std::optional<double> m_linesPerSecond;  // the printer's pace this run
};
