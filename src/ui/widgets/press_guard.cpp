/*
 * Holds back or questions presses on a control whose meaning has just changed. The two deadlines
 * are kept as dynamic properties on the control, and an event filter owned by the control checks
 * them at each press: first the refusal, then the question. On yes the button is clicked from
 * code, which sends no press event and so passes the filter.
 */
#include "ui/widgets/press_guard.h"

#include "core/clock.h"
#include "core/task.h"
#include "ui/l10n/app_localizations.h"
#include "ui/theme/theme.h"

#include <QAbstractButton>
#include <QEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <memory>

namespace corvane {

namespace {

constexpr const char *kRefusedUntil = "corvanePressRefusedUntil";
constexpr const char *kAskedUntil = "corvanePressAskedUntil";
constexpr const char *kAsking = "corvanePressAsking";

bool isPress(QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    // The second press of a quick pair arrives as a double click and not as a press, so it has to
    // be caught too.
    case QEvent::MouseButtonDblClick:
    case QEvent::TouchBegin:
        return true;
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent *>(event)->key();
        return key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Select;
    }
    default:
        return false;
    }
}

QCoro::Task<> askThenPress(QPointer<QAbstractButton> button, Confirmation question)
{
    auto asking = askConfirmation(button, std::move(question));
    const bool yes = co_await std::move(asking);
    // The button may have been destroyed while the question was open; the QPointer is null then.
    if (!button) {
        co_return;
    }
    // Cleared on either answer, or the button could never ask again. After a no the deadline
    // stays, so another press within the time asks once more.
    button->setProperty(kAsking, false);
    if (!yes) {
        co_return;
    }
    // Asked and answered: the action runs as the cashier now knows it.
    button->setProperty(kAskedUntil, QVariant());
    // click() skips a disabled button by itself but would still run a hidden one.
    if (button->isEnabled() && button->isVisible()) {
        button->click();
    }
}

class PressGuard : public QObject {
public:
    explicit PressGuard(QWidget *control) : QObject(control) { control->installEventFilter(this); }

    std::shared_ptr<Confirmation> question;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *control = qobject_cast<QWidget *>(watched);
        if (!control || !isPress(event)) {
            return false;
        }
        // Refusal comes before the question. With both set at 10000 for 600 and 5000 ms, a press
        // at 10599 does nothing, one from 10600 to 14999 asks, and one at 15000 runs directly.
        if (!takesPressNow(control)) {
            event->accept();
            return true; // its release then meets no pressed control
        }
        if (!asksBeforePress(control) || !question) {
            return false;
        }
        event->accept();
        auto *button = qobject_cast<QAbstractButton *>(control);
        // Auto-repeat of a held key is swallowed without asking, and kAsking keeps a second press
        // from opening a second question.
        const bool repeat = event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->isAutoRepeat();
        if (button && !repeat && !button->property(kAsking).toBool()) {
            button->setProperty(kAsking, true);
            runDetached(askThenPress(QPointer<QAbstractButton>(button), *question), QStringLiteral("changed action question"));
        }
        return true;
    }
};

// One guard per control, reused by later calls and destroyed with the control as its child.
// PressGuard has no Q_OBJECT, hence dynamic_cast.
PressGuard *guardOf(QWidget *control)
{
    for (QObject *child : control->children()) {
        if (auto *guard = dynamic_cast<PressGuard *>(child)) {
            return guard;
        }
    }
    return new PressGuard(control);
}

} // namespace

void refusePressesFor(QWidget *control, qint64 ms)
{
    if (!control) {
        return;
    }
    guardOf(control);
    // A later call replaces the deadline, even with an earlier one.
    control->setProperty(kRefusedUntil, Clock::nowMs() + ms);
}

bool takesPressNow(const QWidget *control)
{
    const QVariant until = control ? control->property(kRefusedUntil) : QVariant();
    return !until.isValid() || Clock::nowMs() >= until.toLongLong();
}

void askBeforePressesFor(QAbstractButton *button, Confirmation question, qint64 ms)
{
    if (!button) {
        return;
    }
    // Replaces the question of an earlier call; one already on screen keeps its own copy.
    guardOf(button)->question = std::make_shared<Confirmation>(std::move(question));
    button->setProperty(kAskedUntil, Clock::nowMs() + ms);
}

bool asksBeforePress(const QWidget *control)
{
    const QVariant until = control ? control->property(kAskedUntil) : QVariant();
    return until.isValid() && Clock::nowMs() < until.toLongLong();
}

Confirmation changedActionQuestion(const AppLocalizations &l10n, const QString &label, const QString &detail)
{
    // One sentence of the text table: each language puts its own question mark. The answer that
    // sends nothing is "No": the action may itself be a cancel ("Cancel reservation"), and two
    // buttons that both say "Cancel" cannot be told apart.
    return Confirmation{l10n.t(QStringLiteral("%1?")).arg(label),
                        detail.isEmpty() ? l10n.t(QStringLiteral("This button changed a moment ago.")) : detail,
                        nullptr,
                        l10n.t(QStringLiteral("No")),
                        label,
                        palette::secondary};
}

} // namespace corvane
