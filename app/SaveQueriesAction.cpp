#include "SaveQueriesAction.h"

#include "Columns.h"
#include "MyTableModel.h"
#include "QueryLine.h"
#include "Vantrove.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTabWidget>

#include <memory>

const QString SaveQueriesAction::version = QueryLine::header;

SaveQueriesAction::SaveQueriesAction(Vantrove* mainObject)
    : AbstractAction(Vantrove::SAVE),
      vantrove(mainObject),
      tabbedPane(qobject_cast<QTabWidget*>(mainObject->getComponent(Vantrove::TABBEDPANE))),
      qModel(mainObject->getQModel()) {}

std::optional<QString> SaveQueriesAction::write(const QString& path) const {
    // A regular file is replaced only once the whole list is written, so a failed save leaves
    // the old file as it was. Where the folder takes no new file, a file the user may write is
    // written in place instead. Anything else that exists (a device, a pipe) is written in
    // place: renaming over it would destroy it.
    const QFileInfo target(path);
    const bool inPlace = target.exists() && !target.isFile() && !target.isDir();
    std::unique_ptr<QFileDevice> out;
    if (inPlace) {
        out = std::make_unique<QFile>(path);
    } else {
        auto save = std::make_unique<QSaveFile>(path);
        save->setDirectWriteFallback(true);
        out = std::move(save);
    }
    if (!out->open(QIODevice::WriteOnly | QIODevice::Truncate)) return out->errorString();

    auto put = [&](const QString& line) { return out->write((line + u'\n').toLocal8Bit()) >= 0; };
    bool ok = put(version);
    const int rows = qModel->getRowCount();
    for (int r = 0; ok && r < rows; ++r)
        ok = put(QueryLine::build(qModel->getValueAt(r, QueryColumn::ProductServer).toString(),
                                  qModel->getValueAt(r, QueryColumn::Product).toString(),
                                  qModel->getValueAt(r, QueryColumn::ReturnType).toString()));
    if (ok) {
        if (auto* save = dynamic_cast<QSaveFile*>(out.get())) {
            if (save->commit()) return std::nullopt;
            return save->errorString();
        }
        if (out->flush()) return std::nullopt;
    }
    const QString why = out->errorString();
    if (auto* save = dynamic_cast<QSaveFile*>(out.get())) save->cancelWriting();
    return why;
}

void SaveQueriesAction::actionPerformed(const ::ActionEvent&) {
    Dialogs& dialogs = Dialogs::instance();
    if (!vantrove->validQTable()) {
        dialogs.showMessage(Vantrove::getFrame(), QStringLiteral("Some fields in Query List are missing."),
                            QStringLiteral("Field Error"), Dialogs::Icon::Error);
        return;
    }
    const std::optional<QString> chosen = dialogs.showSaveDialog(tabbedPane, fileChooser);
    if (!chosen) return;
    if (const std::optional<QString> failure = write(*chosen))
        dialogs.showMessage(Vantrove::getFrame(), "Error writing file: " + *chosen + "\nError " + *failure,
                            QStringLiteral("Write Error"), Dialogs::Icon::Error);
}
