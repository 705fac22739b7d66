/*
 * Shows the register's session in a bottom sheet, where it can be opened or closed by a user with
 * the permission. The constructor builds the fixed frame once and listens to the engine's session
 * view, the permissions and the session record; a change in one of them leads to render, which
 * picks one of four cases and refills the body. For an open session renderDetail adds the figures
 * and, when the user may close it, watches the closing preview as well. Two fields carry state
 * between renders: the case last shown, which protects a half-filled opening form, and the session
 * whose preview is watched.
 */
#include "ui/sessions/session_sheet.h"

#include "core/task.h"
#include "data/permissions/permissions.h"
#include "data/pos/pos_controller.h"
#include "data/pos/session_providers.h"
#include "data/remote/record_landings.h"
#include "ui/l10n/app_localizations.h"
#include "ui/sessions/close_session_dialog.h"
#include "ui/sessions/open_session_form.h"
#include "ui/sessions/session_pieces.h"
#include "ui/theme/theme.h"
#include "ui/widgets/busy_spinner.h"
#include "ui/widgets/dialog_result.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/register_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvane {

namespace {

constexpr int kSessionSheetSheetMaxWidth = 640;
constexpr int kSideMargin = 20;
constexpr int kTopMargin = 16;
constexpr int kPadlockSize = 22;

// The text of a record's value: money through posMoneyText, a map by its name, else its text.
QString sheetValueText(const Json &record, const char *key)
{
    const Json *value = jsonValue(record, key);
    if (!value) {
        return {};
    }
    // A map without money fields stands for another record: {"id": 3, "name": "Till 1"} gives
    // "Till 1". Without this check it would be read as money and give no text.
    if (value->is_object() && !jsonFind(*value, "amount") && !jsonFind(*value, "formatted")) {
        return jsonTextOf(*value, "name").trimmed();
    }
    // No value becomes an empty text, which the row builder in renderDetail leaves out.
    return posMoneyText(value).value_or(QString()).trimmed();
}

} // namespace

// Only the contents of body_ are replaced later; the handle, the header and the scroll area stay
// for the sheet's whole life.
SessionSheet::SessionSheet(ProviderContainer &container, QWidget *parent)
    : DialogFrame(parent, Placement::bottomSheet, true), container_(container)
{
    setObjectName(QStringLiteral("sessionSheet"));
    setCardMaximumSize(kSessionSheetSheetMaxWidth, QWIDGETSIZE_MAX);
    // The card takes its full 640 where the window has room. In a window 500 wide it asks for 500
    // less the margins on both sides, so it does not stick out.
    card()->setMinimumWidth(qMin(kSessionSheetSheetMaxWidth, parent ? parent->window()->width() - 2 * kCardMargin : kSessionSheetSheetMaxWidth));
    QVBoxLayout *outer = cardLayout();
    outer->setContentsMargins(0, 8, 0, 0);
    auto *handle = new QWidget(card());
    handle->setFixedSize(40, 4);
    handle->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;").arg(palette::divider.name()));
    outer->addWidget(handle, 0, Qt::AlignHCenter);

    auto *header = new QHBoxLayout();
    header->setContentsMargins(kSideMargin, kTopMargin, kSideMargin, 0);
    header->setSpacing(10);
    padlock_ = plainLabel(card(), false);
    padlock_->setObjectName(QStringLiteral("sheetPadlock"));
    padlock_->setFixedSize(kPadlockSize, kPadlockSize);
    header->addWidget(padlock_);
    title_ = styledLabel(card(), 18, QFont::Bold, palette::secondary);
    header->addWidget(title_, 1);
    outer->addLayout(header);

    scroll_ = sessionScrollArea(card());
    QScrollArea *scroll = scroll_;
    body_ = new QWidget(scroll);
    body_->setObjectName(QStringLiteral("sessionSheetBody"));
    body_->setStyleSheet(QStringLiteral("QWidget#sessionSheetBody { background: white; }"));
    auto *bodyLayout = new QVBoxLayout(body_);
    bodyLayout->setContentsMargins(kSideMargin, kTopMargin, kSideMargin, kTopMargin);
    bodyLayout->setSpacing(10);
    scroll->setWidget(body_);
    outer->addWidget(scroll, 1);

    // Generic because the three providers deliver different types. The value itself is ignored:
    // render reads afresh what it needs, so the order in which changes arrive does not matter.
    const auto rerender = [this](const auto &) { render(); };
    container_.listen(posSessionViewProvider, this, rerender);
    container_.listen(userPermissionsProvider, this, rerender);
    container_.listen(posSessionDetailProvider, this, rerender);
    // A cash movement left open that lands late changes the session's figures: read again.
    readAgainWhenLanded(container_, this, QStringLiteral("sessions/"), [this]() {
        container_.invalidate(posSessionDetailProvider);
        // The key is empty while no preview is watched; then there is only the record to read
        // again.
        if (!previewKey_.isEmpty()) {
            container_.invalidate(posClosingPreviewProvider(previewKey_));
        }
    });
    watchLocalizations(container_, this, [this](const AppLocalizations &) {
        // Forgetting the case makes render rebuild even an opening form it would otherwise leave
        // alone; without this the form's note would stay in the old language.
        shownCase_.clear();
        render();
    });
}

// Removes direct child widgets and spacers only. Anything added to the body must therefore be a
// widget: the widgets of a nested layout would stay behind on the page.
void SessionSheet::clearBody()
{
    QLayout *layout = body_->layout();
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // The widget lives on until the event loop runs again, so it is hidden at once to keep
            // old and new rows from showing together. Deleting later also allows a rebuild that
            // starts from one of its own signals.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt hands the item over to the caller. Deleting it frees the item, not the widget it
        // held.
        delete item;
    }
    // The form was among the widgets just scheduled for deletion, so the pointer must not outlive
    // them.
    form_ = nullptr;
}

// The padlock and the title are refreshed on each call, before the case is compared; the body is
// rebuilt except where the same closed case is still on show.
void SessionSheet::render()
{
    const AppLocalizations l10n = AppLocalizations::of(container_);
    const PosSessionView view = container_.read(posSessionViewProvider);
    padlock_->setPixmap(appIcon(view.hasSession() ? QStringLiteral("lock_open") : QStringLiteral("lock"),
                                view.hasSession() ? palette::success : palette::error)
                            .pixmap(kPadlockSize, kPadlockSize));
    title_->setText(l10n.t(QStringLiteral("Session information")));

    QString shownCase;
    // The order decides: offline wins even when a session is known. A loaded state that is
    // unresolved and has no session is "unknown" and not "closed", so a failed lookup does not
    // offer to open a second session.
    if (view.offline) {
        shownCase = QStringLiteral("offline");
    } else if (view.loaded && !view.resolved && !view.hasSession()) {
        shownCase = QStringLiteral("unknown");
    } else if (view.hasSession()) {
        shownCase = QStringLiteral("open");
    } else {
        shownCase = QStringLiteral("closed");
    }
    // The form keeps what was typed while the sheet stays in the same case.
    if (shownCase == QLatin1String("closed") && shownCase_ == shownCase) {
        // Only the closed case is skipped. The open case is rebuilt each time, as its figures can
        // change while the case stays the same.
        return;
    }
    shownCase_ = shownCase;
    // Stops watching the preview once no open session is shown. Clearing the key along with it
    // makes renderDetail subscribe anew if a session opens later.
    if (shownCase != QLatin1String("open")) {
        previewWatch_.cancel();
        previewKey_.clear();
    }
    clearBody();
    // The cast holds because the constructor gave body_ a QVBoxLayout, which is never replaced.
    auto *layout = static_cast<QVBoxLayout *>(body_->layout());
    if (shownCase == QLatin1String("offline")) {
        layout->addWidget(sessionNote(l10n.t(QStringLiteral("Session status unavailable offline")), body_));
    } else if (shownCase == QLatin1String("unknown")) {
        layout->addWidget(sessionNote(l10n.t(QStringLiteral("Could not reach the server — session status unknown")), body_));
    } else if (shownCase == QLatin1String("open")) {
        renderDetail(layout);
    } else {
        layout->addWidget(sessionNote(l10n.t(QStringLiteral("No open session — you cannot sell until a session is opened")), body_));
        // Without the permission the note stands alone, with no form below it.
        if (allowed(currentPermissions(container_.read(userPermissionsProvider)), QStringLiteral("pos_sessions"),
                    QStringLiteral("open"))) {
            // The callback may come after the sheet is gone, so it holds a weak pointer and checks
            // it first.
            QPointer<SessionSheet> self(this);
            form_ = new OpenSessionForm(container_, [self] {
                if (self) {
                    self->accept();
                }
            }, body_);
            layout->addWidget(form_);
        }
    }
    // Takes up the spare height, so the rows stay together at the top.
    layout->addStretch(1);
    // The sheet grows with what it shows.
    body_->adjustSize();
    // Makes the card's layout ask the scroll area for its size hint again, which is taken from the
    // content.
    scroll_->updateGeometry();
}

// Expects an emptied body and appends from the top down: the status line, the figures or a note in
// their place, then the close button. It also moves the preview subscription on to the session
// shown.
void SessionSheet::renderDetail(QVBoxLayout *layout)
{
    const AppLocalizations l10n = AppLocalizations::of(container_);
    const PosSessionView view = container_.read(posSessionViewProvider);
    const AsyncValue<std::optional<Json>> detail = container_.read(posSessionDetailProvider);
    // Two layers are flattened here: a record not loaded yet and a load that found no record both
    // become none.
    const std::optional<Json> record = detail.valueOrNull() ? *detail.valueOrNull() : std::nullopt;
    // Without a record the session counts as open, as the engine's view says. A record that is
    // already closed wins over that view and takes away the close button.
    const bool closed = record && isClosedSession(*record);
    const bool mayClose =
        allowed(currentPermissions(container_.read(userPermissionsProvider)), QStringLiteral("pos_sessions"), QStringLiteral("close")) &&
        !view.offline;
    const QString sessionText = view.sessionId ? jsonText(*view.sessionId) : QString();

    // The closing preview is fetched only for an open session that this user may close.
    std::optional<Json> preview;
    const QString key = !closed && mayClose && record ? sessionText : QString();
    // Compared first, so that repeated renders of the same session keep their subscription. The
    // new key is stored before listening, so a render started from the callback finds it unchanged
    // and does not subscribe again.
    if (key != previewKey_) {
        previewWatch_.cancel();
        previewKey_ = key;
        if (!key.isEmpty()) {
            previewWatch_ = container_.listen(posClosingPreviewProvider(key), this, [this](const AsyncValue<Json> &) {
                shownCase_.clear();
                render();
            });
        }
    }
    if (!previewKey_.isEmpty()) {
        const AsyncValue<Json> value = container_.read(posClosingPreviewProvider(previewKey_));
        // After a failed read an older value is not used, so the expected cash disappears instead
        // of showing an outdated sum.
        if (value.valueOrNull() && !value.hasError()) {
            preview = *value.valueOrNull();
        }
    }

    auto *status = new QWidget(body_);
    auto *statusRow = new QHBoxLayout(status);
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->setSpacing(8);
    auto *dot = new QWidget(status);
    dot->setFixedSize(10, 10);
    dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 5px;").arg((closed ? palette::error : palette::success).name()));
    statusRow->addWidget(dot);
    QLabel *statusText = styledLabel(status, 14, QFont::Bold, palette::onSurface, false);
    statusText->setObjectName(QStringLiteral("sessionStatus"));
    statusText->setText(l10n.t(closed ? QStringLiteral("Session closed") : QStringLiteral("Session open")));
    statusRow->addWidget(statusText, 1);
    QLabel *number = styledLabel(status, 14, QFont::Normal, palette::secondaryText, false);
    number->setObjectName(QStringLiteral("sessionNumber"));
    number->setText(QStringLiteral("#") + sessionText);
    statusRow->addWidget(number);
    layout->addWidget(status);

    // The spinner is for the first load only. While the record is read again the rows already
    // known stay on the page.
    if (detail.isLoading() && !detail.hasValue()) {
        layout->addWidget(new BusySpinner(28, palette::primary, body_), 0, Qt::AlignHCenter);
    } else {
        std::vector<std::pair<QString, QString>> rows;
        // Fields that are absent or blank leave no row. The label is kept as a text table key and
        // translated only when the row is built.
        const auto add = [&rows](const char *label, QString value) {
            if (!value.trimmed().isEmpty()) {
                rows.emplace_back(QString::fromLatin1(label), value.trimmed());
            }
        };
        if (record) {
            const Json &r = *record;
            add("Register", sheetValueText(r, "pos_register"));
            add("Cashier", sheetValueText(r, "opened_by"));
            add("Opened at", sheetValueText(r, "opened_at"));
            if (const Json *previous = jsonValue(r, "previous_session"); previous && previous->is_object()) {
                if (const QString id = jsonTextOf(*previous, "id"); !id.isEmpty()) {
                    add("From previous session", QStringLiteral("#") + id);
                }
            }
            // The rows appear in the order of this list.
            for (const auto &[label, field] : std::initializer_list<std::pair<const char *, const char *>>{
                     {"Opening float", "opening_float"},
                     {"Cash sales", "system_cash_sales"},
                     {"Card sales", "system_card_sales"},
                     {"Other sales", "system_other_sales"},
                     {"Total sales", "total_sales"},
                     {"Total refunds", "total_refunds"},
                     {"Orders count", "orders_count"}}) {
                add(label, sheetValueText(r, field));
            }
            if (closed) {
                add("Expected cash", sheetValueText(r, "expected_cash"));
                add("Counted cash", sheetValueText(r, "declared_cash"));
                // Goes through posWordedDifference so that the amount is followed by its word;
                // sheetValueText would show the bare amount.
                add("Difference", posWordedDifference(jsonValue(r, "cash_over_short"), l10n).value_or(QString()));
                add("Carried forward to next session", sheetValueText(r, "carry_forward_amount"));
                add("Cash removed from register", sheetValueText(r, "cash_removed"));
                add("Reason for difference", sheetValueText(r, "discrepancy_reason"));
                add("Closed by", sheetValueText(r, "closed_by"));
                // The closing figures and the preview exclude each other: a closed session shows
                // what was counted, an open one what the drawer should hold now.
                add("Closed at", sheetValueText(r, "closed_at"));
            } else if (preview) {
                add("Expected cash right now", posMoneyText(jsonValue(*preview, "expected_cash")).value_or(QString()));
            }
            add("Notes", sheetValueText(r, "notes"));
        }
        // Covers both a missing record and one in which none of the fields above has a value.
        if (rows.empty()) {
            layout->addWidget(sessionNote(l10n.t(QStringLiteral("Session details are not available for your account")), body_));
        } else {
            auto *panel = new QWidget(body_);
            panel->setObjectName(QStringLiteral("sessionRows"));
            panel->setAttribute(Qt::WA_StyledBackground);
            panel->setStyleSheet(QStringLiteral("QWidget#sessionRows { background: %1; border-radius: 12px; }").arg(palette::rowTint.name()));
            auto *panelLayout = new QVBoxLayout(panel);
            panelLayout->setContentsMargins(14, 10, 14, 10);
            panelLayout->setSpacing(0);
            for (const auto &[label, value] : rows) {
                panelLayout->addWidget(sessionInfoRow(l10n.t(label), value, panel));
            }
            layout->addWidget(panel);
        }
    }

    // The button does not wait for the record: a user with the permission can close a session
    // whose details could not be read.
    if (mayClose && !closed) {
        QPushButton *close = filledButton(palette::error, body_);
        close->setObjectName(QStringLiteral("closeSessionButton"));
        close->setIcon(appIcon(QStringLiteral("lock"), Qt::white));
        close->setText(l10n.t(QStringLiteral("Close session")));
        ProviderContainer *container = &container_;
        QPointer<SessionSheet> self(this);
        // The closing flow runs on after this handler returns, so it is handed a weak pointer to
        // the sheet and the container's address, and not `this`.
        connect(close, &QPushButton::clicked, this, [self, container] {
            if (self) {
                runDetached(showCloseSessionFlow(self, container), QStringLiteral("close-session"));
            }
        });
        layout->addWidget(close);
    }
}

// The task ends when the sheet is answered. The container must outlive the sheet, which keeps a
// reference to it.
QCoro::Task<> showPosSessionSheet(QWidget *anchor, ProviderContainer *container)
{
    const AsyncValue<PosState> engine = container->read(posControllerProvider);
    // Looks the session up again only while online with an empty cart. The lookup is not awaited:
    // the sheet opens at once with what is known and redraws when the engine's session view
    // changes.
    if (const PosState *state = engine.valueOrNull(); state && !state->offline && state->items().empty()) {
        runDetached(container->notifier(posControllerProvider).refreshSession(), QStringLiteral("session-refresh"));
    }
    auto *sheet = new SessionSheet(*container, anchor);
    // The answer is a dummy 0, as callers only wait for the sheet to close.
    auto shown = dialogAnswer(sheet, [](SessionSheet &) { return 0; });
    co_await std::move(shown);
}

} // namespace corvane
