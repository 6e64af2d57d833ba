#pragma once

#include <QLabel>

// A label that gives way: it asks for the room of its whole text, but takes whatever width the
// layout leaves it and shows each line cut to that width, with an ellipsis, so a long path never
// widens the window nor holds it wide. Its text is plain text, never markup.
class ElidingLabel : public QLabel {
public:
    explicit ElidingLabel(const QString& text = QString(), QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;
    // The text as drawn at the label's present width.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Eliding lays the whole line out: done once per text and width, not on every paint.
    mutable QString cachedText;
    mutable int cachedWidth = -1;
    mutable QString cachedShown;
};
