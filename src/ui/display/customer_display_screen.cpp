/*
 * Shows a customer the basket of one cart, as one of three views: a prompt for a register code, a
 * welcome page with promotion slides, or the basket lines with their totals. choose() checks
 * whether there is a cart id and an address to read from and subscribes to the feed,
 * showSnapshot() turns each feed value into the idle or the basket view, and switchTo() puts that
 * view on screen with a fade. The pair view_ and current_ has to change together, because the
 * casts to the view classes rely on it. Language changes go through retranslate(), which lets the
 * live view rewrite its texts or, for the prompt, builds it again.
 */
#include "ui/display/customer_display_screen.h"

#include "core/provider.h"
#include "data/display/customer_display_feed.h"
#include "data/display/customer_display_request.h"
#include "data/locale/locale_store.h"
#include "data/pos/pos_controller.h"
#include "data/tenant/tenant_store.h"
#include "ui/display/display_format.h"
#include "ui/l10n/app_localizations.h"
#include "ui/theme/theme.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/messenger.h"

#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSvgRenderer>
#include <QSvgWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace corvane {

namespace {

// The prompt, idle and basket widths are upper limits handed to centredColumn(), so those columns
// shrink in a narrow window; the slide measures are fixed sizes.
constexpr int kPromptWidth = 460;
constexpr int kIdleWidth = 560;
constexpr int kBasketWidth = 860;
constexpr int kSlideWidth = 420;
constexpr int kSlideImageHeight = 190;
constexpr int kLogoSize = 56;
constexpr int kHeaderLogoSize = 40;
constexpr int kOpenButtonMargin = 24;
// Also the minimum height of the name and the amount in a basket line, which keeps the first text
// row level with the quantity badge.
constexpr int kCustomerDisplayScreenBadgeSize = 48;
constexpr double kSecondaryInk = 0.60;
constexpr double kTertiaryInk = 0.45;
// Alpha of the row highlight at full strength; LineRow scales it by its tint while fading.
constexpr double kHighlightTint = 0.10;
constexpr double kBadgeTint = 0.12;
constexpr double kChipTint = 0.10;

QString rgba(const QColor &colour, double alpha)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(QString::number(alpha, 'f', 2));
}

QString ink(double alpha = 1.0)
{
    return rgba(palette::onSurface, alpha);
}

QLabel *textLabel(QWidget *parent, const QString &style, bool wrap = true)
{
    QLabel *label = plainLabel(parent, wrap);
    label->setStyleSheet(style);
    return label;
}

// An amount, always read left to right.
QLabel *amountLabel(QWidget *parent, const QString &style)
{
    QLabel *label = textLabel(parent, style, false);
    // Set on the label itself so that digits, sign and currency keep their order when the rest of
    // the screen runs right to left.
    label->setLayoutDirection(Qt::LeftToRight);
    label->setTextFormat(Qt::PlainText);
    label->setText(QString());
    return label;
}

// The logo at `height`, as wide as its proportions ask.
QWidget *logo(int height, QWidget *parent)
{
    auto *widget = new QSvgWidget(assetPath(QStringLiteral("assets/logo.svg")), parent);
    const QSize natural = widget->renderer()->defaultSize();
    // Multiplies before dividing so the whole-number result keeps its precision: a 120 by 40
    // drawing at height 56 gives 120 * 56 / 40 = 168. A drawing without a usable height would
    // divide by zero, so it gets a square instead.
    const int width = natural.height() > 0 ? natural.width() * height / natural.height() : height;
    widget->setFixedSize(width, height);
    return widget;
}

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(palette::divider.name()));
    return line;
}

// A column of at most `width` pixels in the middle of a row.
QWidget *centredColumn(QWidget *content, int width, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    // The content is usually created under another parent; from here on the row owns it.
    content->setParent(row);
    content->setMaximumWidth(width);
    // The stretch of 100 against 1 on each side gives the content nearly the whole row until it
    // reaches its maximum width; what is left then goes equally to both sides. With a limit of 460
    // in a row of 1000, 270 pixels stay free left and right.
    layout->addWidget(content, 100);
    layout->addStretch(1);
    return row;
}

// ---------------------------------------------------------------------------------------------
// The register-code prompt

class PairPrompt : public QWidget {
public:
    // All texts are fixed here in the language of `l10n`; there is no way to retranslate them, so
    // the screen replaces the whole prompt when the language changes. `submit` is copied into both
    // connections and does the checking of the code.
    PairPrompt(const AppLocalizations &l10n, std::function<void(const QString &)> submit, QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("cd_prompt"));
        auto *column = new QWidget(this);
        auto *layout = new QVBoxLayout(column);
        layout->setSpacing(14);
        layout->addWidget(logo(kLogoSize, column), 0, Qt::AlignHCenter);
        auto *heading = textLabel(column, QStringLiteral("font-size: 26px; font-weight: 700; color: %1;").arg(ink()));
        heading->setAlignment(Qt::AlignCenter);
        heading->setText(l10n.t(QStringLiteral("Customer display")));
        layout->addWidget(heading);
        auto *explain = textLabel(column, QStringLiteral("font-size: 15px; color: %1;").arg(ink(kSecondaryInk)));
        explain->setAlignment(Qt::AlignCenter);
        explain->setText(l10n.t(QStringLiteral("Enter the register code shown on the till to mirror its basket on this screen.")));
        layout->addWidget(explain);
        field_ = new QLineEdit(column);
        field_->setObjectName(QStringLiteral("cd_code"));
        field_->setPlaceholderText(l10n.t(QStringLiteral("Register code")));
        field_->setAccessibleName(field_->placeholderText());
        // A code is typed and read left to right in every language.
        field_->setLayoutDirection(Qt::LeftToRight);
        field_->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText | Qt::ImhPreferLatin);
        field_->setMinimumHeight(44);
        layout->addWidget(field_);
        auto *connectButton = new QPushButton(l10n.t(QStringLiteral("Connect")), column);
        connectButton->setObjectName(QStringLiteral("cd_connect"));
        connectButton->setMinimumHeight(44);
        connectButton->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 8px;"
                                                    " font-size: 15px; font-weight: 600; }")
                                         .arg(palette::primary.name()));
        layout->addWidget(connectButton);
        // Enter submits the text as typed; the button submits it trimmed.
        connect(field_, &QLineEdit::returnPressed, this, [this, submit]() { submit(field_->text()); });
        connect(connectButton, &QPushButton::clicked, this, [this, submit]() { submit(field_->text().trimmed()); });

        auto *outer = new QVBoxLayout(this);
        outer->addStretch(1);
        outer->addWidget(centredColumn(column, kPromptWidth, this));
        outer->addStretch(1);
    }

    void focusField() { field_->setFocus(); }

protected:
    void showEvent(QShowEvent *event) override
    {
        QWidget::showEvent(event);
        // Waits for the next turn of the event loop, when the show has been handled. The field is
        // both the context and the captured pointer, so the call is dropped if the prompt is
        // deleted first.
        QTimer::singleShot(0, field_, [field = field_]() { field->setFocus(); });
    }

private:
    QLineEdit *field_;
};

// ---------------------------------------------------------------------------------------------
// The idle view and its slides

class SlideCard : public QFrame {
public:
    // Builds the card in one go from the slide's JSON; only the picture comes later, through
    // `network`. A changed slide is shown by building a new card, never by updating this one.
    SlideCard(const AppLocalizations &l10n, const Json &slide, QNetworkAccessManager &network, QWidget *parent)
        : QFrame(parent)
    {
        const Json *id = jsonValue(slide, "id");
        setObjectName(QStringLiteral("cd_slide_") + (id ? jsonText(*id) : QString()));
        setFixedWidth(kSlideWidth);
        setAttribute(Qt::WA_StyledBackground);
        // Reads the object name set above, so that has to come first. Selecting by name keeps the
        // white background and the rounded corners off the labels inside.
        setStyleSheet(QStringLiteral("QFrame#%1 { background: white; border-radius: 16px; }").arg(objectName()));
        auto *layout = new QVBoxLayout(this);
        // No margin at the top and the sides, so the picture reaches the edges of the card; the
        // texts bring their own side padding.
        layout->setContentsMargins(0, 0, 0, 16);
        layout->setSpacing(8);
        const Json *thumbnail = jsonValue(slide, "thumbnail");
        // Anything but a string counts as no picture, and then no request is sent.
        const QString address = thumbnail && thumbnail->is_string() ? jsonText(*thumbnail) : QString();
        if (!address.isEmpty()) {
            image_ = new QLabel(this);
            image_->setObjectName(QStringLiteral("cd_slide_image"));
            image_->setFixedHeight(kSlideImageHeight);
            image_->hide(); // nothing in its place until (unless) the picture arrives
            layout->addWidget(image_);
            QNetworkReply *reply = network.get(QNetworkRequest(QUrl(address)));
            // Ties the request to the card: when the card is replaced, its reply is destroyed with
            // it, and the handler cannot run on a deleted card.
            reply->setParent(this);
            connect(reply, &QNetworkReply::finished, this, [this, reply]() {
                reply->deleteLater();
                QPixmap picture;
                // A failed download and data that is no readable picture end the same way: the
                // label stays hidden and the card shows name and price only.
                if (reply->error() == QNetworkReply::NoError && picture.loadFromData(reply->readAll())) {
                    const QSize size(kSlideWidth, kSlideImageHeight);
                    // Fills the whole area and crops the overhang evenly. An 800 by 600 picture
                    // scales to 420 by 315 here, and the copy then starts at (315 - 190) / 2 = 62
                    // pixels from the top.
                    const QPixmap cover = picture.scaled(size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
                    image_->setPixmap(cover.copy((cover.width() - size.width()) / 2, (cover.height() - size.height()) / 2,
                                                 size.width(), size.height()));
                    image_->show();
                }
            });
        }
        auto *name = textLabel(this, QStringLiteral("font-size: 20px; font-weight: 700; color: %1; padding: 0 16px;").arg(ink()));
        name->setAlignment(Qt::AlignCenter);
        name->setText(pickName(l10n, slide.value("name", Json())));
        // Stands in for the missing top margin when no picture was asked for.
        if (!image_) {
            layout->addSpacing(16);
        }
        layout->addWidget(name);
        // The selling price wins when the slide has one; the plain price is the fallback. If
        // neither gives a text, the card has no price label at all.
        const Json *price = jsonValue(slide, "selling_price");
        if (!price) {
            price = jsonValue(slide, "price");
        }
        if (const QString text = price ? displayMoney(*price) : QString(); !text.isEmpty()) {
            auto *amount = amountLabel(this, QStringLiteral("font-size: 18px; font-weight: 700; color: %1;").arg(palette::primary.name()));
            amount->setObjectName(QStringLiteral("cd_slide_price"));
            amount->setAlignment(Qt::AlignCenter);
            amount->setText(text);
            layout->addWidget(amount);
        }
    }

private:
    QLabel *image_ = nullptr;
};

// The welcome page. A timer moves through the promotion slides, and showSlide() is the one place
// that creates or removes a card; new promotions, timer ticks and language changes all end there.
class IdleView : public QWidget {
public:
    // Creates the widgets first, because retranslate() writes into them, then subscribes to the
    // promotions and starts the timer.
    IdleView(ProviderContainer &container, const QString &cartId, QWidget *parent)
        : QWidget(parent), container_(container), slideTimer_(new QTimer(this))
    {
        setObjectName(QStringLiteral("cd_idle"));
        auto *scroll = new QScrollArea(this);
        scroll->setFocusPolicy(Qt::NoFocus); // no Tab stop: the controls inside take the keyboard
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
        auto *page = new QWidget(scroll);
        auto *column = new QWidget(page);
        auto *layout = new QVBoxLayout(column);
        layout->setSpacing(12);
        layout->addWidget(logo(kLogoSize * 2, column), 0, Qt::AlignHCenter);
        welcome_ = textLabel(column, QStringLiteral("font-size: 44px; font-weight: 800; color: %1;").arg(ink()));
        welcome_->setAlignment(Qt::AlignCenter);
        layout->addWidget(welcome_);
        hint_ = textLabel(column, QStringLiteral("font-size: 18px; color: %1;").arg(ink(kSecondaryInk)));
        hint_->setAlignment(Qt::AlignCenter);
        layout->addWidget(hint_);
        layout->addSpacing(12);
        slideHolder_ = new QWidget(column);
        // Every card goes into the same grid cell, so that the incoming slide lies exactly over
        // the outgoing one during the fade.
        slideLayout_ = new QGridLayout(slideHolder_);
        slideLayout_->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(slideHolder_, 0, Qt::AlignHCenter);
        auto *pageLayout = new QVBoxLayout(page);
        pageLayout->addStretch(1);
        pageLayout->addWidget(centredColumn(column, kIdleWidth, page));
        pageLayout->addStretch(1);
        scroll->setWidget(page);
        auto *outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(scroll);
        retranslate();

        // The slides of this showing: fetched anew each time the idle view comes back.
        container_.listen(customerDisplayPromotionsProvider(cartId), this,
                          [this](const AsyncValue<std::vector<Json>> &next) { promotions(next); });
        // The listener reports later changes; this read takes over whatever value is there
        // already.
        promotions(container_.read(customerDisplayPromotionsProvider(cartId)));
        connect(slideTimer_, &QTimer::timeout, this, [this]() {
            // Counts up without wrapping; showSlide() reduces it to a valid position, so the list
            // may change length at any time.
            ++index_;
            showSlide();
        });
        // Runs even with no slide or a single one: showSlide() returns early in both cases, so a
        // lone slide does not fade over itself.
        slideTimer_->start(kDisplaySlideMs);
    }

    // Writes the fixed texts again and forgets the shown key, which makes showSlide() rebuild the
    // current slide in the new language although its data is the same. The position in the list is
    // kept.
    void retranslate()
    {
        const AppLocalizations l10n = AppLocalizations::of(container_);
        welcome_->setText(l10n.t(QStringLiteral("Welcome")));
        hint_->setText(l10n.t(QStringLiteral("Your order will appear here")));
        shownKey_.clear();
        showSlide();
    }

private:
    void promotions(const AsyncValue<std::vector<Json>> &value)
    {
        // Without a value the list becomes empty, which takes down the card on show.
        slides_ = value.hasValue() ? value.value() : std::vector<Json>();
        showSlide();
    }

    // Brings the card in line with slides_ and index_. With an empty list it removes the card;
    // with an unchanged slide it does nothing; otherwise it builds a new card and fades it in.
    void showSlide()
    {
        if (slides_.empty()) {
            if (card_) {
                card_->deleteLater();
                card_ = nullptr;
            }
            shownKey_.clear();
            return;
        }
        // With 3 slides and an index of 7 this is slide 7 % 3 = 1. The empty list has been dealt
        // with above, so the division is defined.
        const Json &slide = slides_.at(std::size_t(index_) % slides_.size());
        // The full JSON serves as the key rather than the id, so a slide whose price or name
        // changed is rebuilt too.
        const QString key = QString::fromUtf8(dumpJson(slide));
        if (key == shownKey_ && card_) {
            return;
        }
        shownKey_ = key;
        auto *card = new SlideCard(AppLocalizations::of(container_), slide, network_, slideHolder_);
        slideLayout_->addWidget(card, 0, 0, Qt::AlignHCenter);
        // The new slide fades in over the old one, which goes once the fade is done.
        QPointer<QWidget> old = card_;
        card_ = card;
        auto *effect = new QGraphicsOpacityEffect(card);
        card->setGraphicsEffect(effect);
        auto *fade = new QPropertyAnimation(effect, "opacity", card);
        fade->setDuration(kDisplaySlideFadeMs);
        fade->setStartValue(0.0);
        fade->setEndValue(1.0);
        connect(fade, &QPropertyAnimation::finished, card, [card, old]() {
            // Dropping the effect at full opacity lets the card paint directly again instead of
            // through the effect.
            card->setGraphicsEffect(nullptr);
            if (old) {
                old->deleteLater();
            }
        });
        card->show();
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    }

    // Held by reference, so the container has to outlive the view.
    ProviderContainer &container_;
    QNetworkAccessManager network_;
    QTimer *slideTimer_;
    QLabel *welcome_;
    QLabel *hint_;
    QWidget *slideHolder_;
    QGridLayout *slideLayout_;
    // Turns null by itself when the card is deleted, which showSlide() relies on when it tests for
    // a card.
    QPointer<QWidget> card_;
    // JSON text of the slide on show; empty forces the next showSlide() to build a card.
    QString shownKey_;
    std::vector<Json> slides_;
    int index_ = 0;
};

// ---------------------------------------------------------------------------------------------
// The basket

class LineRow : public QWidget {
public:
    // `highlightedBefore` starts the row at full tint without a fade. render() uses it when it
    // replaces the rows while a line is still lit, so the highlight does not blink.
    LineRow(const AppLocalizations &l10n, const Json &line, bool highlightedBefore, QWidget *parent)
        : QWidget(parent), tint_(highlightedBefore ? 1.0 : 0.0)
    {
        const Json *id = jsonValue(line, "id");
        // BasketView::flash() finds the row to light up by this name, so the prefix has to be the
        // same in both places.
        setObjectName(QStringLiteral("cd_line_") + (id ? jsonText(*id) : QString()));
        // Holds the state the row is heading for, while tint_ holds how far the fade has come.
        setProperty("highlighted", highlightedBefore);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(16, 12, 16, 12);
        row->setSpacing(14);

        const Json *qty = jsonValue(line, "qty");
        auto *badge = amountLabel(this, QStringLiteral("font-size: 17px; font-weight: 700; color: %1; background: %2;"
                                                       " border-radius: 8px;")
                                            .arg(palette::deepOrange.name(), rgba(palette::primary, kBadgeTint)));
        badge->setObjectName(QStringLiteral("cd_qty"));
        badge->setAlignment(Qt::AlignCenter);
        // A line without a quantity counts as one, and the multiplication sign follows the number:
        // a quantity of 3 reads "3×".
        badge->setText((qty ? jsonText(*qty) : QStringLiteral("1")) + QChar(0x00D7));
        badge->setMinimumSize(kCustomerDisplayScreenBadgeSize, kCustomerDisplayScreenBadgeSize);
        row->addWidget(badge, 0, Qt::AlignTop);

        auto *column = new QVBoxLayout();
        column->setSpacing(3);
        QString name;
        // The name of the nested item comes first; the line's own name is used only when that
        // yields nothing.
        if (const Json *item = jsonValue(line, "item"); item && item->is_object()) {
            name = pickName(l10n, item->value("name", Json()));
        }
        if (name.isEmpty()) {
            name = pickName(l10n, line.value("name", Json()));
        }
        auto *nameLabel = textLabel(this, QStringLiteral("font-size: 18px; font-weight: 600; color: %1;").arg(ink()));
        nameLabel->setText(name);
        // A name of one row is centred in this height and so sits level with the badge; a longer
        // name grows downwards.
        nameLabel->setMinimumHeight(kCustomerDisplayScreenBadgeSize);
        column->addWidget(nameLabel);
        if (const QStringList labels = optionLabels(l10n, line); !labels.isEmpty()) {
            auto *options = textLabel(this, QStringLiteral("font-size: 14px; color: %1;").arg(ink(kSecondaryInk)));
            options->setText(labels.join(QStringLiteral(" · ")));
            column->addWidget(options);
        }
        // Only a real JSON true sets the mark; a number or a string in its place does not, and
        // get<bool>() is reached only for a boolean.
        if (const Json *takeaway = jsonValue(line, "is_takeaway"); takeaway && takeaway->is_boolean() && takeaway->get<bool>()) {
            auto *mark = textLabel(this, QStringLiteral("font-size: 12px; font-weight: 600; color: %1; background: %2;"
                                                        " border-radius: 6px; padding: 2px 8px;")
                                             .arg(palette::deepOrange.name(), rgba(palette::primary, kChipTint)),
                                   false);
            mark->setText(l10n.t(QStringLiteral("Takeaway")));
            column->addWidget(mark, 0, Qt::AlignLeading);
        }
        if (const Json *note = jsonValue(line, "note"); note && !jsonText(*note).isEmpty()) {
            auto *noteLabel = textLabel(this, QStringLiteral("font-size: 14px; font-style: italic; color: %1;").arg(ink(kTertiaryInk)));
            noteLabel->setText(jsonText(*note));
            column->addWidget(noteLabel);
        }
        row->addLayout(column, 1);
        auto *amount = amountLabel(this, QStringLiteral("font-size: 18px; font-weight: 700; color: %1;").arg(ink()));
        amount->setText(lineAmount(line));
        // Level with the name: as high as the badge, its text in the middle.
        amount->setMinimumHeight(kCustomerDisplayScreenBadgeSize);
        amount->setAlignment(Qt::AlignVCenter | Qt::AlignRight);
        row->addWidget(amount, 0, Qt::AlignTop);

        // One animation serves both directions. It only changes tint_ and asks for a repaint;
        // paintEvent() does the drawing.
        fade_ = new QVariantAnimation(this);
        fade_->setDuration(kDisplayViewFadeMs);
        connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            tint_ = value.toDouble();
            update();
        });
    }

    // Fades the tint on or off, and does nothing when the row already rests in the wanted state.
    void setHighlighted(bool on)
    {
        if (property("highlighted").toBool() == on && fade_->state() != QAbstractAnimation::Running) {
            return;
        }
        setProperty("highlighted", on);
        fade_->stop();
        // Starts from the present tint, so a change of mind midway does not jump: a row at 0.4
        // that is switched off fades from 0.4 to 0.
        fade_->setStartValue(tint_);
        fade_->setEndValue(on ? 1.0 : 0.0);
        fade_->start();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (tint_ <= 0) {
            return;
        }
        QPainter painter(this);
        QColor colour = palette::primary;
        // At half tint this gives 0.10 * 0.5 = 0.05. The row paints before its child labels, so
        // the colour lies behind the text.
        colour.setAlphaF(float(kHighlightTint * tint_));
        painter.fillRect(rect(), colour);
    }

private:
    // Strength of the highlight, from 0 for none to 1 for full.
    double tint_;
    QVariantAnimation *fade_;
};

// Shows one snapshot of the basket: header, scrolling lines, and totals below. setSnapshot()
// compares quantities with the previous snapshot, render() rebuilds the widgets, and flash() then
// lights up and scrolls to the line that changed.
class BasketView : public QWidget {
public:
    BasketView(ProviderContainer &container, QWidget *parent)
        : QWidget(parent), container_(container), highlightTimer_(new QTimer(this))
    {
        setObjectName(QStringLiteral("cd_basket"));
        // One timer covers the whole basket: each new change restarts it, so the highlight ends a
        // full period after the latest change.
        highlightTimer_->setSingleShot(true);
        connect(highlightTimer_, &QTimer::timeout, this, [this]() {
            // Cleared along with the tint; otherwise the next render() would build the row lit
            // again with no timer left to turn it off.
            highlighted_.reset();
            for (LineRow *row : rows_) {
                row->setHighlighted(false);
            }
        });

        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);

        auto *header = new QWidget(this);
        auto *headerRow = new QHBoxLayout(header);
        headerRow->setContentsMargins(24, 14, 24, 14);
        headerRow->setSpacing(12);
        headerRow->addWidget(logo(kHeaderLogoSize, header));
        customer_ = textLabel(header, QStringLiteral("font-size: 20px; font-weight: 700; color: %1;").arg(ink()), false);
        customer_->setObjectName(QStringLiteral("cd_customer"));
        customer_->setMinimumWidth(0);
        // Takes whatever width the logo and the chips leave. The name's own length is ignored, so
        // a long one cannot widen the window.
        customer_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        headerRow->addWidget(customer_, 1);
        orderType_ = textLabel(header, QStringLiteral("font-size: 14px; font-weight: 600; color: %1; background: %2;"
                                                      " border-radius: 12px; padding: 4px 12px;")
                                           .arg(palette::deepOrange.name(), rgba(palette::primary, kChipTint)),
                               false);
        orderType_->setObjectName(QStringLiteral("cd_order_type"));
        headerRow->addWidget(orderType_);
        count_ = textLabel(header, QStringLiteral("font-size: 14px; font-weight: 600; color: %1; background: %2;"
                                                  " border-radius: 12px; padding: 4px 12px;")
                                       .arg(ink(kSecondaryInk), palette::neutralChip.name()),
                           false);
        count_->setObjectName(QStringLiteral("cd_count"));
        headerRow->addWidget(count_);
        layout->addWidget(header);
        layout->addWidget(divider(this));

        scroll_ = new QScrollArea(this);
        scroll_->setFocusPolicy(Qt::NoFocus); // no Tab stop: the controls inside take the keyboard
        scroll_->setObjectName(QStringLiteral("cd_lines"));
        scroll_->setWidgetResizable(true);
        scroll_->setFrameShape(QFrame::NoFrame);
        scroll_->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
        auto *page = new QWidget(scroll_);
        auto *pageLayout = new QVBoxLayout(page);
        pageLayout->setContentsMargins(0, 8, 0, 8);
        list_ = new QWidget(page);
        listLayout_ = new QVBoxLayout(list_);
        listLayout_->setContentsMargins(0, 0, 0, 0);
        listLayout_->setSpacing(0);
        pageLayout->addWidget(centredColumn(list_, kBasketWidth, page));
        pageLayout->addStretch(1);
        scroll_->setWidget(page);
        layout->addWidget(scroll_, 1);

        auto *band = new QWidget(this);
        // CustomerDisplayScreen::placeOpenButton() looks the band up by this name to keep its
        // button above it.
        band->setObjectName(QStringLiteral("cd_totals"));
        band->setAttribute(Qt::WA_StyledBackground);
        band->setStyleSheet(QStringLiteral("QWidget#cd_totals { background: white; border-top: 1px solid %1; }")
                                .arg(palette::divider.name()));
        auto *bandLayout = new QVBoxLayout(band);
        bandLayout->setContentsMargins(24, 12, 24, 16);
        totals_ = new QWidget(band);
        totalsLayout_ = new QVBoxLayout(totals_);
        totalsLayout_->setContentsMargins(0, 0, 0, 0);
        totalsLayout_->setSpacing(6);
        bandLayout->addWidget(centredColumn(totals_, kBasketWidth, band));
        layout->addWidget(band);

        // Drives the scroll bar's value directly; scrollToHighlighted() sets both ends before each
        // run.
        scrollAnimation_ = new QPropertyAnimation(scroll_->verticalScrollBar(), "value", this);
        scrollAnimation_->setDuration(kDisplayViewFadeMs);
        scrollAnimation_->setEasingCurve(QEasingCurve::OutCubic);
    }

    // A new snapshot; the first one shown highlights nothing.
    void setSnapshot(const Json &snapshot)
    {
        const std::vector<Json> lines = basketLines(snapshot);
        const QuantityIndex next = quantityIndex(lines);
        std::optional<QString> changed;
        // With no earlier snapshot there is nothing to compare against, and a basket that has just
        // appeared would count as changed.
        if (shown_) {
            changed = changedLine(seen_, next);
        }
        // Replaced only after the comparison above, which needs the old quantities.
        seen_ = next;
        shown_ = true;
        snapshot_ = snapshot;
        // Comes before flash(), which works on the rows made here. highlighted_ still names the
        // earlier line at this point, so its new row starts lit and flash() can fade it out.
        render();
        if (changed) {
            flash(*changed);
        }
    }

    // Builds the view from the current snapshot (also after a change of language).
    void render()
    {
        // Replaces every line and every totals row instead of patching them. It reads only
        // snapshot_ and highlighted_, so it can be repeated at any time without setting off a new
        // highlight.
        const AppLocalizations l10n = AppLocalizations::of(container_);
        const std::vector<Json> lines = basketLines(snapshot_);

        QString customer;
        if (const Json *record = jsonValue(snapshot_, "customer"); record && record->is_object()) {
            const Json *name = jsonValue(*record, "customer_name");
            // A customer_name in the record takes precedence over its plain name; with no name at
            // all the header says Guest.
            customer = pickName(l10n, name ? *name : record->value("name", Json()));
        }
        customer_->setText(customer.isEmpty() ? l10n.t(QStringLiteral("Guest")) : customer);
        QString orderType;
        if (const Json *type = jsonValue(snapshot_, "orderType"); type && type->is_object()) {
            orderType = pickName(l10n, type->value("name", Json()));
        }
        orderType_->setText(l10n.t(orderType));
        // Without an order type the chip would be an empty coloured pill, so it is hidden.
        orderType_->setVisible(!orderType.isEmpty());
        const Json *quantity = jsonValue(snapshot_, "quantity");
        // The snapshot's own quantity is preferred; if it is absent, the number of lines stands
        // in. A quantity that is no number leaves this empty and is shown as its raw text below.
        const std::optional<double> amount = quantity ? jsonNumber(*quantity) : std::optional<double>(double(lines.size()));
        // Whole amounts go through the counted forms, so 1 and 3 get singular and plural. An
        // amount of 1.5 differs from its floor of 1 and takes the other branch.
        if (amount && *amount == std::floor(*amount)) {
            count_->setText(l10n.counted(qint64(*amount), QStringLiteral("{n} item"), QStringLiteral("{n} items")));
        } else {
            // A quantity in parts (weighed items) has no singular.
            count_->setText((quantity ? jsonText(*quantity) : QString()) + QLatin1Char(' ') + l10n.t(QStringLiteral("items")));
        }

        for (LineRow *row : rows_) {
            row->deleteLater();
        }
        // Emptied before the old rows are gone, because the highlight timer walks this list and
        // must not meet deleted rows.
        rows_.clear();
        while (QLayoutItem *item = listLayout_->takeAt(0)) {
            if (QWidget *widget = item->widget(); widget) {
                // Deletion waits for the event loop, and takeAt() leaves the widget a child of the
                // list, so it is hidden now to keep it from showing through the new rows.
                widget->hide();
                widget->deleteLater();
            }
            // takeAt() hands the layout item over to the caller; deleting it does not delete the
            // widget.
            delete item;
        }
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // Dividers stand only between lines: three lines get two of them.
            if (i > 0) {
                listLayout_->addWidget(divider(list_));
            }
            const Json *id = jsonValue(lines[i], "id");
            // A line that is still highlighted from an earlier change stays lit across the
            // rebuild. A line without an id is never lit.
            const bool lit = highlighted_ && id && jsonText(*id) == *highlighted_;
            auto *row = new LineRow(l10n, lines[i], lit, list_);
            rows_.push_back(row);
            listLayout_->addWidget(row);
        }

        // Same emptying as for the lines: hide at once, delete later, free the layout item.
        while (QLayoutItem *item = totalsLayout_->takeAt(0)) {
            if (QWidget *widget = item->widget(); widget) {
                widget->hide();
                widget->deleteLater();
            }
            delete item;
        }
        const std::vector<TotalsRow> rows = totalsRows(l10n, snapshot_);
        for (const TotalsRow &entry : rows) {
            auto *row = new QWidget(totals_);
            row->setObjectName(QStringLiteral("cd_totals_row"));
            auto *rowLayout = new QHBoxLayout(row);
            rowLayout->setContentsMargins(0, 0, 0, 0);
            auto *label = textLabel(row, QStringLiteral("font-size: 16px; color: %1;").arg(ink(kSecondaryInk)), false);
            label->setText(entry.label);
            rowLayout->addWidget(label, 1);
            auto *amount = amountLabel(row, QStringLiteral("font-size: 16px; font-weight: 600; color: %1;").arg(ink()));
            amount->setText(entry.amount);
            rowLayout->addWidget(amount);
            totalsLayout_->addWidget(row);
        }
        // The divider separates the detail rows from the total, so it is left out when the total
        // stands alone.
        if (!rows.empty()) {
            QFrame *line = divider(totals_);
            line->setObjectName(QStringLiteral("cd_totals_divider"));
            totalsLayout_->addWidget(line);
        }
        auto *totalRow = new QWidget(totals_);
        auto *totalLayout = new QHBoxLayout(totalRow);
        totalLayout->setContentsMargins(0, 4, 0, 0);
        auto *totalLabel = textLabel(totalRow, QStringLiteral("font-size: 22px; font-weight: 700; color: %1;").arg(ink()), false);
        totalLabel->setText(l10n.t(QStringLiteral("Total")));
        totalLayout->addWidget(totalLabel, 1);
        auto *total = amountLabel(totalRow, QStringLiteral("font-size: 34px; font-weight: 800; color: %1;").arg(palette::primary.name()));
        total->setObjectName(QStringLiteral("cd_total_value"));
        const Json *totalValue = jsonValue(snapshot_, "total");
        // A snapshot without a total leaves the amount blank rather than showing a zero.
        total->setText(totalValue ? displayMoney(*totalValue) : QString());
        totalLayout->addWidget(total);
        totalsLayout_->addWidget(totalRow);
    }

private:
    // Makes `id` the one highlighted line. Passing false to the other rows fades out a line that
    // was still lit from the change before.
    void flash(const QString &id)
    {
        highlighted_ = id;
        for (LineRow *row : rows_) {
            row->setHighlighted(row->objectName() == QStringLiteral("cd_line_") + id);
        }
        // Starting a running timer again resets it, so two quick changes share one period counted
        // from the second.
        highlightTimer_->start(kDisplayHighlightMs);
        // render() has just replaced the rows, and the scroll range is right only after the layout
        // has run, so the scrolling waits for the next turn of the event loop.
        QTimer::singleShot(0, this, [this]() { scrollToHighlighted(); });
    }

    void scrollToHighlighted()
    {
        QScrollBar *bar = scroll_->verticalScrollBar();
        const int maxExtent = bar->maximum();
        // A maximum of 0 means that all lines fit and there is nowhere to scroll. The highlight
        // may also have ended since the call was queued.
        if (maxExtent <= 0 || !highlighted_) {
            return;
        }
        const std::vector<Json> lines = basketLines(snapshot_);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const Json *id = jsonValue(lines[i], "id");
            if (id && jsonText(*id) == *highlighted_) {
                // Stopped before the bar is read, so a new scroll continues from where the
                // interrupted one stood.
                scrollAnimation_->stop();
                scrollAnimation_->setStartValue(bar->value());
                // The target comes from the line's position among all lines, not from the geometry
                // of its row.
                scrollAnimation_->setEndValue(highlightScrollTarget(maxExtent, int(i), int(lines.size())));
                scrollAnimation_->start();
                return;
            }
        }
    }

    ProviderContainer &container_;
    QTimer *highlightTimer_;
    QLabel *customer_;
    QLabel *orderType_;
    QLabel *count_;
    QScrollArea *scroll_;
    QWidget *list_;
    QVBoxLayout *listLayout_;
    QWidget *totals_;
    QVBoxLayout *totalsLayout_;
    QPropertyAnimation *scrollAnimation_;
    // In the order of the basket lines. The widgets belong to list_; these pointers are valid only
    // until the next render().
    std::vector<LineRow *> rows_;
    // An empty object until the first snapshot, so lookups by key have an object to work on.
    Json snapshot_ = Json::object();
    // Quantities of the snapshot shown last, the basis for finding the changed line.
    QuantityIndex seen_;
    bool shown_ = false;
    // Id of the line that is lit at present; empty when none is.
    std::optional<QString> highlighted_;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// The screen

CustomerDisplayScreen::CustomerDisplayScreen(ProviderContainer &container, std::optional<QString> cartId,
                                             bool showOpenButton, QWidget *parent)
    : QWidget(parent), container_(container), showOpenButton_(showOpenButton)
{
    setObjectName(QStringLiteral("customer_display_screen"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#customer_display_screen { background: %1; }").arg(palette::pageBackground.name()));
    // The engine's cart id at this moment; a later cart of the engine is not followed.
    cartId_ = cartId ? *cartId : registerCartId(container_);

    // Views share cell 0,0 and can overlap during a fade. The open button stays outside the layout
    // and is placed by hand.
    stack_ = new QGridLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);

    if (showOpenButton_) {
        openButton_ = new QPushButton(this);
        openButton_->setObjectName(QStringLiteral("cd_open_window"));
        openButton_->setIcon(appIcon(QStringLiteral("open_in_new"), Qt::white));
        openButton_->setCursor(Qt::PointingHandCursor);
        openButton_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 24px;"
                                                  " padding: 0 22px; font-size: 15px; font-weight: 600; min-height: 48px; }")
                                       .arg(palette::primary.name()));
        connect(openButton_, &QPushButton::clicked, this, &CustomerDisplayScreen::openSecondWindow);
        // switchTo() shows it once a view other than the prompt is up.
        openButton_->hide();
    }

    container_.listen(tenantSlugProvider, this, [this](const std::optional<QString> &) { choose(); });
    container_.listen(localeProvider, this, [this](const QString &) { retranslate(); });
    // Sets the first view. There is no outgoing view yet, so it appears without a fade.
    choose();
    if (openButton_) {
        // Set after choose(), so the first placement measured a button without text; the placement
        // that switchTo() queued for the next event loop turn measures it with its label.
        openButton_->setText(AppLocalizations::of(container_).t(QStringLiteral("Open in a new window")));
    }
}

CustomerDisplayScreen::~CustomerDisplayScreen()
{
    // A window that closes with the screen keeps its state; one that stays gets it back.
    if (fullScreenWindow_ && fullScreenWindow_->isVisible()) {
        // The window is remembered only if showEvent() itself made it full screen, so one that was
        // full screen beforehand is left as it is.
        fullScreenWindow_->setWindowState(windowStateBefore_);
    }
}

void CustomerDisplayScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    QWidget *own = parentWidget();
    // Asks once per screen, and only when the direct parent is a window; embedded deeper in
    // another page, the screen leaves the window alone.
    if (fullScreenAsked_ || !own || !own->isWindow()) {
        return;
    }
    // Set before the window state changes, so that a further show event does not ask again.
    fullScreenAsked_ = true;
    if (!own->isFullScreen()) {
        fullScreenWindow_ = own;
        windowStateBefore_ = own->windowState();
        // Adds the full-screen flag to the present state, so a maximised window keeps its other
        // flags.
        own->setWindowState(windowStateBefore_ | Qt::WindowFullScreen);
    }
}

// Decides between the prompt and a feed, from the cart id and the tenant's address. It runs at the
// start, on a change of tenant and after a code is submitted, and has no effect when the feed to
// watch is the same as before.
void CustomerDisplayScreen::choose()
{
    const QString root = customerDisplayApiBaseFor(container_.read(tenantSlugProvider));
    if (cartId_.isEmpty() || root.isEmpty()) {
        delete feedScope_;
        watching_.clear();
        // A prompt that is already up stays, along with what has been typed into it.
        if (view_ != View::prompt) {
            switchTo(View::prompt, new PairPrompt(AppLocalizations::of(container_),
                                                  [this](const QString &code) { submitCode(code); }, this));
        }
        return;
    }
    // Address and cart id together identify the feed. A tenant change that leads to the same
    // address therefore keeps the running subscription.
    const QString key = root + QLatin1Char('\n') + cartId_;
    if (key == watching_ && feedScope_) {
        return;
    }
    delete feedScope_;
    watching_ = key;
    // Serves as the owner of the feed listener. A new feed gets a new scope, and deleting the old
    // one ends its listener without touching those bound to the screen.
    feedScope_ = new QObject(this);
    const QString cartId = cartId_;
    container_.listen(customerDisplayProvider(cartId), feedScope_,
                      [this](const std::optional<Json> &snapshot) { showSnapshot(snapshot); });
    // Shows the value at hand now; without one this leads to the idle view.
    showSnapshot(container_.read(customerDisplayProvider(cartId)));
}

// A snapshot with at least one line belongs to the basket view. No snapshot and an empty basket
// both lead to the idle view.
void CustomerDisplayScreen::showSnapshot(const std::optional<Json> &snapshot)
{
    if (snapshot && !basketLines(*snapshot).empty()) {
        if (view_ == View::basket && current_) {
            // The existing view is fed rather than replaced, because it needs the previous
            // quantities to find the changed line. The cast holds since switchTo() sets view_ and
            // current_ as a pair.
            static_cast<BasketView *>(current_.data())->setSnapshot(*snapshot);
            if (openButton_) {
                // The number of totals rows may have changed, and with it the height of the band
                // the button sits on; the new height is known only after the layout has run.
                QTimer::singleShot(0, this, [this]() { placeOpenButton(); });
            }
            return;
        }
        auto *basket = new BasketView(container_, this);
        // Filled before it is switched in, so the fade shows a complete basket.
        basket->setSnapshot(*snapshot);
        switchTo(View::basket, basket);
        return;
    }
    // An idle view already on show goes on with its slides undisturbed.
    if (view_ != View::idle) {
        switchTo(View::idle, new IdleView(container_, cartId_, this));
    }
}

// Makes `widget` the current view and owns the changeover. The first view appears at once; a later
// one fades in over its predecessor, which is deleted at the end of the fade.
void CustomerDisplayScreen::switchTo(View view, QWidget *widget)
{
    QPointer<QWidget> outgoing = current_;
    view_ = view;
    current_ = widget;
    stack_->addWidget(widget, 0, 0);
    if (outgoing) {
        // The outgoing view stays beneath while the new one fades in over it; it stops reacting
        // (and its timers stop) at once.
        outgoing->setEnabled(false);
        // During the fade both views exist; the new name, such as "cd_idle_leaving", keeps a
        // search by object name from finding the old one.
        outgoing->setObjectName(outgoing->objectName() + QStringLiteral("_leaving"));
        auto *effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
        auto *fade = new QPropertyAnimation(effect, "opacity", widget);
        fade->setDuration(kDisplayViewFadeMs);
        fade->setStartValue(0.0);
        fade->setEndValue(1.0);
        fade->setEasingCurve(QEasingCurve::OutCubic);
        // Bound to the new view. The old one is tracked by a guarded pointer and may already be
        // gone when the fade ends.
        connect(fade, &QPropertyAnimation::finished, widget, [widget, outgoing]() {
            widget->setGraphicsEffect(nullptr);
            if (outgoing) {
                outgoing->deleteLater();
            }
        });
        // The search covers all descendants, so it reaches the slide timer as well as the
        // highlight timer.
        for (QTimer *timer : outgoing->findChildren<QTimer *>()) {
            timer->stop();
        }
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    }
    widget->show();
    if (openButton_) {
        openButton_->setVisible(view != View::prompt);
        // The new view was added after the button and would otherwise cover it.
        openButton_->raise();
        placeOpenButton();
        // Again once the new view has its layout.
        QTimer::singleShot(0, this, [this]() { placeOpenButton(); });
    }
}

// Takes the code as the new cart id. It is kept even when the tenant has no address yet, so a
// later tenant change that brings one lets choose() connect without the code being typed again.
void CustomerDisplayScreen::submitCode(const QString &code)
{
    cartId_ = code;
    if (view_ == View::prompt && (code.isEmpty() || customerDisplayApiBaseFor(container_.read(tenantSlugProvider)).isEmpty())) {
        return; // the prompt stays
    }
    // This runs inside a signal of the prompt's own field or button. switchTo() deletes the prompt
    // only after the fade, so the sender survives the call.
    choose();
}

void CustomerDisplayScreen::openSecondWindow()
{
    // The screen may be destroyed while the window is being opened, so no member is touched
    // afterwards until this pointer has been checked.
    QPointer<CustomerDisplayScreen> self(this);
    const bool opened = openCustomerDisplayWindow(cartId_, container_.read(localeProvider), container_.read(tenantSlugProvider));
    if (!self) {
        return;
    }
    const AppLocalizations l10n = AppLocalizations::of(container_);
    showFloatingMessage(container_,
                        l10n.t(opened ? QStringLiteral("Opened on a second screen") : QStringLiteral("Could not open a second window")),
                        opened ? palette::secondary : palette::error);
}

// Puts the button in the bottom corner at the trailing side. Called after every change that can
// move it: a resize, another view, new totals or a new label.
void CustomerDisplayScreen::placeOpenButton()
{
    if (!openButton_) {
        return;
    }
    openButton_->adjustSize();
    const QSize size = openButton_->sizeHint();
    // In a width of 1280 a button 200 wide starts at 1280 - 200 - 24 = 1056; from right to left it
    // starts at 24.
    const int x = layoutDirection() == Qt::RightToLeft ? kOpenButtonMargin : width() - size.width() - kOpenButtonMargin;
    // Over the basket it floats above the totals, so the total stays in sight.
    int bottom = height();
    // Searches only the current view, so the band of a basket that is fading out does not lift the
    // button.
    if (view_ == View::basket && current_) {
        if (const QWidget *band = current_->findChild<QWidget *>(QStringLiteral("cd_totals"))) {
            bottom -= band->height();
        }
    }
    // With a height of 800, a band of 120 and a button 48 high, the top edge is at 800 - 120 - 48
    // - 24 = 608.
    openButton_->setGeometry(x, bottom - size.height() - kOpenButtonMargin, size.width(), size.height());
}

void CustomerDisplayScreen::retranslate()
{
    const AppLocalizations l10n = AppLocalizations::of(container_);
    if (openButton_) {
        // The new label may be longer or shorter, so the button is measured and placed again.
        openButton_->setText(l10n.t(QStringLiteral("Open in a new window")));
        placeOpenButton();
    }
    if (!current_) {
        return;
    }
    switch (view_) {
    case View::basket:
        // Draws the stored snapshot again. This bypasses setSnapshot(), so a change of language
        // highlights nothing.
        static_cast<BasketView *>(current_.data())->render();
        break;
    case View::idle:
        static_cast<IdleView *>(current_.data())->retranslate();
        break;
    case View::prompt: {
        QWidget *old = current_;
        // Both are reset before choose(): view_ so that it sees no prompt and builds a new one,
        // current_ so that switchTo() finds no outgoing view and skips the fade.
        current_ = nullptr;
        view_ = View::none;
        delete old;
        choose();
        break;
    }
    case View::none:
        break;
    }
}

void CustomerDisplayScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The button is in no layout and would stay at its old position when the screen changes size.
    placeOpenButton();
}

} // namespace corvane
