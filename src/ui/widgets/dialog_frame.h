#pragma once

// The frame of every dialog and sheet of the till. The dialog covers its parent's window: the
// window shows dimmed behind it and the dialog's card sits in the middle (or at the bottom, a
// margin above the window's edge, for a sheet). A tap on the dimmed area dismisses the dialog when it allows that, as
// Escape does, and so does dragging such a sheet down; the dialog stays modal, so nothing
// behind it takes input meanwhile. Without a parent the dialog is just its card.
//
// Closed, it hands the keyboard back to the window it covered: that window is made active when
// no window of the till is (a window manager activates the window under a closing dialog, but
// two closing at once, a question and the editor it was asked over, may leave none active, and
// every key would go nowhere until a click), and the control that had the keyboard when the
// dialog opened takes it again when the window's own has gone meanwhile.
//
// A dialog never goes while a question of its own is open (a dialog shown over it with it, or a
// control of it, as parent): closing it, or destroying it, first withdraws every such question
// (withdraw()), so the question goes while the dialog is whole, and its waiter hears it was
// withdrawn (dialogResult resumes it from the event loop, after the dialog's closing has run).

#include <QDialog>
#include <QColor>
#include <QPixmap>
#include <QPointer>

#include <optional>

class QFrame;
class QTimer;
class QVBoxLayout;

namespace corvane {

class DialogFrame : public QDialog {
    Q_OBJECT
public:
    enum class Placement { centre, bottomSheet };

    DialogFrame(QWidget *parent, Placement placement, bool dismissOnOutsideTap);
    ~DialogFrame() override;

    // The result code of a dialog taken back by the till (its cause went, or the dialog it was
    // asked over closed): neither a yes nor a no of the user.
    static constexpr int kWithdrawn = -7301;
    // Closes the dialog as withdrawn (kWithdrawn); nothing when it is not shown.
    void withdraw();
    bool wasWithdrawn() const { return result() == kWithdrawn; }
    // Withdraws its own questions first (see above).
    void done(int result) override;

    // The white rounded card; put the content into cardLayout().
    QFrame *card() const { return card_; }
    QVBoxLayout *cardLayout() const { return cardLayout_; }
    // Between the card and the window's edges.
    static constexpr int kCardMargin = 24;

    // The card's colour (white unless set).
    void setCardColour(const QColor &colour);
    // The colour laid over the window behind the card (palette::scrim unless set).
    void setScrimColour(const QColor &colour);
    // Bounds of the card; a card is also never larger than the window less a margin.
    void setCardMaximumSize(int width, int height);
    void setDismissOnOutsideTap(bool dismiss) { dismissOnOutsideTap_ = dismiss; }
    bool dismissesOnOutsideTap() const { return dismissOnOutsideTap_; }

    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void cover();
    void refreshBackdrop();
    void giveKeyboardBack();
    // Withdraws the dialogs shown over this one that belong to it.
    void withdrawQuestions();

    void styleCard();

    Placement placement_;
    bool dismissOnOutsideTap_;
    QColor cardColour_;
    QColor scrimColour_;
    QFrame *card_;
    QVBoxLayout *cardLayout_;
    QPixmap backdrop_;
    // The window behind shows as a picture of it, taken again shortly after it changes (a chip
    // or a list that follows the state while the dialog is open).
    static constexpr int kBackdropRefreshMs = 120;
    QPointer<QWidget> owner_;
    // What had the keyboard in the covered window when the dialog opened.
    QPointer<QWidget> opener_;
    bool handsBackWhenDestroyed_ = false;
    QTimer *backdropTimer_ = nullptr;
    // A sheet dragged down at least this far (or a quarter of its height) closes.
    static constexpr int kDragToClose = 80;
    std::optional<int> dragFrom_;
    int cardTop_ = 0;
    int maxWidth_ = QWIDGETSIZE_MAX;
    int maxHeight_ = QWIDGETSIZE_MAX;
};

} // namespace corvane
