#include "ui/orders/order_pieces.h"

#include "ui/format/display.h"
#include "ui/l10n/app_localizations.h"
#include "ui/theme/theme.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/register_style.h"

#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace corvane {

namespace {

constexpr int kAccentBarWidth = 3;
constexpr int kAccentBarHeight = 34;
constexpr int kCardRadius = 10;
constexpr int kSkeletonRows = 8;
constexpr int kEmptyIconSize = 64;
constexpr int kAmountPixels = 18;
constexpr double kTint = 0.12;

bool isOneOf(const QString &value, std::initializer_list<const char *> values)
{
    for (const char *v : values) {
        if (value == QLatin1String(v)) {
            return true;
        }
    }
    return false;
}

} // namespace

const Json *orderMap(const Json &row, const char *key)
{
    const Json *value = jsonValue(row, key);
    return value && value->is_object() ? value : nullptr;
}

QString orderMapText(const Json &row, const char *key, const char *field)
{
    const Json *map = orderMap(row, key);
    return map ? jsonTextOf(*map, field) : QString();
}

QString orderMapId(const Json &row, const char *key)
{
    return orderMapText(row, key, "id");
}

std::optional<QColor> orderMapColour(const Json &row, const char *key)
{
    const Json *map = orderMap(row, key);
    const Json *colour = map ? jsonValue(*map, "color") : nullptr;
    return colour ? hexColor(*colour) : std::nullopt;
}

bool orderFlag(const Json &row, const char *key)
{
    const Json *flag = jsonValue(row, key);
    return flag && flag->is_boolean() && flag->get<bool>();
}

bool offersPay(const Json &row)
{
    if (orderMapId(row, "payment_status") == QLatin1String("paid")) {
        return false;
    }
    if (orderMapId(row, "type") == QLatin1String("dine_in")) {
        return orderMapId(row, "next_status") == QLatin1String("completed");
    }
    return true;
}

bool offersMarkServed(const Json &row)
{
    return isOneOf(orderMapId(row, "status"), {"confirmed", "preparing", "ready"});
}

bool offersStatusMove(const Json &row)
{
    return orderFlag(row, "allow_update_status") && orderMap(row, "next_status");
}

bool offersMore(const Json &row)
{
    return orderFlag(row, "allow_edit") || orderFlag(row, "allow_cancel") || orderFlag(row, "allow_refund");
}

QString statusMoveLabel(const Json &row, const AppLocalizations &l10n)
{
    const Json *next = orderMap(row, "next_status");
    const Json *name = next ? jsonValue(*next, "name") : nullptr;
    return l10n.t(QStringLiteral("Mark")) + QLatin1Char(' ') + (name ? jsonText(*name) : l10n.t(QStringLiteral("Next")));
}

QString orderInfoLine(const Json &row, const AppLocalizations &l10n)
{
    QStringList parts;
    const QString customer = jsonTextOf(row, "customer_name");
    if (!customer.isEmpty()) {
        parts << customer;
    }
    const QString table = orderMapText(row, "table", "name");
    if (!table.isEmpty()) {
        parts << l10n.t(QStringLiteral("Table")) + QLatin1Char(' ') + table;
    }
    for (const char *key : {"date", "time"}) {
        const QString part = jsonTextOf(row, key);
        if (!part.isEmpty()) {
            parts << part;
        }
    }
    return parts.join(QStringLiteral(" · "));
}

QString orderTitle(const Json &row)
{
    QString title = jsonTextOf(row, "reference_no");
    const QString number = jsonTextOf(row, "order_number");
    if (!number.isEmpty()) {
        title += (title.isEmpty() ? QString() : QStringLiteral("  ")) + QLatin1Char('#') + number;
    }
    return title;
}

QLabel *orderBadge(const QString &text, std::optional<QColor> colour, QWidget *parent)
{
    QLabel *badge = plainLabel(parent, false);
    badge->setObjectName(QStringLiteral("orderBadge"));
    const QColor c = colour.value_or(orderColours::blueGrey);
    QColor fill = c;
    fill.setAlphaF(kTint);
    badge->setText(text);
    badge->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 8px; padding: 2px 8px;"
                                        " font-weight: 700; font-size: 12px; }")
                             .arg(c.name(), cssRgba(fill)));
    if (text.isEmpty()) {
        badge->hide(); // stays hidden when a parent takes it later
    }
    badge->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return badge;
}

QPushButton *compactFilled(const QColor &colour, const QString &text, QWidget *parent)
{
    QPushButton *button = filledButton(colour, parent);
    button->setText(text);
    button->setStyleSheet(button->styleSheet() + QStringLiteral(" QPushButton { padding: 6px 12px; font-size: 13px; }"));
    return button;
}

QPushButton *orderIconButton(const QString &icon, const QString &tooltip, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setIcon(appIcon(icon, palette::secondary));
    button->setIconSize(QSize(22, 22));
    button->setToolTip(plainToolTip(tooltip));
    button->setAccessibleName(tooltip);
    button->setFixedSize(kTouchTarget, kTouchTarget);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 24px; background: transparent; }"
                                         " QPushButton:focus, QPushButton:pressed { background: %1; }"
                                         " QPushButton:disabled { background: transparent; }")
                              .arg(palette::rowTint.name()));
    return button;
}

// --- OrderShell -------------------------------------------------------------------------------

OrderShell::OrderShell(const QColor &accent, QWidget *info, const QString &amount, QWidget *actions, QWidget *parent)
    : QFrame(parent), grid_(new QGridLayout(this)), bar_(new QWidget(this)), info_(info),
      amount_(styledLabel(this, kAmountPixels, QFont::ExtraBold, orderColours::accent, false)),
      actions_(new QScrollArea(this))
{
    setObjectName(QStringLiteral("orderShell"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QFrame#orderShell { background: white; border: 1px solid %1; border-radius: %2px; }")
                      .arg(palette::tileBorder.name())
                      .arg(kCardRadius));
    setCursor(Qt::PointingHandCursor);
    grid_->setContentsMargins(12, 8, 12, 8);
    grid_->setHorizontalSpacing(12);
    grid_->setVerticalSpacing(6);
    bar_->setFixedSize(kAccentBarWidth, kAccentBarHeight);
    bar_->setAttribute(Qt::WA_StyledBackground);
    bar_->setStyleSheet(QStringLiteral("background: %1; border-radius: 1px;").arg(accent.name()));
    info_->setParent(this);
    amount_->setObjectName(QStringLiteral("orderAmount"));
    amount_->setText(amount);
    amount_->setStyleSheet(amount_->styleSheet() + QStringLiteral(" QLabel { color: %1; }").arg(accent.name()));
    actions->setParent(actions_);
    actions_->setWidget(actions);
    actions_->setFrameShape(QFrame::NoFrame);
    actions_->setWidgetResizable(true);
    actions_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    actions_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    actions_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; } QScrollArea > QWidget > QWidget { background: transparent; }"));
    actions_->setFixedHeight(actions->sizeHint().height());
    actions_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    actions_->setMaximumWidth(actions->sizeHint().width());
    // The last buttons stay in sight when the strip is short of room.
    connect(actions_->horizontalScrollBar(), &QScrollBar::rangeChanged, actions_, [this](int, int max) {
        actions_->horizontalScrollBar()->setValue(layoutDirection() == Qt::RightToLeft ? 0 : max);
    });
    arrange(false);
}

void OrderShell::arrange(bool wide)
{
    if (arranged_ && wide == wide_) {
        return;
    }
    arranged_ = true;
    wide_ = wide;
    for (QWidget *w : {bar_, info_, static_cast<QWidget *>(amount_), static_cast<QWidget *>(actions_)}) {
        grid_->removeWidget(w);
    }
    grid_->setColumnStretch(1, 1);
    grid_->setColumnStretch(2, 0);
    if (wide) {
        grid_->addWidget(bar_, 0, 0, Qt::AlignVCenter);
        grid_->addWidget(info_, 0, 1);
        grid_->addWidget(amount_, 0, 2, Qt::AlignVCenter);
        grid_->addWidget(actions_, 0, 3, Qt::AlignVCenter);
    } else {
        grid_->addWidget(bar_, 0, 0, 2, 1, Qt::AlignTop);
        grid_->addWidget(info_, 0, 1, 1, 3);
        grid_->addWidget(amount_, 1, 1, Qt::AlignVCenter | Qt::AlignLeading);
        grid_->addWidget(actions_, 1, 2, 1, 2, Qt::AlignVCenter | Qt::AlignTrailing);
    }
}

void OrderShell::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    const QMargins m = grid_->contentsMargins();
    arrange(width() - m.left() - m.right() >= kWideRoom);
}

void OrderShell::mouseReleaseEvent(QMouseEvent *event)
{
    QFrame::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && tapEnabled_ && rect().contains(event->position().toPoint())) {
        emit tapped();
    }
}

// --- panes ------------------------------------------------------------------------------------

QWidget *ordersEmptyPane(const QString &icon, const QString &text, QWidget *parent)
{
    auto *pane = new QWidget(parent);
    pane->setObjectName(QStringLiteral("ordersEmpty"));
    auto *layout = new QVBoxLayout(pane);
    layout->addSpacing(80);
    layout->addWidget(iconLabel(appIcon(icon, palette::placeholderIcon), kEmptyIconSize, pane), 0, Qt::AlignHCenter);
    QLabel *label = styledLabel(pane, 15, QFont::DemiBold, palette::mutedText);
    label->setText(text);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    layout->addStretch();
    return pane;
}

QWidget *noMatchPane(std::function<void()> clearFilter, const AppLocalizations &l10n, QWidget *parent)
{
    auto *pane = new QWidget(parent);
    pane->setObjectName(QStringLiteral("noMatch"));
    auto *layout = new QVBoxLayout(pane);
    layout->addSpacing(80);
    layout->addWidget(iconLabel(appIcon(QStringLiteral("search_off"), palette::placeholderIcon), kEmptyIconSize, pane), 0,
                      Qt::AlignHCenter);
    QLabel *label = styledLabel(pane, 15, QFont::DemiBold, palette::mutedText);
    label->setText(l10n.t(QStringLiteral("No orders match this filter")));
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    QPushButton *showAll = textButton(palette::secondary, pane);
    showAll->setObjectName(QStringLiteral("showAll"));
    showAll->setIcon(appIcon(QStringLiteral("done_all"), palette::secondary));
    showAll->setText(l10n.t(QStringLiteral("Show all")));
    showAll->setStyleSheet(showAll->styleSheet() + QStringLiteral(" QPushButton { border: 1px solid %1; }").arg(palette::outline.name()));
    QObject::connect(showAll, &QPushButton::clicked, pane, [clearFilter = std::move(clearFilter)] { clearFilter(); });
    layout->addWidget(showAll, 0, Qt::AlignHCenter);
    layout->addStretch();
    return pane;
}

QWidget *ordersSkeleton(QWidget *parent)
{
    auto *pane = new QWidget(parent);
    pane->setObjectName(QStringLiteral("ordersSkeleton"));
    auto *layout = new QVBoxLayout(pane);
    layout->setSpacing(8);
    const auto bar = [](QWidget *owner, int w, int h) {
        auto *b = new QWidget(owner);
        b->setFixedSize(w, h);
        b->setAttribute(Qt::WA_StyledBackground);
        b->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;").arg(palette::skeleton.name()));
        return b;
    };
    for (int i = 0; i < kSkeletonRows; ++i) {
        auto *row = new QFrame(pane);
        row->setObjectName(QStringLiteral("skeletonRow"));
        row->setStyleSheet(QStringLiteral("QFrame#skeletonRow { background: white; border: 1px solid %1; border-radius: %2px; }")
                               .arg(palette::tileBorder.name())
                               .arg(kCardRadius));
        auto *h = new QHBoxLayout(row);
        h->addWidget(bar(row, kAccentBarWidth, kAccentBarHeight));
        auto *texts = new QVBoxLayout;
        texts->addWidget(bar(row, 150, 12));
        texts->addWidget(bar(row, 210, 10));
        h->addLayout(texts);
        h->addStretch();
        h->addWidget(bar(row, 72, 16));
        layout->addWidget(row);
    }
    layout->addStretch();
    return pane;
}

} // namespace corvane
