#include "ui/register/order_panel.h"

#include "data/remote/open_writes.h"
#include "data/remote/write_outcome.h"

#include "core/provider.h"
#include "core/task.h"
#include "data/pos/offline_cart.h"
#include "data/pos/pos_controller.h"
#include "ui/format/money.h"
#include "ui/register/cart_item_editor.h"
#include "ui/register/option_lines.h"
#include "ui/register/pos_actions.h"
#include "ui/register/submit_flow.h"
#include "ui/theme/theme.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/messenger.h"
#include "ui/widgets/register_style.h"

#include <QComboBox>
#include <QFontInfo>
#include <QHash>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionSlider>
#include <QVBoxLayout>

#include <cmath>
#include <tuple>

namespace corvane {

namespace {
constexpr int kChipWidth = 104;
constexpr int kChipEdges = 14; // a chip's padding and border, both sides
constexpr int kTotalWidth = 62;
constexpr int kNoteWidth = 240;
constexpr int kTapSlop = 8; // movement below this is a tap, not a swipe
constexpr int kStackedCartMost = 260; // the stacked register's cart: about three lines

const std::vector<OrderTypeRow> &knownOrderTypes()
{
    static const std::vector<OrderTypeRow> rows = {
        {QStringLiteral("takeaway"), QStringLiteral("Takeaway"), QStringLiteral("\U0001F961")},
        {QStringLiteral("dine_in"), QStringLiteral("Dine-In"), QStringLiteral("\U0001F37D")},
        {QStringLiteral("pick_up"), QStringLiteral("Pick-up"), QStringLiteral("\U0001F6CD")},
        {QStringLiteral("delivery"), QStringLiteral("Delivery"), QStringLiteral("\U0001F6F5")},
        {QStringLiteral("drive_thru"), QStringLiteral("Drive-Thru"), QStringLiteral("\U0001F697")},
        {QStringLiteral("pre_order"), QStringLiteral("Pre-Order"), QStringLiteral("\U0001F4C5")},
        {QStringLiteral("catering"), QStringLiteral("Catering"), QStringLiteral("\U0001F465")},
    };
    return rows;
}


// A widget's last picture, painted again while what it was drawn from holds: the cart's rows,
// scroll bar and waiter field are repainted with every change of the cart, mostly unchanged,
// and drawing their texts (shaping) and long edges anew was most of a repaint.
class CartPicture {
public:
    template <typename Draw>
    void paint(QWidget *widget, bool unchanged, Draw &&draw)
    {
        const qreal ratio = widget->devicePixelRatioF();
        const QSize pixels = widget->size() * ratio;
        if (!unchanged || pixmap_.isNull() || pixmap_.size() != pixels || pixmap_.devicePixelRatio() != ratio) {
            pixmap_ = QPixmap(pixels);
            pixmap_.setDevicePixelRatio(ratio);
            pixmap_.fill(Qt::transparent);
            QPainter onPicture(&pixmap_);
            draw(onPicture);
        }
        QPainter painter(widget);
        painter.drawPixmap(0, 0, pixmap_);
    }
    void clear() { pixmap_ = QPixmap(); }

private:
    QPixmap pixmap_;
};

// A one-line plain text of a cart row, painted as QLabel paints it and kept as a picture.
class CartRowLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        const QString shown = text();
        if (wordWrap() || textFormat() != Qt::PlainText || frameShape() != QFrame::NoFrame || indent() > 0 ||
            shown.contains(QLatin1Char('\n'))) {
            picture_.clear();
            QLabel::paintEvent(event);
            return;
        }
        const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
        auto key = std::make_tuple(shown, font(), palette().cacheKey(), isEnabled(), int(alignment()), area, int(foregroundRole()));
        const bool unchanged = key == key_;
        if (!unchanged) {
            key_ = std::move(key);
        }
        picture_.paint(this, unchanged, [&](QPainter &painter) {
            painter.setFont(font());
            const Qt::LayoutDirection direction = shown.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
            const int flags = QStyle::visualAlignment(direction, alignment()) |
                              (direction == Qt::LeftToRight ? Qt::TextForceLeftToRight : Qt::TextForceRightToLeft);
            style()->drawItemText(&painter, area, flags, palette(), isEnabled(), shown, foregroundRole());
        });
    }

private:
    CartPicture picture_;
    std::tuple<QString, QFont, qint64, bool, int, QRect, int> key_;
};

// A push button (the quantity steps, the order type chips) painted as QPushButton paints itself
// and kept as a picture while its look's inputs hold.
class CartPictureButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QStyleOptionButton option;
        initStyleOption(&option);
        auto key = std::make_tuple(option.state.toInt(), option.text, option.icon.cacheKey(), option.iconSize, int(option.features),
                                   option.direction, palette().cacheKey(), font(), styleSheet(), style());
        const bool unchanged = key == key_;
        if (!unchanged) {
            key_ = std::move(key);
        }
        picture_.paint(this, unchanged, [&](QPainter &painter) {
            painter.setFont(font());
            painter.setPen(palette().color(QPalette::ButtonText));
            style()->drawControl(QStyle::CE_PushButton, &option, &painter, this);
        });
    }

private:
    CartPicture picture_;
    std::tuple<int, QString, qint64, QSize, int, Qt::LayoutDirection, qint64, QFont, QString, QStyle *> key_;
};

QLabel *cartRowLabel(QWidget *parent, int pixelSize, int weight, const QColor &colour, bool wrap = true)
{
    return styleLabel(new CartRowLabel(parent), pixelSize, weight, colour, wrap);
}

// A quantity step of a cart row (− or +): its glyph in the brand colour, on a soft disc while it
// has the keyboard's focus or is held down, so both show. Painted here: a style sheet per row
// was parsed and polished again for every new row.
class CartStepButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (hasFocus() || isDown()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(kCartStepHeldColour);
            painter.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
        }
        QFont glyph = font();
        glyph.setPixelSize(20);
        glyph.setWeight(QFont::Bold);
        painter.setFont(glyph);
        painter.setPen(isEnabled() ? palette::primary : palette::secondaryText);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    static inline const QColor kCartStepHeldColour{0xFF, 0xF0, 0xE0};
};

QPushButton *pillButton(const QString &glyph, const QString &label, QWidget *parent)
{
    auto *button = new CartStepButton(glyph, parent);
    button->setFixedSize(kTouchTarget, kTouchTarget);
    button->setAccessibleName(label);
    button->setToolTip(label);
    button->setCursor(Qt::PointingHandCursor);
    button->setObjectName(QStringLiteral("qtyStep"));
    return button;
}

// A rounded panel of the cart, painted here rather than by a style sheet (a sheet set on each
// row was parsed and polished again for every new row): the box the rows sit in, a row's card
// and the quantity control's pill (white, with a thin outline). The cards and pills share their
// pictures; the box, one large plain fill, is painted directly.
class CartRoundedFace : public QWidget {
public:
    CartRoundedFace(QWidget *parent, const QColor &fill, qreal radius, const QColor &outline = QColor(), bool keepPicture = true)
        : QWidget(parent), fill_(fill), outline_(outline), radius_(radius), keepPicture_(keepPicture)
    {
    }

    // An edge of `width` pixels in `colour` (none when invalid), e.g. to show the keyboard's focus.
    void setOutline(const QColor &colour, qreal width = 1)
    {
        if (colour == outline_ && width == outlineWidth_) {
            return;
        }
        outline_ = colour;
        outlineWidth_ = width;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        auto draw = [this](QPainter &painter) {
            painter.setRenderHint(QPainter::Antialiasing);
            QRectF edge(rect());
            qreal radius = radius_;
            if (outline_.isValid()) {
                painter.setPen(QPen(outline_, outlineWidth_));
                const qreal inset = outlineWidth_ / 2;
                edge.adjust(inset, inset, -inset, -inset);
                radius -= inset;
            } else {
                painter.setPen(Qt::NoPen);
            }
            radius = std::min(radius, edge.height() / 2);
            painter.setBrush(fill_);
            painter.drawRoundedRect(edge, radius, radius);
        };
        QPainter painter(this);
        if (!keepPicture_) {
            draw(painter);
            return;
        }
        // One picture for every face of the same look and size (the rows' cards are alike).
        const qreal ratio = devicePixelRatioF();
        const QString key = QStringLiteral("cartFace-%1-%2-%3-%4-%5x%6@%7")
                                .arg(fill_.rgba())
                                .arg(outline_.isValid() ? outline_.rgba() : 0)
                                .arg(outlineWidth_)
                                .arg(radius_)
                                .arg(width())
                                .arg(height())
                                .arg(ratio);
        QPixmap picture;
        if (!QPixmapCache::find(key, &picture)) {
            picture = QPixmap(size() * ratio);
            picture.setDevicePixelRatio(ratio);
            picture.fill(Qt::transparent);
            QPainter onPicture(&picture);
            draw(onPicture);
            onPicture.end();
            QPixmapCache::insert(key, picture);
        }
        painter.drawPixmap(0, 0, picture);
    }

private:
    QColor fill_;
    QColor outline_;
    qreal outlineWidth_ = 1;
    qreal radius_;
    bool keepPicture_;
};

// The cart's scroll bar keeps its last picture and paints it again while nothing it shows has
// changed: a quantity, a price or a total changed in a row leaves the bar as it was, and
// painting it anew (its long groove and edges) cost a quarter of the panel's repaint. While the
// pointer is over it the bar paints itself directly, for its hover and pressed looks.
class CartScrollBar : public QScrollBar {
public:
    using QScrollBar::QScrollBar;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        if (underMouse() || isSliderDown()) {
            picture_.clear();
            QScrollBar::paintEvent(event);
            return;
        }
        QStyleOptionSlider option;
        initStyleOption(&option);
        option.subControls = QStyle::SC_All;
        option.activeSubControls = QStyle::SC_None;
        auto key = std::make_tuple(option.state.toInt(), option.minimum, option.maximum, option.sliderPosition, option.pageStep,
                                   option.singleStep, option.upsideDown, option.direction, palette().cacheKey(), style());
        const bool unchanged = key == key_;
        key_ = key;
        picture_.paint(this, unchanged, [&](QPainter &painter) {
            style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, this);
        });
    }

private:
    CartPicture picture_;
    std::tuple<int, int, int, int, int, int, bool, Qt::LayoutDirection, qint64, QStyle *> key_;
};

// The waiter field, painted as a combo box paints itself and kept as a picture (its text, with
// an emoji, was shaped anew at every repaint).
class CartWaiterField : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        if (isEditable()) {
            picture_.clear();
            QComboBox::paintEvent(event);
            return;
        }
        QStyleOptionComboBox option;
        initStyleOption(&option);
        if (currentIndex() < 0 && !placeholderText().isEmpty()) {
            option.palette.setBrush(QPalette::ButtonText, option.palette.placeholderText());
            option.palette.setBrush(QPalette::Text, option.palette.placeholderText()); // the label's colour under a style sheet
            option.currentText = placeholderText();
        }
        auto key = std::make_tuple(option.state.toInt(), option.currentText, option.currentIcon.cacheKey(), option.frame,
                                   option.direction, option.activeSubControls.toInt(), palette().cacheKey(), font(), style());
        const bool unchanged = key == key_;
        key_ = key;
        picture_.paint(this, unchanged, [&](QPainter &painter) {
            painter.setFont(font());
            painter.setPen(palette().color(QPalette::Text));
            style()->drawComplexControl(QStyle::CC_ComboBox, &option, &painter, this);
            style()->drawControl(QStyle::CE_ComboBoxLabel, &option, &painter, this);
        });
    }

private:
    CartPicture picture_;
    std::tuple<int, QString, qint64, bool, Qt::LayoutDirection, int, qint64, QFont, QStyle *> key_;
};

// A change not seen landed yet: dark text on the warning tint, framed, readable on the white
// card and on the cart's box.
const QString &pendingStyle()
{
    static const QString style = QStringLiteral("background: %1; color: %2; border: 1px solid %3; border-radius: 8px; padding: 2px 8px;")
                                     .arg(palette::warningBackground.name(), palette::warningText.name(), palette::warningAccent.name());
    return style;
}

QLabel *mark(const QString &text, const QColor &colour, QWidget *parent)
{
    QLabel *label = styledLabel(parent, 11, QFont::DemiBold, colour, false);
    label->setText(text);
    label->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px; padding: 2px 8px;").arg(cssRgba(withAlpha(colour, 0.12))));
    return label;
}
} // namespace

std::vector<OrderTypeRow> enabledOrderTypes(const PosState &state)
{
    std::vector<QString> ids;
    if (const Json *list = jsonFind(state.configMap(), "order_types"); list && list->is_array()) {
        for (const Json &record : *list) {
            if (const Json *id = record.is_object() ? jsonValue(record, "id") : nullptr) {
                ids.push_back(jsonText(*id));
            }
        }
    }
    if (ids.empty()) {
        return knownOrderTypes();
    }
    std::vector<OrderTypeRow> rows;
    for (const QString &id : ids) {
        for (const OrderTypeRow &row : knownOrderTypes()) {
            if (row.value == id) {
                rows.push_back(row);
            }
        }
    }
    return rows;
}

// ---------------------------------------------------------------------------------------------
// CartItemRow

CartItemRow::CartItemRow(ProviderContainer &container, Json line, QWidget *parent)
    : QFrame(parent), container_(container), line_(std::move(line)), lineId_(jsonTextOf(line_, "id"))
{
    const AppLocalizations l10n = AppLocalizations::of(container_);
    setObjectName(QStringLiteral("cart-line-") + lineId_);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleDescription(l10n.t(QStringLiteral("Swipe to remove")));

    card_ = new CartRoundedFace(this, Qt::white, 12);
    card_->setObjectName(QStringLiteral("cartRowCard"));
    auto *column = new QVBoxLayout(card_);
    column->setContentsMargins(12, 8, 6, 8);
    column->setSpacing(4);
    auto *first = new QHBoxLayout();
    first->setSpacing(6);
    auto *nameArea = new QVBoxLayout();
    nameArea->setSpacing(1);
    nameLabel_ = cartRowLabel(card_, 14, QFont::Bold, palette::onSurface, false);
    nameLabel_->setObjectName(QStringLiteral("nameLabel"));
    nameArea->addWidget(nameLabel_);
    optionsLabel_ = styledLabel(card_, 12, QFont::Normal, palette::primary);
    optionsLabel_->setObjectName(QStringLiteral("optionsLabel"));
    optionsLabel_->setMaximumHeight(QFontMetrics(optionsLabel_->font()).lineSpacing() * 2 + 2);
    nameArea->addWidget(optionsLabel_);
    unitLabel_ = cartRowLabel(card_, 12, QFont::Normal, palette::secondaryText, false);
    nameArea->addWidget(unitLabel_);
    first->addLayout(nameArea, 1);

    auto *pill = new CartRoundedFace(card_, Qt::white, 24, palette::outline);
    pill->setObjectName(QStringLiteral("qtyPill"));
    auto *pillLayout = new QHBoxLayout(pill);
    pillLayout->setContentsMargins(0, 0, 0, 0);
    pillLayout->setSpacing(0);
    minus_ = pillButton(QStringLiteral("\u2212"), l10n.t(QStringLiteral("Decrease quantity")), pill);
    minus_->setObjectName(QStringLiteral("minusButton"));
    qtyLabel_ = cartRowLabel(pill, 15, QFont::Bold, palette::onSurface, false);
    qtyLabel_->setObjectName(QStringLiteral("qtyLabel"));
    qtyLabel_->setMinimumWidth(26);
    qtyLabel_->setAlignment(Qt::AlignCenter);
    plus_ = pillButton(QStringLiteral("+"), l10n.t(QStringLiteral("Increase quantity")), pill);
    plus_->setObjectName(QStringLiteral("plusButton"));
    pillLayout->addWidget(minus_);
    pillLayout->addWidget(qtyLabel_);
    pillLayout->addWidget(plus_);
    first->addWidget(pill, 0, Qt::AlignVCenter);
    // The steps go from the quantity shown when tapped: the row follows its line in place.
    connect(minus_, &QPushButton::clicked, this, [this] {
        runDetached(container_.notifier(posControllerProvider).setQty(lineId_, qty_ - 1), QStringLiteral("order-panel"));
    });
    connect(plus_, &QPushButton::clicked, this, [this] {
        runDetached(container_.notifier(posControllerProvider).setQty(lineId_, qty_ + 1), QStringLiteral("order-panel"));
    });

    totalLabel_ = cartRowLabel(card_, 14, QFont::Bold, palette::primary, false);
    totalLabel_->setObjectName(QStringLiteral("totalLabel"));
    totalLabel_->setMinimumWidth(kTotalWidth);
    totalLabel_->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
    first->addWidget(totalLabel_);
    column->addLayout(first);

    marks_ = new QWidget(card_);
    marksLayout_ = new QHBoxLayout(marks_);
    marksLayout_->setContentsMargins(0, 0, 0, 0);
    marksLayout_->setSpacing(6);
    column->addWidget(marks_);

    for (QLabel *label : card_->findChildren<QLabel *>()) {
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // A Latin name or an amount in an Arabic cart starts where the line starts, the unit price
    // under the name rather than under the quantity.
    for (QLabel *label : {nameLabel_, optionsLabel_, unitLabel_}) {
        alignToLineStart(label);
    }
    alignToLineEnd(totalLabel_);
    showLine();
}

void CartItemRow::setLine(const Json &line)
{
    if (line == line_) {
        return;
    }
    line_ = line;
    showLine();
}

// The line's texts onto the row's labels (a label given its own text again does nothing).
void CartItemRow::showLine()
{
    const AppLocalizations l10n = AppLocalizations::of(container_);
    const Json *qtyValue = jsonValue(line_, "qty");
    qty_ = qtyValue ? jsonWhole(*qtyValue).value_or(1) : 1;
    const Json *item = jsonFind(line_, "item");
    name_ = item ? displayNameOf(*item, "name", l10n) : QString();
    nameLabel_->setText(name_);
    const Json *options = jsonFind(line_, "options");
    const QStringList optionLines = itemOptionLines(options ? *options : Json(), l10n);
    optionsLabel_->setText(optionLines.join(QStringLiteral("  ·  ")));
    optionsLabel_->setVisible(!optionLines.isEmpty());
    const Json *unitPrice = jsonFind(line_, "unitPrice");
    unitLabel_->setText(unitPrice ? jsonTextOf(*unitPrice, "formatted") : QString());
    qtyLabel_->setText(QString::number(qty_));
    const Json *total = jsonFind(line_, "total");
    totalLabel_->setText(total ? jsonTextOf(*total, "formatted") : QString());
    showMarks();
    setMinimumHeight(card_->sizeHint().height());
}

// The marks under the line (takeaway, custom price, note), made again only when they changed.
void CartItemRow::showMarks()
{
    const bool takeaway = jsonBool(line_, "is_takeaway", false);
    const bool customPrice = jsonBool(line_, "is_price_overridden", false);
    const QString note = jsonValue(line_, "note") ? jsonTextOf(line_, "note").trimmed() : QString();
    // A price sent whose outcome is open: pending while awaited, not seen yet once its window
    // ended unseen (the line shows the price the cloud holds; it may still land).
    const Json *priceChange = jsonFind(line_, "price_change");
    QString priceMark;
    bool pricePending = false;
    if (priceChange && priceChange->is_object()) {
        const AppLocalizations l10n = AppLocalizations::of(container_);
        const Json *unit = jsonFind(line_, "unitPrice");
        const Json *sent = jsonValue(*priceChange, "price");
        const std::optional<double> amount = sent ? jsonNumber(*sent) : std::nullopt;
        const QString price = amount && unit ? money(*amount, jsonTextOf(*unit, "currency"),
                                                     int(jsonWhole(unit->value("precision", Json(2))).value_or(2)))
                                             : amount ? QString::number(*amount, 'f', 2) : l10n.t(QStringLiteral("Own price"));
        pricePending = jsonTextOf(*priceChange, "state") == QLatin1String("pending");
        priceMark = l10n.t(pricePending ? QStringLiteral("Price %1 pending…") : QStringLiteral("Price %1 not seen in the cloud yet")).arg(price);
    }
    // Another change of the line whose answer was lost: its quantity, removal, note or takeaway
    // mark, shown until the cloud shows it or it fails for certain.
    QString openMark;
    if (const Json *open = jsonFind(line_, "open_change"); open && open->is_object()) {
        const AppLocalizations l10n = AppLocalizations::of(container_);
        const QString kind = jsonTextOf(*open, "kind");
        const Json value = open->value("value", Json());
        if (kind == QLatin1String("qty")) {
            openMark = l10n.t(QStringLiteral("Quantity %1 pending…")).arg(jsonText(value));
        } else if (kind == QLatin1String("remove")) {
            openMark = l10n.t(QStringLiteral("Removal pending…"));
        } else if (kind == QLatin1String("note")) {
            openMark = l10n.t(QStringLiteral("Note pending…"));
        } else if (kind == QLatin1String("takeaway")) {
            openMark = l10n.t(QStringLiteral("Takeaway mark pending…"));
        }
    }
    // A change of the line (or the tap that made it) still awaiting its answer after a moment,
    // quietly, until its answer comes or it is counted lost (then the marks above say so).
    const bool sending = jsonBool(line_, "sending", false) && openMark.isEmpty() && !pricePending;
    const QString key = QString::number(int(takeaway) | int(customPrice) << 1 | int(sending) << 2) + note + QLatin1Char('|') + priceMark + QLatin1Char('|') + openMark;
    if (key == marksKey_) {
        return;
    }
    marksKey_ = key;
    while (QLayoutItem *entry = marksLayout_->takeAt(0)) {
        delete entry->widget();
        delete entry;
    }
    const AppLocalizations l10n = AppLocalizations::of(container_);
    if (takeaway) {
        marksLayout_->addWidget(mark(QStringLiteral("\U0001F961 ") + l10n.t(QStringLiteral("Takeaway")), palette::teal, marks_));
    }
    if (customPrice) {
        marksLayout_->addWidget(mark(QStringLiteral("\U0001F3F7 ") + l10n.t(QStringLiteral("Custom price")), palette::secondary, marks_));
    }
    if (!priceMark.isEmpty()) {
        QLabel *price = mark(priceMark, pricePending ? palette::warningText : palette::error, marks_);
        price->setObjectName(QStringLiteral("priceChangeMark"));
        if (pricePending) {
            price->setStyleSheet(pendingStyle());
        }
        marksLayout_->addWidget(price);
    }
    if (sending) {
        QLabel *sendingLabel = styledLabel(marks_, 12, QFont::Normal, palette::secondaryText);
        sendingLabel->setObjectName(QStringLiteral("sendingMark"));
        sendingLabel->setText(QStringLiteral("\u21BB ") + l10n.t(QStringLiteral("Sending…")));
        marksLayout_->addWidget(sendingLabel);
    }
    if (!openMark.isEmpty()) {
        QLabel *open = mark(openMark, palette::warningText, marks_);
        open->setObjectName(QStringLiteral("openChangeMark"));
        open->setStyleSheet(pendingStyle());
        marksLayout_->addWidget(open);
    }
    if (!note.isEmpty()) {
        QLabel *noteLabel = styledLabel(marks_, 12, QFont::Normal, palette::secondaryText);
        QFont italic = noteLabel->font();
        italic.setItalic(true);
        noteLabel->setFont(italic);
        noteLabel->setText(QStringLiteral("\U0001F4DD ") + note);
        noteLabel->setMaximumWidth(kNoteWidth);
        noteLabel->setMaximumHeight(QFontMetrics(italic).lineSpacing() * 2 + 2);
        marksLayout_->addWidget(noteLabel);
    }
    marksLayout_->addStretch(1);
    for (QLabel *label : marks_->findChildren<QLabel *>()) {
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    marks_->setVisible(takeaway || customPrice || sending || !note.isEmpty() || !priceMark.isEmpty() || !openMark.isEmpty());
}

void CartItemRow::placeCard()
{
    card_->setGeometry(QRect(QPoint(static_cast<int>(offset_), 0), size()));
}

void CartItemRow::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    placeCard();
}

void CartItemRow::paintEvent(QPaintEvent *)
{
    if (std::abs(offset_) < 1) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 12, 12);
    painter.fillPath(path, withAlpha(palette::error, 0.12));
    painter.setPen(palette::error);
    QFont font = painter.font();
    font.setPixelSize(20);
    painter.setFont(font);
    painter.drawText(rect().adjusted(16, 0, -16, 0), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("\U0001F5D1"));
    painter.drawText(rect().adjusted(16, 0, -16, 0), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("\U0001F5D1"));
}


void CartItemRow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        pressAt_ = event->position();
        dragging_ = false;
        event->accept();
        return;
    }
    QFrame::mousePressEvent(event);
}

void CartItemRow::mouseMoveEvent(QMouseEvent *event)
{
    if (!pressAt_) {
        return;
    }
    const qreal dx = event->position().x() - pressAt_->x();
    if (!dragging_ && std::abs(dx) > kTapSlop) {
        dragging_ = true;
    }
    if (dragging_) {
        offset_ = dx;
        placeCard();
        update();
    }
}

void CartItemRow::mouseReleaseEvent(QMouseEvent *event)
{
    if (!pressAt_) {
        return;
    }
    const bool swiped = dragging_ && std::abs(offset_) > width() * kSwipeShare;
    const bool tapped = !dragging_;
    const QPointF at = event->position();
    pressAt_.reset();
    dragging_ = false;
    offset_ = 0;
    placeCard();
    update();
    if (swiped) {
        removeWithUndo();
        return;
    }
    // A tap on the name area (left of the quantity control) opens the editor.
    if (tapped && nameLabel_->parentWidget()) {
        const QRect pill = minus_->parentWidget()->geometry();
        const bool inNameArea = layoutDirection() == Qt::RightToLeft ? at.x() > pill.right() : at.x() < pill.left();
        if (inNameArea) {
            openEditor();
        }
    }
}

// The row takes the keyboard's focus (Delete removes the line, Enter or Space opens it): its card
// shows it with an edge in the focus colour.
void CartItemRow::focusInEvent(QFocusEvent *event)
{
    QFrame::focusInEvent(event);
    static_cast<CartRoundedFace *>(card_)->setOutline(palette::secondary, 2);
}

void CartItemRow::focusOutEvent(QFocusEvent *event)
{
    QFrame::focusOutEvent(event);
    static_cast<CartRoundedFace *>(card_)->setOutline(QColor());
}

void CartItemRow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Delete) {
        event->accept();
        removeWithUndo();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        event->accept();
        openEditor();
        return;
    }
    QFrame::keyPressEvent(event);
}

void CartItemRow::openEditor()
{
    openCartItemEditor(container_, window(), line_);
}

void CartItemRow::removeWithUndo()
{
    const AppLocalizations l10n = AppLocalizations::of(container_);
    const Json *item = jsonFind(line_, "item");
    const Json *idValue = item ? jsonValue(*item, "id") : nullptr;
    const std::optional<qint64> productId = idValue ? jsonWhole(*idValue) : std::nullopt;
    const Json *options = jsonFind(line_, "options");
    const std::optional<Json> chosen = options ? selectedOptionValues(*options) : std::nullopt;
    const qint64 qty = qty_;
    ProviderContainer *container = &container_;
    runDetached(container->notifier(posControllerProvider).removeItem(lineId()), QStringLiteral("order-panel"));

    Messenger *messenger = messengerOf(*container);
    if (!messenger) {
        return;
    }
    messenger->hideCurrent();
    const QString text = l10n.t(QStringLiteral("Removed")) + QStringLiteral(": ") + name_;
    if (!productId) {
        messenger->show(text, palette::onSurface);
        return;
    }
    const qint64 product = *productId;
    const Json undoOptions = chosen.value_or(Json::object());
    messenger->show(text, palette::onSurface,
                    Messenger::Action{l10n.t(QStringLiteral("Undo")), [container, product, qty, undoOptions] {
                                          runDetached(container->notifier(posControllerProvider).addItem(product, qty, undoOptions),
                                                      QStringLiteral("order-panel"));
                                      }});
}

// ---------------------------------------------------------------------------------------------
// OrderPanel

OrderPanel::OrderPanel(ProviderContainer &container, QWidget *parent)
    : QWidget(parent), container_(container), l10n_(AppLocalizations::of(container))
{
    setObjectName(QStringLiteral("orderPanel"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);

    editBanner_ = new QWidget(this);
    editBanner_->setObjectName(QStringLiteral("editBanner"));
    editBanner_->setAttribute(Qt::WA_StyledBackground);
    editBanner_->setStyleSheet(QStringLiteral("QWidget#editBanner { background: rgba(4,58,99,0.10); border-radius: 12px; }"));
    auto *bannerLayout = new QHBoxLayout(editBanner_);
    bannerLayout->setContentsMargins(12, 2, 4, 2);
    // The text wraps inside the banner (the checking text is long, in Arabic longer still): it
    // never widens the panel, and so the window, beyond the screen.
    editText_ = styledLabel(editBanner_, 14, QFont::Bold, palette::secondary, true);
    editText_->setMinimumWidth(0);
    bannerLayout->addWidget(editText_, 1);
    cancelEdit_ = textButton(palette::secondary, editBanner_);
    connect(cancelEdit_, &QPushButton::clicked, this, [this] { PosActions(container_, this).cancelEdit(); });
    bannerLayout->addWidget(cancelEdit_);
    column->addWidget(editBanner_);

    QLabel *typeCaption = styledLabel(this, 13, QFont::DemiBold, palette::secondaryText, false);
    column->addWidget(typeCaption);
    auto *strip = new QScrollArea(this);
    strip->setFocusPolicy(Qt::NoFocus); // no Tab stop: the controls inside take the keyboard
    strip->setFrameShape(QFrame::NoFrame);
    strip->setWidgetResizable(true);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    chipScroll_ = strip;
    strip->viewport()->installEventFilter(this);
    chipStrip_ = new QWidget(strip);
    chipLayout_ = new QHBoxLayout(chipStrip_);
    chipLayout_->setContentsMargins(0, 0, 0, 0);
    chipLayout_->setSpacing(8);
    chipLayout_->addStretch(1);
    strip->setWidget(chipStrip_);
    strip->setFixedHeight(78);
    column->addWidget(strip);

    tableCard_ = new QWidget(this);
    tableCard_->setObjectName(QStringLiteral("tableCard"));
    tableCard_->setAttribute(Qt::WA_StyledBackground);
    tableCard_->setStyleSheet(QStringLiteral("QWidget#tableCard { background: rgba(245,124,0,0.10); border-radius: 12px; }"));
    auto *tableLayout = new QHBoxLayout(tableCard_);
    tableLayout->setContentsMargins(12, 4, 4, 4);
    QLabel *tableIcon = styledLabel(tableCard_, 20, QFont::Normal, palette::primary, false);
    tableIcon->setText(QStringLiteral("\U0001F37D"));
    tableLayout->addWidget(tableIcon);
    auto *tableTexts = new QVBoxLayout();
    tableTexts->setSpacing(0);
    tableName_ = styledLabel(tableCard_, 14, QFont::Bold, palette::onSurface, false);
    tableName_->setObjectName(QStringLiteral("tableName"));
    tableTexts->addWidget(tableName_);
    tablePlace_ = styledLabel(tableCard_, 12, QFont::Normal, palette::secondaryText, false);
    tablePlace_->setObjectName(QStringLiteral("tablePlace"));
    tableTexts->addWidget(tablePlace_);
    tableLayout->addLayout(tableTexts, 1);
    // The table's name ("T1") beside the table's icon, not beside the ×, in Arabic too.
    alignToLineStart(tableName_);
    alignToLineStart(tablePlace_);
    removeTable_ = closeButton(tableCard_, palette::error);
    removeTable_->setObjectName(QStringLiteral("removeTableButton"));
    connect(removeTable_, &QPushButton::clicked, this,
            [this] { container_.notifier(posSelectedTableProvider).set(std::nullopt); });
    tableLayout->addWidget(removeTable_);
    column->addWidget(tableCard_);

    auto *people = new QHBoxLayout();
    people->setSpacing(8);
    waiter_ = new CartWaiterField(this);
    waiter_->setObjectName(QStringLiteral("waiterField"));
    waiter_->setMinimumHeight(kTouchTarget);
    waiter_->setStyleSheet(dropDownStyle());
    people->addWidget(waiter_, 1);
    customerField_ = new QPushButton(this);
    customerField_->setObjectName(QStringLiteral("customerField"));
    customerField_->setMinimumHeight(kTouchTarget);
    customerField_->setFixedHeight(kTouchTarget);
    customerField_->setCursor(Qt::PointingHandCursor);
    auto *fieldLayout = new QHBoxLayout(customerField_);
    fieldLayout->setContentsMargins(10, 0, 0, 0);
    customerText_ = new CartRowLabel(customerField_);
    customerText_->setObjectName(QStringLiteral("customerText"));
    customerText_->setTextFormat(Qt::PlainText);
    customerText_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A Latin name in an Arabic field starts where the line starts, beside its check mark.
    alignToLineStart(customerText_);
    fieldLayout->addWidget(customerText_, 1);
    removeCustomer_ = closeButton(customerField_);
    removeCustomer_->setObjectName(QStringLiteral("removeCustomerButton"));
    connect(removeCustomer_, &QPushButton::clicked, this, [this] {
        runDetached(container_.notifier(posControllerProvider).removeCustomer(), QStringLiteral("order-panel"));
    });
    fieldLayout->addWidget(removeCustomer_);
    connect(customerField_, &QPushButton::clicked, this, [this] {
        ProviderContainer *c = &container_;
        QPointer<QWidget> self(this);
        runDetached(
            [](ProviderContainer *container, QPointer<QWidget> context) -> QCoro::Task<> {
                auto picking = PosActions(*container, context).selectCustomer(false);
                co_await std::move(picking);
            }(c, self),
            QStringLiteral("order-panel"));
    });
    people->addWidget(customerField_, 1);
    column->addLayout(people);

    cartBox_ = new CartRoundedFace(this, palette::cartBox, 14, QColor(), false);
    cartBox_->setObjectName(QStringLiteral("cartBox"));
    auto *boxLayout = new QVBoxLayout(cartBox_);
    boxLayout->setContentsMargins(8, 8, 8, 8);
    empty_ = new QWidget(cartBox_);
    empty_->setObjectName(QStringLiteral("emptyCart"));
    auto *emptyLayout = new QVBoxLayout(empty_);
    emptyLayout->setAlignment(Qt::AlignCenter);
    QLabel *bowl = styledLabel(empty_, 34, QFont::Normal, palette::secondaryText, false);
    bowl->setText(QStringLiteral("\U0001F963"));
    bowl->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(bowl);
    QLabel *emptyTitle = styledLabel(empty_, 15, QFont::Bold, palette::onSurface);
    emptyTitle->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(emptyTitle);
    QLabel *emptyLine = styledLabel(empty_, 13, QFont::Normal, palette::secondaryText);
    emptyLine->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(emptyLine);
    pending_ = plainLabel(cartBox_);
    pending_->setObjectName(QStringLiteral("cartPending"));
    pending_->setWordWrap(true);
    pending_->setStyleSheet(pendingStyle());
    pending_->hide();
    boxLayout->addWidget(pending_);
    boxLayout->addWidget(empty_, 1);
    auto *scroll = verticalScrollArea(cartBox_);
    scroll->setObjectName(QStringLiteral("cartScroll"));
    scroll->setVerticalScrollBar(new CartScrollBar(Qt::Vertical, scroll));
    rowsHolder_ = new QWidget(scroll);
    rowsHolder_->setObjectName(QStringLiteral("cartRows"));
    rowsLayout_ = new QVBoxLayout(rowsHolder_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(8);
    rowsLayout_->addStretch(1);
    scroll->setWidget(rowsHolder_);
    // The box shows through the scroll area and the rows' holder. No style sheet is set on the
    // box or below it: a new row is then polished without the style sheet engine, and the
    // scroll bar is not painted through it.
    scroll->viewport()->setAutoFillBackground(false);
    rowsHolder_->setAutoFillBackground(false);
    boxLayout->addWidget(scroll, 1);
    column->addWidget(cartBox_, 1);

    container_.listen(posOrderTypeProvider, this, [this](const QString &) { render(); });
    // The edited order's writes; the cart's own changes (every tap) show through the state.
    container_.listen(openWritesProvider, this, [this](const OpenWrites &before, const OpenWrites &after) {
        if (!sameBesides(before, after, QStringLiteral("carts/"))) {
            render();
        }
    });
    container_.listen(posSelectedTableProvider, this, [this](const std::optional<Json> &) { renderTable(); });
    // The panel's texts in the language, and again after each change of it: the chips, the
    // waiter list's first entry and the cart rows are made again in the new language.
    watchLocalizations(container_, this, [this, typeCaption, emptyTitle, emptyLine](const AppLocalizations &l10n) {
        l10n_ = l10n;
        cancelEdit_->setText(l10n_.t(QStringLiteral("Cancel edit")));
        typeCaption->setText(l10n_.t(QStringLiteral("Order type")));
        removeTable_->setToolTip(l10n_.t(QStringLiteral("Remove table")));
        removeTable_->setAccessibleName(l10n_.t(QStringLiteral("Remove table")));
        waiter_->setAccessibleName(l10n_.t(QStringLiteral("Select Waiter")));
        waiter_->setPlaceholderText(QStringLiteral("\U0001F464 ") + l10n_.t(QStringLiteral("Select Waiter")));
        if (waiter_->count() > 0) {
            waiter_->setItemText(0, QStringLiteral("— ") + l10n_.t(QStringLiteral("none")) + QStringLiteral(" —"));
        }
        removeCustomer_->setToolTip(l10n_.t(QStringLiteral("Remove customer")));
        removeCustomer_->setAccessibleName(l10n_.t(QStringLiteral("Remove customer")));
        emptyTitle->setText(l10n_.t(QStringLiteral("No Items in the Order")));
        emptyLine->setText(l10n_.t(QStringLiteral("Select dishes from the menu to start your order")));
        chipsKey_.clear();
        for (CartItemRow *row : rows_) {
            delete row;
        }
        rows_.clear();
        render();
    });
}

void OrderPanel::setState(const PosState &state)
{
    setState(std::make_shared<const PosState>(state));
}

void OrderPanel::setState(std::shared_ptr<const PosState> state)
{
    state_ = std::move(state);
    render();
}

void OrderPanel::renderTable()
{
    const QString type = container_.read(posOrderTypeProvider);
    const std::optional<Json> table = container_.read(posSelectedTableProvider);
    const bool show = type == QLatin1String("dine_in") && table.has_value();
    tableCard_->setVisible(show);
    if (!show) {
        return;
    }
    const QString name = jsonValue(*table, "name") ? jsonTextOf(*table, "name") : QString();
    tableName_->setText(name.isEmpty() ? l10n_.t(QStringLiteral("Table")) : name);
    QStringList place;
    for (const char *key : {"zone", "floor"}) {
        const QString text = jsonValue(*table, key) ? jsonTextOf(*table, key) : QString();
        if (!text.isEmpty()) {
            place << text;
        }
    }
    tablePlace_->setText(place.join(QStringLiteral(" · ")));
    tablePlace_->setVisible(!place.isEmpty());
}

void OrderPanel::renderChips(const std::vector<OrderTypeRow> &types, const QString &current)
{
    for (QPushButton *chip : chips_) {
        delete chip;
    }
    chips_.clear();
    int position = 0;
    for (const OrderTypeRow &row : types) {
        auto *chip = new CartPictureButton(chipStrip_);
        chip->setObjectName(QStringLiteral("orderType_") + row.value);
        chip->setFixedSize(kChipWidth, 70);
        chip->setCursor(Qt::PointingHandCursor);
        const QString label = l10n_.t(row.labelKey);
        QFont bold = chip->font();
        bold.setBold(true); // the selected chip's label is bold: elide for the wider face
        const QString elided = QFontMetrics(bold).elidedText(label, Qt::ElideRight, kChipWidth - kChipEdges);
        chip->setText(row.glyph + QStringLiteral("\n") + elided);
        chip->setToolTip(label);
        chip->setAccessibleName(label);
        const bool selected = row.value == current;
        chip->setCheckable(true);
        chip->setChecked(selected);
        chip->setStyleSheet(selected ? QStringLiteral("QPushButton { background: %1; border: 2px solid %2; color: %2; border-radius: 12px;"
                                                      " font-weight: 700; padding: 4px; } QPushButton:focus { border: 3px solid %3; }")
                                           .arg(cssRgba(withAlpha(palette::primary, 0.14)), palette::primary.name(), palette::secondary.name())
                                     : QStringLiteral("QPushButton { background: white; border: 1px solid %1; color: %2; border-radius: 12px; padding: 4px; }"
                                                      " QPushButton:focus { border: 2px solid %3; }")
                                           .arg(palette::divider.name(), palette::onSurface.name(), palette::secondary.name()));
        const QString value = row.value;
        ProviderContainer *c = &container_;
        QPointer<QWidget> self(this);
        connect(chip, &QPushButton::clicked, this, [c, self, value] {
            runDetached(PosActions(*c, self).setOrderType(value), QStringLiteral("order-panel"));
        });
        chipLayout_->insertWidget(position++, chip);
        chips_.push_back(chip);
    }
    fitChips();
}

void OrderPanel::fitChips()
{
    if (chips_.empty()) {
        return;
    }
    const int count = int(chips_.size());
    const int room = chipScroll_->viewport()->width();
    const int share = (room - 2 - (count - 1) * chipLayout_->spacing()) / count;
    // A label needs its width and the chip's own edges (4 pixels of padding and up to 3 of
    // border each side), in the selected chip's bold face, the wider one.
    QFont face = chipStrip_->font();
    QFont bold = face;
    bold.setBold(true);
    const auto widestLabel = [this](const QFont &font) {
        int widest = 0;
        for (QPushButton *chip : chips_) {
            widest = std::max(widest, QFontMetrics(font).horizontalAdvance(chip->accessibleName()));
        }
        return widest;
    };
    int widest = widestLabel(bold);
    // Labels too wide for their share (a narrow panel, longer Arabic names) are set smaller,
    // down to 11 pixels, before the strip would scroll.
    if (widest + kChipEdges > share && widest > 0) {
        const int size = face.pixelSize() > 0 ? face.pixelSize() : QFontInfo(face).pixelSize();
        const int fitting = std::max(11, size * (share - kChipEdges) / widest);
        if (fitting < size) {
            face.setPixelSize(fitting);
            bold.setPixelSize(fitting);
            widest = widestLabel(bold);
        }
    }
    const int needed = widest + kChipEdges;
    const int width = std::clamp(share, std::min(needed, kChipWidth), kChipWidth);
    // No bar under chips that all show.
    chipScroll_->setHorizontalScrollBarPolicy(share >= std::min(needed, kChipWidth) ? Qt::ScrollBarAlwaysOff
                                                                                    : Qt::ScrollBarAsNeeded);
    for (QPushButton *chip : chips_) {
        chip->setFont(face);
        chip->setFixedWidth(width);
        const QString glyph = chip->text().section(QLatin1Char('\n'), 0, 0);
        chip->setText(glyph + QStringLiteral("\n") +
                      QFontMetrics(bold).elidedText(chip->accessibleName(), Qt::ElideRight, width - kChipEdges));
    }
}

bool OrderPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == chipScroll_->viewport() && event->type() == QEvent::Resize) {
        fitChips();
    }
    return QWidget::eventFilter(watched, event);
}

void OrderPanel::render()
{
    static const PosState noState;
    const PosState &state = state_ ? *state_ : noState;
    // Edit banner.
    editBanner_->setVisible(state.editingOrderId.has_value());
    // A write on the edited order still unsettled (a payment from the orders screen, a table):
    // the banner says the till is checking, and the totals offer no submit meanwhile.
    const bool checking = state.editingOrderId && editedOrderWriteUnderway(container_, state);
    editText_->setText(QStringLiteral("\u270E ") + l10n_.t(QStringLiteral("Editing")) + QStringLiteral(" ") +
                       state.editingReferenceNo.value_or(l10n_.t(QStringLiteral("Order")))
                       + (checking ? QStringLiteral(" — ") + l10n_.t(QString::fromUtf8(kWriteCheckingMessage)) : QString()));

    // Order type chips, made again only when the types or the chosen one changed.
    const QString current = container_.read(posOrderTypeProvider);
    const std::vector<OrderTypeRow> types = enabledOrderTypes(state);
    QStringList chipsKey{current};
    for (const OrderTypeRow &row : types) {
        chipsKey << row.value;
    }
    if (chipsKey != chipsKey_) {
        renderChips(types, current);
        chipsKey_ = chipsKey;
    }

    renderTable();

    // Customer.
    const std::optional<Json> customer = state.customer();
    const QString name = customer ? jsonTextOf(*customer, "name") : QString();
    const bool attached = !name.isEmpty();
    // The check and the name in the page's reading order, whatever the name's own script.
    const QString readingOrder = customerText_->isRightToLeft() ? QStringLiteral("\u200F") : QStringLiteral("\u200E");
    customerText_->setText(attached ? readingOrder + QStringLiteral("\u2713 ") + name
                                    : QStringLiteral("\U0001F465 ") + l10n_.t(QStringLiteral("Select Customer")) +
                                          QStringLiteral("  \u2315"));
    const QString fieldText = attached ? l10n_.t(QStringLiteral("Attached to this order")) + QStringLiteral(": ") + name
                                       : l10n_.t(QStringLiteral("Select Customer"));
    customerField_->setToolTip(plainToolTip(fieldText));
    customerField_->setAccessibleName(fieldText);
    // A style sheet set again re-polishes the field and its children: only when the look changes.
    if (customerAttached_ != attached) {
        customerAttached_ = attached;
        QFont font = customerText_->font();
        font.setBold(attached);
        customerText_->setFont(font);
        customerText_->setStyleSheet(QStringLiteral("color: %1;").arg(attached ? palette::onSurface.name() : palette::secondaryText.name()));
        customerField_->setStyleSheet(attached ? QStringLiteral("QPushButton#customerField { background: %1; border: 1.4px solid %2; border-radius: 12px; }"
                                                                " QPushButton#customerField:focus { border: 2px solid %3; outline: none; }")
                                                     .arg(cssRgba(withAlpha(palette::primary, 0.08)), palette::primary.name(), palette::secondary.name())
                                               : QStringLiteral("QPushButton#customerField { background: white; border: 1px solid %1; border-radius: 12px; }"
                                                                " QPushButton#customerField:focus { border: 2px solid %2; outline: none; }")
                                                     .arg(palette::outline.name(), palette::secondary.name()));
    }
    removeCustomer_->setVisible(attached);

    // Waiters: offered, chosen nowhere (the engine keeps none).
    const std::vector<Json> waiters = state.configList("waiters");
    if (waiters != waiters_) {
        waiter_->clear();
        waiter_->addItem(QStringLiteral("— ") + l10n_.t(QStringLiteral("none")) + QStringLiteral(" —"));
        for (const Json &waiter : waiters) {
            waiter_->addItem(jsonTextOf(waiter, "name"), jsonTextOf(waiter, "id"));
        }
        waiter_->setCurrentIndex(-1);
        waiters_ = waiters;
    }

    // Cart rows: a line keeps the row of its id, which shows the line's changes in place (a
    // swipe under way goes on); a new line gets a new row; rows of lines that went are deleted.
    // The lines are read in place and each is compared with the row of its id only.
    static const Json noItems = Json::array();
    const Json *itemList = jsonFind(state.cart, "items");
    const Json &lines = itemList && itemList->is_array() ? *itemList : noItems;
    std::vector<CartItemRow *> previous = std::move(rows_);
    rows_.clear();
    // Rows by line id, in their order: repeated ids take their rows in turn.
    QHash<QString, QList<qsizetype>> previousById;
    previousById.reserve(qsizetype(previous.size()));
    for (qsizetype at = 0; at < qsizetype(previous.size()); ++at) {
        previousById[previous[at]->lineId()].append(at);
    }
    bool anyLine = false;
    for (const Json &line : lines) {
        if (!line.is_object()) {
            continue;
        }
        anyLine = true;
        CartItemRow *row = nullptr;
        const auto known = previousById.find(jsonTextOf(line, "id"));
        if (known != previousById.end() && !known->isEmpty()) {
            row = previous[known->takeFirst()];
            row->setLine(line);
        } else {
            row = new CartItemRow(container_, line, rowsHolder_);
        }
        rows_.push_back(row);
    }
    for (const QList<qsizetype> &unused : std::as_const(previousById)) {
        for (const qsizetype at : unused) {
            delete previous[at];
        }
    }
    for (int position = 0; position < int(rows_.size()); ++position) {
        if (rowsLayout_->indexOf(rows_[position]) != position) {
            rowsLayout_->removeWidget(rows_[position]);
            rowsLayout_->insertWidget(position, rows_[position]);
        }
    }
    renderPending(state);
    empty_->setVisible(!anyLine && pending_->isHidden());
    rowsHolder_->parentWidget()->parentWidget()->setVisible(anyLine);
    // The stacked register (which fixes the panel's height) measures the panel again.
    if (maximumHeight() != QWIDGETSIZE_MAX) {
        updateGeometry();
    }
}

void OrderPanel::renderPending(const PosState &state)
{
    QStringList lines;
    for (const Json &line : jsonMaps(jsonFind(state.cart, "open_lines"))) {
        const Json *name = jsonFind(line, "item");
        const QString product = l10n_.name(name ? jsonTextOf(*name, "name") : QString());
        const QStringList options = itemOptionLines(line.value("options", Json()), l10n_);
        lines << l10n_.t(QStringLiteral("%1 ×%2 pending…"))
                     .arg(options.isEmpty() ? product : product + QStringLiteral(" (") + options.join(QStringLiteral(", ")) + QLatin1Char(')'),
                          jsonText(line.value("qty", Json(1))));
    }
    for (const Json &change : jsonMaps(jsonFind(state.cart, "open_changes"))) {
        const QString kind = jsonTextOf(change, "kind");
        const QString name = jsonValue(change, "name") ? jsonTextOf(change, "name") : jsonTextOf(change, "value");
        if (kind == QLatin1String("clear")) {
            lines << l10n_.t(QStringLiteral("Clear of the whole cart pending…"));
        } else if (kind == QLatin1String("discount")) {
            lines << l10n_.t(QStringLiteral("Discount %1 pending…")).arg(name);
        } else if (kind == QLatin1String("removeDiscount")) {
            lines << l10n_.t(QStringLiteral("Discount removal pending…"));
        } else if (kind == QLatin1String("customer")) {
            lines << l10n_.t(QStringLiteral("Customer %1 pending…")).arg(name);
        } else if (kind == QLatin1String("removeCustomer")) {
            lines << l10n_.t(QStringLiteral("Customer removal pending…"));
        } else if (kind == QLatin1String("voucher")) {
            lines << l10n_.t(QStringLiteral("Voucher %1 pending…")).arg(name);
        } else if (kind == QLatin1String("deliveryZone")) {
            lines << l10n_.t(QStringLiteral("Delivery zone %1 pending…")).arg(name);
        } else if (kind == QLatin1String("orderType")) {
            lines << l10n_.t(QStringLiteral("Order type %1 pending…")).arg(l10n_.t(orderTypeLabel(jsonTextOf(change, "value"))));
        }
    }
    const QString text = lines.isEmpty() ? QString()
                                         : QStringLiteral("⏳ ") + l10n_.t(QStringLiteral("Not seen in the cloud yet:")) + QLatin1Char('\n') +
                                               lines.join(QLatin1Char('\n'));
    if (pending_->text() != text) {
        pending_->setText(text);
    }
    pending_->setVisible(!lines.isEmpty());
}

int OrderPanel::stackedHeight() const
{
    const int others = layout()->totalMinimumSize().height() - cartBox_->minimumSizeHint().height();
    const QWidget *lines = rows_.empty() ? empty_ : rowsHolder_;
    const QMargins box = cartBox_->layout()->contentsMargins();
    // The box of changes not seen in the cloud yet stands over the lines, in the cart's box: its
    // height (wrapped to the box's width) comes on top of the lines', never out of their room.
    int pending = 0;
    if (!pending_->isHidden()) {
        const int width = std::max(1, cartBox_->width() - box.left() - box.right());
        pending = pending_->heightForWidth(width) + std::max(0, cartBox_->layout()->spacing());
    }
    return others + pending + std::min(lines->sizeHint().height(), kStackedCartMost) + box.top() + box.bottom();
}

} // namespace corvane
