/*
 * Shows the print queue as a QTreeWidget: the first RowCount() top-level items are this run's
 * jobs, each holding its job's shared_ptr under kJobRole with a RowNote in m_notes keyed by the
 * job's address, and the items after them are earlier runs' records held in m_earlier. Refresh
 * rebuilds every column of a row from its job and note, and RefreshEarlier does the same for a
 * record. SetPrintJob feeds progress into the row's estimate, and FollowQueue reorders the rows to
 * the queue's order. Menu items, the Delete key and drag and drop never change the queue here:
 * they emit CommandRequested, MoveRequested or PrintAgainRequested with a job id. List options are
 * read from and written to the ini file at m_configPath.
 */
#include "gui/panes/PrintList.h"

#include <QContextMenuEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>

#include "base/IniReader.h"
#include "base/IniWriter.h"
#include "base/LanguageText.h"
#include "base/Trace.h"
#include "base/Utf8.h"
#include "engine/MediaSize.h"
#include "engine/PrintQueue.h"
#include "engine/RipFile.h"
#include "gui/CommandTable.h"
#include "gui/MessageCatalogue.h"
#include "gui/QtPath.h"
#include "gui/UiText.h"
#include "gui/panes/EarlierJobs.h"
#include "gui/panes/ProgressDelegate.h"
#include "gui/panes/ThumbnailProvider.h"
#include "platform/PeerAddress.h"

namespace {

// Default widths indexed by logical column, not by the visual order below; the Schedule width is
// also the floor FitProgressColumn never goes under.
constexpr int kColumnWidths[CPrintList::COLUMN_COUNT] = {320, 110, 150, 200, 60, 200, 70, 70};
// The order the operator reads a row in: what, how it stands, how far, then the figures, then the rest.
constexpr int kVisualOrder[CPrintList::COLUMN_COUNT] = {
    CPrintList::COLUMN_FILE,   CPrintList::COLUMN_STATE,  CPrintList::COLUMN_SCHEDULE,
    CPrintList::COLUMN_COPIES, CPrintList::COLUMN_MEDIA,  CPrintList::COLUMN_STARTED,
    CPrintList::COLUMN_LEFT,   CPrintList::COLUMN_DETAILS};
// Also the view's icon size, so the state icons in the State column are laid out in a cell of this
// size too.
constexpr QSize kThumbnailSize(40, 24);
// The drag of a row carries its job's id.
constexpr const char* kJobIdMime = "application/x-tessarin-job-id";
// The widest Schedule text a row can show: a copy number of two digits at 100 %.
constexpr int32_t kWidestCopy = 99;
// Pixels added to the measured text in FitProgressColumn, for the cell's padding.
constexpr int kCellMargin = 16;

// Looks the key up in the language table's "PANE" section, falling back to the text given with it.
QString Text(const PaneTextInfo& info) {
    return QString::fromStdString(GetLanguageText("PANE", info.szKey, info.szInitialText));
}

QString Pane(const char* key, const char* initial) {
    return QString::fromStdString(GetLanguageText("PANE", key, initial));
}

// Shared by StateText and ScheduleText, so a waiting row shows the same word in both columns.
QString WaitingText() {
    return Pane("28", "等待");
}

}  // namespace

// Hours are not padded and have no upper bound; minutes and seconds are padded to two digits. For
// example 3725 s gives "1:02:05" and 125 s gives "2:05"; below a minute the minutes read 0, as in
// "0:59".
QString CPrintList::DurationText(std::chrono::seconds left) {
    const auto s = left.count();
    return s >= 3600 ? QStringLiteral("%1:%2:%3")
                           .arg(s / 3600)
                           .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
                           .arg(s % 60, 2, 10, QLatin1Char('0'))
                     : QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

namespace {

// Maps an earlier run's recorded outcome to a queue state; an outcome still reading Printing shows
// as Interrupted, since that run ended without the job finishing.
QueueState StateOfOutcome(JobOutcome outcome) {
    switch (outcome) {
        case JobOutcome::Printed:
            return QueueState::Printed;
        case JobOutcome::Cancelled:
            return QueueState::Cancelled;
        case JobOutcome::Failed:
            return QueueState::Failed;
        case JobOutcome::Printing:
        case JobOutcome::Interrupted:
            break;
    }
    return QueueState::Interrupted;
}

// The raw state the estimate of a row reads, from the state the queue shows: a job that waits for the
// printer behind a network job is not printing, whatever its raw state says.
int32_t EstimateStateOf(QueueState state) {
    // Cancelled and Interrupted both fall through to the raw cancelled state.
    switch (state) {
        case QueueState::Waiting:
        case QueueState::Held:
            return JOB_WAIT;
        case QueueState::Printing:
            return JOB_OUTPUT;
        case QueueState::Paused:
            return JOB_PAUSE;
        case QueueState::Printed:
            return JOB_OUTPUT_END;
        case QueueState::Failed:
            return JOB_OUTPUT_FAIL;
        case QueueState::Cancelled:
        case QueueState::Interrupted:
            break;
    }
    return JOB_OUTPUT_CANCEL;
}

// A job counts as a network job by its source, or by carrying the placeholder network name.
bool IsNetwork(const CPrintJob& job) {
    return job.Source() == JobSource::Network || job.GetName() == kNetworkJobName;
}

// An area of zero or less leaves the cell empty; otherwise width and length are divided by 1000
// and shown with the area, two decimals each, in the locale's format.
QString MediaText(const MediaSize& media) {
    if (media.areaM2 <= 0) return {};
    const QLocale locale;
    return UiText(Ui::MediaText)
        .arg(locale.toString(media.widthMm / 1000, 'f', 2), locale.toString(media.lengthMm / 1000, 'f', 2),
             locale.toString(media.areaM2, 'f', 2));
}

// Only the local time of day is shown; the date is dropped, as this run's jobs all started in the
// current session.
QString ClockTime(std::chrono::system_clock::time_point at) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
    return QLocale().toString(QDateTime::fromMSecsSinceEpoch(ms).time(), QStringLiteral("HH:mm:ss"));
}

// A screen reader says the gap between the copy and the progress as a pause.
QString SpokenSchedule(QString schedule) {
    // The tab becomes ", ", and trimming drops the space ProgressText leaves after the percent
    // sign.
    return schedule.replace(QLatin1Char('\t'), QStringLiteral(", ")).trimmed();
}

// Earlier rows can come from other days, so their times carry the date, to the minute.
QString LocalTime(int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// How far an earlier job got: its last copy and the share of it printed.
std::pair<int32_t, int32_t> EarlierProgress(const JobRecord& row, JobOutcome outcome) {
    // Copies are taken as at least 1, so a record of 0 copies still reads as one. Example: copies
    // 3, copiesSent 1, raster height 1000 and 250 lines of the current copy give {2, 25};
    // copiesSent 3 clamps the copy to 3 and gives {3, 100}.
    const int32_t copies = std::max(row.job.copies, 1);
    if (outcome == JobOutcome::Printed) return {copies, 100};
    const int32_t copy = std::clamp(row.progress.copiesSent + 1, 1, copies);
    const uint64_t height = row.job.raster.height;
    const bool copyDone = row.progress.copiesSent >= copies;
    // A raster of zero height has no share to compute, so the percent stays 0 rather than dividing
    // by zero.
    if (height == 0) return {copy, 0};
    if (copyDone) return {copy, 100};
    // Capped at 100 in case more lines were counted than the raster holds.
    const int32_t percent = static_cast<int32_t>(std::min<uint64_t>(row.LinesOfCopy() * 100 / height, 100));
    return {copy, percent};
}

// Every state icon is drawn on a transparent 24 by 24 pixmap.
QPixmap Canvas() {
    QPixmap pixmap(24, 24);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// Each state its own picture, so the queue reads at a glance: a clock waits, a padlock is held, an arrow
// prints, two bars pause, a tick printed, a cross failed, a bar across a circle cancelled, a triangle cut
// short.
QIcon DrawStateIcon(QueueState state) {
    // Called once per state by StateIcon, which keeps the result.
    QPixmap pixmap = Canvas();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    switch (state) {
        case QueueState::Waiting:
            p.setPen(QPen(QColor(90, 90, 90), 2));
            p.setBrush(QColor(235, 235, 235));
            p.drawEllipse(QRectF(3, 3, 18, 18));
            p.drawLine(QPointF(12, 12), QPointF(12, 6));
            p.drawLine(QPointF(12, 12), QPointF(16, 14));
            break;
        case QueueState::Held:
            p.setPen(QPen(QColor(120, 80, 0), 2.5));
            p.setBrush(Qt::NoBrush);
            // Qt takes arc angles in sixteenths of a degree: 180 * 16 is the upper half of the
            // ellipse, the padlock's shackle.
            p.drawArc(QRectF(7, 3, 10, 12), 0, 180 * 16);
            p.drawLine(QPointF(7, 9), QPointF(7, 11));
            p.drawLine(QPointF(17, 9), QPointF(17, 11));
            p.setPen(QPen(QColor(120, 80, 0), 1.5));
            p.setBrush(QColor(235, 170, 30));
            p.drawRoundedRect(QRectF(4, 11, 16, 11), 2, 2);
            break;
        case QueueState::Printing: {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 120, 215));
            // A seven-point arrow pointing right: a shaft from x 4 to 12 and a head from 12 to 21.
            const QPointF arrow[] = {{4, 8}, {12, 8}, {12, 3}, {21, 12}, {12, 21}, {12, 16}, {4, 16}};
            p.drawPolygon(arrow, 7);
            break;
        }
        case QueueState::Paused:
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(230, 150, 0));
            p.drawRect(QRectF(6, 4, 4, 16));
            p.drawRect(QRectF(14, 4, 4, 16));
            break;
        case QueueState::Printed:
            p.setPen(QPen(QColor(0, 140, 60), 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolyline(QPolygonF({QPointF(4, 13), QPointF(10, 19), QPointF(20, 5)}));
            break;
        case QueueState::Failed:
            p.setPen(QPen(QColor(200, 30, 30), 3.5, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(5, 5), QPointF(19, 19));
            p.drawLine(QPointF(19, 5), QPointF(5, 19));
            break;
        case QueueState::Interrupted:
            p.setPen(QPen(QColor(160, 100, 0), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(QColor(250, 190, 40));
            p.drawPolygon(QPolygonF({QPointF(12, 3), QPointF(21, 20), QPointF(3, 20)}));
            p.setPen(QPen(QColor(60, 40, 0), 2.5, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(12, 9), QPointF(12, 14));
            p.drawPoint(QPointF(12, 17.5));
            break;
        case QueueState::Cancelled:
            p.setPen(QPen(QColor(120, 120, 120), 2.5));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QRectF(4, 4, 16, 16));
            p.drawLine(QPointF(7, 17), QPointF(17, 7));
            break;
    }
    return QIcon(pixmap);
}

// Rows without a preview get a transparent picture of the thumbnail's size, so the file names in
// every row start at the same place.
QIcon BlankThumbnail() {
    QPixmap pixmap(kThumbnailSize);
    pixmap.fill(Qt::transparent);
    return QIcon(pixmap);
}

}  // namespace

CPrintList::CPrintList(std::filesystem::path configPath, QWidget* parent)
    : QTreeWidget(parent), m_configPath(std::move(configPath)) {
    setObjectName(QStringLiteral("PrintList"));
    setColumnCount(COLUMN_COUNT);
    setHeaderLabels({QStringLiteral("File"), QStringLiteral("State"), QStringLiteral("Schedule"),
                     QStringLiteral("Details"), UiText(Ui::ColumnCopies), UiText(Ui::ColumnMedia),
                     UiText(Ui::ColumnStarted), UiText(Ui::ColumnLeft)});
    // Widths are set by logical index before the sections move, so each width stays with its
    // column.
    for (int c = 0; c < COLUMN_COUNT; ++c) setColumnWidth(c, kColumnWidths[c]);
    // For each visual slot from the left, the wanted logical column is found where it now sits and
    // moved there; slots already filled are never disturbed. Details, logical 3, ends up last at
    // visual 7.
    for (int visual = 0; visual < COLUMN_COUNT; ++visual)
        header()->moveSection(header()->visualIndex(kVisualOrder[visual]), visual);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setIconSize(kThumbnailSize);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    header()->setSectionsMovable(true);
    // The last visual section, Details by the order above, takes the spare width.
    header()->setStretchLastSection(true);
    // The Schedule column is painted by CProgressDelegate, which the list owns as its parent.
    setItemDelegateForColumn(COLUMN_SCHEDULE, new CProgressDelegate(this));
    setContextMenuPolicy(Qt::DefaultContextMenu);
    // A waiting row is dragged to its new place in the line; the queue moves the job, the rows follow.
    setDragEnabled(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    // The time of the operator's last selection change; SetPrintJob reads it to decide whether to
    // scroll.
    connect(this, &QTreeWidget::itemSelectionChanged, this, [this] { m_operatorSelected = m_clock(); });
}

// Built on the first call and kept for the program's life; all eight states are drawn, so at()
// finds every one of them.
QIcon CPrintList::StateIcon(QueueState state) {
    static const std::map<QueueState, QIcon> icons = [] {
        std::map<QueueState, QIcon> all;
        for (QueueState s :
             {QueueState::Waiting, QueueState::Held, QueueState::Printing, QueueState::Paused,
              QueueState::Printed, QueueState::Failed, QueueState::Cancelled, QueueState::Interrupted})
            all[s] = DrawStateIcon(s);
        return all;
    }();
    return icons.at(state);
}

// Interrupted, and any value not listed, reads with the earlier-interrupted text.
QString CPrintList::StateText(QueueState state) {
    switch (state) {
        case QueueState::Waiting:
            return WaitingText();
        case QueueState::Held:
            return Pane("25", "保持");
        case QueueState::Printing:
            return Pane("27", "输出");
        case QueueState::Paused:
            return Pane("26", "暂停");
        case QueueState::Printed:
            return Pane("29", "输出结束");
        case QueueState::Cancelled:
            return Pane("210", "输出取消");
        case QueueState::Failed:
            return Pane("211", "输出失败");
        case QueueState::Interrupted:
            break;
    }
    return UiText(Ui::EarlierInterrupted);
}

// The list shows the queue's view of a job's state, not the job's raw status.
QueueState CPrintList::RowState(const CPrintJob& job) {
    return CPrintQueue::StateOf(job);
}

QString CPrintList::ScheduleText(const CPrintJob& job, int32_t nCopy) {
    // Before its first copy starts a job has no progress to show, only that it waits, or that the operator
    // holds it and it will not print until released.
    const QueueState state = RowState(job);
    if (state == QueueState::Waiting) return WaitingText();
    if (state == QueueState::Held) return StateText(state);
    // The higher of the copy the caller reported and the job's own current copy; for example 2
    // reported and 3 current shows copy 3.
    const int32_t copy = std::max(nCopy, job.CurrentCopy());
    // A job that ended before any copy began has no copy to show, so its cell is left empty.
    if (copy == 0 && (state == QueueState::Cancelled || state == QueueState::Failed)) return QString();
    // A running job not yet counting copies still reads as copy 1.
    return ProgressText(std::max(copy, 1), job.GetProgress());
}

// Two halves split by a tab, with a space after the percent sign: for copy 2 at 40 % the text is
// the copies word, ": 2", a tab, the progress word and ": 40% ". The words come from the language
// table.
QString CPrintList::ProgressText(int32_t nCopy, int32_t progress) {
    return QStringLiteral("%1: %2\t%3: %4% ")
        .arg(Text(cmdtable::kCopiesWord))
        .arg(nCopy)
        .arg(Text(cmdtable::kProgressWord))
        .arg(static_cast<uint32_t>(progress));
}

void CPrintList::AddPrintJob(const std::shared_ptr<CPrintJob>& job, Origin origin) {
    TraceLine("打印列表：添加一个打印作业项目. Call: ");
    // Appends after this run's last row, which is above every earlier-run row.
    InsertPrintJob(RowCount(), job, origin);
}

void CPrintList::InsertPrintJob(int index, const std::shared_ptr<CPrintJob>& job, Origin origin) {
    TraceLine("打印列表：插入打印作业");
    // A null job, or one already shown, adds nothing, so no job ever has two rows.
    if (!job || RowOf(job.get()) >= 0) return;
    // This run's rows stay above the earlier runs'.
    index = std::clamp(index, 0, RowCount());
    auto* item = new QTreeWidgetItem;
    // The only link from a row back to its job; JobAt and Refresh read it from here.
    item->setData(COLUMN_FILE, kJobRole, QVariant::fromValue(job));
    // Only waiting rows are dragged; the drop goes between rows, never onto one.
    item->setFlags((item->flags() | Qt::ItemIsDragEnabled) & ~Qt::ItemIsDropEnabled);
    // Reset in full, so a job whose address is reused starts with no copy, failure, thumbnail or
    // estimate from before.
    RowNote& note = m_notes[job.get()];
    note = RowNote{};
    note.origin = origin;
    note.address = QString::fromStdString(job->Client());
    // The layout of the moment it was queued, until the moment it begins to print says otherwise.
    note.printedWith = m_layoutSource();
    // The note is set up before this, because Refresh dereferences NoteOf without a check.
    insertTopLevelItem(index, item);
    // A job that arrives printing (a network job) has its status message still to come.
    note.estimate.Observe(EstimateStateOf(RowState(*job)), 1, job->GetCopies(), job->GetProgress(),
                          m_clock());
    // The start is stamped the moment the estimate first reports it has begun, here or in
    // SetPrintJob.
    if (note.estimate.HasStarted()) note.started = QDateTime::currentDateTime();
    Refresh(item);
}

// Returns whether the shown state changed, and false for a job that has no row.
bool CPrintList::SetPrintJob(const std::shared_ptr<CPrintJob>& job, int32_t nCopy) {
    TraceLine("打印列表：设置一个打印作业项目");
    const int row = RowOf(job.get());
    if (row < 0) return false;
    QTreeWidgetItem* item = topLevelItem(row);
    // Unchecked: every listed job got its note in InsertPrintJob, and the note leaves only with
    // its last row.
    RowNote& note = *NoteOf(job.get());
    const QueueState state = RowState(*job);
    const int32_t progress = job->GetProgress();
    note.copy = nCopy;
    const bool wasStarted = note.estimate.HasStarted();
    note.estimate.Observe(EstimateStateOf(state), nCopy, job->GetCopies(), progress, m_clock());
    if (!wasStarted && note.estimate.HasStarted()) note.started = QDateTime::currentDateTime();
    // Compared before Refresh, which overwrites shownState with the new state.
    const bool changed = note.shownState != static_cast<int>(state);
    const bool startsPrinting = state == QueueState::Printing && changed;
    Refresh(item);
    // The job that starts printing comes into view, unless the operator is looking at another row.
    if (startsPrinting && (!m_operatorSelected || m_clock() - *m_operatorSelected >= kOperatorQuiet))
        scrollToItem(item);
    // The DeleteList option is read from the ini file on every call; with it set, a job's row
    // leaves as soon as its last copy reaches 100 %. The row goes after Refresh, and the return
    // value still reports the change.
    if (CIniReader(m_configPath).ReadInt("setting", "DeleteList", 0) != 0 && nCopy == job->GetCopies() &&
        progress == 100)
        RemoveRow(row);
    return changed;
}

// thumbnailLooked is set only once a preview loaded, so a missing or unreadable picture is looked
// for again on every refresh.
QIcon CPrintList::ThumbnailOf(const CPrintJob& job, RowNote& note) {
    if (IsNetwork(job)) return NetworkThumbnailOf(job, note);
    // The preview the document made beside the job file; looked for until it is there.
    if (note.thumbnailLooked) return note.thumbnail.isNull() ? BlankThumbnail() : note.thumbnail;
    // One provider, made on first use, serves every row and every list.
    static CThumbnailProvider thumbnails(kThumbnailSize);
    // The picture is the job's name with ".bmp" appended.
    const QString picture = QString::fromStdString(job.GetName()) + QStringLiteral(".bmp");
    if (QFileInfo::exists(picture)) {
        note.thumbnail = thumbnails.Thumbnail(picture);
        note.thumbnailLooked = !note.thumbnail.isNull();
    }
    return note.thumbnail.isNull() ? BlankThumbnail() : note.thumbnail;
}

QIcon CPrintList::NetworkThumbnailOf(const CPrintJob& job, RowNote& note) {
    // A network job is whole nowhere while it prints: its picture is that of the first lines it sent, drawn
    // again while more of them come.
    const size_t kept = job.FirstLinesSize();
    // Redrawn only when the number of kept lines has changed, so refreshes between status messages
    // reuse the last picture.
    if (kept != note.linesPictured) {
        note.linesPictured = kept;
        const CPrintJob::FirstLines first = job.GetFirstLines();
        // The colour setting defaults to 1 when the ini file has none.
        const int ripColor = CIniReader(m_configPath).ReadInt("setting", "RIPCOLOR", 1);
        // The preview is rendered at four times the thumbnail's width and then framed down to the
        // thumbnail size.
        if (const auto picture =
                CRipFile::PreviewOfLines(first.head, first.lines, kThumbnailSize.width() * 4, ripColor)) {
            // The preview goes through BMP bytes into a QImage; when no preview comes back, the
            // previous thumbnail is kept.
            const std::vector<uint8_t> bmp = picture->Encode();
            note.thumbnail = CThumbnailProvider::Framed(
                QImage::fromData(bmp.data(), static_cast<int>(bmp.size()), "BMP"), kThumbnailSize);
        }
    }
    return note.thumbnail.isNull() ? BlankThumbnail() : note.thumbnail;
}

// Rewrites every column of a row from its job and note; also runs for every row on each
// FollowQueue and RetranslateRows.
void CPrintList::Refresh(QTreeWidgetItem* item) {
    const auto job = item->data(COLUMN_FILE, kJobRole).value<std::shared_ptr<CPrintJob>>();
    RowNote& note = *NoteOf(job.get());
    const QueueState state = RowState(*job);
    // The layout is captured when the row first shows Printing on its first copy; a job that goes
    // on from a later copy keeps the layout captured before.
    if (state == QueueState::Printing && note.shownState != static_cast<int>(QueueState::Printing) &&
        job->CurrentCopy() <= 1)
        note.printedWith = m_layoutSource();
    note.shownState = static_cast<int>(state);
    // Only a network job that carries the placeholder name gets the translated network-job name.
    const QString name = IsNetwork(*job) && job->GetName() == kNetworkJobName
                             ? UiText(Ui::NetworkJob)
                             : QString::fromStdString(job->GetName());
    item->setText(COLUMN_FILE, name);
    item->setToolTip(COLUMN_FILE, name);
    item->setIcon(COLUMN_FILE, ThumbnailOf(*job, note));
    item->setIcon(COLUMN_STATE, StateIcon(state));
    // While the job's raw status is preprocessing, the text says so, though the icon still follows
    // the queue state.
    const QString stateText =
        job->GetStatus() == JOB_PREPROCESS ? Pane("212", "预处理...") : StateText(state);
    item->setText(COLUMN_STATE, stateText);
    // A screen reader on the File cell hears the state as the row's description.
    item->setData(COLUMN_FILE, Qt::AccessibleDescriptionRole, stateText);
    const QString schedule = ScheduleText(*job, note.copy);
    item->setText(COLUMN_SCHEDULE, schedule);
    item->setData(COLUMN_SCHEDULE, Qt::AccessibleTextRole, SpokenSchedule(schedule));
    // "copy / total" while the job runs, as in "2 / 5"; the total alone while it waits with no
    // copy yet or after it ended.
    const int32_t copy = std::max(note.copy, job->CurrentCopy());
    item->setText(COLUMN_COPIES, copy > 0 && !IsQueueStateOver(state)
                                     ? QStringLiteral("%1 / %2").arg(copy).arg(job->GetCopies())
                                     : QString::number(job->GetCopies()));
    const JobRaster raster = job->Raster();
    // The layout it printed with, or the current one for a row without a captured layout.
    const JobLayout layout = note.printedWith.value_or(m_layoutSource());
    // The planned media for the raster at its resolution, with the layout's copies across and
    // spacing and the job's copy count down.
    item->setText(COLUMN_MEDIA, MediaText(MediaSize::Planned(
                                    raster.width, raster.height, raster.xdpi, raster.ydpi,
                                    {layout.xCopies, layout.xSpacing, job->GetCopies(), layout.ySpacing})));
    RefreshTimes(item, *job, note, state);
    // DetailsOf looks the row up by index, so the item must already be in the list.
    const QString details = DetailsOf(indexOfTopLevelItem(item));
    item->setText(COLUMN_DETAILS, details);
    item->setToolTip(COLUMN_DETAILS, details);
    // Only a job that still waits can change its place.
    const bool movable = (state == QueueState::Waiting || state == QueueState::Held) && !IsNetwork(*job);
    // Recomputed on each refresh, so a row that starts printing can no longer be dragged; the drop
    // flag cleared at insert stays cleared.
    item->setFlags(movable ? item->flags() | Qt::ItemIsDragEnabled : item->flags() & ~Qt::ItemIsDragEnabled);
}

void CPrintList::RefreshTimes(QTreeWidgetItem* item, const CPrintJob& job, RowNote& note, QueueState state) {
    // A job that waits has not started, whatever it printed before it was put back; a paused one has no
    // time left that means anything until it goes on.
    QString started;
    if (state != QueueState::Waiting && state != QueueState::Held) {
        // The job's own start time is preferred; without it, the time stamped when the estimate
        // began.
        if (const auto at = job.Started())
            started = ClockTime(*at);
        else if (note.estimate.HasStarted())
            started = QLocale().toString(note.started.time(), QStringLiteral("HH:mm:ss"));
    }
    item->setText(COLUMN_STARTED, started);
    std::optional<std::chrono::seconds> left;
    if (state == QueueState::Printing) {
        // Only a printing row gets a time left: the job's own figure first, then the estimate.
        left = job.TimeLeft();
        if (!left) left = note.estimate.TimeLeft(m_clock());
    }
    // Kept for QueueTimeLeft, which adds the printing row's time as it is.
    note.left = left;
    item->setText(COLUMN_LEFT, left ? DurationText(*left) : QString());
    // The printer's pace, for the time the waiting jobs will take.
    const JobRaster raster = job.Raster();
    // The pace is the lines still to print over the seconds left. Example: height 1000, progress
    // 40, copy 1 of 3 leaves 1000 × (0.6 + 2) = 2600 lines; 260 s left gives 10 lines a second.
    // One pace is shared by all rows, so the last printing row refreshed sets it.
    if (left && left->count() > 0 && raster.height > 0) {
        const int32_t copy = std::max({note.copy, job.CurrentCopy(), 1});
        const double lines =
            raster.height * ((100.0 - job.GetProgress()) / 100.0 + std::max(0, job.GetCopies() - copy));
        if (lines > 0) m_linesPerSecond = lines / static_cast<double>(left->count());
    }
}

// Empty for a row beyond this run's rows or a job without a note.
QString CPrintList::DetailsOf(int row) const {
    const auto job = JobAt(row);
    if (!job) return {};
    const RowNote* note = NoteOf(job.get());
    if (!note) return {};
    QStringList parts;
    const QueueState state = RowState(*job);
    if (note->origin == Origin::Network)
        parts << (note->address.isEmpty() ? UiText(Ui::DetailNetwork)
                                          : UiText(Ui::DetailFrom).arg(note->address));
    else if (note->origin == Origin::HotFolder)
        parts << UiText(Ui::DetailHotFolder);
    // A reason recorded through SetFailureReason wins over the job's own failure text.
    std::string failure = note->failure;
    if (failure.empty() && (state == QueueState::Failed || state == QueueState::Interrupted))
        failure = job->Failure();
    // A failed job gets the failure detail, an interrupted one the state with its reason; any
    // other state shows no failure, and no reason shows nothing.
    if (state == QueueState::Failed && !failure.empty())
        parts << UiText(Ui::DetailFailed).arg(CMessageCatalogue::Translate(failure));
    else if (state == QueueState::Interrupted && !failure.empty())
        parts << UiText(Ui::EarlierOutcome).arg(StateText(state), CMessageCatalogue::Translate(failure));
    return parts.join(QStringLiteral(", "));
}

// A job without a row or note is ignored; otherwise the reason is stored and the row redrawn at
// once.
void CPrintList::SetFailureReason(const CPrintJob* job, const std::string& reason) {
    RowNote* note = NoteOf(job);
    const int row = RowOf(job);
    if (!note || row < 0) return;
    note->failure = reason;
    Refresh(topLevelItem(row));
}

// Searched from the last of this run's rows upward, and only among failed jobs with no recorded
// reason, so a failure message attaches to one job and never overwrites a reason already given.
std::shared_ptr<CPrintJob> CPrintList::FailedJobNamed(const std::string& name) const {
    for (int row = RowCount() - 1; row >= 0; --row) {
        const auto job = JobAt(row);
        const RowNote* note = NoteOf(job.get());
        // The message names the job as every output does, its control characters escaped.
        const bool named = job->GetName() == name || EscapeControlCharacters(job->GetName()) == name;
        if (named && job->GetStatus() == JOB_OUTPUT_FAIL && note && note->failure.empty()) return job;
    }
    return nullptr;
}

// Replaces the address taken from the job when it was inserted; ignored for a job without a row.
void CPrintList::SetClientAddress(const CPrintJob* job, const QString& address) {
    RowNote* note = NoteOf(job);
    const int row = RowOf(job);
    if (!note || row < 0) return;
    note->address = address;
    Refresh(topLevelItem(row));
}

// Null for a job never inserted or whose last row was removed.
CPrintList::RowNote* CPrintList::NoteOf(const CPrintJob* job) {
    const auto it = m_notes.find(job);
    return it == m_notes.end() ? nullptr : &it->second;
}

const CPrintList::RowNote* CPrintList::NoteOf(const CPrintJob* job) const {
    const auto it = m_notes.find(job);
    return it == m_notes.end() ? nullptr : &it->second;
}

std::shared_ptr<CPrintJob> CPrintList::JobAt(int row) const {
    // Earlier-run rows lie beyond RowCount(), so they never yield a job; a negative row yields
    // none as well.
    const QTreeWidgetItem* item = row < RowCount() ? topLevelItem(row) : nullptr;
    return item ? item->data(COLUMN_FILE, kJobRole).value<std::shared_ptr<CPrintJob>>() : nullptr;
}

int CPrintList::RowOf(const CPrintJob* job) const {
    if (!job) return -1;
    // A linear scan through this run's rows, comparing addresses.
    for (int row = 0; row < RowCount(); ++row)
        if (JobAt(row).get() == job) return row;
    return -1;
}

// The first selected row in list order, whatever else is selected.
std::shared_ptr<CPrintJob> CPrintList::GetSelectedJob() const {
    for (int row = 0; row < RowCount(); ++row)
        if (topLevelItem(row)->isSelected()) return JobAt(row);
    return nullptr;
}

// Null when no row of this run holds a job with that id.
std::shared_ptr<CPrintJob> CPrintList::JobWithId(int64_t id) const {
    for (int row = 0; row < RowCount(); ++row)
        if (const auto job = JobAt(row); job->Id() == id) return job;
    return nullptr;
}

// Every listed job's note has a layout from the moment of insert, so this is empty only for a job
// with no note.
std::optional<JobLayout> CPrintList::PrintedWith(const CPrintJob& job) const {
    const RowNote* note = NoteOf(&job);
    return note ? note->printedWith : std::nullopt;
}

// The first row that prints or is paused; a paused job still counts as the printing one.
std::shared_ptr<CPrintJob> CPrintList::GetPrintingJob() const {
    for (int row = 0; row < RowCount(); ++row) {
        const auto job = JobAt(row);
        const QueueState state = RowState(*job);
        if (state == QueueState::Printing || state == QueueState::Paused) return job;
    }
    return nullptr;
}

void CPrintList::SetColumnHeader(int column, const QString& text) {
    headerItem()->setText(column, text);
}

// Only the four headers from the UI text table are set again here, then every row of both kinds is
// redrawn and the Schedule column refitted in the new language.
void CPrintList::RetranslateRows() {
    SetColumnHeader(COLUMN_COPIES, UiText(Ui::ColumnCopies));
    SetColumnHeader(COLUMN_MEDIA, UiText(Ui::ColumnMedia));
    SetColumnHeader(COLUMN_STARTED, UiText(Ui::ColumnStarted));
    SetColumnHeader(COLUMN_LEFT, UiText(Ui::ColumnLeft));
    for (int row = 0; row < RowCount(); ++row) Refresh(topLevelItem(row));
    for (int earlier = 0; earlier < EarlierRowCount(); ++earlier) RefreshEarlier(earlier);
    FitProgressColumn();
}

void CPrintList::FitProgressColumn() {
    // The text of a full bar in this language must fit, or the operator reads "Cop... 10".
    const QString text = ProgressText(kWidestCopy, 100).replace(QLatin1Char('\t'), QStringLiteral("  "));
    const int needed = fontMetrics().horizontalAdvance(text) + kCellMargin;
    setColumnWidth(COLUMN_SCHEDULE, std::max(kColumnWidths[COLUMN_SCHEDULE], needed));
}

// Each row's key is its job's position in the queue, or -1 once the queue no longer holds it. A
// stable sort keeps ended rows in their old order above the rest. Example: keys 2, -1, 0 give the
// order -1, 0, 2.
void CPrintList::FollowQueue(const std::vector<QueueEntry>& queue) {
    std::map<const CPrintJob*, size_t> place;
    for (size_t i = 0; i < queue.size(); ++i) place[queue[i].job.get()] = i;
    struct Row {
        long key;
        int index;
        QTreeWidgetItem* item;
    };
    std::vector<Row> rows;
    bool inOrder = true;
    for (int row = 0; row < RowCount(); ++row) {
        const auto it = place.find(JobAt(row).get());
        // A row the queue no longer holds has ended: it stays above those still in line.
        rows.push_back({it == place.end() ? -1L : static_cast<long>(it->second), row, topLevelItem(row)});
        // rows[row] is the entry just pushed, since one entry is pushed per row in order.
        if (row > 0 && rows[row].key < rows[row - 1].key) inOrder = false;
    }
    // Rows already in order are left in place, so selection and scroll position are untouched.
    if (!inOrder) {
        std::ranges::stable_sort(rows, {}, &Row::key);
        // Taking a row out forgets its selection and the current row: both are put back as they were.
        QTreeWidgetItem* current = currentItem();
        std::vector<QTreeWidgetItem*> selected;
        for (const Row& row : rows)
            if (row.item->isSelected()) selected.push_back(row.item);
        // Signals stay blocked while rows are taken out and put back; a single
        // itemSelectionChanged follows once the order is final.
        const QSignalBlocker quiet(this);
        // Taken from the end backward so the remaining indices stay valid; only this run's rows
        // move, and putting them back from 0 keeps them above the earlier rows.
        for (int row = RowCount() - 1; row >= 0; --row) takeTopLevelItem(row);
        for (size_t i = 0; i < rows.size(); ++i) insertTopLevelItem(static_cast<int>(i), rows[i].item);
        if (current) setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
        for (QTreeWidgetItem* item : selected) item->setSelected(true);
    }
    // Every row is redrawn, in order or not, since its state may have changed with the queue.
    for (int row = 0; row < RowCount(); ++row) Refresh(topLevelItem(row));
    if (!inOrder) emit itemSelectionChanged();
}

// The same rule Refresh uses for a row's drag flag: a waiting or held job that did not come over
// the network.
bool CPrintList::IsMovable(int row) const {
    const auto job = JobAt(row);
    if (!job || IsNetwork(*job)) return false;
    const QueueState state = RowState(*job);
    return state == QueueState::Waiting || state == QueueState::Held;
}

bool CPrintList::Applies(JobCommand command, int row) const {
    // An earlier-run row offers only printing again, and only while its file can be found.
    if (row >= RowCount()) {
        const int earlier = row - RowCount();
        return (command == JobCommand::PrintAgain || command == JobCommand::PrintAgainCurrentLayout) &&
               FileToPrintAgain(earlier).has_value();
    }
    const auto job = JobAt(row);
    if (!job) return false;
    const QueueState state = RowState(*job);
    // True when any row in [from, to) could move, so Up needs a movable row above and Down one
    // below. Example: a waiting row 3 under three printing or ended rows cannot move up.
    const auto movableOther = [this](int from, int to) {
        for (int r = from; r < to; ++r)
            if (IsMovable(r)) return true;
        return false;
    };
    switch (command) {
        case JobCommand::Cancel:
            // Any job that has not ended, unless a cancel was already asked for.
            return !IsQueueStateOver(state) && !job->IsCancelRequested();
        case JobCommand::Pause:
            // The raw status must also be plain output, so a job shown printing while it
            // preprocesses cannot be paused.
            return state == QueueState::Printing && job->GetStatus() == JOB_OUTPUT;
        case JobCommand::Resume:
            return state == QueueState::Paused;
        case JobCommand::Hold:
            return state == QueueState::Waiting && !IsNetwork(*job);
        case JobCommand::Release:
            return state == QueueState::Held;
        case JobCommand::MoveTop:
        case JobCommand::MoveUp:
            return IsMovable(row) && movableOther(0, row);
        case JobCommand::MoveDown:
        case JobCommand::MoveBottom:
            return IsMovable(row) && movableOther(row + 1, RowCount());
        case JobCommand::Remove:
            return IsQueueStateOver(state);
        case JobCommand::PrintAgain:
        case JobCommand::PrintAgainCurrentLayout:
            // Without a source set for printing again, or when it finds nothing for the job, the
            // item is disabled.
            return IsQueueStateOver(state) && m_againSource && m_againSource(*job).has_value();
    }
    return false;
}

// Returns the id of the movable job the dragged one goes before, 0 for the end of the line, or
// nothing when the dragged row cannot move. Example: row 0 prints, A at row 1 is dragged, B and C
// follow; a drop on the lower half of B gives C's id, one on A's own upper half skips A and gives
// B's.
std::optional<int64_t> CPrintList::DropTarget(const std::shared_ptr<CPrintJob>& job, const QPoint& at) const {
    const int from = RowOf(job.get());
    if (from < 0 || !IsMovable(from)) return std::nullopt;
    // The row under the point, and whether the point is in its lower half: the drop goes after it then.
    QTreeWidgetItem* under = itemAt(at);
    int before = RowCount();
    if (under) {
        const int row = indexOfTopLevelItem(under);
        const QRect rect = visualItemRect(under);
        before = at.y() >= rect.center().y() ? row + 1 : row;
    }
    // A drop over an earlier-run row, whose index is past this run's rows, becomes a drop at the
    // end.
    before = std::min(before, RowCount());
    // Only among the waiting jobs: a drop above them means the front of the line.
    int firstMovable = RowCount();
    for (int row = 0; row < RowCount(); ++row)
        if (IsMovable(row)) {
            firstMovable = row;
            break;
        }
    before = std::max(before, firstMovable);
    for (int row = before; row < RowCount(); ++row) {
        if (row == from) continue;
        if (IsMovable(row)) return JobAt(row)->Id();
    }
    // No movable row after the point: the job goes to the end of the line.
    return int64_t{0};
}

// Adds the printing row's known time left to an estimate for every waiting or paused job, and for
// a printing job without one, at the shared pace. Any such row without a pace or a raster height
// makes the whole total unknown. Held and ended jobs are not counted. The result is rounded to the
// nearest second.
std::optional<std::chrono::seconds> CPrintList::QueueTimeLeft(int& waiting) const {
    waiting = 0;
    double seconds = 0;
    bool known = true;
    for (int row = 0; row < RowCount(); ++row) {
        const auto job = JobAt(row);
        const QueueState state = RowState(*job);
        const RowNote* note = NoteOf(job.get());
        if (state == QueueState::Printing && note && note->left) {
            seconds += static_cast<double>(note->left->count());
            continue;
        }
        if (state != QueueState::Waiting && state != QueueState::Paused && state != QueueState::Printing)
            continue;
        if (state == QueueState::Waiting) ++waiting;
        const JobRaster raster = job->Raster();
        if (!m_linesPerSecond || raster.height == 0) {
            known = false;
            continue;
        }
        // Example: a paused job at copy 2 of 3 with 50 % done has height × (3 − 2 + 1 − 0.5) = 1.5
        // heights left; a waiting job of 2 copies at 10 lines a second and height 2000 adds 400 s.
        const int32_t copy = state == QueueState::Waiting ? 1 : std::max(job->CurrentCopy(), 1);
        const double done = state == QueueState::Waiting ? 0.0 : job->GetProgress() / 100.0;
        const double lines = raster.height * (job->GetCopies() - copy + 1 - done);
        seconds += lines / *m_linesPerSecond;
    }
    if (!known) return std::nullopt;
    return std::chrono::seconds(static_cast<int64_t>(seconds + 0.5));
}

void CPrintList::AddJobCommands(QMenu& menu, int row) {
    const auto job = JobAt(row);
    // Row -1, or an earlier-run row, gives no job and id 0; every item is then disabled.
    const int64_t id = job ? job->Id() : 0;
    // Each item holds the id of the row's job as the menu opened: a later change of selection, or rows
    // that move meanwhile, never turn it onto another job.
    auto command = [&](Ui text, int32_t nId, JobCommand what, const char* trace) {
        QAction* action = menu.addAction(UiText(text), this, [this, what, id, trace] {
            TraceLine("%s", trace);
            emit CommandRequested(what, id);
        });
        action->setData(nId);
        action->setEnabled(job && Applies(what, row));
        return action;
    };
    command(Ui::ListCancel, cmd::ID_TESSARIN_STOP, JobCommand::Cancel,
            "\n\n打印列表：“取消打印任务”消息处理:");
    command(Ui::ListPause, cmd::ID_PRINTPANESET_PAUSE, JobCommand::Pause,
            "\n\n打印列表：“暂停打印任务“消息处理:");
    command(Ui::ListResume, cmd::ID_PRINTPANESET_RESUME, JobCommand::Resume,
            "\n\n打印列表：“继续打印任务”消息处理:");
    // The row it opened on is selected: the item removes every selected row of an ended job, as the key does.
    QAction* remove = menu.addAction(UiText(Ui::ListDelete), this, &CPrintList::OnPrintpaneset32829);
    remove->setData(cmd::ID_PRINTPANESET_DELETE);
    remove->setEnabled(job && Applies(JobCommand::Remove, row));
    // Only shown in the menu; the key itself is handled in keyPressEvent.
    remove->setShortcut(QKeySequence(Qt::Key_Delete));
    menu.addSeparator();
    command(Ui::MenuHold, cmd::ID_JOB_HOLD, JobCommand::Hold, "打印列表：保持")
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    command(Ui::MenuRelease, cmd::ID_JOB_RELEASE, JobCommand::Release, "打印列表：释放")
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_H));
    command(Ui::MenuMoveTop, cmd::ID_JOB_MOVE_TOP, JobCommand::MoveTop, "打印列表：移到最前")
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Home));
    command(Ui::MenuMoveUp, cmd::ID_JOB_MOVE_UP, JobCommand::MoveUp, "打印列表：上移")
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Up));
    command(Ui::MenuMoveDown, cmd::ID_JOB_MOVE_DOWN, JobCommand::MoveDown, "打印列表：下移")
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Down));
    command(Ui::MenuMoveBottom, cmd::ID_JOB_MOVE_BOTTOM, JobCommand::MoveBottom, "打印列表：移到最后")
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_End));
}

// Row counts this run's rows first and earlier rows after them; -1 means the menu opened on no
// row.
std::unique_ptr<QMenu> CPrintList::CreateContextMenu(int row) {
    auto menu = std::make_unique<QMenu>(this);
    menu->setObjectName(QStringLiteral("PrintPaneSet"));
    const CIniReader ini(m_configPath);
    auto option = [&](const PaneTextInfo& text, const char* key, int32_t id, void (CPrintList::*handler)()) {
        QAction* action = menu->addAction(Text(text), this, handler);
        action->setData(id);
        action->setCheckable(true);
        // The tick reflects the ini file at the moment the menu opens; choosing the item toggles
        // the file through ToggleOption.
        action->setChecked(ini.ReadInt("setting", key, 0) != 0);
    };
    option(cmdtable::kDeleteListItem, "DeleteList", cmd::ID_PRINTPANESET_DELETELIST,
           &CPrintList::OnPrintpaneset32811);
    option(cmdtable::kDeleteSourceItem, "DeleteListSource", cmd::ID_PRINTPANESET_DELETESOURCE,
           &CPrintList::OnPrintpaneset32812);
    const bool thisRun = row >= 0 && row < RowCount();
    // An earlier-run row gets the job items too, all disabled.
    AddJobCommands(*menu, thisRun ? row : -1);
    menu->addSeparator();
    const int earlier = row >= RowCount() ? row - RowCount() : -1;
    const auto job = thisRun ? JobAt(row) : nullptr;
    auto again = [&](Ui text, int32_t nId, JobCommand what) {
        QAction* action = menu->addAction(UiText(text), this, [this, what, earlier, job] {
            TraceLine("\n\n打印列表：“再次打印”消息处理:");
            // A job of this run is printed again through the queue by its id; an earlier-run
            // record emits the file's path instead.
            if (job) {
                emit CommandRequested(what, job->Id());
                return;
            }
            // Looked for again: the file may have gone while the menu was open.
            const auto file = FileToPrintAgain(earlier);
            if (!file) return;
            std::optional<JobLayout> layout;
            // Only plain PrintAgain brings the record's own layout; the current-layout item passes
            // none, leaving the choice to the current settings.
            if (what == JobCommand::PrintAgain) layout = EarlierJob(earlier).job.layout;
            emit PrintAgainRequested(PathToQString(*file), layout);
        });
        action->setData(nId);
        // Enabled only on a row of either kind for which Applies agrees.
        action->setEnabled((thisRun || earlier >= 0) && row >= 0 && Applies(what, row));
    };
    again(Ui::ListPrintAgain, cmd::ID_PRINTPANESET_PRINTAGAIN, JobCommand::PrintAgain);
    again(Ui::ListPrintAgainCurrent, cmd::ID_PRINTPANESET_PRINTAGAIN_CURRENT,
          JobCommand::PrintAgainCurrentLayout);
    return menu;
}

void CPrintList::contextMenuEvent(QContextMenuEvent* event) {
    // The menu is for the row it opens on, which shows selected; from the keyboard, for the current row.
    QTreeWidgetItem* item =
        event->reason() == QContextMenuEvent::Keyboard ? currentItem() : itemAt(event->pos());
    // Earlier-run rows are not selectable, so the menu opens on them without changing the
    // selection.
    if (item && !item->isSelected() && (item->flags() & Qt::ItemIsSelectable)) {
        clearSelection();
        item->setSelected(true);
        setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
    }
    // The menu is owned here and destroyed when exec returns.
    const auto menu = CreateContextMenu(item ? indexOfTopLevelItem(item) : -1);
    menu->exec(event->globalPos());
}

QStringList CPrintList::mimeTypes() const {
    // Only drags carrying a job id are accepted.
    return {QString::fromLatin1(kJobIdMime)};
}

QMimeData* CPrintList::mimeData(const QList<QTreeWidgetItem*>& items) const {
    // One waiting job at a time: the first dragged row that can move.
    for (QTreeWidgetItem* item : items) {
        const int row = indexOfTopLevelItem(item);
        if (row < 0 || !IsMovable(row)) continue;
        auto* data = new QMimeData;
        data->setData(QString::fromLatin1(kJobIdMime),
                      QByteArray::number(static_cast<qlonglong>(JobAt(row)->Id())));
        return data;
    }
    return nullptr;
}

std::shared_ptr<CPrintJob> CPrintList::JobOfMime(const QMimeData* data) const {
    // The id must parse and match a row of this run, so a drag from anywhere else, or of a job
    // that has since gone, yields nothing.
    if (!data || !data->hasFormat(QString::fromLatin1(kJobIdMime))) return nullptr;
    bool ok = false;
    const int64_t id = data->data(QString::fromLatin1(kJobIdMime)).toLongLong(&ok);
    if (!ok) return nullptr;
    for (int row = 0; row < RowCount(); ++row)
        if (JobAt(row)->Id() == id) return JobAt(row);
    return nullptr;
}

void CPrintList::dragEnterEvent(QDragEnterEvent* event) {
    // Without a job of this list, the drag is refused from the start.
    if (JobOfMime(event->mimeData()))
        QTreeWidget::dragEnterEvent(event);
    else
        event->ignore();
}

void CPrintList::dragMoveEvent(QDragMoveEvent* event) {
    const auto job = JobOfMime(event->mimeData());
    // Refused wherever DropTarget finds no target, so the cursor shows where a drop is not
    // allowed.
    if (!job || !DropTarget(job, event->position().toPoint())) {
        event->ignore();
        return;
    }
    // The base class draws the drop indicator, then the action is set to a move.
    QTreeWidget::dragMoveEvent(event);
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void CPrintList::dropEvent(QDropEvent* event) {
    // Ending with IgnoreAction means the drag is not reported as a move, so the view does not take
    // the dragged rows out itself; the base class's drop is never run, so its auto scroll and drag
    // state are reset here.
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
    stopAutoScroll();
    setState(QAbstractItemView::NoState);
    viewport()->update();
    Drop(event->mimeData(), event->position().toPoint());
}

bool CPrintList::Drop(const QMimeData* data, const QPoint& at) {
    // The rows are never moved here: the queue moves the job, and the rows then follow its order.
    const auto job = JobOfMime(data);
    // Returns whether a move was asked for; the rows change only when FollowQueue later sees the
    // new order.
    if (!job) return false;
    const auto before = DropTarget(job, at);
    if (!before) return false;
    emit MoveRequested(job->Id(), *before);
    return true;
}

void CPrintList::SetEarlierJobs(std::vector<JobRecord> rows, std::filesystem::path hotFolder) {
    // Removed from the bottom, one item and one record at a time, so this run's rows are never
    // touched and the two stay in step.
    while (EarlierRowCount() > 0) {
        delete takeTopLevelItem(topLevelItemCount() - 1);
        m_earlier.pop_back();
    }
    m_hotFolder = std::move(hotFolder);
    for (JobRecord& row : rows) {
        auto* item = new QTreeWidgetItem;
        // Greyed, and never selected: Cancel, Pause and Delete act on this run's jobs only.
        item->setFlags(Qt::ItemNeverHasChildren);
        // Appended after all rows, which keeps every earlier row below this run's rows.
        addTopLevelItem(item);
        m_earlier.push_back(std::move(row));
    }
    for (int earlier = 0; earlier < EarlierRowCount(); ++earlier) RefreshEarlier(earlier);
}

std::optional<std::filesystem::path> CPrintList::FileToPrintAgain(int earlier) const {
    // An index outside the earlier rows has no file; otherwise CEarlierJobs decides, with the hot
    // folder.
    if (earlier < 0 || earlier >= EarlierRowCount()) return std::nullopt;
    return CEarlierJobs::FileToPrintAgain(EarlierJob(earlier), m_hotFolder);
}

// Built wholly from the stored record; these rows have no job, note or preview.
void CPrintList::RefreshEarlier(int earlier) {
    QTreeWidgetItem* item = EarlierItem(earlier);
    const JobRecord& row = EarlierJob(earlier);
    const JobOutcome outcome = CEarlierJobs::ShownOutcome(row);
    const bool unnamedNetworkJob =
        row.job.source == JobSource::Network && (row.job.name.empty() || row.job.name == kNetworkJobName);
    const QString name = unnamedNetworkJob ? UiText(Ui::NetworkJob) : QString::fromStdString(row.job.name);
    item->setText(COLUMN_FILE, name);
    // The tooltip gives the kept file's path where there is one.
    item->setToolTip(COLUMN_FILE, row.keptPath.empty() ? name : QString::fromStdString(row.keptPath));
    item->setIcon(COLUMN_FILE, BlankThumbnail());
    item->setIcon(COLUMN_STATE, StateIcon(StateOfOutcome(outcome)));
    const QString stateText = StateText(StateOfOutcome(outcome));
    item->setText(COLUMN_STATE, stateText);
    item->setData(COLUMN_FILE, Qt::AccessibleDescriptionRole, stateText);
    const auto [copy, percent] = EarlierProgress(row, outcome);
    // The percent is kept on the item under its own role beside the Schedule text.
    item->setData(COLUMN_FILE, kEarlierProgressRole, percent);
    const QString schedule = ProgressText(copy, percent);
    item->setText(COLUMN_SCHEDULE, schedule);
    item->setData(COLUMN_SCHEDULE, Qt::AccessibleTextRole, SpokenSchedule(schedule));

    QStringList parts;
    // The state, with the recorded reason when there is one.
    parts << (row.reason.empty()
                  ? stateText
                  : UiText(Ui::EarlierOutcome).arg(stateText, CMessageCatalogue::Translate(row.reason)));
    switch (row.job.source) {
        case JobSource::Network:
            if (row.job.peerAddress.empty()) {
                parts << UiText(Ui::DetailNetwork);
            } else {
                // An IPv6 address goes in brackets before its port, or the port reads as part of it.
                const std::string peer =
                    row.job.peerPort != 0
                        ? platform::PeerAddress{row.job.peerAddress, row.job.peerPort}.Text()
                        : row.job.peerAddress;
                parts << UiText(Ui::DetailFrom).arg(QString::fromStdString(peer));
            }
            break;
        case JobSource::HotFolder:
            parts << UiText(Ui::DetailHotFolder);
            break;
        case JobSource::CommandLine:
            parts << UiText(Ui::DetailCommandLine);
            break;
        case JobSource::Window:
        case JobSource::Web:
            break;
    }
    // Example: copy 2 of 3 reached for a job that did not finish; one-copy and printed jobs show
    // no copy detail.
    if (row.job.copies > 1 && outcome != JobOutcome::Printed)
        parts << UiText(Ui::DetailCopy).arg(copy).arg(row.job.copies);
    parts << UiText(Ui::EarlierArrived).arg(LocalTime(row.arrivedMs));
    // A record of 0 copies reads as 1, as in EarlierProgress.
    item->setText(COLUMN_COPIES, QString::number(std::max(row.job.copies, 1)));
    item->setText(COLUMN_MEDIA, MediaText(row.media));
    // A record with no first line has no start time.
    item->setText(COLUMN_STARTED, row.firstLineMs > 0 ? LocalTime(row.firstLineMs) : QString());
    const QString details = parts.join(QStringLiteral(", "));
    item->setText(COLUMN_DETAILS, details);
    item->setToolTip(COLUMN_DETAILS, details);
}

void CPrintList::keyPressEvent(QKeyEvent* event) {
    // The key does what the context menu's item says.
    if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
        OnPrintpaneset32829();
        event->accept();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

// Any nonzero value becomes 0 and zero becomes 1; returns the writer's result.
bool CPrintList::ToggleOption(const char* key) {
    const int value = CIniReader(m_configPath).ReadInt("setting", key, 0);
    return CIniWriter(m_configPath).WriteInt("setting", key, value != 0 ? 0 : 1);
}

// The ticked state in the menu is not read: each choice flips whatever the ini file holds.
void CPrintList::OnPrintpaneset32811() {
    ToggleOption("DeleteList");
}
void CPrintList::OnPrintpaneset32812() {
    ToggleOption("DeleteListSource");
}

void CPrintList::RemoveRow(int row) {
    const auto job = JobAt(row);
    // Deleting the item drops its copy of the job's pointer; the local copy keeps the job alive
    // until the note is dealt with.
    delete takeTopLevelItem(row);
    // The note goes only when no other row still shows the same job.
    if (job && RowOf(job.get()) < 0) m_notes.erase(job.get());
}

void CPrintList::OnPrintpaneset32829() {
    TraceLine("删除打印任务");
    // Only rows of jobs that have ended leave the list: a job that prints or waits is cancelled first.
    std::vector<int64_t> ended;
    for (int row = 0; row < RowCount(); ++row)
        if (topLevelItem(row)->isSelected() && Applies(JobCommand::Remove, row))
            ended.push_back(JobAt(row)->Id());
    for (int64_t id : ended) emit CommandRequested(JobCommand::Remove, id);
}

void CPrintList::RemoveJob(int64_t id) {
    for (int row = 0; row < RowCount(); ++row)
        if (JobAt(row)->Id() == id) {
            RemoveRow(row);
            return;
        }
}
