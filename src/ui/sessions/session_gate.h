#pragma once

// The register session gate and the session chip. The gate stands between the shell and the
// register screen: while the till is online and the engine's lookup found that the register has
// no open session, it shows the closed-register page instead of the register; otherwise (no
// state yet, offline, a failed lookup, a session open) the register. The chip in the shell's top
// bar tells whether a session is open, closed or cannot be known, and opens the session sheet.
// Both follow only the session fields of the engine's state (posSessionViewProvider), so cart
// changes rebuild neither. Once the register has an open session again, the gate offers the
// payment of an order left unpaid because its session closed.

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

class QLabel;
class QPushButton;

namespace corvane {

class ProviderContainer;
class PosSessionScreen;
struct PosSessionView;

class PosSessionGate : public QWidget {
    Q_OBJECT
public:
    PosSessionGate(ProviderContainer &container, QWidget *child, QWidget *parent = nullptr);
    QWidget *child() const { return child_; }
    // The closed-register page while it is shown, else null.
    PosSessionScreen *closedScreen() const { return closed_; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void follow(const PosSessionView &view);
    // An order whose payment did not go (ordersLeftUnpaidProvider) is offered for payment once
    // the register has an open session and the order can be read, one question at a time: while
    // the cloud cannot be read (or refuses the read) it is read again every settling interval,
    // at most kUnpaidOfferReads times in a row, after which the offer says so and leaves it to
    // the orders list; one that shows nothing due any more (its payment landed after all) is not
    // offered.
    void offerUnpaid();
    static QCoro::Task<> offerPayment(QPointer<PosSessionGate> self, ProviderContainer *container, QString reference);

    ProviderContainer &container_;
    QWidget *child_;
    PosSessionScreen *closed_ = nullptr;
    bool offering_ = false;
    // Failed reads in a row of the order being offered.
    int unpaidReads_ = 0;
};

class PosSessionIndicator : public QWidget {
    Q_OBJECT
public:
    explicit PosSessionIndicator(ProviderContainer &container, QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void render();

    ProviderContainer &container_;
    bool following_ = false;
    QPushButton *pill_;
    QLabel *icon_;
    QLabel *label_;
};

} // namespace corvane
