/*
 * Builds the landing page: a scrolling column with a greeting and a grid of hand-painted cards,
 * one for each tile whose navigation entry the shell's scope offers. rebuildTiles() makes the
 * cards and wires their clicks to the scope, then layoutTiles() places them by hand, since the
 * grid has no layout of its own. An event filter on the grid and the scroll viewport runs
 * layoutTiles() again when the room changes. A change of language refreshes the texts in place and
 * makes no new cards.
 */
#include "ui/shell/home_screen.h"

#include "ui/l10n/app_localizations.h"
#include "ui/shell/shell_scope.h"
#include "ui/theme/theme.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {

const std::vector<HomeTile> &homeTiles()
{
    // The second string is what rebuildTiles() looks the entry up by, so it has to follow the
    // titles in navSections(). The first is only the text key, which is why "Point of Sale" can
    // open "Register".
    static const std::vector<HomeTile> tiles{
        {QStringLiteral("Point of Sale"), QStringLiteral("Register"), QStringLiteral("point_of_sale"), palette::primary, true},
        {QStringLiteral("Orders"), QStringLiteral("Orders"), QStringLiteral("receipt_long"), palette::blue, false},
        {QStringLiteral("Products"), QStringLiteral("Products"), QStringLiteral("inventory_2"), palette::purple, false},
        {QStringLiteral("Categories"), QStringLiteral("Categories"), QStringLiteral("category"), palette::teal, false},
        {QStringLiteral("Customers"), QStringLiteral("Customers"), QStringLiteral("people"), palette::slateTeal, false},
        {QStringLiteral("Printer Setup"), QStringLiteral("Printer setup"), QStringLiteral("print"), palette::darkOrange, false},
        {QStringLiteral("Settings"), QStringLiteral("Settings"), QStringLiteral("settings"), palette::secondary, false},
        {QStringLiteral("About"), QStringLiteral("About"), QStringLiteral("info_outline"), palette::blueGrey, false},
    };
    return tiles;
}

// --- HomeTileCard -----------------------------------------------------------------------------

HomeTileCard::HomeTileCard(HomeTile tile, NavItemPtr item, QWidget *parent)
    : QAbstractButton(parent), tile_(std::move(tile)), item_(std::move(item))
{
    setObjectName(QStringLiteral("home_tile"));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    // Cards made by a later rebuildTiles() would otherwise stay blank until the next change of
    // language, so each one fetches its own texts here.
    retranslate();
}

void HomeTileCard::retranslate()
{
    const AppLocalizations l10n = AppLocalizations::current();
    const QString text = l10n.t(tile_.label);
    setText(text);
    setAccessibleName(text);
    // A subtitle shows only when the table of this language (or English) holds one.
    const QString key = tile_.label + QStringLiteral(" subtitle");
    // This relies on t() handing back the key itself when it finds no text: "Orders subtitle"
    // returned unchanged leaves subtitle_ empty.
    const QString subtitle = l10n.t(key);
    subtitle_ = subtitle == key ? QString() : subtitle;
    update();
}

void HomeTileCard::enterEvent(QEnterEvent *event)
{
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void HomeTileCard::leaveEvent(QEvent *event)
{
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void HomeTileCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool pressed = isDown();
    // The larger inset at the bottom leaves room for the shadow: under the pointer it drops by 4
    // and ends just at the widget's lower edge.
    QRectF card = QRectF(rect()).adjusted(2, 2, -2, -4);
    if (pressed) {
        // Shrinks a little about its centre while held.
        const QPointF c = card.center();
        // The two translations keep the card's centre fixed; scale() alone would pull the card
        // towards the top left corner. All later painting shrinks with it.
        p.translate(c);
        p.scale(0.975, 0.975);
        p.translate(-c);
    }
    // A soft shadow, stronger under the pointer.
    QPainterPath shadow;
    shadow.addRoundedRect(card.translated(0, hovered_ ? 4 : 2), 18, 18);
    p.fillPath(shadow, QColor(0, 0, 0, hovered_ ? 26 : 12));

    QColor fill = palette::surface;
    QColor border = palette::outline;
    if (pressed) {
        // Nine parts white to one part accent, mixed into an opaque colour: an accent channel of
        // 155 gives 229.5 + 15.5 = 245.
        fill = QColor::fromRgb(qRound(255 * 0.9 + tile_.accent.red() * 0.1), qRound(255 * 0.9 + tile_.accent.green() * 0.1),
                               qRound(255 * 0.9 + tile_.accent.blue() * 0.1));
        border = tile_.accent;
    } else if (hovered_) {
        border = tile_.accent;
    } else if (tile_.primary) {
        fill = QColor::fromRgb(qRound(255 * 0.95 + palette::primary.red() * 0.05),
                               qRound(255 * 0.95 + palette::primary.green() * 0.05),
                               qRound(255 * 0.95 + palette::primary.blue() * 0.05));
        border = QColor(palette::primary.red(), palette::primary.green(), palette::primary.blue(), 90);
    }
    QPainterPath path;
    path.addRoundedRect(card, 18, 18);
    p.fillPath(path, fill);
    p.setPen(QPen(border, hovered_ || pressed ? 1.6 : 1));
    p.drawPath(path);
    if (hasFocus()) {
        // The keyboard's card: a ring in the focus colour.
        QPainterPath ring;
        // The 2.5 wide pen reaches 1.25 to either side of its path, so an inset of 1.5 keeps the
        // whole ring inside the card's edge.
        ring.addRoundedRect(card.adjusted(1.5, 1.5, -1.5, -1.5), 17, 17);
        p.setPen(QPen(palette::secondary, 2.5));
        p.drawPath(ring);
    }

    const int square = tile_.primary ? 72 : 60;
    const int iconSize = tile_.primary ? 40 : 32;
    QFont labelFont = font();
    labelFont.setPixelSize(18);
    labelFont.setWeight(QFont::Bold);
    QFont subFont = font();
    subFont.setPixelSize(13);
    const int labelHeight = QFontMetrics(labelFont).height();
    const int subHeight = subtitle_.isEmpty() ? 0 : QFontMetrics(subFont).height() + 4;
    // Picture, gap of 12, label and subtitle are centred as one block, so a card without a
    // subtitle carries its picture a little lower. The 4 counted in subHeight is the gap that y
    // skips after the label.
    const int total = square + 12 + labelHeight + subHeight;
    int y = int(card.center().y() - total / 2.0);

    QRectF squareRect(card.center().x() - square / 2.0, y, square, square);
    QPainterPath squarePath;
    squarePath.addRoundedRect(squareRect, 16, 16);
    p.fillPath(squarePath, QColor(tile_.accent.red(), tile_.accent.green(), tile_.accent.blue(), 36));
    const QRect iconRect(int(squareRect.center().x() - iconSize / 2.0), int(squareRect.center().y() - iconSize / 2.0),
                         iconSize, iconSize);
    appIcon(tile_.icon, tile_.accent).paint(&p, iconRect);
    y += square + 12;

    p.setFont(labelFont);
    p.setPen(palette::onSurface);
    const QRect labelRect(int(card.left()) + 8, y, int(card.width()) - 16, labelHeight);
    p.drawText(labelRect, Qt::AlignCenter, QFontMetrics(labelFont).elidedText(text(), Qt::ElideRight, labelRect.width()));
    y += labelHeight + 4;
    if (!subtitle_.isEmpty()) {
        p.setFont(subFont);
        p.setPen(palette::secondaryText);
        const QRect subRect(int(card.left()) + 8, y, int(card.width()) - 16, QFontMetrics(subFont).height());
        p.drawText(subRect, Qt::AlignCenter, QFontMetrics(subFont).elidedText(subtitle_, Qt::ElideRight, subRect.width()));
    }
}

// --- HomeScreen -------------------------------------------------------------------------------

HomeScreen::HomeScreen(ProviderContainer &container, QWidget *parent) : QWidget(parent), container_(container)
{
    setObjectName(QStringLiteral("home_screen"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#home_screen, QWidget#home_content { background: %1; }")
                      .arg(palette::pageBackground.name()));

    auto *scroll = new QScrollArea(this);
    scroll->setFocusPolicy(Qt::NoFocus); // no Tab stop: the controls inside take the keyboard
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("home_content"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(6);
    heading_ = plainLabel(content);
    heading_->setStyleSheet(QStringLiteral("font-size: 26px; font-weight: 800; color: %1;").arg(palette::secondary.name()));
    subheading_ = plainLabel(content);
    subheading_->setStyleSheet(QStringLiteral("font-size: 15px; color: %1;").arg(palette::secondaryText.name()));
    column->addWidget(heading_);
    column->addWidget(subheading_);
    column->addSpacing(18);
    grid_ = new QWidget(content);
    grid_->setObjectName(QStringLiteral("home_grid"));
    grid_->installEventFilter(this);
    column->addWidget(grid_);
    column->addStretch();
    scroll->setWidget(content);
    // Set only after setWidget(), so a grid resize before this point finds it null; eventFilter()
    // and layoutTiles() both test for that.
    scroll_ = scroll;
    scroll->viewport()->installEventFilter(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);

    rebuildTiles();
    if (ShellScope *scope = ShellScope::maybeOf(this)) {
        connect(scope, &ShellScope::changed, this, &HomeScreen::rebuildTiles);
    }
    watchLocalizations(container_, this, [this](const AppLocalizations &l10n) {
        heading_->setText(l10n.t(QStringLiteral("Welcome to Corvane")));
        subheading_->setText(l10n.t(QStringLiteral("Choose a service to get started")));
        // The cards are looked up at each change of language, not captured, because rebuildTiles()
        // deletes and replaces them.
        for (HomeTileCard *card : cards()) {
            card->retranslate();
        }
    });
}

int HomeScreen::columnsFor(int width)
{
    if (width >= 1100) {
        return 4;
    }
    return width >= 760 ? 3 : 2;
}

QList<HomeTileCard *> HomeScreen::cards() const
{
    // Children come in the order they were created, which is the order of homeTiles().
    // layoutTiles() turns that order into places, and rebuildTiles() uses it as the focus index.
    return grid_->findChildren<HomeTileCard *>(QString(), Qt::FindDirectChildrenOnly);
}

void HomeScreen::rebuildTiles()
{
    // The cards are made anew when the entries allowed change (the permission set read after the
    // shell opened): the keyboard on a card stays on its entry's new card, else on the card at
    // its place, never dropped with the old one.
    const QList<HomeTileCard *> old = cards();
    QWidget *focused = window()->focusWidget();
    // When the focus is elsewhere or nowhere, the cast or the search fails, the index is -1 and
    // the focus is left alone.
    const qsizetype at = old.indexOf(qobject_cast<HomeTileCard *>(focused));
    const QString entry = at >= 0 ? old.at(at)->tile().navTitle : QString();
    if (at >= 0) {
        // Parks the focus on the screen while the cards are replaced. If it is no longer here
        // afterwards, something else has taken it and the new cards do not claim it back.
        setFocus(Qt::OtherFocusReason);
    }
    // Deleted at once, not with deleteLater(), so that cards() finds only the new ones below. The
    // entry's title was copied beforehand for the same reason.
    qDeleteAll(old);
    const ShellScope *scope = ShellScope::maybeOf(this);
    if (!scope) {
        return;
    }
    for (const HomeTile &tile : homeTiles()) {
        NavItemPtr item = scope->itemFor(tile.navTitle);
        if (!item) {
            continue;
        }
        auto *card = new HomeTileCard(tile, item, grid_);
        connect(card, &QAbstractButton::clicked, this, [this, item]() {
            // The scope is looked up again at the click, so no pointer to it is kept; without a
            // scope the click does nothing.
            if (const ShellScope *s = ShellScope::maybeOf(this)) {
                s->select(item);
            }
        });
        // A child added to a parent that is already visible stays hidden until it is shown.
        card->show();
    }
    layoutTiles();
    const QList<HomeTileCard *> made = cards();
    if (at >= 0 && window()->focusWidget() == this && !made.isEmpty()) {
        // The old place is the fallback, cut to the last card: place 5 with three new cards gives
        // index 2. The loop then prefers the card of the same entry, if there is one.
        HomeTileCard *target = made.at(std::min<qsizetype>(at, made.size() - 1));
        for (HomeTileCard *card : made) {
            target = card->tile().navTitle == entry ? card : target;
        }
        target->setFocus(Qt::OtherFocusReason);
    }
}

void HomeScreen::layoutTiles()
{
    const int width = grid_->width();
    columns_ = columnsFor(width);
    const auto tiles = cards();
    // A width of 1100 gives 4 columns and (1100 - 54) / 4 = 261 for each card. The lower limit of
    // 1 keeps the size positive while the grid is still narrower than its gaps.
    const int tileWidth = std::max(1, (width - (columns_ - 1) * kTileSpacing) / columns_);
    // Rounds up so that a part-filled row counts: 8 cards in 3 columns make (8 + 2) / 3 = 3 rows.
    const int rows = (int(tiles.size()) + columns_ - 1) / columns_;
    // The cards are as high as their width asks, or lower, down to what their content needs,
    // so that every row shows without scrolling on a 768-high screen.
    int tileHeight = int(tileWidth / kTileAspect);
    if (rows > 0 && scroll_) {
        const int bottom = grid_->parentWidget()->layout()->contentsMargins().bottom();
        const int room = scroll_->viewport()->height() - grid_->y() - bottom;
        // With a height of 180 from the width, 2 rows and a room of 330, each card gets (330 - 18)
        // / 2 = 156. The inner min() keeps the lower bound from passing the upper one, which
        // clamp() requires; when even the lower bound does not fit, the page scrolls.
        tileHeight = std::clamp((room - (rows - 1) * kTileSpacing) / rows, std::min(kTileLeastHeight, tileHeight), tileHeight);
    }
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    for (int i = 0; i < tiles.size(); ++i) {
        const int row = i / columns_;
        const int col = i % columns_;
        int x = col * (tileWidth + kTileSpacing);
        if (rtl) {
            // Mirrors the column, so the first card ends at the right edge.
            x = width - x - tileWidth;
        }
        tiles[i]->setGeometry(x, row * (tileHeight + kTileSpacing), tileWidth, tileHeight);
    }
    const int height = rows == 0 ? 0 : rows * tileHeight + (rows - 1) * kTileSpacing;
    // A new minimum height can resize the grid and bring the filter back here; once the height has
    // settled, nothing more is set.
    if (grid_->minimumHeight() != height) {
        grid_->setMinimumHeight(height);
    }
}

bool HomeScreen::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == grid_ && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutDirectionChange)) ||
        (scroll_ && watched == scroll_->viewport() && event->type() == QEvent::Resize)) {
        layoutTiles();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace corvane
