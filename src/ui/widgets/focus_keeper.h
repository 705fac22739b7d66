#pragma once

// Keeps the keyboard where the user was while the control it lies on goes for a moment: a
// Save disabled while its request is out, a pager hidden while its page loads, a row of
// controls made anew. Left to itself, Qt hands the focus of a control that is disabled,
// hidden or deleted to the next stop of the window's Tab chain (a Back arrow, the top bar's
// menu button, an unrelated button below), and it stays there when the control comes back.
//
//     keeper_.park(page, {saveButton});   // before the Save goes
//     ... disable, hide or remake ...
//     keeper_.restore({saveButton});      // once it is back
//
// park() moves the focus to a holder that stays (the page itself: it draws no ring and keeps
// the place in the Tab chain) when the focus lies on, or inside, one of the controls about to
// go; restore() hands it back while it is still parked: to the control it left, else to the
// same control of the row at the same place of the same list, else to the first of the
// fallbacks (the control taking its place) that can take it. When none can yet (the Save still
// disabled), it stays parked for a later restore(). A focus the user moved meanwhile is left
// where it is. The control that takes the keyboard is scrolled into view.
//
// Where the keyboard goes after a row goes (one rule for every list of rows made anew): a list
// and its rows are found again by their object names. The focused control's named ancestors
// under the holder (a card "product_option", its row "option_value") and the control itself are
// each counted among the same-named ones of the ancestor above; restore() walks down the same
// path in the new rows, taking the row at the same place, else the last one (the row that takes
// the removed one's place, else the one before it), and never leaves the list: a list left
// without rows gives the keyboard to the first fallback inside it (that list's Add).

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>


namespace corvane {

class FocusKeeper {
public:
    // Does nothing when the window's focus lies elsewhere, or is parked already.
    void park(QWidget *holder, const QList<QWidget *> &going);
    // True when the focus is back on a control (or was not parked any more).
    bool restore(const QList<QWidget *> &fallbacks = {});
    // Whether the focus still waits on the holder.
    bool parked() const;

    // Whether `widget` can take the keyboard (shown or about to be, enabled, a focus policy).
    static bool canTakeFocus(const QWidget *widget);

private:
    // One step of the path from the holder down to the control that had the focus.
    struct Step {
        QString name;
        qsizetype index = -1;
    };
    QPointer<QWidget> holder_;
    QPointer<QWidget> left_;
    QList<Step> path_;
};

} // namespace corvane
