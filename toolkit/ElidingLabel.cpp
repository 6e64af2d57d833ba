/*
 * Draws the text itself through shownText, which cuts each line to the content width and caches
 * the result per text and width so repeated paints skip layout.
 */
#include "toolkit/ElidingLabel.h"

#include <QPainter>
#include <QStyle>

#include <algorithm>

namespace {
const QChar ellipsis(0x2026);
}  // namespace

ElidingLabel::ElidingLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setText(text);
}

QSize ElidingLabel::minimumSizeHint() const {
    QSize hint = QLabel::minimumSizeHint();
    const int frame = 2 * (frameWidth() + margin());
    // Qt's own hint, but never wider than one ellipsis plus the frame on both sides.
    hint.setWidth(std::min(hint.width(), fontMetrics().horizontalAdvance(ellipsis) + frame));
    return hint;
}

QString ElidingLabel::shownText() const {
    const int width = std::max(0, contentsRect().width() - 2 * margin());
    const QString full = text();
    // A setText or resize changes the key, so the lines are cut again.
    if (width == cachedWidth && full == cachedText) return cachedShown;
    const QFontMetrics metrics = fontMetrics();
    // A line far wider than the label is cut to a few widths' worth before it is laid out.
    const qsizetype maxChars = 4 * width / std::max(1, metrics.averageCharWidth()) + 16;
    QStringList lines = full.split(u'\n');
    for (QString& line : lines) {
        // With a 200-pixel width and 8-pixel average characters, a line over 4*200/8+16 = 116
        // characters keeps 116 plus an ellipsis before elidedText measures it.
        if (line.size() > maxChars) line = line.left(maxChars) + ellipsis;
        line = metrics.elidedText(line, Qt::ElideRight, width);
    }
    cachedText = full;
    cachedWidth = width;
    cachedShown = lines.join(u'\n');
    return cachedShown;
}

void ElidingLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawFrame(&painter);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const int align = static_cast<int>(QStyle::visualAlignment(layoutDirection(), alignment()));
    style()->drawItemText(&painter, area, align, palette(), isEnabled(), shownText(), foregroundRole());
}
