#include "toolkit/FittedBox.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QtMath>

#include <algorithm>
#include <vector>

namespace {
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
}  // namespace

FittedBox::FittedBox(Icon icon, const QString& title, const QString& message, StandardButtons buttons,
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

void FittedBox::showEvent(QShowEvent* e) {
    // Qt sizes the box from its layout and centres it for that size.
    QMessageBox::showEvent(e);
    fitToScreen();
    adjustPosition(parentWidget());
    keepOnScreen();
    // As Qt leaves it: not a place that anyone chose.
    setAttribute(Qt::WA_Moved, false);
}

bool FittedBox::event(QEvent* e) {
    const bool handled = QMessageBox::event(e);
    // Qt sizes the box anew on every request for a new layout; the fitting follows each time.
    if (e->type() == QEvent::LayoutRequest && isVisible()) {
        fitToScreen();
        keepOnScreen();
    }
    return handled;
}

void FittedBox::changeEvent(QEvent* e) {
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

QRect FittedBox::availableArea() const {
    const QScreen* s = isVisible() || !parentWidget() ? screen() : parentWidget()->screen();
    return s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
}

QMargins FittedBox::frameAllowance() const {
    const QMargins own = frameMarginsOf(this);
    if (!own.isNull() || !parentWidget()) return own;
    return frameMarginsOf(parentWidget()->window());
}

bool FittedBox::putInLabelsPlace(QWidget* widget) {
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

void FittedBox::showInView() {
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
                       view->verticalScrollBar()->sizeHint().width() + view->fontMetrics().averageCharWidth();
    view->setMinimumSize(
        std::min(widestLine(QMessageBox::text(), view->fontMetrics()) + chrome, area.width() * 2 / 3),
        area.height());
}

bool FittedBox::labelFits(const QSize& room) const {
    return width() <= room.width() && height() <= room.height() &&
           layout()->totalMinimumSize().width() <= width();
}

void FittedBox::fitToScreen() {
    if (!label) return;
    const QRect area = availableArea();
    const QSize room = area.size().shrunkBy(frameAllowance());
    if (!view && !labelFits(room) && label->wordWrap()) {
        // Qt may leave its label wrapping anywhere, which the label drops again on its next
        // layout: back to word wrap first, so that what is measured is what it draws.
        label->setWordWrap(true);
        // Wrapped text may fit at another width: up to two thirds of the screen, as the view
        // takes, or more where its longest word needs it.
        const int tried = std::min(
            room.width(), std::max({width(), layout()->totalMinimumSize().width(), area.width() * 2 / 3}));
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

void FittedBox::keepOnScreen() {
    const QRect area = availableArea();
    QRect outer(frameGeometry().topLeft(), size().grownBy(frameAllowance()));
    outer.moveLeft(
        std::clamp(outer.left(), area.left(), std::max(area.left(), area.right() + 1 - outer.width())));
    outer.moveTop(
        std::clamp(outer.top(), area.top(), std::max(area.top(), area.bottom() + 1 - outer.height())));
    if (outer.topLeft() != frameGeometry().topLeft()) move(outer.topLeft());
}
