#pragma once

#include "engine/Commands.h"
#include "engine/DownloadHost.h"
#include "queryline/QueryLine.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

class ActionManager;
class MyTableModel;
class QLabel;
class QMenu;
class QMenuBar;
class QTabWidget;
class QWidget;
class QObject;
class QAction;
class ActionListener;

// The main object: widget and command registries, run state, the two table models and
// the lists of valid product servers and return types. One per process.
class Vantrove : public DownloadHost {
public:
    // Widget names; the run states and the names of the labels the engine uses are
    // DownloadHost's.
    static inline const QString TABBEDPANE = QStringLiteral("tabbedPane");
    static inline const QString QTABLE = QStringLiteral("qTable");
    static inline const QString SERVERCOMBOBOX = QStringLiteral("ServerComboBox");
    static inline const QString RTABLE = QStringLiteral("rTable");
    static inline const QString RTCOMBOBOX = QStringLiteral("rtComboBox");

    // Command names; the commands and their groups are listed in Commands.h.
    static constexpr const QString& NEW = Commands::NEW;
    static constexpr const QString& OPENFILE = Commands::OPENFILE;
    static constexpr const QString& SAVE = Commands::SAVE;
    static constexpr const QString& EXIT = Commands::EXIT;
    static constexpr const QString& ADD_ROW = Commands::ADD_ROW;
    static constexpr const QString& DELETE_ROW = Commands::DELETE_ROW;
    static constexpr const QString& START_DOWNLOAD = Commands::START_DOWNLOAD;
    static constexpr const QString& STOP_DOWNLOAD = Commands::STOP_DOWNLOAD;
    static constexpr const QString& PAUSE_DOWNLOAD = Commands::PAUSE_DOWNLOAD;
    static constexpr const QString& RESUME_DOWNLOAD = Commands::RESUME_DOWNLOAD;
    static constexpr const QString& SKIP_DOWNLOAD = Commands::SKIP_DOWNLOAD;
    static constexpr const QString& DOWNLOAD_DIR = Commands::DOWNLOAD_DIR;
    static constexpr const QString& ABOUT = Commands::ABOUT;

    static inline const QString PROGRAM_VERSION = QStringLiteral("v1.2.1");
    static constexpr const QString& DATA_VERSION = QueryLine::DATA_VERSION;
    static constexpr int WIDTH = 600;
    static constexpr int HEIGHT = 400;
    static inline const QString productServerProperties = QStringLiteral("ProductServer.properties");
    static inline const QString returnTypeProperties = QStringLiteral("ReturnType.properties");

    static const QStringList runStateNames;
    static const QStringList qColNames;
    static const QList<int> qColumnWidths;
    static const QStringList rColNames;
    static const QList<int> rColumnWidths;
    static const QStringList defaultProductServers;
    static const QStringList defaultReturnTypes;
    static constexpr const QStringList& commandNames = Commands::all;

    // The main window; parent of every message box.
    static QMainWindow* frame;

    Vantrove();
    ~Vantrove() override;
    Vantrove(const Vantrove&) = delete;
    Vantrove& operator=(const Vantrove&) = delete;

    // Start-up: builds and shows the window, then loads the file named by args[0], if any.
    // Returns the main object, which lives as long as the process (tests take it from here).
    static Vantrove* main(const QStringList& args);
    static QMainWindow* getFrame() { return frame; }

    virtual int validateReturnType(const QString& value) const;
    virtual int validateProductServer(const QString& value) const;
    virtual bool validQTable() const;
    void setRunState(int state) override;
    // Any thread. The text is recorded at once (latest write wins) and shown by the GUI thread.
    void setLabelText(const QString& name, const QString& text) override;
    virtual QLabel* makeJLabel(const QString& name, const QString& text);
    int getRunState() const override;
    MyTableModel* getRModel() const override;
    MyTableModel* getQModel() const override;
    virtual QMenuBar* getMenuBar();
    virtual QWidget* getContent();
    virtual QWidget* getComponent(const QString& name) const;
    virtual ActionManager* getAction(const QString& name) const;
    // Any thread. Off the GUI thread the change is handed to the GUI thread, in call order.
    void enableActions(const QStringList& names, bool enable) override;
    virtual void clearTabs();
    virtual void addMenuItem(QMenu* menu, const QString& name, ActionListener* delegate, bool enabled,
                             const QString& tooltip);

    // The text last given to a label, from any thread: the download directory of "dlDir"
    // and the status of "dlStatus" are read through this, never from the widget.
    QString getLabelText(const QString& name) const override;

    // What the next run is given; the built-in query server unless tests point it elsewhere.
    DownloadSettings getDownloadSettings() const override;
    void setDownloadSettings(const DownloadSettings& settings);

    const QStringList& getValidProductServers() const { return validProductServers; }
    const QStringList& getValidReturnTypes() const { return validReturnTypes; }
    QTabWidget* getTabbedPane() const { return tabbedPane; }

    // One list of a stored resource, by name; nothing when it cannot be read.
    static std::optional<QStringList> getProperties(const QString& name);
    // Where getProperties looks the lists up; tests point it at a folder of their own.
    static inline QString storedListRoot = QStringLiteral(":/");
    // The entries of a stored list: lines ended by LF, CR or CRLF, each taken whole; a last
    // line without an end marker still counts.
    static QStringList splitStoredLines(const QByteArray& bytes);

private:
    // Registers a widget while the content is built; refused once it stands.
    void registerComponent(const QString& name, QWidget* widget);
    // Crossing to the GUI thread: runs call there, after the calls queued before it.
    void onGui(std::function<void()> call);
    void flushLabels();
    void applyEnable(const QStringList& names, bool enable);
    bool onGuiThread() const;

    QPointer<QWidget> content;
    // Each builder runs once: a second set of widgets or delegates would take the place of the
    // first in the registries while the window still shows the first.
    bool contentBuilt = false;
    bool menuBarBuilt = false;
    QHash<QString, QWidget*> components;
    // Set once getContent has built the window's content; from then on the registry is read-only.
    std::atomic<bool> registryClosed{false};
    std::map<QString, std::unique_ptr<ActionManager>> actions;
    QTabWidget* tabbedPane = nullptr;
    std::atomic<int> runState{STOP};
    std::unique_ptr<MyTableModel> qModel;
    QStringList validProductServers;
    QStringList validReturnTypes;
    std::unique_ptr<MyTableModel> rModel;

    mutable std::mutex settingsLock;
    DownloadSettings downloadSettings;

    // Recorded label texts and the names whose display is still to be updated.
    mutable std::mutex labelsLock;
    QHash<QString, QString> labelTexts;
    QSet<QString> pendingLabels;
    bool labelFlushScheduled = false;
    // Lives on the GUI thread; queued calls to the GUI thread run in its context.
    std::unique_ptr<QObject> guiContext;
};
