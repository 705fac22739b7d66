#include "ui/sessions/close_session_dialog.h"

#include "core/task.h"
#include "data/pos/pos_controller.h"
#include "data/pos/session_providers.h"
#include "data/register/pos_api.h"
#include "data/remote/api_client.h"
#include "data/remote/record_landings.h"
#include "data/remote/write_outcome.h"
#include "data/sessions/register_sessions.h"
#include "ui/format/money.h"
#include "ui/l10n/app_localizations.h"
#include "ui/receipt/session_report.h"
#include "ui/sessions/session_pieces.h"
#include "ui/theme/theme.h"
#include "ui/widgets/amount_entry.h"
#include "ui/widgets/busy_spinner.h"
#include "ui/widgets/choice_chip.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/dialog_result.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/messenger.h"
#include "ui/widgets/register_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace corvane {

namespace {

constexpr int kCloseSessionDialogDialogWidth = 440;
constexpr int kSummaryWidth = 400;
constexpr int kReasonLimit = 500;
constexpr int kReasonLines = 2;
constexpr int kCloseSessionDialogSpinnerSize = 18;

const char *const kCarryLabels[] = {"No carry forward", "Specific amount", "All counted cash"};

QLabel *sectionTitle(const QString &text, QWidget *parent)
{
    QLabel *label = styledLabel(parent, 14, QFont::Bold, palette::onSurface);
    label->setText(text);
    return label;
}

QLabel *errorLabel(QWidget *parent, const char *name)
{
    QLabel *label = styledLabel(parent, 12, QFont::Normal, palette::error);
    label->setObjectName(QString::fromLatin1(name));
    label->hide();
    return label;
}

void showError(QLabel *label, const QString &text)
{
    label->setText(text);
    label->setVisible(!text.isEmpty());
}

// The value of a record as the session views show it: money through posMoneyText, a map by its
// name, else its text.
QString valueText(const Json &record, const char *key)
{
    const Json *value = jsonValue(record, key);
    if (!value) {
        return {};
    }
    if (value->is_object() && !jsonFind(*value, "amount") && !jsonFind(*value, "formatted")) {
        return jsonTextOf(*value, "name").trimmed();
    }
    return posMoneyText(value).value_or(QString()).trimmed();
}

// A section: its title (when given) and the rows whose values are not blank; none without rows.
QWidget *section(const QString &title, const std::vector<std::pair<QString, QString>> &rows, QWidget *parent)
{
    std::vector<std::pair<QString, QString>> shown;
    for (const auto &row : rows) {
        if (!row.second.trimmed().isEmpty()) {
            shown.push_back(row);
        }
    }
    if (shown.empty()) {
        return nullptr;
    }
    auto *box = new QWidget(parent);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (!title.isEmpty()) {
        layout->addWidget(sectionTitle(title, box));
    }
    for (const auto &[label, value] : shown) {
        layout->addWidget(sessionInfoRow(label, value.trimmed(), box));
    }
    return box;
}

// A number with exactly `precision` decimals, read back: a remainder below the last place is 0.
double atPrecision(double value, int precision)
{
    return QString::number(value, 'f', precision).toDouble();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// CloseSessionDialog

CloseSessionDialog::CloseSessionDialog(ProviderContainer &container, QWidget *parent)
    : DialogFrame(parent, Placement::centre, false), container_(container)
{
    setObjectName(QStringLiteral("closeSessionDialog"));
    const AppLocalizations l10n = AppLocalizations::of(container_);
    const int width = qMin(kCloseSessionDialogDialogWidth, parent ? parent->window()->width() - 2 * kCardMargin : kCloseSessionDialogDialogWidth);
    setCardMaximumSize(width, QWIDGETSIZE_MAX);
    card()->setMinimumWidth(width);
    QVBoxLayout *outer = cardLayout();
    outer->setContentsMargins(0, 0, 0, 0);
    QString currency;
    const AsyncValue<PosState> engine = container_.read(posControllerProvider);
    if (const PosState *state = engine.valueOrNull()) {
        currency = jsonTextOf(state->configMap(), "currency");
    }

    auto *titleRow = new QHBoxLayout();
    titleRow->setContentsMargins(22, 16, 22, 8);
    titleRow->setSpacing(10);
    titleRow->addWidget(iconLabel(appIcon(QStringLiteral("lock"), palette::error), 22, card()));
    QLabel *title = styledLabel(card(), 18, QFont::Bold, palette::onSurface);
    title->setText(l10n.t(QStringLiteral("Close session")));
    titleRow->addWidget(title, 1);
    number_ = styledLabel(card(), 14, QFont::Normal, palette::secondaryText, false);
    number_->setObjectName(QStringLiteral("closeSessionNumber"));
    titleRow->addWidget(number_);
    outer->addLayout(titleRow);

    auto *scroll = sessionScrollArea(card());
    scroll_ = scroll;
    auto *page = new QWidget(scroll);
    page->setObjectName(QStringLiteral("closeSessionPage"));
    page->setStyleSheet(QStringLiteral("QWidget#closeSessionPage { background: white; }"));
    auto *pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(22, 4, 22, 8);
    pageLayout->setSpacing(8);
    loading_ = new BusySpinner(28, palette::primary, page);
    pageLayout->addWidget(loading_, 0, Qt::AlignHCenter);

    content_ = new QWidget(page);
    auto *layout = new QVBoxLayout(content_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    previewError_ = new SessionErrorLine(content_);
    previewError_->setObjectName(QStringLiteral("previewError"));
    layout->addWidget(previewError_);
    retry_ = textButton(palette::primary, content_);
    retry_->setObjectName(QStringLiteral("previewRetry"));
    retry_->setText(l10n.t(QStringLiteral("Retry")));
    connect(retry_, &QPushButton::clicked, this, [this] {
        if (!previewKey_.isEmpty()) {
            container_.invalidate(posClosingPreviewProvider(previewKey_));
        }
    });
    layout->addWidget(retry_, 0, Qt::AlignLeading);
    figuresBox_ = new QWidget(content_);
    auto *figuresLayout = new QVBoxLayout(figuresBox_);
    figuresLayout->setContentsMargins(0, 0, 0, 0);
    figuresLayout->setSpacing(8);
    layout->addWidget(figuresBox_);

    entry_ = new QWidget(content_);
    auto *entry = new QVBoxLayout(entry_);
    entry->setContentsMargins(0, 0, 0, 0);
    entry->setSpacing(6);
    countedLabel_ = sectionTitle(l10n.t(QStringLiteral("Counted cash")), entry_);
    entry->addWidget(countedLabel_);
    counted_ = sessionAmountField(currency, 2, entry_);
    counted_->setObjectName(QStringLiteral("countedCash"));
    counted_->setAccessibleName(countedLabel_->text());
    connect(counted_, &QLineEdit::textEdited, this, [this] {
        countedError_.clear();
        refresh();
    });
    connect(counted_, &QLineEdit::textChanged, this, [this] {
        refresh();
        // The difference shows under the count as it is typed, scrolled into view once laid out.
        QTimer::singleShot(0, this, [this] {
            if (banner_->isVisible()) {
                scroll_->ensureWidgetVisible(banner_, 0, 8);
            }
        });
    });
    connect(counted_, &QLineEdit::returnPressed, this, [this] { runDetached(confirm(), QStringLiteral("close-session")); });
    entry->addWidget(counted_);
    countedErrorLabel_ = errorLabel(entry_, "countedCashError");
    entry->addWidget(countedErrorLabel_);

    banner_ = new QWidget(entry_);
    banner_->setObjectName(QStringLiteral("differenceBanner"));
    banner_->setAttribute(Qt::WA_StyledBackground);
    auto *bannerLayout = new QHBoxLayout(banner_);
    bannerLayout->setContentsMargins(14, 10, 14, 10);
    bannerLayout->setSpacing(10);
    bannerIcon_ = styledLabel(banner_, 22, QFont::Bold, palette::success, false);
    bannerLayout->addWidget(bannerIcon_);
    auto *bannerTexts = new QVBoxLayout();
    bannerTexts->setSpacing(0);
    bannerTitle_ = styledLabel(banner_, 12, QFont::Normal, palette::greyText);
    bannerTexts->addWidget(bannerTitle_);
    bannerAmount_ = styledLabel(banner_, 20, QFont::Bold, palette::onSurface, false);
    bannerAmount_->setObjectName(QStringLiteral("differenceAmount"));
    bannerAmount_->setLayoutDirection(Qt::LeftToRight);
    bannerTexts->addWidget(bannerAmount_);
    bannerLayout->addLayout(bannerTexts, 1);
    bannerWord_ = styledLabel(banner_, 18, QFont::ExtraBold, palette::success, false);
    bannerWord_->setObjectName(QStringLiteral("differenceWord"));
    bannerLayout->addWidget(bannerWord_);
    entry->addWidget(banner_);

    reasonLabel_ = sectionTitle(l10n.t(QStringLiteral("Reason for difference")) + QStringLiteral(" *"), entry_);
    entry->addWidget(reasonLabel_);
    reason_ = new QPlainTextEdit(entry_);
    reason_->setObjectName(QStringLiteral("differenceReason"));
    reason_->setAccessibleName(l10n.t(QStringLiteral("Reason for difference")));
    reason_->setTabChangesFocus(true);
    // Typed from the start of the line in the window's direction, a Latin word too.
    typeFromLineStart(reason_);
    reason_->setFixedHeight(QFontMetrics(reason_->font()).lineSpacing() * kReasonLines + 20);
    // Outline and focus ring from the theme's sheet, as every multi-line field.
    connect(reason_, &QPlainTextEdit::textChanged, this, [this] {
        if (reason_->toPlainText().size() > kReasonLimit) {
            reason_->setPlainText(reason_->toPlainText().left(kReasonLimit));
            reason_->moveCursor(QTextCursor::End);
        }
        if (!reasonError_.isEmpty() && reason_->hasFocus()) {
            reasonError_.clear();
        }
        refresh();
    });
    entry->addWidget(reason_);
    reasonCaption_ = styledLabel(entry_, 12, QFont::Normal, palette::secondaryText);
    reasonCaption_->setText(l10n.t(QStringLiteral("Required when the counted cash differs from the expected cash")));
    entry->addWidget(reasonCaption_);
    reasonErrorLabel_ = errorLabel(entry_, "reasonError");
    entry->addWidget(reasonErrorLabel_);

    carryHeading_ = sectionTitle(l10n.t(QStringLiteral("Cash for next session")), entry_);
    entry->addWidget(carryHeading_);
    auto *chipBox = new QWidget(entry_);
    new FlowLayout(chipBox, 8);
    for (int i = 0; i < 3; ++i) {
        chips_[i] = new ChoiceChip(l10n.t(QString::fromLatin1(kCarryLabels[i])), QString(), palette::secondary,
                                   ChoiceChip::Look::tinted, chipBox);
        chips_[i]->setObjectName(QStringLiteral("carryMode%1").arg(i));
        const auto mode = static_cast<CarryMode>(i);
        connect(chips_[i], &QPushButton::clicked, this, [this, mode] { setCarryMode(mode); });
        chipBox->layout()->addWidget(chips_[i]);
    }
    entry->addWidget(chipBox);
    carryLabel_ = sectionTitle(l10n.t(QStringLiteral("Carry-forward amount")), entry_);
    entry->addWidget(carryLabel_);
    carry_ = sessionAmountField(currency, 2, entry_);
    carry_->setObjectName(QStringLiteral("carryForwardAmount"));
    carry_->setAccessibleName(carryLabel_->text());
    connect(carry_, &QLineEdit::textEdited, this, [this] {
        carryError_.clear();
        refresh();
    });
    entry->addWidget(carry_);
    carryErrorLabel_ = errorLabel(entry_, "carryForwardError");
    entry->addWidget(carryErrorLabel_);
    removed_ = styledLabel(entry_, 13, QFont::DemiBold, palette::onSurface);
    removed_->setObjectName(QStringLiteral("cashRemoved"));
    entry->addWidget(removed_);
    layout->addWidget(entry_);
    pageLayout->addWidget(content_);
    pageLayout->addStretch(1);
    scroll->setWidget(page);
    outer->addWidget(scroll, 1);
    // Outside the scrolled page, right above the actions: a refusal, or the end of a close's
    // settling window, stays in view however short the window.
    generalErrorLine_ = new SessionErrorLine(card());
    generalErrorLine_->setObjectName(QStringLiteral("closeError"));
    auto *errorRow = new QHBoxLayout();
    errorRow->setContentsMargins(22, 6, 22, 0);
    errorRow->addWidget(generalErrorLine_);
    outer->addLayout(errorRow);

    auto *actions = new QHBoxLayout();
    actions->setContentsMargins(22, 8, 22, 16);
    actions->addStretch(1);
    cancel_ = textButton(palette::primary, card());
    cancel_->setObjectName(QStringLiteral("cancelButton"));
    cancel_->setText(l10n.t(QStringLiteral("Cancel")));
    connect(cancel_, &QPushButton::clicked, this, &CloseSessionDialog::reject);
    actions->addWidget(cancel_);
    confirm_ = filledButton(palette::error, card());
    confirm_->setObjectName(QStringLiteral("confirmCloseButton"));
    auto *confirmLayout = new QHBoxLayout(confirm_);
    confirmLayout->setContentsMargins(12, 0, 12, 0);
    confirmSpinner_ = new BusySpinner(kCloseSessionDialogSpinnerSize, Qt::white, confirm_);
    confirmSpinner_->hide();
    confirmLayout->addWidget(confirmSpinner_, 0, Qt::AlignCenter);
    connect(confirm_, &QPushButton::clicked, this, [this] { runDetached(confirm(), QStringLiteral("close-session")); });
    actions->addWidget(confirm_);
    outer->addLayout(actions);

    container_.listen(posSessionViewProvider, this, [this](const PosSessionView &view) {
        // The session gone from the register (closed elsewhere, or this close seen landed): the
        // preview is read again, and a closed session shows as such, not as the form before.
        if (!busy_ && !result_ && isVisible() && sessionId_ && view.resolved &&
            (!view.sessionId || jsonText(*view.sessionId) != jsonText(*sessionId_)) && !previewKey_.isEmpty() && !previewClosed()) {
            container_.invalidate(posClosingPreviewProvider(previewKey_));
        }
        watchPreview();
    });
    // A close of the session left open past its window (from this dialog or an earlier one) and
    // seen landed later: the dialog ends as after a close answered, and the summary follows.
    container_.listen(recordLandedProvider, this, [this](const RecordLandings &before, const RecordLandings &after) {
        if (sessionId_ && landedBetween(before, after, closePath(*sessionId_))) {
            closeLanded();
        }
    });
    container_.listen(posSessionDetailProvider, this, [this](const AsyncValue<std::optional<Json>> &) { renderSections(); });
    watchPreview();
    // A cash movement of the session left open that lands late changes what the session closes
    // with: the preview is read again.
    if (sessionId_) {
        readAgainWhenLanded(container_, this, cashPath(*sessionId_), [this]() {
            if (!previewKey_.isEmpty()) {
                container_.invalidate(posClosingPreviewProvider(previewKey_));
            }
        });
    }
}

void CloseSessionDialog::showEvent(QShowEvent *event)
{
    DialogFrame::showEvent(event);
    if (!focused_) {
        focused_ = true;
        counted_->setFocus(Qt::OtherFocusReason);
    }
}

void CloseSessionDialog::reject()
{
    // Never while the close is under way: its answer decides what the dialog becomes.
    if (!busy_) {
        DialogFrame::reject();
    }
}

void CloseSessionDialog::watchPreview()
{
    if (!sessionId_) {
        sessionId_ = container_.read(posSessionViewProvider).sessionId;
    }
    const QString key = sessionId_ ? jsonText(*sessionId_) : QString();
    if (key != previewKey_) {
        previewKey_ = key;
        previewWatch_.cancel();
        if (!key.isEmpty()) {
            previewWatch_ = container_.listen(posClosingPreviewProvider(key), this, [this](const AsyncValue<Json> &next) {
                if (next.hasError() && !next.isLoading()) {
                    try {
                        std::rethrow_exception(next.errorPtr());
                    } catch (const ApiException &e) {
                        if (e.statusCode() == 400 && sessionId_) {
                            // The session is gone: the rest of the till learns it.
                            container_.notifier(posControllerProvider).sessionClosed(*sessionId_);
                        }
                    } catch (...) {
                    }
                }
                renderSections();
            });
        }
    }
    renderSections();
}

void CloseSessionDialog::closeLanded()
{
    if (!sessionId_ || busy_ || result_ || !isVisible()) {
        return;
    }
    sessionSnack(container_, AppLocalizations::of(container_).t(QStringLiteral("Session closed successfully")), palette::success);
    result_ = container_.read(sessionClosesProvider).recordOf(*sessionId_);
    accept();
}

std::optional<Json> CloseSessionDialog::preview() const
{
    if (previewKey_.isEmpty()) {
        return std::nullopt;
    }
    const AsyncValue<Json> value = container_.read(posClosingPreviewProvider(previewKey_));
    if (value.hasError() || !value.valueOrNull()) {
        return std::nullopt;
    }
    return *value.valueOrNull();
}

bool CloseSessionDialog::previewLoading() const
{
    return previewKey_.isEmpty() || container_.read(posClosingPreviewProvider(previewKey_)).isLoading();
}

bool CloseSessionDialog::previewClosed() const
{
    if (previewKey_.isEmpty()) {
        return false;
    }
    const AsyncValue<Json> value = container_.read(posClosingPreviewProvider(previewKey_));
    if (!value.hasError()) {
        return false;
    }
    try {
        std::rethrow_exception(value.errorPtr());
    } catch (const ApiException &e) {
        return e.statusCode() == 400;
    } catch (...) {
        return false;
    }
}

CloseSessionDialog::Figures CloseSessionDialog::figures() const
{
    Figures f;
    const std::optional<Json> shown = preview();
    const Json *expected = shown ? jsonValue(*shown, "expected_cash") : nullptr;
    const AsyncValue<PosState> engine = container_.read(posControllerProvider);
    const PosState *state = engine.valueOrNull();
    const Json *precision = expected ? jsonValue(*expected, "precision") : nullptr;
    if (!precision && state) {
        precision = jsonValue(state->configMap(), "currency_precision");
    }
    f.precision = precision && precision->is_number() ? sessionPrecisionOf(precision) : 2;
    f.counted = sessionAmountOf(counted_, f.precision);
    f.expected = posMoneyAmount(expected);
    if (f.counted && f.expected) {
        f.difference = atPrecision(*f.counted - *f.expected, f.precision);
    }
    switch (mode_) {
    case CarryMode::none:
        f.carryValid = true;
        break;
    case CarryMode::all:
        f.carry = f.counted;
        f.carryValid = f.counted.has_value();
        break;
    case CarryMode::specific:
        f.carry = parseAmount(carry_->text().trimmed(), f.precision);
        f.carryValid = f.counted && f.carry && *f.carry >= 0 && *f.carry <= *f.counted;
        break;
    }
    return f;
}

QString CloseSessionDialog::money(double amount) const
{
    const std::optional<Json> shown = preview();
    const Json *expected = shown ? jsonValue(*shown, "expected_cash") : nullptr;
    QString currency = expected ? jsonTextOf(*expected, "currency") : QString();
    if (currency.isEmpty()) {
        const AsyncValue<PosState> engine = container_.read(posControllerProvider);
        if (const PosState *state = engine.valueOrNull()) {
            currency = jsonTextOf(state->configMap(), "currency");
        }
    }
    std::optional<QString> sample;
    if (expected) {
        if (const QString formatted = jsonTextOf(*expected, "formatted"); !formatted.isEmpty()) {
            sample = formatted;
        }
    }
    return formatTillSum(amount, figures().precision, sample, currency);
}

void CloseSessionDialog::renderSections()
{
    const AppLocalizations l10n = AppLocalizations::of(container_);
    number_->setText(sessionId_ ? QStringLiteral("#") + jsonText(*sessionId_) : QString());
    const bool loading = previewLoading() || !sessionId_;
    loading_->setVisible(loading);
    content_->setVisible(!loading);

    const AsyncValue<Json> value = previewKey_.isEmpty() ? AsyncValue<Json>() : container_.read(posClosingPreviewProvider(previewKey_));
    const bool failed = value.hasError();
    const bool closed = previewClosed();
    previewError_->setVisible(failed);
    retry_->setVisible(failed && !closed);
    retry_->setEnabled(sessionId_.has_value());
    if (failed) {
        previewError_->setText(sessionErrorText(l10n, value.errorPtr(), true));
    }
    figuresBox_->setVisible(!closed);
    entry_->setVisible(!closed);

    QLayout *figuresLayout = figuresBox_->layout();
    while (QLayoutItem *item = figuresLayout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    const std::optional<Json> shown = preview();
    const Json p = shown ? *shown : Json::object();
    const AsyncValue<std::optional<Json>> detailValue = container_.read(posSessionDetailProvider);
    const Json detail = detailValue.valueOrNull() && *detailValue.valueOrNull() ? **detailValue.valueOrNull() : Json::object();
    const Json *openedBy = jsonValue(detail, "opened_by");
    if (QWidget *box = section(QString(),
                               {{l10n.t(QStringLiteral("Cashier")), openedBy ? jsonTextOf(*openedBy, "name") : QString()},
                                {l10n.t(QStringLiteral("Opened at")), valueText(detail, "opened_at")},
                                {l10n.t(QStringLiteral("Opening float")), valueText(p, "opening_float")}},
                               figuresBox_)) {
        figuresLayout->addWidget(box);
    }
    if (QWidget *box = section(l10n.t(QStringLiteral("Sales")),
                               {{l10n.t(QStringLiteral("Cash sales")), valueText(p, "system_cash_sales")},
                                {l10n.t(QStringLiteral("Card sales")), valueText(p, "system_card_sales")},
                                {l10n.t(QStringLiteral("Other sales")), valueText(p, "system_other_sales")},
                                {l10n.t(QStringLiteral("Total refunds")), valueText(p, "total_refunds")},
                                {l10n.t(QStringLiteral("Orders count")), valueText(p, "orders_count")}},
                               figuresBox_)) {
        figuresLayout->addWidget(box);
    }
    if (const std::optional<QString> expected = posMoneyText(jsonValue(p, "expected_cash"))) {
        auto *panel = new QWidget(figuresBox_);
        panel->setObjectName(QStringLiteral("expectedPanel"));
        panel->setAttribute(Qt::WA_StyledBackground);
        panel->setStyleSheet(QStringLiteral("QWidget#expectedPanel { background: %1; border-radius: 12px; }")
                                 .arg(cssRgba(withAlpha(palette::secondary, 0.06))));
        auto *panelLayout = new QVBoxLayout(panel);
        panelLayout->setContentsMargins(14, 10, 14, 10);
        panelLayout->setSpacing(2);
        QLabel *title = styledLabel(panel, 12, QFont::Normal, palette::greyText);
        title->setText(l10n.t(QStringLiteral("Expected cash")));
        panelLayout->addWidget(title);
        QLabel *amount = styledLabel(panel, 24, QFont::Bold, palette::secondary, false);
        amount->setObjectName(QStringLiteral("expectedCash"));
        amount->setText(*expected);
        panelLayout->addWidget(amount);
        for (const auto &[label, key] : {std::pair{"Cash in", "cash_in"}, std::pair{"Cash out", "cash_out"}}) {
            const Json *movement = jsonValue(p, key);
            if (movement && posMoneyAmount(movement).value_or(0) != 0) {
                panelLayout->addWidget(sessionInfoRow(l10n.t(QString::fromLatin1(label)), valueText(p, key), panel));
            }
        }
        figuresLayout->addWidget(panel);
    }

    const int precision = figures().precision;
    if (precision != validatorPrecision_) {
        validatorPrecision_ = precision;
        for (QLineEdit *field : {counted_, carry_}) {
            const QValidator *previous = field->validator();
            field->setValidator(sessionAmountValidator(precision, field));
            delete previous;
        }
    }
    refresh();
}

void CloseSessionDialog::refresh()
{
    const AppLocalizations l10n = AppLocalizations::of(container_);
    const Figures f = figures();
    const bool closed = previewClosed();

    showError(countedErrorLabel_, countedError_);
    banner_->setVisible(f.difference.has_value());
    if (f.difference) {
        const DifferenceLook look = posDifferenceLook(*f.difference);
        banner_->setStyleSheet(QStringLiteral("QWidget#differenceBanner { background: %1; border: 1px solid %2; border-radius: 12px; }")
                                   .arg(cssRgba(withAlpha(look.colour, 0.12)), cssRgba(withAlpha(look.colour, 0.5))));
        bannerIcon_->setText(look.icon);
        bannerIcon_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(look.colour.name()));
        bannerTitle_->setText(l10n.t(QStringLiteral("Difference")));
        const double difference = *f.difference;
        bannerAmount_->setText(difference > 0   ? QStringLiteral("+") + money(difference)
                               : difference < 0 ? QStringLiteral("-") + money(-difference)
                                                : money(0));
        bannerWord_->setText(l10n.t(look.word));
        bannerWord_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(look.colour.name()));
    }
    const bool reasonShown = (f.difference && *f.difference != 0) || !reasonError_.isEmpty();
    reasonLabel_->setVisible(reasonShown);
    reason_->setVisible(reasonShown);
    reasonCaption_->setVisible(reasonShown);
    showError(reasonErrorLabel_, reasonShown ? reasonError_ : QString());

    for (int i = 0; i < 3; ++i) {
        chips_[i]->setSelected(static_cast<int>(mode_) == i);
        chips_[i]->setEnabled(!busy_);
    }
    const bool specific = mode_ == CarryMode::specific;
    carryLabel_->setVisible(specific);
    carry_->setVisible(specific);
    QString carryError = carryError_;
    if (carryError.isEmpty() && specific && !carry_->text().trimmed().isEmpty() && !f.carryValid) {
        carryError = l10n.t(QStringLiteral("Enter an amount between zero and the counted cash"));
    }
    showError(carryErrorLabel_, specific ? carryError : QString());
    removed_->setVisible(f.counted && f.carryValid);
    if (f.counted && f.carryValid) {
        removed_->setText(l10n.t(QStringLiteral("Cash removed from register")) + QStringLiteral(": ") +
                          money(atPrecision(*f.counted - f.carry.value_or(0), f.precision)));
    }
    generalErrorLine_->setText(generalError_);
    generalErrorLine_->setVisible(!generalError_.isEmpty());

    counted_->setEnabled(!busy_);
    reason_->setEnabled(!busy_);
    carry_->setEnabled(!busy_);
    cancel_->setEnabled(!busy_);
    confirm_->setVisible(!closed);
    confirm_->setText(busy_ ? QString() : l10n.t(QStringLiteral("Confirm close")));
    confirmSpinner_->setVisible(busy_);
    confirm_->setEnabled(!busy_ && f.counted && f.carryValid && !previewLoading() && !closed);
    scroll_->updateGeometry(); // the card follows the lines that come and go
}

void CloseSessionDialog::showField(QWidget *field, QWidget *error)
{
    field->setFocus(Qt::OtherFocusReason);
    QPointer<QWidget> shown = error;
    QTimer::singleShot(0, this, [this, shown] {
        if (shown) {
            scroll_->ensureWidgetVisible(shown, 0, 8);
        }
    });
}

void CloseSessionDialog::setCarryMode(CarryMode mode)
{
    if (busy_) {
        return;
    }
    mode_ = mode;
    carryError_.clear();
    refresh();
}

void CloseSessionDialog::setBusy(bool busy)
{
    busy_ = busy;
    refresh();
}

QCoro::Task<> CloseSessionDialog::confirm()
{
    if (busy_) {
        co_return;
    }
    const AppLocalizations l10n = AppLocalizations::of(container_);
    const Figures f = figures();
    if (!f.counted) {
        countedError_ = l10n.t(QStringLiteral("Enter a valid amount"));
        refresh();
        co_return;
    }
    const QString reason = reason_->toPlainText().trimmed();
    if (f.difference && *f.difference != 0 && reason.isEmpty()) {
        reasonError_ = l10n.t(QStringLiteral("Reason is required when there is a difference"));
        refresh();
        showField(reason_, reasonErrorLabel_);
        co_return;
    }
    if (!f.carryValid) {
        carryError_ = l10n.t(QStringLiteral("Enter an amount between zero and the counted cash"));
        refresh();
        showField(carry_->isVisible() ? static_cast<QWidget *>(carry_) : counted_, carryErrorLabel_);
        co_return;
    }
    countedError_.clear();
    reasonError_.clear();
    carryError_.clear();
    generalError_.clear();
    setBusy(true);

    QPointer<CloseSessionDialog> self(this);
    ProviderContainer *container = &container_;
    const QPointer<QObject> containerAlive = container->guard();
    // A reason goes with a difference, and with a count that could not be compared.
    const bool sendReason = !reason.isEmpty() && !(f.difference && *f.difference == 0);
    const std::optional<double> carry = mode_ == CarryMode::none ? std::nullopt : f.carry;
    const std::optional<Json> sessionId = sessionId_;
    const double counted = *f.counted;
    const std::optional<QString> sentReason = sendReason ? std::optional<QString>(reason) : std::nullopt;
    // A close whose answer was lost is read back; the cashier is told meanwhile.
    std::function<void()> checking = [self, container, containerAlive] {
        if (self && containerAlive) {
            sessionSnack(*container, AppLocalizations::of(*container).t(QString::fromUtf8(kWriteCheckingMessage)),
                         palette::secondary);
        }
    };
    const auto closeSession = [container, sessionId, counted, carry, sentReason, checking](bool again) {
        return container->notifier(posControllerProvider).closeSession(*sessionId, counted, carry, sentReason, checking, again);
    };
    std::exception_ptr failure;
    std::optional<WriteLeftOpen> leftOpen;
    SessionClose answer;
    try {
        if (!sessionId) {
            throw ApiException(ApiErrorKind::http, l10n.t(QStringLiteral("This session is already closed")), 400);
        }
        auto closing = closeSession(false);
        answer = co_await std::move(closing);
    } catch (const WriteLeftOpen &open) {
        leftOpen = open;
        failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!containerAlive) {
        co_return; // the till closed meanwhile: nothing is left to tell
    }
    // An earlier close of the session may still reach the cloud and the session still shows
    // open: closed again only when the cashier says so, the session read once more first
    // (closed: taken as it is, nothing sent).
    if (leftOpen && self) {
        auto asking = askToWriteAgain(container, this, *leftOpen,
                                      againWords(l10n, QStringLiteral("Close it again?"), kSessionCloseLeftOpenQuestion,
                                                 leftOpen->sentAt(), QStringLiteral("Close it again")));
        const WriteAgain again = co_await std::move(asking);
        if (!containerAlive) {
            co_return;
        }
        if (again == WriteAgain::changed) {
            failure = std::make_exception_ptr(EarlierWriteLanded());
        } else if (again == WriteAgain::unread) {
            failure = std::make_exception_ptr(WriteNotChecked());
        } else if (again == WriteAgain::landed) {
            failure = nullptr;
            answer = SessionClose{container->read(sessionClosesProvider).recordOf(*sessionId), false};
        } else if (again == WriteAgain::send) {
            failure = nullptr;
            try {
                auto closing = closeSession(true);
                answer = co_await std::move(closing);
            } catch (...) {
                failure = std::current_exception();
            }
            if (!containerAlive) {
                co_return;
            }
        }
    }
    withdrawFloatingMessage(*container, l10n.t(QString::fromUtf8(kWriteCheckingMessage)));
    if (!self) {
        co_return;
    }
    if (!failure) {
        // Found closed by another till or the back office: said so, not taken for this close; the
        // summary that follows shows the session as the cloud closed it.
        if (answer.closedElsewhere) {
            sessionSnack(*container, l10n.t(QString::fromUtf8(kSessionClosedElsewhereMessage)), palette::amber);
        } else {
            sessionSnack(*container, l10n.t(QStringLiteral("Session closed successfully")), palette::success);
        }
        // The engine has dropped the session and looks the register's up again.
        closedElsewhere_ = answer.closedElsewhere;
        result_ = answer.record.is_object() ? answer.record : Json::object();
        busy_ = false;
        accept();
        co_return;
    }
    bool fieldErrors = false;
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException &e) {
        const Json *errors = e.body() ? jsonFind(*e.body(), "errors") : nullptr;
        const auto messageOf = [errors](const char *field) -> QString {
            const Json *value = errors ? jsonValue(*errors, field) : nullptr;
            if (!value) {
                return {};
            }
            if (value->is_array()) {
                return value->empty() ? QString() : jsonText(value->front());
            }
            return value->is_string() ? jsonText(*value) : QString();
        };
        countedError_ = messageOf("declared_cash");
        reasonError_ = messageOf("discrepancy_reason");
        carryError_ = messageOf("carry_forward_amount");
        fieldErrors = !countedError_.isEmpty() || !reasonError_.isEmpty() || !carryError_.isEmpty();
    } catch (...) {
    }
    if (!fieldErrors) {
        generalError_ = sessionErrorText(l10n, failure, true);
    }
    setBusy(false);
}

// ---------------------------------------------------------------------------------------------
// CloseSummaryDialog

CloseSummaryDialog::CloseSummaryDialog(ProviderContainer &container, Json detail, QWidget *parent, bool closedElsewhere)
    : DialogFrame(parent, Placement::centre, false), container_(container), detail_(std::move(detail))
{
    setObjectName(QStringLiteral("closeSummaryDialog"));
    const AppLocalizations l10n = AppLocalizations::of(container_);
    const int width = qMin(kSummaryWidth, parent ? parent->window()->width() - 2 * kCardMargin : kSummaryWidth);
    setCardMaximumSize(width + 44, QWIDGETSIZE_MAX);
    card()->setMinimumWidth(width);
    QVBoxLayout *outer = cardLayout();
    outer->setContentsMargins(0, 0, 0, 0);
    auto *titleRow = new QHBoxLayout();
    titleRow->setContentsMargins(22, 16, 22, 8);
    titleRow->setSpacing(10);
    titleRow->addWidget(iconLabel(appIcon(QStringLiteral("check_circle"), palette::success), 24, card()));
    QLabel *title = styledLabel(card(), 18, QFont::Bold, palette::onSurface);
    title->setObjectName(QStringLiteral("closeSummaryTitle"));
    title->setText(l10n.t(closedElsewhere ? QStringLiteral("This session was closed elsewhere")
                                          : QStringLiteral("Session closed successfully")));
    titleRow->addWidget(title, 1);
    outer->addLayout(titleRow);

    auto *scroll = sessionScrollArea(card());
    auto *page = new QWidget(scroll);
    page->setObjectName(QStringLiteral("closeSummaryPage"));
    page->setStyleSheet(QStringLiteral("QWidget#closeSummaryPage { background: white; }"));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(22, 4, 22, 8);
    layout->setSpacing(0);
    std::vector<std::pair<QString, QString>> rows;
    for (const auto &[label, key] : std::initializer_list<std::pair<const char *, const char *>>{
             {"Opening float", "opening_float"},
             {"Expected cash", "expected_cash"},
             {"Counted cash", "declared_cash"},
             {"Difference", "cash_over_short"},
             {"Reason for difference", "discrepancy_reason"},
             {"Carried forward to next session", "carry_forward_amount"},
             {"Cash removed from register", "cash_removed"},
             {"Cash sales", "system_cash_sales"},
             {"Card sales", "system_card_sales"},
             {"Other sales", "system_other_sales"},
             {"Total sales", "total_sales"},
             {"Total refunds", "total_refunds"},
             {"Orders count", "orders_count"},
             {"Closed at", "closed_at"}}) {
        const QString value = QLatin1String(key) == QLatin1String("cash_over_short")
                                  ? posWordedDifference(jsonValue(detail_, key), l10n).value_or(QString())
                                  : posMoneyText(jsonValue(detail_, key)).value_or(QString());
        rows.emplace_back(l10n.t(QString::fromLatin1(label)), value);
    }
    if (QWidget *box = section(QString(), rows, page)) {
        layout->addWidget(box);
    } else {
        layout->addWidget(sessionNote(l10n.t(QStringLiteral("Session details are not available for your account")), page));
    }
    layout->addStretch(1);
    scroll->setWidget(page);
    outer->addWidget(scroll, 1);

    auto *actions = new QHBoxLayout();
    actions->setContentsMargins(22, 8, 22, 16);
    actions->addStretch(1);
    print_ = textButton(palette::primary, card());
    print_->setObjectName(QStringLiteral("printReportButton"));
    print_->setIcon(appIcon(QStringLiteral("print"), palette::primary));
    print_->setText(l10n.t(QStringLiteral("Print report")));
    auto *printLayout = new QHBoxLayout(print_);
    printLayout->setContentsMargins(8, 0, 8, 0);
    spinner_ = new BusySpinner(kCloseSessionDialogSpinnerSize, palette::primary, print_);
    spinner_->hide();
    printLayout->addWidget(spinner_, 0, Qt::AlignCenter);
    connect(print_, &QPushButton::clicked, this, [this] { runDetached(print(), QStringLiteral("session-report")); });
    actions->addWidget(print_);
    QPushButton *close = filledButton(palette::primary, card());
    close->setObjectName(QStringLiteral("closeSummaryButton"));
    close->setText(l10n.t(QStringLiteral("Close")));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    actions->addWidget(close);
    outer->addLayout(actions);
    // Enter closes the summary: printing is asked for by its own button, never by Enter.
    print_->setAutoDefault(false);
    close->setDefault(true);
    close->setFocus(Qt::OtherFocusReason);
}

void CloseSummaryDialog::setPrinting(bool printing)
{
    printing_ = printing;
    const AppLocalizations l10n = AppLocalizations::of(container_);
    print_->setEnabled(!printing);
    print_->setText(printing ? QString() : l10n.t(QStringLiteral("Print report")));
    print_->setIcon(printing ? QIcon() : appIcon(QStringLiteral("print"), palette::primary));
    spinner_->setVisible(printing);
}

QCoro::Task<> CloseSummaryDialog::print()
{
    if (printing_) {
        co_return;
    }
    setPrinting(true);
    QPointer<CloseSummaryDialog> self(this);
    // Taken now: the message appears even when the summary was closed meanwhile.
    QPointer<Messenger> messenger = messengerOf(container_);
    const AppLocalizations l10n = AppLocalizations::of(container_);
    bool failed = false;
    bool sent = false;
    try {
        auto printing = printSessionReport(&container_, detail_);
        sent = co_await std::move(printing);
    } catch (...) {
        failed = true;
    }
    // A print dialog the user cancelled is neither sent nor failed: nothing to say.
    if (messenger && (failed || sent)) {
        messenger->show(l10n.t(failed ? QStringLiteral("Print failed") : QStringLiteral("Report sent to the printer")),
                        failed ? palette::error : palette::success);
    }
    if (self) {
        setPrinting(false);
    }
}

QCoro::Task<> showCloseSessionFlow(QWidget *context, ProviderContainer *container)
{
    QPointer<QWidget> origin(context);
    const QPointer<QObject> containerAlive = container->guard();
    auto *dialog = new CloseSessionDialog(*container, context);
    auto closing = dialogAnswer(dialog, [](CloseSessionDialog &shown) { return std::make_pair(shown.result(), shown.closedElsewhere()); });
    const auto [closed, elsewhere] = co_await std::move(closing);
    if (!closed || !origin || !containerAlive) {
        co_return;
    }
    auto *summary = new CloseSummaryDialog(*container, *closed, origin, elsewhere);
    auto shown = dialogAnswer(summary, [](CloseSummaryDialog &) { return 0; });
    co_await std::move(shown);
}

} // namespace corvane
