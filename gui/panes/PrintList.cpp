#include "gui/panes/PrintList.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

#include "base/IniReader.h"
#include "base/IniWriter.h"
#include "base/LanguageText.h"
#include "base/Trace.h"
#include "base/Utf8.h"
#include "gui/CommandTable.h"
#include "gui/MessageCatalogue.h"
#include "gui/UiText.h"
#include "gui/panes/EarlierJobs.h"
#include "gui/panes/ProgressDelegate.h"
#include "platform/PeerAddress.h"

namespace {

constexpr int kColumnWidths[CPrintList::COLUMN_COUNT] = {360, 120, 150, 200};
// The widest Schedule text a row can show: a copy number of two digits at 100 %.
constexpr int32_t kWidestCopy = 99;
constexpr int kCellMargin = 16;

QString Text(const PaneTextInfo& info) {
    return QString::fromStdString(GetLanguageText("PANE", info.szKey, info.szInitialText));
}

QString WaitingText() {
    return QString::fromStdString(GetLanguageText("PANE", "28", "等待"));
}

QString Duration(std::chrono::seconds left) {
    const auto s = left.count();
    return s >= 3600 ? QStringLiteral("%1:%2:%3")
                           .arg(s / 3600)
                           .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
                           .arg(s % 60, 2, 10, QLatin1Char('0'))
                     : QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

// The state words of ended jobs; a job cut short has no state of this run's jobs.
QString OutcomeText(JobOutcome outcome) {
    switch (outcome) {
        case JobOutcome::Printed:
            return QString::fromStdString(GetLanguageText("PANE", "29", "输出结束"));
        case JobOutcome::Cancelled:
            return QString::fromStdString(GetLanguageText("PANE", "210", "输出取消"));
        case JobOutcome::Failed:
            return QString::fromStdString(GetLanguageText("PANE", "211", "输出失败"));
        case JobOutcome::Printing:
        case JobOutcome::Interrupted:
            break;
    }
    return UiText(Ui::EarlierInterrupted);
}

// A screen reader says the gap between the copy and the progress as a pause.
QString SpokenSchedule(QString schedule) {
    return schedule.replace(QLatin1Char('\t'), QStringLiteral(", ")).trimmed();
}

QString LocalTime(int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// How far an earlier job got: its last copy and the share of it printed.
std::pair<int32_t, int32_t> EarlierProgress(const JobRecord& row, JobOutcome outcome) {
    const int32_t copies = std::max(row.job.copies, 1);
    if (outcome == JobOutcome::Printed) return {copies, 100};
    const int32_t copy = std::clamp(row.progress.copiesSent + 1, 1, copies);
    const uint64_t height = row.job.raster.height;
    const bool copyDone = row.progress.copiesSent >= copies;
    if (height == 0) return {copy, 0};
    if (copyDone) return {copy, 100};
    const int32_t percent = static_cast<int32_t>(std::min<uint64_t>(row.LinesOfCopy() * 100 / height, 100));
    return {copy, percent};
}

QPixmap Canvas() {
    QPixmap pixmap(24, 24);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// Each state its own picture, so the queue reads at a glance: a clock waits, an arrow prints, two bars
// pause, a tick printed, a cross failed, a bar across a circle cancelled or held.
QIcon DrawStateIcon(int32_t state) {
    QPixmap pixmap = Canvas();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    switch (state) {
        case JOB_WAIT:
        case JOB_PREPROCESS:
            p.setPen(QPen(QColor(90, 90, 90), 2));
            p.setBrush(QColor(235, 235, 235));
            p.drawEllipse(QRectF(3, 3, 18, 18));
            p.drawLine(QPointF(12, 12), QPointF(12, 6));
            p.drawLine(QPointF(12, 12), QPointF(16, 14));
            break;
        case JOB_OUTPUT: {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 120, 215));
            const QPointF arrow[] = {{4, 8}, {12, 8}, {12, 3}, {21, 12}, {12, 21}, {12, 16}, {4, 16}};
            p.drawPolygon(arrow, 7);
            break;
        }
        case JOB_PAUSE:
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(230, 150, 0));
            p.drawRect(QRectF(6, 4, 4, 16));
            p.drawRect(QRectF(14, 4, 4, 16));
            break;
        case JOB_OUTPUT_END:
            p.setPen(QPen(QColor(0, 140, 60), 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolyline(QPolygonF({QPointF(4, 13), QPointF(10, 19), QPointF(20, 5)}));
            break;
        case JOB_OUTPUT_FAIL:
            p.setPen(QPen(QColor(200, 30, 30), 3.5, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(5, 5), QPointF(19, 19));
            p.drawLine(QPointF(19, 5), QPointF(5, 19));
            break;
        case CPrintList::INTERRUPTED_ICON:
            // A warning triangle: cut short, not ended.
            p.setPen(QPen(QColor(160, 100, 0), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(QColor(250, 190, 40));
            p.drawPolygon(QPolygonF({QPointF(12, 3), QPointF(21, 20), QPointF(3, 20)}));
            p.setPen(QPen(QColor(60, 40, 0), 2.5, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(12, 9), QPointF(12, 14));
            p.drawPoint(QPointF(12, 17.5));
            break;
        case JOB_OUTPUT_CANCEL:
        case JOB_HOLD:
        default:
            p.setPen(QPen(QColor(120, 120, 120), 2.5));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QRectF(4, 4, 16, 16));
            p.drawLine(QPointF(7, 17), QPointF(17, 7));
            break;
    }
    return QIcon(pixmap);
}

}  // namespace

CPrintList::CPrintList(std::filesystem::path configPath, QWidget* parent)
    : QTreeWidget(parent), m_configPath(std::move(configPath)) {
    setObjectName(QStringLiteral("PrintList"));
    setColumnCount(COLUMN_COUNT);
    setHeaderLabels({QStringLiteral("File"), QStringLiteral("State"), QStringLiteral("Schedule"),
                     QStringLiteral("Details")});
    for (int c = 0; c < COLUMN_COUNT; ++c) setColumnWidth(c, kColumnWidths[c]);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setIconSize(QSize(24, 24));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    header()->setSectionsMovable(true);
    header()->setStretchLastSection(true);
    setItemDelegateForColumn(COLUMN_SCHEDULE, new CProgressDelegate(this));
    setContextMenuPolicy(Qt::DefaultContextMenu);
    connect(this, &QTreeWidget::itemSelectionChanged, this, [this] { m_operatorSelected = m_clock(); });
}

QIcon CPrintList::StateIcon(int32_t state) {
    static const std::map<int32_t, QIcon> icons = [] {
        std::map<int32_t, QIcon> all;
        for (int32_t s : std::initializer_list<int32_t>{JOB_HOLD, JOB_WAIT, JOB_OUTPUT, JOB_PAUSE,
                                                        JOB_OUTPUT_END, JOB_OUTPUT_CANCEL, JOB_OUTPUT_FAIL,
                                                        JOB_PREPROCESS, CPrintList::INTERRUPTED_ICON})
            all[s] = DrawStateIcon(s);
        return all;
    }();
    const auto it = icons.find(state);
    return it != icons.end() ? it->second : icons.at(JOB_HOLD);
}

QString CPrintList::ScheduleText(const CPrintJob& job, int32_t nCopy) {
    // Before its first copy starts a job has no progress to show, only that it waits (or never will).
    const int32_t state = job.GetStatus();
    if (state == JOB_WAIT) return WaitingText();
    if (state == JOB_HOLD && nCopy == 0) return QString();
    return ProgressText(std::max(nCopy, 1), job.GetProgress());
}

QString CPrintList::ProgressText(int32_t nCopy, int32_t progress) {
    return QStringLiteral("%1: %2\t%3: %4% ")
        .arg(Text(cmdtable::kCopiesWord))
        .arg(nCopy)
        .arg(Text(cmdtable::kProgressWord))
        .arg(static_cast<uint32_t>(progress));
}

void CPrintList::AddPrintJob(const std::shared_ptr<CPrintJob>& job, Origin origin) {
    TraceLine("打印列表：添加一个打印作业项目. Call: ");
    InsertPrintJob(RowCount(), job, origin);
}

void CPrintList::InsertPrintJob(int index, const std::shared_ptr<CPrintJob>& job, Origin origin) {
    TraceLine("打印列表：插入打印作业");
    if (!job) return;
    // This run's rows stay above the earlier runs'.
    index = std::clamp(index, 0, RowCount());
    auto* item = new QTreeWidgetItem;
    item->setData(COLUMN_FILE, kJobRole, QVariant::fromValue(job));
    RowNote& note = m_notes[job.get()];
    note = RowNote{};
    note.origin = origin;
    note.address = QString::fromStdString(job->Client());
    insertTopLevelItem(index, item);
    // A job that arrives printing (a network job) has its status message still to come.
    note.estimate.Observe(job->GetStatus(), 1, job->GetCopies(), job->GetProgress(), m_clock());
    if (note.estimate.HasStarted()) note.started = QDateTime::currentDateTime();
    Refresh(item);
}

void CPrintList::SetPrintJob(const std::shared_ptr<CPrintJob>& job, int32_t nCopy) {
    TraceLine("打印列表：设置一个打印作业项目");
    const int row = RowOf(job.get());
    if (row < 0) return;
    QTreeWidgetItem* item = topLevelItem(row);
    RowNote& note = *NoteOf(job.get());
    const int32_t state = job->GetStatus();
    const int32_t progress = job->GetProgress();
    note.copy = nCopy;
    const bool wasStarted = note.estimate.HasStarted();
    note.estimate.Observe(state, nCopy, job->GetCopies(), progress, m_clock());
    if (!wasStarted && note.estimate.HasStarted()) note.started = QDateTime::currentDateTime();
    const bool startsPrinting = state == JOB_OUTPUT && note.shownState != JOB_OUTPUT;
    Refresh(item);
    // The job that starts printing comes into view, unless the operator is looking at another row.
    if (startsPrinting && (!m_operatorSelected || m_clock() - *m_operatorSelected >= kOperatorQuiet))
        scrollToItem(item);
    if (CIniReader(m_configPath).ReadInt("setting", "DeleteList", 0) != 0 && nCopy == job->GetCopies() &&
        progress == 100)
        RemoveRow(row);
}

void CPrintList::Refresh(QTreeWidgetItem* item) {
    const auto job = item->data(COLUMN_FILE, kJobRole).value<std::shared_ptr<CPrintJob>>();
    RowNote& note = *NoteOf(job.get());
    const int32_t state = job->GetStatus();
    note.shownState = state;
    const QString name =
        job->GetName() == kNetworkJobName ? UiText(Ui::NetworkJob) : QString::fromStdString(job->GetName());
    item->setText(COLUMN_FILE, name);
    item->setToolTip(COLUMN_FILE, name);
    item->setIcon(COLUMN_FILE, StateIcon(state));
    const QString stateText = QString::fromStdString(job->GetStatusString());
    item->setText(COLUMN_STATE, stateText);
    item->setData(COLUMN_FILE, Qt::AccessibleDescriptionRole, stateText);
    const QString schedule = ScheduleText(*job, note.copy);
    item->setText(COLUMN_SCHEDULE, schedule);
    item->setData(COLUMN_SCHEDULE, Qt::AccessibleTextRole, SpokenSchedule(schedule));
    const QString details = DetailsOf(indexOfTopLevelItem(item));
    item->setText(COLUMN_DETAILS, details);
    item->setToolTip(COLUMN_DETAILS, details);
}

QString CPrintList::DetailsOf(int row) const {
    const auto job = JobAt(row);
    if (!job) return {};
    const RowNote* note = NoteOf(job.get());
    if (!note) return {};
    QStringList parts;
    const int32_t state = job->GetStatus();
    if (note->origin == Origin::Network)
        parts << (note->address.isEmpty() ? UiText(Ui::DetailNetwork)
                                          : UiText(Ui::DetailFrom).arg(note->address));
    else if (note->origin == Origin::HotFolder)
        parts << UiText(Ui::DetailHotFolder);
    if (state == JOB_OUTPUT_FAIL && !note->failure.empty())
        parts << UiText(Ui::DetailFailed).arg(CMessageCatalogue::Translate(note->failure));
    if (note->estimate.HasStarted()) {
        if (!IsJobOver(state) || job->GetCopies() > 1)
            parts << UiText(Ui::DetailCopy).arg(std::max(note->copy, 1)).arg(job->GetCopies());
        parts << UiText(Ui::DetailStarted).arg(note->started.toString(QStringLiteral("HH:mm:ss")));
        if (const auto left = note->estimate.TimeLeft(m_clock()))
            parts << UiText(Ui::DetailLeft).arg(Duration(*left));
    }
    return parts.join(QStringLiteral(", "));
}

void CPrintList::SetFailureReason(const CPrintJob* job, const std::string& reason) {
    RowNote* note = NoteOf(job);
    const int row = RowOf(job);
    if (!note || row < 0) return;
    note->failure = reason;
    Refresh(topLevelItem(row));
}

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

void CPrintList::SetClientAddress(const CPrintJob* job, const QString& address) {
    RowNote* note = NoteOf(job);
    const int row = RowOf(job);
    if (!note || row < 0) return;
    note->address = address;
    Refresh(topLevelItem(row));
}

CPrintList::RowNote* CPrintList::NoteOf(const CPrintJob* job) {
    const auto it = m_notes.find(job);
    return it == m_notes.end() ? nullptr : &it->second;
}

const CPrintList::RowNote* CPrintList::NoteOf(const CPrintJob* job) const {
    const auto it = m_notes.find(job);
    return it == m_notes.end() ? nullptr : &it->second;
}

std::shared_ptr<CPrintJob> CPrintList::JobAt(int row) const {
    const QTreeWidgetItem* item = row < RowCount() ? topLevelItem(row) : nullptr;
    return item ? item->data(COLUMN_FILE, kJobRole).value<std::shared_ptr<CPrintJob>>() : nullptr;
}

int CPrintList::RowOf(const CPrintJob* job) const {
    if (!job) return -1;
    for (int row = 0; row < RowCount(); ++row)
        if (JobAt(row).get() == job) return row;
    return -1;
}

std::shared_ptr<CPrintJob> CPrintList::GetSelectedJob() const {
    for (int row = 0; row < RowCount(); ++row)
        if (topLevelItem(row)->isSelected()) return JobAt(row);
    return nullptr;
}

std::shared_ptr<CPrintJob> CPrintList::GetPrintingJob() const {
    for (int row = 0; row < RowCount(); ++row) {
        const auto job = JobAt(row);
        if (job->GetStatus() == JOB_OUTPUT || job->GetStatus() == JOB_PAUSE) return job;
    }
    return nullptr;
}

void CPrintList::SetColumnHeader(int column, const QString& text) {
    headerItem()->setText(column, text);
}

void CPrintList::RetranslateRows() {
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

std::unique_ptr<QMenu> CPrintList::CreateContextMenu(int earlier) {
    auto menu = std::make_unique<QMenu>(this);
    menu->setObjectName(QStringLiteral("PrintPaneSet"));
    const CIniReader ini(m_configPath);
    auto option = [&](const PaneTextInfo& text, const char* key, int32_t id, void (CPrintList::*handler)()) {
        QAction* action = menu->addAction(Text(text), this, handler);
        action->setData(id);
        action->setCheckable(true);
        action->setChecked(ini.ReadInt("setting", key, 0) != 0);
    };
    option(cmdtable::kDeleteListItem, "DeleteList", cmd::ID_PRINTPANESET_DELETELIST,
           &CPrintList::OnPrintpaneset32811);
    option(cmdtable::kDeleteSourceItem, "DeleteListSource", cmd::ID_PRINTPANESET_DELETESOURCE,
           &CPrintList::OnPrintpaneset32812);
    auto command = [&](Ui text, int32_t id, auto handler) {
        QAction* action = menu->addAction(UiText(text), this, handler);
        action->setData(id);
        return action;
    };
    command(Ui::ListCancel, cmd::ID_TESSARIN_STOP, [this] {
        TraceLine("\n\n打印列表：“取消打印任务”消息处理:");
        emit CancelRequested();
    });
    command(Ui::ListPause, cmd::ID_PRINTPANESET_PAUSE, [this] {
        TraceLine("\n\n打印列表：“暂停打印任务“消息处理:");
        emit PauseRequested();
    });
    command(Ui::ListResume, cmd::ID_PRINTPANESET_RESUME, [this] {
        TraceLine("\n\n打印列表：“继续打印任务”消息处理:");
        emit ResumeRequested();
    });
    command(Ui::ListDelete, cmd::ID_PRINTPANESET_DELETE, [this] {
        OnPrintpaneset32829();
    })->setShortcut(QKeySequence(Qt::Key_Delete));
    menu->addSeparator();
    const bool earlierRow = earlier >= 0 && earlier < EarlierRowCount();
    QAction* again = command(Ui::ListPrintAgain, cmd::ID_PRINTPANESET_PRINTAGAIN, [this, earlier] {
        TraceLine("\n\n打印列表：“再次打印”消息处理:");
        // Looked for again: the file may have gone while the menu was open.
        if (const auto file = FileToPrintAgain(earlier))
            emit PrintAgainRequested(QString::fromStdString(file->string()));
    });
    again->setEnabled(earlierRow && FileToPrintAgain(earlier).has_value());
    return menu;
}

void CPrintList::contextMenuEvent(QContextMenuEvent* event) {
    QTreeWidgetItem* item = itemAt(event->pos());
    const int row = item ? indexOfTopLevelItem(item) : -1;
    const auto menu = CreateContextMenu(row >= RowCount() ? row - RowCount() : -1);
    menu->exec(event->globalPos());
}

void CPrintList::SetEarlierJobs(std::vector<JobRecord> rows, std::filesystem::path hotFolder) {
    while (EarlierRowCount() > 0) {
        delete takeTopLevelItem(topLevelItemCount() - 1);
        m_earlier.pop_back();
    }
    m_hotFolder = std::move(hotFolder);
    for (JobRecord& row : rows) {
        auto* item = new QTreeWidgetItem;
        // Greyed, and never selected: Cancel, Pause and Delete act on this run's jobs only.
        item->setFlags(Qt::ItemNeverHasChildren);
        addTopLevelItem(item);
        m_earlier.push_back(std::move(row));
    }
    for (int earlier = 0; earlier < EarlierRowCount(); ++earlier) RefreshEarlier(earlier);
}

std::optional<std::filesystem::path> CPrintList::FileToPrintAgain(int earlier) const {
    if (earlier < 0 || earlier >= EarlierRowCount()) return std::nullopt;
    return CEarlierJobs::FileToPrintAgain(EarlierJob(earlier), m_hotFolder);
}

void CPrintList::RefreshEarlier(int earlier) {
    QTreeWidgetItem* item = EarlierItem(earlier);
    const JobRecord& row = EarlierJob(earlier);
    const JobOutcome outcome = CEarlierJobs::ShownOutcome(row);
    const bool unnamedNetworkJob =
        row.job.source == JobSource::Network && (row.job.name.empty() || row.job.name == kNetworkJobName);
    const QString name = unnamedNetworkJob ? UiText(Ui::NetworkJob) : QString::fromStdString(row.job.name);
    item->setText(COLUMN_FILE, name);
    item->setToolTip(COLUMN_FILE, row.keptPath.empty() ? name : QString::fromStdString(row.keptPath));
    static const std::map<JobOutcome, int32_t> kIconOf = {
        {JobOutcome::Printed, JOB_OUTPUT_END},
        {JobOutcome::Failed, JOB_OUTPUT_FAIL},
        {JobOutcome::Cancelled, JOB_OUTPUT_CANCEL},
        {JobOutcome::Interrupted, CPrintList::INTERRUPTED_ICON}};
    item->setIcon(COLUMN_FILE, StateIcon(kIconOf.at(outcome)));
    const QString stateText = OutcomeText(outcome);
    item->setText(COLUMN_STATE, stateText);
    item->setData(COLUMN_FILE, Qt::AccessibleDescriptionRole, stateText);
    const auto [copy, percent] = EarlierProgress(row, outcome);
    item->setData(COLUMN_FILE, kEarlierProgressRole, percent);
    const QString schedule = ProgressText(copy, percent);
    item->setText(COLUMN_SCHEDULE, schedule);
    item->setData(COLUMN_SCHEDULE, Qt::AccessibleTextRole, SpokenSchedule(schedule));

    QStringList parts;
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
            break;
    }
    if (row.job.copies > 1 && outcome != JobOutcome::Printed)
        parts << UiText(Ui::DetailCopy).arg(copy).arg(row.job.copies);
    parts << UiText(Ui::EarlierArrived).arg(LocalTime(row.arrivedMs));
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

bool CPrintList::ToggleOption(const char* key) {
    const int value = CIniReader(m_configPath).ReadInt("setting", key, 0);
    return CIniWriter(m_configPath).WriteInt("setting", key, value != 0 ? 0 : 1);
}

void CPrintList::OnPrintpaneset32811() {
    ToggleOption("DeleteList");
}
void CPrintList::OnPrintpaneset32812() {
    ToggleOption("DeleteListSource");
}

void CPrintList::RemoveRow(int row) {
    const auto job = JobAt(row);
    delete takeTopLevelItem(row);
    if (job && RowOf(job.get()) < 0) m_notes.erase(job.get());
}

void CPrintList::OnPrintpaneset32829() {
    TraceLine("删除打印任务");
    for (;;) {
        int first = -1;
        for (int row = 0; row < RowCount() && first < 0; ++row)
            if (topLevelItem(row)->isSelected()) first = row;
        if (first < 0) return;
        RemoveRow(first);
    }
}
