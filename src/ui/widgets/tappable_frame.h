#pragma once

// A row or card of a back-office list that opens what it shows: a tap, Enter, Return or Space
// runs its action. Without an action it is inert (no hand cursor, no focus).

#include <QFrame>

#include <functional>

namespace corvane {

class TappableFrame : public QFrame {
public:
    TappableFrame(std::function<void()> open, QWidget *parent);

    // The look of a list row: white, tinted and ringed while it has the focus. Only the row itself: a
    // "QFrame" rule would paint its labels (also frames) white over the tint.
    void useRowLook();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    std::function<void()> open_;
};

} // namespace corvane
