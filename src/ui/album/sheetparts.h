#pragma once

// Widgets the album sheets (album details, cover search) build alike.

#include "ui/kit/kit.h"

#include <QFocusEvent>
#include <QLabel>
#include <QPushButton>

namespace sheetparts {

inline QLabel *label(const QString &text, double size, QWidget *parent, QFont::Weight weight = QFont::Normal)
{
    auto *l = new QLabel(text, parent);
    l->setFont(kit::font(size, weight));
    return l;
}

// Return in a sheet's field never presses a button by itself: no button of a
// sheet is a default one.
inline QPushButton *button(const QString &text, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

// A label holding one link. Qt's label stops the keyboard twice: first on
// the label with nothing chosen (where Return does nothing), then on its link;
// and Shift+Tab from the chosen link finds that link again, for ever. Here the
// keyboard lands on the link at once from either direction, and the next Tab
// or Shift+Tab leaves it.
class LinkLabel : public QLabel
{
public:
    using QLabel::QLabel;

protected:
    bool focusNextPrevChild(bool next) override
    {
        if (hasSelectedText())
            return QFrame::focusNextPrevChild(next);
        return QLabel::focusNextPrevChild(next);
    }

    void focusInEvent(QFocusEvent *event) override
    {
        QLabel::focusInEvent(event);
        const bool tabbed = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
        // Forward from nothing chosen is the label's one link.
        if (tabbed && !hasSelectedText())
            QLabel::focusNextPrevChild(true);
    }
};

} // namespace sheetparts
