#include "MyTableModel.h"
#include "Vantrove.h"

#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

QWidget* Vantrove::getContent() {
    content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    tabbedPane = new QTabWidget;
    components.insert(TABBEDPANE, tabbedPane);
    layout->addWidget(tabbedPane);

    qModel = std::make_unique<MyTableModel>(qColNames, 0);
    qModel->setEditable(true);
    validProductServers = getProperties(productServerProperties).value_or(defaultProductServers);
    validReturnTypes = getProperties(returnTypeProperties).value_or(defaultReturnTypes);
    rModel = std::make_unique<MyTableModel>(rColNames, 0);

    auto* status = new QWidget;
    auto* statusLayout = new QVBoxLayout(status);
    statusLayout->addWidget(makeJLabel(DLRUNSTATUS, runStateNames.at(runState.load())));
    for (const QString& name : {DLDIR, DLSTATUS, DLSERVER, DLPRODUCT, DLFILE})
        statusLayout->addWidget(makeJLabel(name, QString()));
    for (const QString& name : {DLBYTES, DLBYTERATE, TOTALPRODUCTS, TOTALBYTES})
        statusLayout->addWidget(makeJLabel(name, QStringLiteral("0")));
    tabbedPane->addTab(new QWidget, QStringLiteral("Query List"));
    tabbedPane->addTab(status, QStringLiteral("Download Status"));
    tabbedPane->addTab(new QWidget, QStringLiteral("Run Log"));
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
