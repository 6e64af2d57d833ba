#include "QtDialogs.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QtMath>

#include <algorithm>
#include <vector>

namespace {
QMessageBox::Icon toQt(Dialogs::Icon icon) {
    switch (icon) {
        case Dialogs::Icon::Error:
            return QMessageBox::Critical;
        case Dialogs::Icon::Information:
            return QMessageBox::Information;
        case Dialogs::Icon::Warning:
            return QMessageBox::Warning;
        case Dialogs::Icon::Question:
            return QMessageBox::Question;
        case Dialogs::Icon::Plain:
            return QMessageBox::NoIcon;
    }
    return QMessageBox::NoIcon;
}

// A line is cut only far beyond reading: 8192 characters is twice the longest path Linux takes
// (4096 bytes), about two screens when wrapped, and still laid out in a few milliseconds.
constexpr qsizetype maxLineChars = 8192;

QString withHugeLinesCut(const QString& message) {
    QString shown;
    qsizetype copied = 0;
    for (qsizetype from = 0; from <= message.size();) {
        qsizetype end = message.indexOf(u'\n', from);
        if (end < 0) end = message.size();
        if (end - from > maxLineChars) {
            qsizetype keep = maxLineChars;
            if (message.at(from + keep - 1).isHighSurrogate()) --keep;
            shown += QStringView(message).sliced(copied, from + keep - copied);
            shown += QChar(0x2026);
            copied = end;
        }
        from = end + 1;
    }
    if (copied == 0) return message;
    shown += QStringView(message).sliced(copied);
    return shown;
}

QMargins frameMarginsOf(const QWidget* window) {
    const QRect outer = window->frameGeometry();
    const QRect inner = window->geometry();
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
}

// Measuring every line of a long list would cost more than the box is worth: the longest lines
// by length are measured, and a wider one that is missed merely wraps.
int widestLine(const QString& text, const QFontMetrics& metrics) {
    std::vector<QStringView> lines;
    for (QStringView line : QStringView(text).tokenize(u'\n')) lines.push_back(line);
    const auto measured = std::min<std::ptrdiff_t>(std::ssize(lines), 32);
    std::partial_sort(lines.begin(), lines.begin() + measured, lines.end(),
                      [](QStringView a, QStringView b) { return a.size() > b.size(); });
    int widest = 0;
    for (std::ptrdiff_t i = 0; i < measured; ++i)
        widest = std::max(widest, metrics.horizontalAdvance(lines[static_cast<size_t>(i)].toString()));
    return widest;
}

// A message box that keeps itself, frame and buttons included, within the screen and shows every
// line of its message, as plain text (outside text may look like markup). Text that fits is Qt's
// own label; text that does not fit goes to a scrolling view in the label's place, above the
// buttons. The label keeps the text either way, so text() and the accessibility tree still tell
// the message.
class FittedBox : public QMessageBox {
public:
    FittedBox(Icon icon, const QString& title, const QString& message, StandardButtons buttons,
              QWidget* parent)
        : QMessageBox(icon, title, QString(), buttons, parent),
          label(findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        setTextFormat(Qt::PlainText);
        setText(withHugeLinesCut(message));
        if (!label) return;
        // Qt lays its label out whole, several times: a text that cannot fit anyway (more lines, or
        // more characters, than the screen holds) never goes through that.
        const QSize room = availableArea().size().shrunkBy(frameAllowance());
        const QFontMetrics metrics(label->font());
        const qint64 lines = text().count(u'\n') + 1;
        if (lines * metrics.lineSpacing() > room.height() ||
            qint64{text().size()} * metrics.averageCharWidth() * metrics.lineSpacing() >
                qint64{room.width()} * room.height())
            showInView();
    }

protected:
    void showEvent(QShowEvent* e) override {
        // Qt sizes the box from its layout and centres it for that size.
        QMessageBox::showEvent(e);
        fitToScreen();
        adjustPosition(parentWidget());
        keepOnScreen();
        // As Qt leaves it: not a place that anyone chose.
        setAttribute(Qt::WA_Moved, false);
    }

    bool event(QEvent* e) override {
        const bool handled = QMessageBox::event(e);
        // Qt sizes the box anew on every request for a new layout; the fitting follows each time.
        if (e->type() == QEvent::LayoutRequest && isVisible()) {
            fitToScreen();
            keepOnScreen();
        }
        return handled;
    }

    void changeEvent(QEvent* e) override {
        QMessageBox::changeEvent(e);
        if (e->type() != QEvent::StyleChange) return;
        // A new style makes Qt rebuild its grid, which knows nothing of the view, and size the box
        // anew.
        if (view && layout()->indexOf(view) < 0) putInLabelsPlace(view);
        if (isVisible()) {
            fitToScreen();
            keepOnScreen();
        }
    }

private:
    QRect availableArea() const {
        const QScreen* s = isVisible() || !parentWidget() ? screen() : parentWidget()->screen();
        return s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
    }
    // Before the window manager has framed the box, its parent's frame stands in for its own.
    QMargins frameAllowance() const {
        const QMargins own = frameMarginsOf(this);
        if (!own.isNull() || !parentWidget()) return own;
        return frameMarginsOf(parentWidget()->window());
    }

    bool putInLabelsPlace(QWidget* widget) {
        auto* grid = qobject_cast<QGridLayout*>(layout());
        const int index = grid ? grid->indexOf(label) : -1;
        if (index < 0) return false;
        int row = 0;
        int column = 0;
        int rowSpan = 0;
        int columnSpan = 0;
        grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
        grid->addWidget(widget, row, column, rowSpan, columnSpan);
        // Added to a box that is being shown, it would otherwise appear only later.
        widget->show();
        return true;
    }

    void showInView() {
        auto* plain = new QPlainTextEdit(this);
        // A plain-text document lays out only what is in sight, so a long list costs little.
        plain->setReadOnly(true);
        plain->setUndoRedoEnabled(false);
        plain->setTextInteractionFlags(label->textInteractionFlags());
        plain->setFont(label->font());
        plain->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        plain->setPlainText(QMessageBox::text());
        if (!putInLabelsPlace(plain)) {
            delete plain;
            return;
        }
        label->hide();
        view = plain;
        // As wide as the text up to two thirds of the screen, as high as the screen: fitToScreen
        // takes off what the rest of the box needs.
        const QRect area = availableArea();
        const int chrome = 2 * view->frameWidth() + qCeil(2 * view->document()->documentMargin()) +
                           view->verticalScrollBar()->sizeHint().width() +
                           view->fontMetrics().averageCharWidth();
        view->setMinimumSize(
            std::min(widestLine(QMessageBox::text(), view->fontMetrics()) + chrome, area.width() * 2 / 3),
            area.height());
    }

    // Within the room, and wide enough for the label's longest word, which Qt would cut.
    bool labelFits(const QSize& room) const {
        return width() <= room.width() && height() <= room.height() &&
               layout()->totalMinimumSize().width() <= width();
    }

    void fitToScreen() {
        if (!label) return;
        const QRect area = availableArea();
        const QSize room = area.size().shrunkBy(frameAllowance());
        if (!view && !labelFits(room) && label->wordWrap()) {
            // Qt may leave its label wrapping anywhere, which the label drops again on its next
            // layout: back to word wrap first, so that what is measured is what it draws.
            label->setWordWrap(true);
            // Wrapped text may fit at another width: up to two thirds of the screen, as the view
            // takes, or more where its longest word needs it.
            const int tried =
                std::min(room.width(),
                         std::max({width(), layout()->totalMinimumSize().width(), area.width() * 2 / 3}));
            setFixedSize(tried, layout()->totalHeightForWidth(tried));
        }
        if (!view && !labelFits(room)) showInView();
        if (view) {
            layout()->activate();
            const QSize wanted = layout()->totalMinimumSize();
            const QSize over = (wanted - room).expandedTo(QSize(0, 0));
            view->setMinimumSize((view->minimumSize() - over).expandedTo(QSize(0, 0)));
            setFixedSize(wanted - over);
        }
        layout()->activate();
        // What the changes above asked for is done; another request would only size the box again.
        QCoreApplication::removePostedEvents(this, QEvent::LayoutRequest);
    }

    // Qt's own placing guesses the frame and can leave an edge outside.
    void keepOnScreen() {
        const QRect area = availableArea();
        QRect outer(frameGeometry().topLeft(), size().grownBy(frameAllowance()));
        outer.moveLeft(
            std::clamp(outer.left(), area.left(), std::max(area.left(), area.right() + 1 - outer.width())));
        outer.moveTop(
            std::clamp(outer.top(), area.top(), std::max(area.top(), area.bottom() + 1 - outer.height())));
        if (outer.topLeft() != frameGeometry().topLeft()) move(outer.topLeft());
    }

    // Qt's own, found by the name Qt gives it; without it the box is Qt's as it stands.
    QLabel* const label;
    QPlainTextEdit* view = nullptr;
};

// QMessageBox turns closing the window (and Escape) into a click on its Cancel button; the
// program must tell a closed dialog from a cancelled one, so both are caught here.
class ChoiceBox : public FittedBox {
public:
    using FittedBox::FittedBox;
    bool wasClosed() const { return closed; }

protected:
    void closeEvent(QCloseEvent* e) override {
        closed = true;
        e->accept();
        reject();
    }
    void keyPressEvent(QKeyEvent* e) override {
        if (e->matches(QKeySequence::Cancel)) {
            closed = true;
            reject();
            return;
        }
        QMessageBox::keyPressEvent(e);
    }

private:
    bool closed = false;
};

// Qt's directory mode approves only a folder that exists: it greys out its approve button for
// any other name, answers Return on a new name with a box of its own and ignores a plain file.
// The program checks the path itself (it offers to create a new folder, and says what is wrong
// with a file), so this dialog still browses and lists folders only, but hands back whatever
// path the user typed or picked.
class AnyPathDirectoryDialog : public QFileDialog {
public:
    explicit AnyPathDirectoryDialog(QWidget* parent) : QFileDialog(parent) {
        // A platform's own dialog would apply its own rules.
        setOption(QFileDialog::DontUseNativeDialog);
        setFileMode(QFileDialog::Directory);
        setOption(QFileDialog::ShowDirsOnly);
        if (auto* buttons = findChild<QDialogButtonBox*>()) approve = buttons->button(QDialogButtonBox::Open);
        if (approve) approve->installEventFilter(this);
    }

    QString chosen() const { return chosenPath; }

    void accept() override {
        const QStringList files = selectedFiles();
        auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        // ".." typed climbs to the parent folder, as in every Qt file dialog.
        if (files.isEmpty() || (name && name->text() == QStringLiteral(".."))) {
            QFileDialog::accept();
            return;
        }
        chosenPath = files.first();
        // Past QFileDialog's own accept, which refuses a folder that does not exist yet.
        QDialog::accept();  // NOLINT(bugprone-parent-virtual-call)
    }

protected:
    // Qt switches the approve button off whenever the typed name is not an existing folder.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == approve && event->type() == QEvent::EnabledChange && !approve->isEnabled())
            approve->setEnabled(true);
        return QFileDialog::eventFilter(watched, event);
    }

private:
    QPushButton* approve = nullptr;
    QString chosenPath;
};

std::optional<QString> runDirectoryChooser(QWidget* parent, FileChooser& chooser) {
    AnyPathDirectoryDialog dialog(parent);
    if (!chooser.getDialogTitle().isEmpty()) dialog.setWindowTitle(chooser.getDialogTitle());
    dialog.setDirectory(chooser.getCurrentDirectory());
    const bool approved = dialog.exec() == QDialog::Accepted;
    chooser.setCurrentDirectory(dialog.directory().absolutePath());
    if (!approved || dialog.chosen().isEmpty()) return std::nullopt;
    return dialog.chosen();
}

std::optional<QString> runChooser(QWidget* parent, FileChooser& chooser, QFileDialog::AcceptMode mode) {
    if (chooser.getFileSelectionMode() == FileChooser::Mode::DirectoriesOnly)
        return runDirectoryChooser(parent, chooser);
    QFileDialog dialog(parent);
    dialog.setAcceptMode(mode);
    if (!chooser.getDialogTitle().isEmpty()) dialog.setWindowTitle(chooser.getDialogTitle());
    dialog.setDirectory(chooser.getCurrentDirectory());
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    // The program replaces a chosen file without asking.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    const bool approved = dialog.exec() == QDialog::Accepted;
    chooser.setCurrentDirectory(dialog.directory().absolutePath());
    if (!approved) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) return std::nullopt;
    return files.first();
}
}  // namespace

void QtDialogs::showMessage(QWidget* parent, const QString& message, const QString& title, Icon icon) {
    FittedBox box(toQt(icon), title, message, QMessageBox::Ok, parent);
    box.exec();
}

int QtDialogs::showConfirm(QWidget* parent, const QString& message, const QString& title, Icon icon) {
    ChoiceBox box(toQt(icon), title, message, QMessageBox::Ok | QMessageBox::Cancel, parent);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
    if (box.wasClosed()) return CLOSED;
    return box.clickedButton() == box.button(QMessageBox::Ok) ? OK : CANCEL;
}

int QtDialogs::showOption(QWidget* parent, const QString& message, const QString& title, Icon icon,
                          const QStringList& options, int initialOption) {
    ChoiceBox box(toQt(icon), title, message, QMessageBox::NoButton, parent);
    QList<QAbstractButton*> buttons;
    for (const QString& option : options) buttons.append(box.addButton(option, QMessageBox::ActionRole));
    if (initialOption >= 0 && initialOption < buttons.size()) {
        auto* initial = qobject_cast<QPushButton*>(buttons.at(initialOption));
        box.setDefaultButton(initial);
        initial->setFocus();
    }
    box.exec();
    if (box.wasClosed()) return CLOSED;
    const int index = static_cast<int>(buttons.indexOf(box.clickedButton()));
    return index < 0 ? CLOSED : index;
}

std::optional<QString> QtDialogs::showOpenDialog(QWidget* parent, FileChooser& chooser) {
    return runChooser(parent, chooser, QFileDialog::AcceptOpen);
}

std::optional<QString> QtDialogs::showSaveDialog(QWidget* parent, FileChooser& chooser) {
    return runChooser(parent, chooser, QFileDialog::AcceptSave);
}
