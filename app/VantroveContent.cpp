#include "app/MyTableCellRenderer.h"
#include "app/Vantrove.h"
#include "model/Columns.h"
#include "model/MyTableModel.h"
#include "tablesort/TableSorter.h"
#include "toolkit/NumberColumnWidth.h"
#include "toolkit/QtTableAdapter.h"
#include "toolkit/SingleLineEditor.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <memory>
#include <numeric>
#include <stdexcept>

namespace {
// A title wider than its column shows its start and an ellipsis, not a clipped middle. Qt 6.4's
// styles drop the header's elide mode on the way to drawing the title, so the title is cut here.
class ElidingHeader : public QHeaderView {
public:
    explicit ElidingHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
        // As the table's own header.
        setSectionsClickable(true);
        setHighlightSections(true);
        setTextElideMode(Qt::ElideRight);
    }

protected:
    void initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const override {
        QHeaderView::initStyleOptionForIndex(option, logicalIndex);
        QStyleOptionHeader probe = *option;
        probe.rect = QRect(0, 0, sectionSize(logicalIndex), height());
        const int room = style()->subElementRect(QStyle::SE_HeaderLabel, &probe, this).width();
        option->text = option->fontMetrics.elidedText(option->text, textElideMode(), room);
    }
};

// A table over a sorted view of a model. It holds its sorter and the Qt adapter over it, and
// asks for a visible area of a given size.
class SortedTable : public QTableView {
public:
    explicit SortedTable(TableModel* model)
        : sorter(std::make_unique<TableSorter>(model)),
          adapter(std::make_unique<QtTableAdapter>(sorter.get())) {
        setHorizontalHeader(new ElidingHeader(this));
        setModel(adapter.get());
        verticalHeader()->hide();
        // The style's minimum is wider than the narrowest preferred width (20).
        horizontalHeader()->setMinimumSectionSize(10);
    }

    QtTableAdapter* tableAdapter() const { return adapter.get(); }
    TableSorter* tableSorter() const { return sorter.get(); }
    void setPreferredScrollableViewportSize(QSize size) {
        viewportSize = size;
        updateGeometry();
    }

    QSize sizeHint() const override {
        const int frame = 2 * frameWidth();
        return {viewportSize.width() + frame,
                viewportSize.height() + horizontalHeader()->sizeHint().height() + frame};
    }

private:
    // Declared in this order so that the adapter, which listens to the sorter, goes first.
    std::unique_ptr<TableSorter> sorter;
    std::unique_ptr<QtTableAdapter> adapter;
    QSize viewportSize{450, 400};
};

// A drop-down cell editor: each edit gets a combo box over the entries of the registered one;
// a value can only be picked from the list.
class ComboBoxEditor : public QStyledItemDelegate {
public:
    ComboBoxEditor(QComboBox* choices, QObject* parent) : QStyledItemDelegate(parent), comboBox(choices) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
        auto* editor = new QComboBox(parent);
        editor->setEditable(false);
        editor->setModel(comboBox->model());
        connect(editor, &QComboBox::activated, this, [this, editor] {
            auto* self = const_cast<ComboBoxEditor*>(this);
            emit self->commitData(editor);
            emit self->closeEditor(editor);
        });
        return editor;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        auto* box = static_cast<QComboBox*>(editor);
        const QVariant value = index.data(Qt::EditRole);
        box->setCurrentIndex(value.isValid() ? box->findText(value.toString(), Qt::MatchExactly) : -1);
    }

    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        auto* box = static_cast<QComboBox*>(editor);
        model->setData(index, box->currentIndex() < 0 ? QVariant() : QVariant(box->currentText()),
                       Qt::EditRole);
    }

private:
    QComboBox* comboBox;
};

// The registered drop-down over a list; it lives as long as the table it edits.
QComboBox* makeComboBox(const QStringList& entries, QTableView* table) {
    auto* box = new QComboBox(table);
    box->hide();
    box->setEditable(false);
    box->addItems(entries);
    return box;
}

void setColumnWidths(QTableView* table, const QList<int>& widths) {
    for (int i = 0; i < widths.size(); ++i) table->horizontalHeader()->resizeSection(i, widths.at(i));
}

int sum(const QList<int>& widths) { return std::accumulate(widths.begin(), widths.end(), 0); }

QGroupBox* makePanel(const QString& title) {
    auto* panel = new QGroupBox(title);
    auto* grid = new QGridLayout(panel);
    // Every cell keeps 4 pixels above and below it and 10 at either side.
    grid->setContentsMargins(10, 4, 10, 4);
    grid->setHorizontalSpacing(20);
    grid->setVerticalSpacing(8);
    grid->setColumnStretch(0, 0);
    grid->setColumnStretch(1, 100);
    // With no row weight the rows stay together in the middle of the panel.
    grid->setRowStretch(0, 1);
    grid->setRowStretch(9, 1);
    return panel;
}

void addCaption(QGroupBox* panel, int row, const QString& text) {
    static_cast<QGridLayout*>(panel->layout())
        ->addWidget(new QLabel(text), row, 0, Qt::AlignRight | Qt::AlignVCenter);
}

void addValue(QGroupBox* panel, int row, QLabel* label) {
    static_cast<QGridLayout*>(panel->layout())->addWidget(label, row, 1, Qt::AlignLeft | Qt::AlignVCenter);
}
}  // namespace

QWidget* Vantrove::getContent() {
    if (contentBuilt) throw std::logic_error("getContent: the window's content is built once only");
    contentBuilt = true;
    content = new QWidget;
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);

    tabbedPane = new QTabWidget;
    tabbedPane->setTabPosition(QTabWidget::North);
    registerComponent(TABBEDPANE, tabbedPane);
    contentLayout->addWidget(tabbedPane);

    qModel = std::make_unique<MyTableModel>(qColNames, 0);
    qModel->setEditable(true);

    auto* qTable = new SortedTable(qModel.get());
    qTable->tableAdapter()->setHeaderToolTip(QStringLiteral("Click heading to sort on column"));
    setColumnWidths(qTable, qColumnWidths);
    // From row 10 on, a row number is wider than its column's preferred width.
    new NumberColumnWidth(qTable, qModel.get(), QueryColumn::Number, qColumnWidths.at(QueryColumn::Number));
    qTable->tableSorter()->addMouseListenerToHeaderInTable(qTable);
    // Any set of rows may be selected at once.
    qTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // A pasted line break would split the row in two in a saved list.
    qTable->setItemDelegate(new SingleLineEditor(qTable));
    registerComponent(QTABLE, qTable);
    qTable->setPreferredScrollableViewportSize(QSize(sum(qColumnWidths), 70));
    tabbedPane->addTab(qTable, QStringLiteral("Query List"));

    validProductServers = getProperties(productServerProperties).value_or(defaultProductServers);
    QComboBox* serverBox = makeComboBox(validProductServers, qTable);
    registerComponent(SERVERCOMBOBOX, serverBox);
    qTable->setItemDelegateForColumn(QueryColumn::ProductServer, new ComboBoxEditor(serverBox, qTable));

    validReturnTypes = getProperties(returnTypeProperties).value_or(defaultReturnTypes);
    QComboBox* typeBox = makeComboBox(validReturnTypes, qTable);
    registerComponent(RTCOMBOBOX, typeBox);
    qTable->setItemDelegateForColumn(QueryColumn::ReturnType, new ComboBoxEditor(typeBox, qTable));

    auto* statusPanel = new QWidget;
    auto* statusLayout = new QVBoxLayout(statusPanel);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->setSpacing(10);
    QGroupBox* status = makePanel(QStringLiteral("Status"));
    QGroupBox* current = makePanel(QStringLiteral("Current Download"));
    QGroupBox* completed = makePanel(QStringLiteral("Completed Downloads"));
    statusLayout->addWidget(status, 0);
    statusLayout->addWidget(current, 1);
    statusLayout->addWidget(completed, 0);

    addCaption(status, 1, QStringLiteral("Run Status:"));
    addCaption(status, 2, QStringLiteral("Download Directory:"));
    addCaption(current, 1, QStringLiteral("Status:"));
    addCaption(current, 2, QStringLiteral("Server:"));
    addCaption(current, 3, QStringLiteral("Product:"));
    addCaption(current, 4, QStringLiteral("File:"));
    addCaption(current, 5, QStringLiteral("Bytes:"));
    addCaption(current, 6, QStringLiteral("Bytes/Second:"));
    addCaption(completed, 7, QStringLiteral("Total Products:"));
    addCaption(completed, 8, QStringLiteral("Total Bytes:"));

    addValue(status, 1, makeJLabel(DLRUNSTATUS, runStateNames.at(runState.load())));
    addValue(status, 2, makeJLabel(DLDIR, QString()));
    addValue(current, 1, makeJLabel(DLSTATUS, QString()));
    addValue(current, 2, makeJLabel(DLSERVER, QString()));
    addValue(current, 3, makeJLabel(DLPRODUCT, QString()));
    addValue(current, 4, makeJLabel(DLFILE, QString()));
    addValue(current, 5, makeJLabel(DLBYTES, QStringLiteral("0")));
    addValue(current, 6, makeJLabel(DLBYTERATE, QStringLiteral("0")));
    addValue(completed, 7, makeJLabel(TOTALPRODUCTS, QStringLiteral("0")));
    addValue(completed, 8, makeJLabel(TOTALBYTES, QStringLiteral("0")));
    tabbedPane->addTab(statusPanel, QStringLiteral("Download Status"));

    rModel = std::make_unique<MyTableModel>(rColNames, 0);
    auto* rTable = new SortedTable(rModel.get());
    rTable->tableAdapter()->setHeaderToolTip(QStringLiteral("Click to sort on column"));
    for (int i = 0; i < rColumnWidths.size(); ++i) {
        rTable->setItemDelegateForColumn(i, new MyTableCellRenderer(rColNames.at(i), rTable));
        rTable->horizontalHeader()->resizeSection(i, rColumnWidths.at(i));
    }
    new NumberColumnWidth(rTable, rModel.get(), RunlogColumn::Number, rColumnWidths.at(RunlogColumn::Number));
    rTable->tableSorter()->addMouseListenerToHeaderInTable(rTable);
    registerComponent(RTABLE, rTable);
    rTable->setPreferredScrollableViewportSize(QSize(sum(rColumnWidths), 70));
    tabbedPane->addTab(rTable, QStringLiteral("Run Log"));

    tabbedPane->setCurrentIndex(0);
    registryClosed.store(true);
    return content;
}

void Vantrove::clearTabs() {
    qModel->resetRowNumber();
    qModel->setRowCount(0);
    rModel->resetRowNumber();
    rModel->setRowCount(0);
    totalProducts.store(0);
    totalBytes.store(0);
    for (const QString& name : {DLSTATUS, DLSERVER, DLPRODUCT, DLFILE}) setLabelText(name, QString());
    for (const QString& name : {DLBYTES, DLBYTERATE, TOTALBYTES, TOTALPRODUCTS})
        setLabelText(name, QStringLiteral("0"));
}
