#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTextCursor>

#include <gtest/gtest.h>

namespace shown {
inline std::string describe(const QRect& r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

// The scrolling view that stands in for the box's label, when there is one on show.
inline QPlainTextEdit* viewOf(QMessageBox* box) {
    auto* view = box->findChild<QPlainTextEdit*>();
    return view && view->isVisible() ? view : nullptr;
}

// Whether the cursor's line is wholly in the view's sight.
inline bool inSight(QPlainTextEdit* view, QTextCursor::MoveOperation where) {
    QTextCursor cursor(view->document());
    cursor.movePosition(where);
    return view->viewport()->rect().contains(view->cursorRect(cursor));
}
}  // namespace shown

// The text a message box shows, as a user can read it: that of the scrolling view when the box
// has one, else that of Qt's label. Fails the test for any part that cannot be brought into
// sight: a view whose scrolling stops short of its first or last line, a label smaller than its
// text or outside the box.
inline QString shownMessage(QMessageBox* box) {
    if (QPlainTextEdit* view = shown::viewOf(box)) {
        EXPECT_TRUE(view->isReadOnly());
        QScrollBar* bar = view->verticalScrollBar();
        bar->setValue(bar->minimum());
        EXPECT_TRUE(shown::inSight(view, QTextCursor::Start)) << "the first line is out of reach";
        // Lines laid out as they come into sight can lengthen the range: scroll on until it holds.
        for (int tries = 0; tries < 100 && bar->value() != bar->maximum(); ++tries)
            bar->setValue(bar->maximum());
        EXPECT_TRUE(shown::inSight(view, QTextCursor::End)) << "the last line is out of reach";
        return view->toPlainText();
    }
    auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (!label) {
        ADD_FAILURE() << "the box shows no text";
        return {};
    }
    EXPECT_TRUE(label->isVisible());
    EXPECT_TRUE(box->rect().contains(label->geometry())) << shown::describe(label->geometry());
    if (label->wordWrap()) {
        // Its longest word, and all its lines at its width.
        EXPECT_GE(label->width(), label->minimumSizeHint().width()) << "the label is cut";
        EXPECT_GE(label->height(), label->heightForWidth(label->width())) << "the label is cut";
    } else {
        EXPECT_GE(label->width(), label->sizeHint().width()) << "the label is cut";
        EXPECT_GE(label->height(), label->sizeHint().height()) << "the label is cut";
    }
    return label->text();
}

// The box with its frame, and each of its buttons, lie within the screen's free area; the
// buttons are on show and outside the part that scrolls.
inline void expectBoxAndButtonsOnScreen(QMessageBox* box) {
    const QRect area = box->screen()->availableGeometry();
    EXPECT_TRUE(area.contains(box->frameGeometry()))
        << shown::describe(box->frameGeometry()) << " on " << shown::describe(area);
    const QList<QAbstractButton*> buttons = box->buttons();
    EXPECT_FALSE(buttons.isEmpty());
    const QPlainTextEdit* view = shown::viewOf(box);
    for (QAbstractButton* button : buttons) {
        const QRect at(button->mapToGlobal(QPoint()), button->size());
        EXPECT_TRUE(button->isVisible()) << button->text().toStdString();
        EXPECT_TRUE(box->geometry().contains(at))
            << button->text().toStdString() << " at " << shown::describe(at);
        if (view) {
            EXPECT_FALSE(QRect(view->mapToGlobal(QPoint()), view->size()).intersects(at));
        }
    }
}
