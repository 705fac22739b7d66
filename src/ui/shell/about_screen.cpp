/*
 * Shows a scrolling column with the logo, the product name, a tagline, a card of facts about this
 * installation and a footer. The constructor builds the fixed parts once and then subscribes to
 * the tenant slug and the language. Those two callbacks are what fills the card, through
 * rebuildCard, which empties it and builds every row anew from current values. They use tagline_
 * and card_, so both must exist before the subscriptions are made. rows_ is refilled in step with
 * the card.
 */
#include "ui/shell/about_screen.h"

#include "core/app_info.h"
#include "core/diagnostics.h"
#include "core/provider.h"
#include "data/tenant/tenant_store.h"
#include "ui/l10n/app_localizations.h"
#include "ui/theme/theme.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/messenger.h"

#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QSvgRenderer>
#include <QSvgWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

namespace {
constexpr int kAboutScreenMaxColumnWidth = 520;
constexpr int kAboutLogoHeight = 72;
} // namespace

AboutScreen::AboutScreen(ProviderContainer &container, QWidget *parent) : QWidget(parent), container_(container)
{
    setObjectName(QStringLiteral("about_screen"));
    // A QWidget subclass does not paint a style sheet background without this attribute. The
    // object names matter too: the selectors go by id, so the card's border and background do not
    // spread to the widgets inside it.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#about_screen, QWidget#about_content { background: %1; }"
                                 " QFrame#about_card { background: %2; border: 1px solid %3; border-radius: 14px; }")
                      .arg(palette::pageBackground.name(), palette::surface.name(), palette::outline.name()));

    auto *scroll = new QScrollArea(this);
    scroll->setFocusPolicy(Qt::NoFocus); // no Tab stop: the controls inside take the keyboard
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("about_content"));
    auto *outer = new QHBoxLayout(content);
    auto *columnHost = new QWidget(content);
    columnHost->setMaximumWidth(kAboutScreenMaxColumnWidth);
    outer->addWidget(columnHost);
    auto *column = new QVBoxLayout(columnHost);
    column->setContentsMargins(16, 32, 16, 24);
    column->setSpacing(8);

    // This stretch and the one after the footer share the spare height, which centres the column
    // in a tall window.
    column->addStretch();
    auto *logo = new QSvgWidget(assetPath(QStringLiteral("assets/logo.svg")), columnHost);
    const QSize logoSize = logo->renderer()->defaultSize();
    // Keeps the drawing's proportions at the fixed height: a 200 × 100 drawing gives 72 * 200 /
    // 100 = 144. Multiplying first matters in integer arithmetic, since 200 / 300 would already be
    // 0. A drawing without a height falls back to a 72 pixel square instead of dividing by zero.
    const int logoWidth = logoSize.height() > 0 ? kAboutLogoHeight * logoSize.width() / logoSize.height() : kAboutLogoHeight;
    logo->setFixedSize(logoWidth, kAboutLogoHeight);
    column->addWidget(logo, 0, Qt::AlignHCenter);
    auto *product = plainLabel(columnHost);
    product->setText(QStringLiteral("Corvane"));
    product->setAlignment(Qt::AlignCenter);
    product->setStyleSheet(QStringLiteral("font-size: 30px; font-weight: 900; color: %1;").arg(palette::secondary.name()));
    column->addWidget(product);
    tagline_ = plainLabel(columnHost);
    tagline_->setAlignment(Qt::AlignCenter);
    tagline_->setStyleSheet(QStringLiteral("color: %1;").arg(palette::secondaryText.name()));
    column->addWidget(tagline_);
    column->addSpacing(14);
    card_ = new QFrame(columnHost);
    card_->setObjectName(QStringLiteral("about_card"));
    // Given the card as parent, the layout installs itself there. rebuildCard fetches it through
    // card_->layout() and casts it to QVBoxLayout, so its type must not change here alone.
    new QVBoxLayout(card_);
    card_->layout()->setContentsMargins(18, 6, 18, 6);
    card_->layout()->setSpacing(0);
    column->addWidget(card_);
    column->addSpacing(10);
    auto *footer = plainLabel(columnHost);
    footer->setText(QStringLiteral("Kivora"));
    footer->setAlignment(Qt::AlignCenter);
    footer->setStyleSheet(QStringLiteral("font-size: 11px; color: %1;").arg(palette::secondaryText.name()));
    column->addWidget(footer);
    column->addStretch();
    scroll->setWidget(content);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);

    // The new slug is ignored because rebuildCard reads the provider itself; that way both
    // callbacks can share it.
    container_.listen(tenantSlugProvider, this, [this](const std::optional<QString> &) { rebuildCard(); });
    watchLocalizations(container_, this, [this](const AppLocalizations &l10n) {
        tagline_->setText(l10n.t(QStringLiteral("Restaurant point of sale by Kivora")));
        rebuildCard();
    });
}

void AboutScreen::rebuildCard()
{
    const AppLocalizations l10n = AppLocalizations::of(container_);
    auto *layout = static_cast<QVBoxLayout *>(card_->layout());
    // takeAt hands over the item without deleting anything, so both the widget and its item are
    // deleted here. The widget goes first, as it is reached through the item. Without this, old
    // rows would stay on the card under the new ones.
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    rows_.clear();

    struct Row {
        QString label;
        QString value;
        std::optional<QString> copy;
    };
    // Labels stay text-table keys in this list and in rows_, and are translated only when put on
    // the widget.
    std::vector<Row> rows{{QStringLiteral("Version"), appVersionText(), std::nullopt}};
    const auto tenant = container_.read(tenantSlugProvider);
    // Without a tenant, or with an empty slug, the row is left out rather than shown blank.
    if (tenant && !tenant->isEmpty()) {
        rows.push_back({QStringLiteral("Restaurant"), *tenant, std::nullopt});
    }
    const auto log = Diagnostics::logPath();
    // An unset path does two things: the value reads "Not available" in the current language, and
    // the empty third field means the row gets no copy button.
    rows.push_back({QStringLiteral("Diagnostics log"), log ? *log : l10n.t(QStringLiteral("Not available")), log});

    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row &row = rows[i];
        rows_.append({row.label, row.value});
        auto *line = new QWidget(card_);
        auto *h = new QHBoxLayout(line);
        h->setContentsMargins(0, 12, 0, 12);
        auto *label = plainLabel(line, false);
        label->setText(l10n.t(row.label));
        label->setStyleSheet(QStringLiteral("font-weight: 700; color: %1;").arg(palette::onSurface.name()));
        h->addWidget(label);
        h->addStretch();
        auto *value = plainLabel(line);
        value->setObjectName(QStringLiteral("about_value"));
        // Paths and codes read left to right in both languages. A path has no blanks to wrap
        // at: it wraps after its separators instead, and shows whole.
        value->setLayoutDirection(Qt::LeftToRight);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        if (row.copy) {
            // Puts a zero-width space after each "/", so "/var/log" may break after either slash.
            // The replacement works on a copy, which leaves the row's own value without the
            // invisible characters.
            value->setText(QString(row.value).replace(QLatin1Char('/'), QStringLiteral("/\u200B")));
        } else {
            value->setText(row.value);
            // Values other than the path are limited to about two lines of text; the path has no
            // limit, since it must show whole.
            value->setMaximumHeight(value->fontMetrics().lineSpacing() * 2 + 2);
        }
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        value->setStyleSheet(QStringLiteral("color: %1;").arg(palette::secondaryText.name()));
        // Wrapped, it takes its height from its width (a new policy would drop that).
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        value->setSizePolicy(policy);
        h->addWidget(value, 1);
        if (row.copy) {
            auto *copy = new QToolButton(line);
            copy->setObjectName(QStringLiteral("about_copy_path"));
            copy->setIcon(appIcon(QStringLiteral("content_copy"), palette::secondaryText));
            copy->setToolTip(l10n.t(QStringLiteral("Copy path")));
            copy->setAutoRaise(true);
            copy->setCursor(Qt::PointingHandCursor);
            // The click comes long after the local rows are gone, so the handler holds its own
            // copy of the path. It is the plain path, not the label's text with its break marks.
            const QString text = *row.copy;
            connect(copy, &QToolButton::clicked, this, [this, text]() {
                QApplication::clipboard()->setText(text);
                showFloatingMessage(container_, AppLocalizations::of(container_).t(QStringLiteral("Path copied")),
                                    palette::secondary);
            });
            h->addWidget(copy);
        }
        layout->addWidget(line);
        // Dividers go between rows only: three rows get two, and the last has none beneath it.
        if (i + 1 < rows.size()) {
            auto *divider = new QFrame(card_);
            divider->setFixedHeight(1);
            divider->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(palette::outline.name()));
            layout->addWidget(divider);
        }
    }
}

} // namespace corvane
