/*
 * Helpers that let GUI tests run unattended. waitUntil pumps events while it polls a condition,
 * and startChild reruns this test binary as a child process with extra environment. whenModal
 * polls for the next modal widget and acts on it from inside that dialog's own event loop, after
 * first arming a 30 s watchdog.
 */
#include "tests/support/TestMain.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

// The condition is checked before the deadline, so one that already holds returns at once; each
// pass handles events for up to 20 ms, then sleeps 1 ms.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

void startChild(QProcess& child, const QString& filter, const char* variable, const QString& value,
                const QStringList& more) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(variable), value);
    // Each setting is split at its first '=' only, so "A=b=c" sets A to "b=c".
    for (const QString& setting : more) env.insert(setting.section(u'=', 0, 0), setting.section(u'=', 1));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=" + filter});
}

void whenModal(const std::function<void(QWidget*)>& act) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) return;
        timer->stop();
        // deleteLater is used because the timer is still inside its own timeout slot.
        timer->deleteLater();
        // Armed first: act may itself be held up by a box that the dialog opens.
        QPointer<QDialog> dialog = qobject_cast<QDialog*>(modal);
        QTimer::singleShot(30000, [dialog] {
            if (!dialog || !dialog->isVisible()) return;
            ADD_FAILURE() << "dialog left open";
            // Boxes that the dialog opened over itself go first.
            for (int boxes = 0; boxes < 10; ++boxes) {
                QWidget* top = QApplication::activeModalWidget();
                if (!top || top == dialog) break;
                if (auto* box = qobject_cast<QDialog*>(top)) {
                    ADD_FAILURE() << "a box was left open over it: " << top->windowTitle().toStdString();
                    box->reject();
                } else {
                    top->close();
                }
                QCoreApplication::processEvents();
            }
            if (dialog) dialog->reject();
        });
        act(modal);
    });
    timer->start();
}
