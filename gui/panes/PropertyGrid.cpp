/*
 * Builds a two-column table of names and integer values above a word-wrapped description label,
 * and turns the operator's cell edits into checked integer changes. The integer of each row is
 * kept in m_values, and the cell text only shows it. Each change to a cell arrives through
 * itemChanged at OnItemChanged, which parses it, asks the optional validator, and then either
 * stores it with SetValue and emits PropertyChanged or restores the old text through Refuse.
 * m_updating is set around every write the program makes itself, so those writes are not taken as
 * edits. The label follows the selected row, and FitDescription hides it whenever the rows would
 * not all fit with it.
 */
#include "gui/panes/PropertyGrid.h"

#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QTableWidget>
#include <QVBoxLayout>
#include <climits>

#include "gui/UiText.h"

namespace {

constexpr int kNameColumn = 0;
constexpr int kValueColumn = 1;

// Trims, parses as a 64-bit number and keeps only what fits in int32_t: " 42 " gives 42, while
// "3000000000" (above 2147483647), "4.5" and "" all give nothing.
std::optional<int32_t> ParseValue(const QString& text) {
    bool ok = false;
    const qlonglong value = text.trimmed().toLongLong(&ok);
    if (!ok || value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<int32_t>(value);
}

}  // namespace

CPropertyGrid::CPropertyGrid(QWidget* parent)
    : QWidget(parent), m_table(new QTableWidget(0, 2, this)), m_description(new QLabel(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    m_table->horizontalHeader()->hide();
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->horizontalHeader()->setSectionResizeMode(kNameColumn, QHeaderView::ResizeToContents);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    // AnyKeyPressed starts editing on the first typed character, but only cells carrying
    // ItemIsEditable accept it.
    m_table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                             QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    m_table->setAlternatingRowColors(true);
    // Tab leaves the grid for the next pane; the arrows go from row to row.
    m_table->setTabKeyNavigation(false);
    // Compact rows, so the layout values below the header's stay in sight on a small screen.
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 6);
    m_description->setWordWrap(true);
    m_description->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    // Room for two lines, the bold name and one line of description; FitDescription counts this
    // minimum, not the label's current height.
    m_description->setMinimumHeight(m_description->fontMetrics().lineSpacing() * 2 + 6);
    m_description->setFrameShape(QFrame::StyledPanel);
    m_table->setObjectName(QStringLiteral("PropertyTable"));
    m_description->setObjectName(QStringLiteral("PropertyDescription"));
    layout->addWidget(m_table, 1);
    layout->addWidget(m_description);
    // itemChanged fires for every setText, the program's own included; OnItemChanged filters those
    // out through m_updating.
    connect(m_table, &QTableWidget::itemChanged, this, &CPropertyGrid::OnItemChanged);
    connect(m_table, &QTableWidget::itemSelectionChanged, this, &CPropertyGrid::ShowDescription);
}

int CPropertyGrid::AddProperty(const QString& name, const QString& description, int32_t value,
                               bool editable) {
    // Rows are only ever appended, so a row's index in m_values and m_descriptions stays equal to
    // its table row.
    const int row = m_table->rowCount();
    m_updating = true;
    m_table->insertRow(row);
    auto* nameItem = new QTableWidgetItem(name);
    nameItem->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    auto* valueItem = new QTableWidgetItem(QString::number(value));
    valueItem->setFlags(editable ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable
                                 : Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    // Read-only values are drawn in the disabled text colour but stay selectable, so their
    // description can still be shown.
    if (!editable) valueItem->setForeground(palette().color(QPalette::Disabled, QPalette::Text));
    m_table->setItem(row, kNameColumn, nameItem);
    m_table->setItem(row, kValueColumn, valueItem);
    m_updating = false;
    m_values.push_back(value);
    m_descriptions.push_back(description);
    // Must follow setItem, because Describe writes into both cells of the row.
    Describe(row, description);
    // Each new row lengthens the table, so whether the description still fits is checked again.
    FitDescription();
    return row;
}

int CPropertyGrid::RowCount() const {
    return m_table->rowCount();
}
QString CPropertyGrid::Name(int row) const {
    return m_table->item(row, kNameColumn)->text();
}
QString CPropertyGrid::Description(int row) const {
    return m_descriptions.at(static_cast<size_t>(row));
}
bool CPropertyGrid::IsEditable(int row) const {
    return (m_table->item(row, kValueColumn)->flags() & Qt::ItemIsEditable) != 0;
}
int32_t CPropertyGrid::Value(int row) const {
    return m_values.at(static_cast<size_t>(row));
}

void CPropertyGrid::SetName(int row, const QString& name) {
    m_updating = true;
    m_table->item(row, kNameColumn)->setText(name);
    m_updating = false;
    // Refreshes the label in case the renamed row is the selected one.
    ShowDescription();
}

void CPropertyGrid::SetDescription(int row, const QString& description) {
    m_descriptions.at(static_cast<size_t>(row)) = description;
    Describe(row, description);
    ShowDescription();
}

void CPropertyGrid::Describe(int row, const QString& description) {
    // A screen reader reads each cell's text and, as its description, what the row means; the mouse finds it
    // as the cell's tip also while the description box gives way.
    for (int column : {kNameColumn, kValueColumn}) {
        m_table->item(row, column)->setData(Qt::AccessibleDescriptionRole, description);
        m_table->item(row, column)->setToolTip(description);
    }
}

void CPropertyGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Runs after the base handler, so height() is already the new height.
    FitDescription();
}

void CPropertyGrid::FitDescription() {
    // On a short pane (a small screen, large text) the rows come first: the description box gives way while
    // they would not all be in sight with it.
    const int rows = m_table->verticalHeader()->length() + 2 * m_table->frameWidth();
    const int withDescription = rows + layout()->spacing() + m_description->minimumHeight();
    m_description->setVisible(height() >= withDescription);
}

void CPropertyGrid::SetValue(int row, int32_t value) {
    // The stored value is written first; m_updating keeps the cell text change from coming back as
    // an edit.
    m_values.at(static_cast<size_t>(row)) = value;
    m_updating = true;
    m_table->item(row, kValueColumn)->setText(QString::number(value));
    m_updating = false;
}

void CPropertyGrid::EditValue(int row, const QString& text) {
    // Written without m_updating, so itemChanged runs the full parse, validate and refuse path,
    // exactly as for a typed value.
    m_table->item(row, kValueColumn)->setText(text);
}

void CPropertyGrid::SelectRow(int row) {
    m_table->selectRow(row);
}

QString CPropertyGrid::DescriptionText() const {
    return m_description->text();
}

void CPropertyGrid::OnItemChanged(QTableWidgetItem* item) {
    // Skips the program's own writes and any change to the name column.
    if (m_updating || item->column() != kValueColumn) return;
    const int row = item->row();
    const auto value = ParseValue(item->text());
    if (!value) {
        Refuse(row, UiText(Ui::NotWholeNumber).arg(item->text().trimmed()));
        return;
    }
    if (m_validator) {
        if (auto refusal = m_validator(row, *value)) {
            Refuse(row, *refusal);
            return;
        }
    }
    // Compared before SetValue overwrites the stored value: typing "03" over 3 normalises the text
    // but emits nothing.
    const bool changed = *value != Value(row);
    SetValue(row, *value);  // also normalises the text, e.g. " 03" to "3"
    if (changed) emit PropertyChanged(row, *value);
}

void CPropertyGrid::Refuse(int row, const QString& message) {
    // The stored value was left untouched on the refusal path, so writing it back restores the
    // previous text.
    SetValue(row, Value(row));
    emit ValueRefused(row, message);
    // Not modal: the printing threads go on, and the operator reads and closes it when convenient.
    auto* box = new QMessageBox(QMessageBox::Warning, Name(row), message, QMessageBox::Ok, this);
    box->setObjectName("PropertyRefusal");
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

void CPropertyGrid::ShowDescription() {
    const auto rows = m_table->selectionModel()->selectedRows();
    if (rows.isEmpty()) {
        m_description->clear();
        return;
    }
    const int row = rows.first().row();
    m_description->setText(
        QStringLiteral("<b>%1</b><br>%2").arg(Name(row).toHtmlEscaped(), Description(row).toHtmlEscaped()));
}
