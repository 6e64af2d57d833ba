#pragma once

#include <QMessageBox>

class QLabel;
class QPlainTextEdit;

// A message box that keeps itself, frame and buttons included, within the screen and shows every
// line of its message, as plain text (outside text may look like markup). Text that fits is Qt's
// own label; text that does not fit goes to a scrolling view in the label's place, above the
// buttons. The label keeps the text either way, so text() and the accessibility tree still tell
// the message. Only a line far beyond reading is cut.
class FittedBox : public QMessageBox {
public:
    FittedBox(Icon icon, const QString& title, const QString& message, StandardButtons buttons,
              QWidget* parent);

protected:
    void showEvent(QShowEvent* e) override;
    bool event(QEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    QRect availableArea() const;
    // Before the window manager has framed the box, its parent's frame stands in for its own.
    QMargins frameAllowance() const;
    bool putInLabelsPlace(QWidget* widget);
    void showInView();
    // Within the room, and wide enough for the label's longest word, which Qt would cut.
    bool labelFits(const QSize& room) const;
    void fitToScreen();
    // Qt's own placing guesses the frame and can leave an edge outside.
    void keepOnScreen();

    // Qt's own, found by the name Qt gives it; without it the box is Qt's as it stands.
    QLabel* const label;
    QPlainTextEdit* view = nullptr;
};
