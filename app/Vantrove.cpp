#include "app/Vantrove.h"

#include "app/ActionManager.h"
#include "model/Columns.h"
#include "model/MyTableModel.h"
#include "toolkit/ElidingLabel.h"

#include <QApplication>
#include <QLabel>
#include <QThread>
#include <QTimer>

#include <iostream>
#include <stdexcept>

const QStringList Vantrove::runStateNames{"STOP", "SKIP", "PAUSE", "RUN"};
const QStringList Vantrove::qColNames = Columns::titles(Columns::query);
const QList<int> Vantrove::qColumnWidths = Columns::widths(Columns::query);
const QStringList Vantrove::rColNames = Columns::titles(Columns::runlog);
const QList<int> Vantrove::rColumnWidths = Columns::widths(Columns::runlog);
const QStringList Vantrove::defaultProductServers{
    "urn:tov:rmi:QEB.Ostrel.Product", "urn:tov:rmi:QEB.Brenn.Product", "urn:tov:rmi:QEB.Sarvik.Product",
    "urn:tov:rmi:QEB.Kedrin.Product", "urn:tov:rmi:QEB.Tavik.Product", "urn:tov:rmi:QEB.Quorl.Product",
    "urn:tov:rmi:QEB.Pellam.Product"};
const QStringList Vantrove::defaultReturnTypes{"QEB_ZIP",  "QEB_ZIPN",  "QEB_ZIPD",
                                               "QEB_JPEG", "QEB_LABEL", "RAW"};

QMainWindow* Vantrove::frame = nullptr;

Vantrove::Vantrove() : guiContext(std::make_unique<QObject>()) {
    for (const QString& name : commandNames)
        actions.emplace(name, std::make_unique<ActionManager>(name, this));
    for (auto& [name, action] : actions) action->setEnabled(true);
    runState.store(STOP);
}

// The content's tables listen to the models, so they go first.
Vantrove::~Vantrove() { delete content.data(); }

bool Vantrove::onGuiThread() const { return QThread::currentThread() == guiContext->thread(); }

QWidget* Vantrove::getComponent(const QString& name) const { return components.value(name, nullptr); }

ActionManager* Vantrove::getAction(const QString& name) const {
    auto it = actions.find(name);
    return it == actions.end() ? nullptr : it->second.get();
}

void Vantrove::applyEnable(const QStringList& names, bool enable) {
    for (const QString& name : names) {
        ActionManager* action = getAction(name);
        if (!action) throw std::invalid_argument("no command named " + name.toStdString());
        action->setEnabled(enable);
    }
}

void Vantrove::onGui(std::function<void()> call) {
    QMetaObject::invokeMethod(
        guiContext.get(),
        [call = std::move(call)] {
            // An exception must not reach Qt's event loop: it would end the program.
            try {
                call();
            } catch (const std::exception& e) {
                std::cerr << "Error on the GUI thread: " << e.what() << std::endl;
            } catch (...) {
                std::cerr << "Error on the GUI thread" << std::endl;
            }
        },
        Qt::QueuedConnection);
}

void Vantrove::enableActions(const QStringList& names, bool enable) {
    if (onGuiThread()) {
        applyEnable(names, enable);
        return;
    }
    // Crossing: a download thread hands the switch to the GUI thread, which owns every
    // QAction; queued calls from one thread run in the order they were made.
    onGui([this, names, enable] { applyEnable(names, enable); });
}

void Vantrove::registerComponent(const QString& name, QWidget* widget) {
    // Download threads look widgets up without a lock: that is safe only because nothing is
    // registered once the content stands.
    if (registryClosed.load()) throw std::logic_error("widget registry closed: " + name.toStdString());
    components.insert(name, widget);
}

QLabel* Vantrove::makeJLabel(const QString& name, const QString& text) {
    auto* label = new ElidingLabel(text);
    // Labels show outside text (a server's phrase, a product name, a path): never as markup.
    label->setTextFormat(Qt::PlainText);
    try {
        registerComponent(name, label);
    } catch (...) {
        delete label;
        throw;
    }
    std::lock_guard lock(labelsLock);
    labelTexts.insert(name, text);
    return label;
}

void Vantrove::setLabelText(const QString& name, const QString& text) {
    auto* label = qobject_cast<QLabel*>(getComponent(name));
    if (!label) throw std::invalid_argument("no label named " + name.toStdString());
    if (onGuiThread()) {
        {
            std::lock_guard lock(labelsLock);
            labelTexts.insert(name, text);
            pendingLabels.remove(name);
        }
        label->setText(text);
        return;
    }
    bool schedule;
    {
        std::lock_guard lock(labelsLock);
        labelTexts.insert(name, text);
        pendingLabels.insert(name);
        schedule = !labelFlushScheduled;
        labelFlushScheduled = true;
    }
    // Crossing: a download thread records the text and leaves painting to the GUI thread;
    // one flush, 10 ms after the first label written since the last one, serves them all, so a
    // worker never waits, and does not wake the GUI thread per block (that cost a fifth of a
    // fast download's time).
    if (schedule) onGui([this] { QTimer::singleShot(10, guiContext.get(), [this] { flushLabels(); }); });
}

void Vantrove::flushLabels() {
    QHash<QString, QString> toShow;
    {
        std::lock_guard lock(labelsLock);
        for (const QString& name : std::as_const(pendingLabels)) toShow.insert(name, labelTexts.value(name));
        pendingLabels.clear();
        labelFlushScheduled = false;
    }
    for (auto it = toShow.cbegin(); it != toShow.cend(); ++it)
        if (auto* label = qobject_cast<QLabel*>(getComponent(it.key()))) label->setText(it.value());
}

QString Vantrove::getLabelText(const QString& name) const {
    std::lock_guard lock(labelsLock);
    return labelTexts.value(name);
}

void Vantrove::setRunState(int state) {
    runState.store(state);
    setLabelText(DLRUNSTATUS, runStateNames.at(state));
}

int Vantrove::getRunState() const { return runState.load(); }

DownloadSettings Vantrove::getDownloadSettings() const {
    std::lock_guard lock(settingsLock);
    return downloadSettings;
}

void Vantrove::setDownloadSettings(const DownloadSettings& settings) {
    std::lock_guard lock(settingsLock);
    downloadSettings = settings;
}

MyTableModel* Vantrove::getQModel() const { return qModel.get(); }

MyTableModel* Vantrove::getRModel() const { return rModel.get(); }

bool Vantrove::validQTable() const {
    const int rows = qModel->getRowCount();
    const int cols = qModel->getColumnCount();
    // Every column but the row number.
    for (int r = 0; r < rows; ++r)
        for (int c = QueryColumn::Number + 1; c < cols; ++c) {
            const QVariant v = qModel->getValueAt(r, c);
            if (!v.isValid()) return false;
            if (v.typeId() == QMetaType::QString && v.toString().isEmpty()) return false;
        }
    return true;
}
