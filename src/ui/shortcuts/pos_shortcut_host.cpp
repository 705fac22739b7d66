#include "ui/shortcuts/pos_shortcut_host.h"

#include "ui/l10n/app_localizations.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace corvane {

namespace {

bool isEditableText(const QWidget *widget)
{
    if (qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget)) {
        return true;
    }
    if (auto *text = qobject_cast<const QTextEdit *>(widget)) {
        return !text->isReadOnly();
    }
    if (auto *text = qobject_cast<const QPlainTextEdit *>(widget)) {
        return !text->isReadOnly();
    }
    if (auto *combo = qobject_cast<const QComboBox *>(widget)) {
        return combo->isEditable();
    }
    return false;
}

} // namespace

bool posTextInputHasFocus()
{
    for (const QWidget *widget = QApplication::focusWidget(); widget; widget = widget->parentWidget()) {
        if (isEditableText(widget)) {
            return true;
        }
        if (widget->isWindow()) {
            break;
        }
    }
    return false;
}

bool PosShortcutAction::isEnabled() const
{
    return !posTextInputHasFocus() && handler && handler();
}

void PosShortcutAction::invoke() const
{
    if (!handler) {
        return;
    }
    if (auto callback = handler()) {
        callback();
    }
}

PosShortcutActions posShortcutActions(ProviderContainer &container, std::function<void(PosIntent)> registerAction)
{
    const auto handlers = container.read(posRegisterHandlersProvider);
    PosShortcutActions actions;
    actions[PosIntent::payment].handler = [handlers]() { return handlers->onPay(); };
    actions[PosIntent::kitchen].handler = [handlers]() { return handlers->onKitchen(); };
    for (PosIntent intent : {PosIntent::drawer, PosIntent::tables, PosIntent::customer}) {
        actions[intent].handler = [registerAction, intent]() -> std::function<void()> {
            return [registerAction, intent]() { registerAction(intent); };
        };
    }
    return actions;
}

PosShortcutHost::PosShortcutHost(ProviderContainer &container, PosShortcutActions actions, QWidget *child,
                                 QWidget *parent)
    : QWidget(parent), actions_(std::move(actions))
{
    setObjectName(QStringLiteral("POS shortcuts"));
    // Takes the focus when nothing inside has it, but is never a stop of Tab.
    setFocusPolicy(Qt::ClickFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    map_ = container.watch(posShortcutMapProvider, this, [this](const PosShortcutMap &next) { map_ = next; });
    qApp->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, &PosShortcutHost::followFocus);
    // A language switch (chosen in a dialog of the top bar) remakes texts, tiles and the layout
    // direction; once that has settled, the register takes the keyboard back as on show.
    bool first = true;
    watchLocalizations(container, this, [this, first](const AppLocalizations &) mutable {
        if (!std::exchange(first, false)) {
            QTimer::singleShot(0, this, &PosShortcutHost::takeKeyboard);
        }
    });
}

void PosShortcutHost::takeKeyboard()
{
    if (!isVisible() || QApplication::activeModalWidget()) {
        return;
    }
    const QWidget *focus = window()->focusWidget();
    if (!focus || (focus != this && !isAncestorOf(focus))) {
        setFocus(Qt::OtherFocusReason);
    }
    if (!QApplication::activeWindow()) {
        // The dialog that made the switch closed without another window being activated.
        window()->activateWindow();
    }
}

void PosShortcutHost::followFocus(QWidget *old, QWidget *now)
{
    const auto inside = [this](const QWidget *w) { return w && (w == this || isAncestorOf(w)); };
    const auto inWindow = [this](const QWidget *w) { return w && w->window() == window(); };
    if (inside(old) && !inWindow(now)) {
        // Off to a dialog (or another window): the register had the keyboard.
        keyboardLeftWithWindow_ = true;
        return;
    }
    if (!inWindow(now)) {
        return;
    }
    const bool back = std::exchange(keyboardLeftWithWindow_, false) && !inWindow(old);
    const bool pushedOut = inside(old) && !old->isVisible();
    if ((back || pushedOut) && !inside(now) && isVisible()) {
        // Once the change has settled (the dialog gone, the new controls shown).
        QTimer::singleShot(0, this, &PosShortcutHost::takeKeyboard);
    }
}

void PosShortcutHost::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    const QWidget *focus = QApplication::focusWidget();
    if (!focus || (focus != this && !isAncestorOf(focus) && focus->window() == window())) {
        setFocus(Qt::OtherFocusReason);
    }
    // Once what showed the register has settled (the session form gone, its dialog closed):
    // the keyboard is the register's and its window the active one.
    QTimer::singleShot(0, this, &PosShortcutHost::takeKeyboard);
}

bool PosShortcutHost::typeIntoSearch(QKeyEvent *key)
{
    // Text typed while the register itself holds the keyboard goes to its first stop, the
    // menu's search field, rather than nowhere.
    const Qt::KeyboardModifiers held = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (held || key->text().isEmpty() || !key->text().at(0).isPrint()) {
        return false;
    }
    QWidget *next = nextInFocusChain();
    while (next && next != this && !(isAncestorOf(next) && next->isVisible() && next->isEnabled() &&
                                     (next->focusPolicy() & Qt::TabFocus))) {
        next = next->nextInFocusChain();
    }
    auto *field = qobject_cast<QLineEdit *>(next);
    if (!field || field->isReadOnly()) {
        return false;
    }
    field->setFocus(Qt::TabFocusReason);
    QKeyEvent typed(QEvent::KeyPress, key->key(), key->modifiers(), key->text(), key->isAutoRepeat(), key->count());
    QApplication::sendEvent(field, &typed);
    return true;
}

bool PosShortcutHost::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        return handleKey(watched, static_cast<QKeyEvent *>(event));
    }
    return QWidget::eventFilter(watched, event);
}

bool PosShortcutHost::handleKey(QObject *receiver, QKeyEvent *key)
{
    auto *target = qobject_cast<QWidget *>(receiver);
    if (!target || !isVisible() || (target != this && !isAncestorOf(target))) {
        return false;
    }
    const auto intent = posShortcutIntentFor(map_, key->key(), key->modifiers());
    if (!intent) {
        return target == this && typeIntoSearch(key);
    }
    const auto action = actions_.find(*intent);
    if (action == actions_.end() || !action->second.isEnabled()) {
        return false;
    }
    action->second.invoke();
    return true;
}

} // namespace corvane
