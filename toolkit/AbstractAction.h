#pragma once

#include <QAction>
#include <QString>

#include <cstdint>

// What a command is told when it is chosen.
class ActionEvent {
public:
    static constexpr int ACTION_PERFORMED = 1001;

    ActionEvent(QObject* source, int id, const QString& command, Qt::KeyboardModifiers modifiers = {},
                std::int64_t when = 0)
        : source_(source), id_(id), command_(command), modifiers_(modifiers), when_(when) {}

    QObject* getSource() const { return source_; }
    int getID() const { return id_; }
    QString getActionCommand() const { return command_; }
    Qt::KeyboardModifiers getModifiers() const { return modifiers_; }
    std::int64_t getWhen() const { return when_; }

private:
    QObject* source_;
    int id_;
    QString command_;
    Qt::KeyboardModifiers modifiers_;
    std::int64_t when_;
};

class ActionListener {
public:
    virtual ~ActionListener() = default;
    virtual void actionPerformed(const ::ActionEvent& e) = 0;
};

// A named action with an enabled state; every menu item bound to it shows its name and
// follows its enabled state. Choosing a bound item calls actionPerformed on the GUI thread.
class AbstractAction : public QAction, public ActionListener {
public:
    explicit AbstractAction(const QString& name, QObject* parent = nullptr);
};
