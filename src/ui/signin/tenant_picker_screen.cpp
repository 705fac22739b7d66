/*
 * Shows the card where the user types a restaurant code, previews the host it leads to and selects
 * it for this device. build makes the widgets once, retranslate fills in their translated texts,
 * and refresh brings everything that depends on state into line with the typed text, busy_ and
 * error_. Handlers change those members first and then call refresh, so no handler sets the field,
 * button or error block on its own. continueWithCode is the single way to submit, and applySizes
 * fits the card and logo to the window.
 */
#include "ui/signin/tenant_picker_screen.h"

#include "core/provider.h"
#include "data/locale/locale_store.h"
#include "data/tenant/tenant_store.h"
#include "ui/l10n/app_localizations.h"
#include "ui/theme/theme.h"
#include "ui/widgets/busy_spinner.h"
#include "ui/widgets/centred_scroll_page.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/language_toggle.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QSvgWidget>
#include <QVBoxLayout>

namespace corvane {

namespace {
constexpr int kWideCardWidth = 460;
constexpr int kNarrowCardWidth = 420;
constexpr int kShortWindowHeight = 700;
constexpr int kTenantPickerScreenLogoHeight = 54;
constexpr int kShortLogoHeight = 44;
// Gaps between the card's groups, and between the lines of one group (logo and tagline, title
// and line, the field with its label and help), chosen so that the card fits a 768-pixel
// screen in both languages.
constexpr int kTenantPickerScreenGap = 10;
constexpr int kInnerGap = 2;
constexpr int kMarkSize = 44;
constexpr int kBoxPadding = 10; // inside the notices
constexpr int kTenantPickerScreenSpinnerSize = 18;

// A style sheet rule that tests a dynamic property is not evaluated again when the property
// changes. Removing and reapplying the style makes the new value show.
void repolish(QWidget *w)
{
    w->style()->unpolish(w);
    w->style()->polish(w);
}
} // namespace

// build comes first because retranslate writes to the labels it makes. The watcher then calls
// retranslate with the localizations it is given, so a change of language needs no rebuilt screen.
TenantPickerScreen::TenantPickerScreen(ProviderContainer &container, QWidget *parent)
    : QWidget(parent), container_(container)
{
    setObjectName(QStringLiteral("page"));
    setAttribute(Qt::WA_StyledBackground);
    build();
    watchLocalizations(container_, this, [this](const AppLocalizations &l10n) { retranslate(l10n); });
}

// Adds the card's parts from top to bottom. Most labels stay empty here, since their texts come
// from retranslate, and whether the preview, the warning and the error block are visible is left
// to refresh.
void TenantPickerScreen::build()
{
    card_ = new QFrame(this);
    card_->setObjectName(QStringLiteral("tenant_card"));
    card_->setProperty("card", true);
    addCentredScrollPage(this, card_, QStringLiteral("page"));

    cardLayout_ = new QVBoxLayout(card_);
    cardLayout_->setContentsMargins(24, 12, 24, 16);
    // Lines of one group sit 2 pixels apart, while the groups are separated by the card layout's
    // own spacing, which applySizes sets. The card layout owns the returned box.
    const auto group = [this]() {
        auto *box = new QVBoxLayout;
        box->setSpacing(kInnerGap);
        cardLayout_->addLayout(box);
        return box;
    };

    // 1. Language switch at the end of the top row.
    languageBar_ = new QWidget(card_);
    languageBar_->setObjectName(QStringLiteral("tenant_language_bar"));
    auto *languageRow = new QHBoxLayout(languageBar_);
    languageRow->setContentsMargins(0, 0, 0, 0);
    // The stretch goes in before the language toggle, which is added at the end of build, and so
    // pushes it to the end of the row.
    languageRow->addStretch();
    cardLayout_->addWidget(languageBar_);

    // 2. Brand header.
    auto *brand = group();
    logo_ = new QSvgWidget(assetPath(QStringLiteral("assets/logo.svg")), card_);
    brand->addWidget(logo_, 0, Qt::AlignHCenter);
    tagline_ = plainLabel(card_);
    tagline_->setAlignment(Qt::AlignHCenter);
    tagline_->setStyleSheet(QStringLiteral("color: %1;").arg(palette::secondaryText.name()));
    brand->addWidget(tagline_);

    // 3. Divider and storefront mark.
    auto *divider = new QFrame(card_);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: %1;").arg(palette::outline.name()));
    cardLayout_->addWidget(divider);
    // The icon is half the size of its 44-pixel square, and a corner radius of 22 turns that
    // square into a circle.
    auto *mark = iconLabel(appIcon(QStringLiteral("storefront")), kMarkSize / 2, card_);
    mark->setAlignment(Qt::AlignCenter);
    mark->setFixedSize(kMarkSize, kMarkSize);
    mark->setStyleSheet(QStringLiteral("background: #FFF3E6; border-radius: %1px;").arg(kMarkSize / 2));
    cardLayout_->addWidget(mark, 0, Qt::AlignHCenter);

    // 4. Title and line.
    auto *heading = group();
    title_ = plainLabel(card_);
    title_->setAlignment(Qt::AlignHCenter);
    title_->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 700; color: %1;").arg(palette::secondary.name()));
    heading->addWidget(title_);
    subtitle_ = plainLabel(card_);
    subtitle_->setAlignment(Qt::AlignHCenter);
    subtitle_->setStyleSheet(QStringLiteral("color: %1;").arg(palette::secondaryText.name()));
    heading->addWidget(subtitle_);

    // 5. Code field.
    auto *fieldGroup = group();
    fieldLabel_ = plainLabel(card_);
    fieldLabel_->setStyleSheet(QStringLiteral("font-weight: 700;"));
    fieldGroup->addWidget(fieldLabel_);
    field_ = new QLineEdit(card_);
    field_->setObjectName(QStringLiteral("tenant_code_field"));
    field_->addAction(appIcon(QStringLiteral("storefront")), QLineEdit::LeadingPosition);
    // These only steer on-screen keyboards and input methods and do not restrict what can be
    // typed; candidate() does the checking.
    field_->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText | Qt::ImhPreferLatin);
    fieldGroup->addWidget(field_);
    fieldHelp_ = plainLabel(card_);
    fieldHelp_->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(palette::secondaryText.name()));
    fieldGroup->addWidget(fieldHelp_);

    // 6. Host preview, always left to right.
    preview_ = new QWidget(card_);
    preview_->setObjectName(QStringLiteral("tenant_domain_preview"));
    auto *previewRow = new QHBoxLayout(preview_);
    previewRow->setContentsMargins(0, 0, 0, 0);
    previewLabel_ = plainLabel(preview_, false);
    previewLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(palette::secondaryText.name()));
    previewHost_ = new QLabel(preview_);
    previewHost_->setTextFormat(Qt::RichText);
    // Only the host is fixed to left to right. The row around it still mirrors, so in Arabic the
    // label stands to the right of the host.
    previewHost_->setLayoutDirection(Qt::LeftToRight);
    previewRow->addWidget(previewLabel_);
    previewRow->addWidget(previewHost_);
    previewRow->addStretch();
    cardLayout_->addWidget(preview_);

    // 7. Warning for a build that points at the local machine.
    misconfigured_ = new QFrame(card_);
    misconfigured_->setStyleSheet(QStringLiteral("QFrame { background: #FFF8E1; border-radius: 8px; }"));
    auto *warnRow = new QHBoxLayout(misconfigured_);
    warnRow->setContentsMargins(kBoxPadding, kBoxPadding, kBoxPadding, kBoxPadding);
    warnRow->addWidget(iconLabel(appIcon(QStringLiteral("warning_amber")), 20, misconfigured_), 0, Qt::AlignTop);
    auto *warnText = new QVBoxLayout;
    warnText->setSpacing(kInnerGap);
    misconfiguredTitle_ = plainLabel(misconfigured_);
    misconfiguredTitle_->setStyleSheet(QStringLiteral("font-weight: 700;"));
    auto *warnBody = plainLabel(misconfigured_);
    // The address template is not translated, so it is set once here and not in retranslate. Its
    // fixed direction keeps the punctuation in place and the text on the left in Arabic.
    warnBody->setText(tenantUrlTemplate());
    warnBody->setLayoutDirection(Qt::LeftToRight);
    warnBody->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    warnText->addWidget(misconfiguredTitle_);
    warnText->addWidget(warnBody);
    warnRow->addLayout(warnText, 1);
    cardLayout_->addWidget(misconfigured_);

    // 8. Error block.
    errorBlock_ = new QFrame(card_);
    errorBlock_->setObjectName(QStringLiteral("tenant_error"));
    auto *errorRow = new QHBoxLayout(errorBlock_);
    errorRow->setContentsMargins(0, 0, 0, 0);
    errorRow->addWidget(iconLabel(appIcon(QStringLiteral("error_outline")), 20, errorBlock_), 0, Qt::AlignTop);
    auto *errorText = new QVBoxLayout;
    errorText->setSpacing(kInnerGap);
    errorTitle_ = plainLabel(errorBlock_);
    errorTitle_->setObjectName(QStringLiteral("tenant_error_title"));
    errorTitle_->setStyleSheet(QStringLiteral("font-weight: 700; color: %1;").arg(palette::error.name()));
    errorDetail_ = plainLabel(errorBlock_);
    errorDetail_->setObjectName(QStringLiteral("tenant_error_detail"));
    retry_ = new QPushButton(errorBlock_);
    retry_->setProperty("textButton", true);
    errorText->addWidget(errorTitle_);
    errorText->addWidget(errorDetail_);
    // The alignment keeps the button at its natural width instead of stretching it across the
    // block, and moves it to the right in right-to-left layouts.
    errorText->addWidget(retry_, 0, Qt::AlignLeading);
    errorRow->addLayout(errorText, 1);
    cardLayout_->addWidget(errorBlock_);

    // 9. Continue.
    continue_ = new QPushButton(card_);
    continue_->setObjectName(QStringLiteral("tenant_continue"));
    continue_->setProperty("filled", true);
    continue_->setMinimumHeight(44);
    // Label then arrow, in reading order: the row mirrors in right-to-left layouts.
    auto *continueRow = new QHBoxLayout(continue_);
    continueRow->setContentsMargins(12, 0, 12, 0);
    continueText_ = plainLabel(continue_, false);
    continueText_->setStyleSheet(QStringLiteral("color: white; font-size: 15px; font-weight: 600; background: transparent;"));
    continueIcon_ = new QLabel(continue_);
    continueIcon_->setStyleSheet(QStringLiteral("background: transparent;"));
    continueSpinner_ = new BusySpinner(kTenantPickerScreenSpinnerSize, Qt::white, continue_);
    continueSpinner_->setObjectName(QStringLiteral("tenant_continue_spinner"));
    continueSpinner_->hide();
    continueRow->addStretch();
    continueRow->addWidget(continueSpinner_);
    continueRow->addWidget(continueText_);
    continueRow->addWidget(continueIcon_);
    continueRow->addStretch();
    // The labels lie on top of the button, so the mouse must pass through them for hover and
    // clicks to reach it. The spinner needs no such setting, as it shows only while the button is
    // disabled.
    continueText_->setAttribute(Qt::WA_TransparentForMouseEvents);
    continueIcon_->setAttribute(Qt::WA_TransparentForMouseEvents);
    cardLayout_->addWidget(continue_);

    // 10. Notice.
    auto *notice = new QFrame(card_);
    notice_ = notice;
    notice->setObjectName(QStringLiteral("tenant_notice"));
    notice->setStyleSheet(QStringLiteral("QFrame { background: #F0F4F8; border-radius: 8px; }"));
    auto *noticeRow = new QHBoxLayout(notice);
    noticeRow->setContentsMargins(kBoxPadding, kBoxPadding, kBoxPadding, kBoxPadding);
    noticeRow->addWidget(iconLabel(appIcon(QStringLiteral("link")), 20, notice), 0, Qt::AlignTop);
    auto *noticeText = new QVBoxLayout;
    noticeText->setSpacing(kInnerGap);
    noticeTitle_ = plainLabel(notice);
    noticeTitle_->setStyleSheet(QStringLiteral("font-weight: 700;"));
    noticeBody_ = plainLabel(notice);
    noticeText->addWidget(noticeTitle_);
    noticeText->addWidget(noticeBody_);
    noticeRow->addLayout(noticeText, 1);
    cardLayout_->addWidget(notice);

    // An error belongs to the text that caused it, so the first edit clears it. The same refresh
    // updates the preview and the Continue button for the new text.
    connect(field_, &QLineEdit::textChanged, this, [this]() {
        error_.reset();
        refresh();
    });
    connect(field_, &QLineEdit::returnPressed, this, [this]() {
        if (!busy_) {
            continueWithCode();
        }
    });
    connect(continue_, &QPushButton::clicked, this, &TenantPickerScreen::continueWithCode);
    connect(retry_, &QPushButton::clicked, this, &TenantPickerScreen::continueWithCode);

    // Made last, so that Tab reaches it after the field and the buttons below it (the
    // keyboard order follows the order of making).
    languageToggle_ = new LanguageToggle(container_, languageBar_);
    languageRow->addWidget(languageToggle_);
    // Gives the card a width and spacing before the first resize event arrives.
    applySizes();
}

void TenantPickerScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Focus given before the screen is in a shown window does not reach a real desktop's
    // window, so the field takes it here.
    field_->setFocus(Qt::OtherFocusReason);
}

QString TenantPickerScreen::t(const QString &key) const
{
    return AppLocalizations::of(container_).t(key);
}

// Sets the fixed texts itself and leaves to refresh those that depend on state: the error, the
// preview label and the button. That final call is what translates a visible error again when the
// language changes.
void TenantPickerScreen::retranslate(const AppLocalizations &l10n)
{
    const bool rtl = l10n.isRtl();
    tagline_->setText(l10n.t(QStringLiteral("Point of sale system")));
    QFont taglineFont = tagline_->font();
    // Arabic letters join, and extra spacing would pull them apart, so the 2-pixel tracking is
    // used only for left-to-right languages.
    taglineFont.setLetterSpacing(QFont::AbsoluteSpacing, rtl ? 0 : 2);
    tagline_->setFont(taglineFont);
    title_->setText(l10n.t(QStringLiteral("Choose your restaurant")));
    subtitle_->setText(l10n.t(QStringLiteral("Enter your restaurant code to continue and link this device")));
    fieldLabel_->setText(l10n.t(QStringLiteral("Restaurant code")));
    field_->setPlaceholderText(l10n.t(QStringLiteral("e.g. crv")));
    fieldHelp_->setText(l10n.t(QStringLiteral("You can find your restaurant code in the admin dashboard")));
    misconfiguredTitle_->setText(l10n.t(QStringLiteral("This build is not configured for production")));
    retry_->setText(l10n.t(QStringLiteral("Try again")));
    noticeTitle_->setText(l10n.t(QStringLiteral("Link this POS device")));
    noticeBody_->setText(l10n.t(QStringLiteral("This device will be linked to the restaurant you choose.")));
    refresh();
}

// The one test of whether the typed text can be submitted. The button, the preview and the submit
// step all use it, so they agree on the normalized code, and text that fails gives none.
std::optional<QString> TenantPickerScreen::candidate() const
{
    const QString code = normalizeTenantSlug(field_->text());
    if (!isValidTenantSlug(code)) {
        return std::nullopt;
    }
    return code;
}

// Safe to repeat, as it derives everything from the current state and changes neither busy_ nor
// error_. Call it after each change to one of them.
void TenantPickerScreen::refresh()
{
    const bool canSubmit = !busy_ && candidate().has_value();
    field_->setEnabled(!busy_);
    // The property drives the field's error look, and repolish has to follow it or the old look
    // stays.
    field_->setProperty("error", error_.has_value());
    repolish(field_);

    updatePreview();
    misconfigured_->setVisible(isTenantUrlMisconfigured());

    errorBlock_->setVisible(error_.has_value());
    // The error holds translation keys, not finished texts, so it is looked up again on each
    // refresh in the current language. Without an error the old texts stay in the hidden block.
    if (error_) {
        errorTitle_->setText(t(error_->titleKey));
        errorDetail_->setText(t(error_->detailKey));
        retry_->setVisible(error_->retry);
        retry_->setEnabled(!busy_);
    }

    const bool rtl = AppLocalizations::of(container_).isRtl();
    continueSpinner_->setVisible(busy_);
    // While busy, the spinner takes the arrow's place and the text changes. Both branches set the
    // text and the icon, so the button is right whichever state came before.
    if (busy_) {
        continueText_->setText(t(QStringLiteral("Connecting…")));
        continueIcon_->setPixmap(QPixmap());
        continueIcon_->hide();
    } else {
        continueText_->setText(t(QStringLiteral("Continue")));
        // The arrow points forward in the reading direction.
        continueIcon_->setPixmap(
            appIcon(rtl ? QStringLiteral("arrow_back") : QStringLiteral("arrow_forward")).pixmap(18, 18));
        continueIcon_->show();
    }
    continue_->setEnabled(canSubmit);
}

// Shows the host with the code in bold, and hides the row when there is no valid code or the host
// does not contain it.
void TenantPickerScreen::updatePreview()
{
    const auto code = candidate();
    if (!code) {
        preview_->hide();
        return;
    }
    const QString host = tenantHostFor(*code);
    // The position splits the host in three. For a host "pos-crv-x" and the code "crv" it is 4:
    // "pos-" comes before, "crv" is bold, and "-x" starts at 4 + 3 = 7.
    const qsizetype at = host.indexOf(*code);
    if (at < 0) {
        preview_->hide();
        return;
    }
    // The label reads its text as HTML, so the three parts of the host are escaped. The values go
    // into a single arg() call, which fills the places in one pass, so a "%" followed by a digit
    // in a value is not taken for another place.
    const QString secondary = palette::secondaryText.name();
    const QString navy = palette::secondary.name();
    previewLabel_->setText(t(QStringLiteral("Connects to")));
    // The host reads left to right in every language.
    previewHost_->setText(QStringLiteral("<div dir=\"ltr\"><span style=\"color:%1\">%2</span><b style=\"color:%3\">%4</b>"
                                         "<span style=\"color:%1\">%5</span></div>")
                              .arg(secondary, host.left(at).toHtmlEscaped(), navy, code->toHtmlEscaped(),
                                   host.mid(at + code->size()).toHtmlEscaped()));
    preview_->show();
}

void TenantPickerScreen::continueWithCode()
{
    // Return, Continue and the retry button all end here, so this stops a second submit while the
    // first is under way.
    if (busy_) {
        return;
    }
    const auto code = candidate();
    // Continue is disabled for an invalid code, but Return in the field still gets here. The user
    // then sees why nothing happened, without a retry button, and the cursor goes back to the
    // field.
    if (!code) {
        error_ = PickerError{QStringLiteral("Enter a valid restaurant code"),
                             QStringLiteral("Use letters, numbers and hyphens only — for example crv."), false};
        refresh();
        field_->setFocus();
        return;
    }
    // The busy look is set before select, because selecting can lead to this screen being
    // replaced. No member is touched after that call, and the code passed on is a local copy.
    busy_ = true;
    error_.reset();
    refresh();
    // Selecting publishes the code; the root gate then replaces this screen with sign-in.
    container_.notifier(tenantSlugProvider).select(*code);
}

void TenantPickerScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applySizes();
}

// Measures the whole window, not this widget, so the choice does not depend on how much room the
// screen gets inside it.
void TenantPickerScreen::applySizes()
{
    const QWidget *win = window();
    const int width = win ? win->width() : this->width();
    const int height = win ? win->height() : this->height();
    card_->setFixedWidth(width >= kWideLayoutWidth ? kWideCardWidth : kNarrowCardWidth);
    // At a height of 680 the logo is 44 high and 44 * 240 / 64 = 165 wide, with gaps of 10 * 3 / 4
    // = 7. From 700 on it is 54 by 202, the half pixel dropped, with gaps of 10. The products come
    // first because 240 / 64 and 3 / 4 alone would round down to 3 and 0.
    const bool shortWindow = height < kShortWindowHeight;
    const int logoHeight = shortWindow ? kShortLogoHeight : kTenantPickerScreenLogoHeight;
    logo_->setFixedSize(logoHeight * 240 / 64, logoHeight);
    cardLayout_->setSpacing(shortWindow ? kTenantPickerScreenGap * 3 / 4 : kTenantPickerScreenGap);
}

} // namespace corvane
