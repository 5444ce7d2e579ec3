/*
 * Shows a job's head fields and its layout in a property grid docked as the property pane. The
 * seven head rows are read-only and filled by ShowHead; the four layout rows are editable and
 * mirrored into a shared CLayoutValues. A validator words the refusal of a layout value, and
 * OnPropertyChanged stores changes and signals that the preview is stale. The title names the
 * document or network client the head came from, and ReloadLanguage rebuilds it and the row texts.
 */
#include "gui/panes/PropPane.h"

#include <QFileInfo>

#include "base/LanguageText.h"
#include "base/Trace.h"
#include "gui/CommandTable.h"
#include "gui/UiText.h"
#include "gui/panes/PropertyGrid.h"

namespace {

struct RowInfo {
    const char* szName;
    // The name's text when the command table does not relabel the row; the description's always.
    std::optional<Ui> name;
    Ui description;
    bool bEditable;
};

// One entry per grid row in row order, since the constructor adds rows by index; szName is the
// fixed name used when no Ui text is given.
const RowInfo kRows[CPropPane::ROW_COUNT] = {
    {"宽度", std::nullopt, Ui::DescWidth, false},
    {"高度", std::nullopt, Ui::DescHeight, false},
    {"颜色数", std::nullopt, Ui::DescColor, false},
    {"X-DPI", Ui::PropXDpi, Ui::DescXDpi, false},
    {"Y-DPI", Ui::PropYDpi, Ui::DescYDpi, false},
    {"每像素位数", std::nullopt, Ui::DescBit, false},
    {"每行字节数", std::nullopt, Ui::DescBytePerLine, false},
    {"X幅数", std::nullopt, Ui::DescXCopies, true},
    {"X间隔", Ui::PropXSpacing, Ui::DescXSpacing, true},
    {"Y幅数", Ui::PropYCopies, Ui::DescYCopies, true},
    {"Y间隔", Ui::PropYSpacing, Ui::DescYSpacing, true},
};

// Maps a layout row to its CLayoutValues value by its offset from ROW_XCOPIES; head rows and
// anything from ROW_COUNT on give nothing, so ROW_WIDTH yields no value.
std::optional<CLayoutValues::Value> LayoutValueOf(int row) {
    if (row < CPropPane::ROW_XCOPIES || row >= CPropPane::ROW_COUNT) return std::nullopt;
    return static_cast<CLayoutValues::Value>(row - CPropPane::ROW_XCOPIES);
}

QString Text(std::string_view section, std::string_view key, std::string_view def) {
    return QString::fromStdString(GetLanguageText(section, key, def));
}

}  // namespace

// m_layout gets its own CLayoutValues built from the four layout values of startValues.
CPropPane::CPropPane(const CLayoutValues& startValues, QWidget* parent)
    : QDockWidget(QStringLiteral("Property"), parent),
      m_grid(new CPropertyGrid(this)),
      m_layout(std::make_shared<CLayoutValues>(
          startValues.Get(CLayoutValues::X_COPIES), startValues.Get(CLayoutValues::X_SPACING),
          startValues.Get(CLayoutValues::Y_COPIES), startValues.Get(CLayoutValues::Y_SPACING))) {
    setObjectName(QStringLiteral("PropertyPane"));
    for (int row = 0; row < ROW_COUNT; ++row) {
        const auto layoutValue = LayoutValueOf(row);
        // Head rows start at 0 until ShowHead fills them.
        m_grid->AddProperty(kRows[row].name ? UiText(*kRows[row].name) : QString::fromUtf8(kRows[row].szName),
                            UiText(kRows[row].description), layoutValue ? m_layout->Get(*layoutValue) : 0,
                            kRows[row].bEditable);
    }
    m_grid->SetValidator([this](int row, int32_t value) -> std::optional<QString> {
        const auto layoutValue = LayoutValueOf(row);
        // No message means the value is accepted: always for head rows, and for layout values
        // whenever Refusal finds nothing.
        if (!layoutValue) return std::nullopt;
        if (!CLayoutValues::Refusal(*layoutValue, value)) return std::nullopt;
        // The message uses the row's current grid name, so a relabelled row is named as the
        // operator sees it.
        const QString name = m_grid->Name(row);
        return *layoutValue == CLayoutValues::X_COPIES || *layoutValue == CLayoutValues::Y_COPIES
                   ? UiText(Ui::LayoutCopiesBelowOne).arg(name)
                   : UiText(Ui::LayoutSpacingNegative).arg(name);
    });
    connect(m_grid, &CPropertyGrid::PropertyChanged, this, &CPropPane::OnPropertyChanged);
    setWidget(m_grid);
    setFocusProxy(m_grid);
}

void CPropPane::ShowHead(const RipHead& head) {
    TraceLine("显示作业头");
    const uint32_t values[] = {head.width, head.height, head.color,      head.xdpi,
                               head.ydpi,  head.bit,    head.byteperline};
    // values is indexed by row, so the seven head rows must run consecutively from ROW_WIDTH,
    // which must be 0, in the order of this array.
    for (int row = ROW_WIDTH; row <= ROW_BYTEPERLINE; ++row)
        m_grid->SetValue(row, static_cast<int32_t>(values[row]));
}

void CPropPane::SetLayout(const JobLayout& layout) {
    const std::pair<Row, int32_t> values[] = {{ROW_XCOPIES, layout.xCopies},
                                              {ROW_XSPACING, layout.xSpacing},
                                              {ROW_YCOPIES, layout.yCopies},
                                              {ROW_YSPACING, layout.ySpacing}};
    // Only rows whose value differs are passed to EditValue, as text.
    for (const auto& [row, value] : values)
        if (m_grid->Value(row) != value) m_grid->EditValue(row, QString::number(value));
}

void CPropPane::OnPropertyChanged(int row, int32_t value) {
    TraceLine("属性表项改变");
    // Every change invalidates the preview, head rows included; only layout rows reach m_layout.
    if (const auto layoutValue = LayoutValueOf(row)) m_layout->Set(*layoutValue, value);
    emit PreviewInvalidated();
}

void CPropPane::ShowDocumentHead(const QString& documentPath) {
    m_owner = Owner::Document;
    m_ownerText = documentPath;
    ShowTitle();
}

void CPropPane::ShowReceivedHead(const QString& clientAddress) {
    m_owner = Owner::Network;
    m_ownerText = clientAddress;
    ShowTitle();
}

void CPropPane::ShowTitle() {
    const QString caption = Text("PANE", cmdtable::kPaneCaptions[3].szKey, cmdtable::kNoText);
    QString title = caption;
    // A document shows only its file name, so "/jobs/a.prn" adds "a.prn"; a network head without
    // an address uses the shorter text; with no owner the caption stands alone.
    if (m_owner == Owner::Document)
        title = UiText(Ui::PropTitleDocument).arg(caption, QFileInfo(m_ownerText).fileName());
    else if (m_owner == Owner::Network)
        title = m_ownerText.isEmpty() ? UiText(Ui::PropTitleNetwork).arg(caption)
                                      : UiText(Ui::PropTitleNetworkFrom).arg(caption, m_ownerText);
    setWindowTitle(title);
    m_grid->setAccessibleName(title);
}

void CPropPane::ReloadLanguage() {
    ShowTitle();
    // Command-table rows take their names from the PANE section first; rows with their own Ui name
    // are set after, and every description is refreshed.
    for (size_t i = 0; i < cmdtable::kRelabelledRows.size(); ++i)
        m_grid->SetName(cmdtable::kRelabelledRows[i], Text("PANE", cmdtable::kRowKeys[i], cmdtable::kNoText));
    for (int row = 0; row < ROW_COUNT; ++row) {
        if (kRows[row].name) m_grid->SetName(row, UiText(*kRows[row].name));
        m_grid->SetDescription(row, UiText(kRows[row].description));
    }
}
