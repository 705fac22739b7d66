/*
 * Builds and keeps up to date the single window of an edge server: its address, the pairing
 * invitation, the devices, the health figures and the technical details. The constructor creates
 * the widgets once through build(), mostly without text, and refreshView() then fills in texts,
 * visibility and rows from the current state. User actions change a member such as codeShown_,
 * copied_, advancedOpen_ or language_ and call refreshView() again, so a card does not update
 * itself. Address reads after the first one go through the event loop, and issuing a code waits
 * for such a read. The refresh methods use the widgets without null checks, so build() must have
 * run before them.
 */
#include "edge/edge_app.h"

#include "data/calls/incoming_call.h"
#include "edge/edge_pairing_qr.h"
#include "ui/l10n/app_localizations.h"
#include "ui/theme/theme.h"
#include "ui/widgets/busy_spinner.h"
#include "ui/widgets/enter_activates_buttons.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"

#include <QAction>
#include <QClipboard>
#include <QFontDatabase>
#include <QFrame>
#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QTextLayout>
#include <QTransform>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {

namespace {
constexpr int kEdgeAppPadding = 24;
constexpr int kEdgeAppGap = 16;
// The same for every fact row, so that the values of rows standing under one another start in one
// column.
constexpr int kEdgeFactLabelWidth = 150;
constexpr int kEdgePairButtonHeight = 52;
constexpr int kEdgeIconSize = 20;
// Room left on the screen for the window manager's frame and title bar.
constexpr int kEdgeFrameAllowance = 48;

// HexArgb writes the alpha in front of the colour, as in #80000000 for black at alpha 128, a form
// that Qt style sheets accept. Plain name() drops the alpha, and the faint tints made with
// withAlpha() would come out opaque.
QString edgeColourName(const QColor &colour)
{
    return colour.name(QColor::HexArgb);
}

QLabel *edgeText(const QString &text, QWidget *parent, const QString &style = {})
{
    QLabel *label = plainLabel(parent);
    label->setText(text);
    if (!style.isEmpty()) {
        label->setStyleSheet(style);
    }
    return label;
}

// A value that reads left to right whatever the window's direction, and can be selected.
QLabel *edgeValue(const QString &text, QWidget *parent, const QString &style = {})
{
    // U+202A opens a left-to-right run and U+202C closes it, so the parts of an address with its
    // port keep their order inside a right-to-left window. The marks belong to the text: code that
    // later calls setText() on such a label has to put them in again, as the refresh methods do
    // for address_ and code_.
    QLabel *label = edgeText(QChar(0x202A) + text + QChar(0x202C), parent, style);
    label->setLayoutDirection(Qt::LeftToRight);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// The family name of the platform's fixed-width font. It goes into a style sheet in quotes,
// because family names may contain spaces.
QString edgeMonospace()
{
    return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
}

// A card: a bold title, an optional item at the end of the title row, the body under it.
QFrame *edgeCard(QLabel **title, QWidget *trailing, QWidget *parent, QVBoxLayout **body)
{
    // Gives back two pointers besides the card: the title label, still empty, for the refresh
    // methods to fill, and the layout to which the caller adds the body. Both out parameters are
    // written without a check and must not be null; trailing may be.
    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("edgeCard"));
    // The selector names the object because QLabel is itself a QFrame: a plain QFrame rule would
    // draw the border and background around the labels inside the card as well.
    card->setStyleSheet(QStringLiteral("QFrame#edgeCard { background: %1; border: 1px solid %2; border-radius: 12px; }")
                            .arg(edgeColourName(palette::surface), edgeColourName(palette::outline)));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    auto *row = new QHBoxLayout();
    *title = edgeText(QString(), card, QStringLiteral("font-weight: bold; font-size: 16px;"));
    // The stretch of 1 lets the title take the spare width, which pushes the trailing item to the
    // far end of the row.
    row->addWidget(*title, 1);
    if (trailing) {
        // The caller may pass a widget without a parent; from here on the card owns it.
        trailing->setParent(card);
        row->addWidget(trailing);
    }
    layout->addLayout(row);
    *body = layout;
    return card;
}

// A box whose content is made anew at each update (nothing in it takes the focus).
QWidget *edgeBox(QWidget *parent, int spacing = 12)
{
    auto *box = new QWidget(parent);
    // Has to stay a QVBoxLayout, since emptied() casts the box's layout to that type without
    // checking.
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return box;
}

// Clears a box made by edgeBox() and returns its layout, ready for new rows. The refresh methods
// call it before they decide what to show, so rows from the previous refresh do not linger.
QVBoxLayout *emptied(QWidget *box)
{
    auto *layout = static_cast<QVBoxLayout *>(box->layout());
    // A layout item does not own its widget, so both are deleted; deleting the null widget of a
    // spacer does nothing. Widgets inside a nested layout would not be reached, so whatever is
    // added to a box must be a single widget that owns its parts. The delete is immediate, so old
    // and new rows do not stand side by side, and pointers to old rows are invalid afterwards.
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    return layout;
}

// Buttons side by side in the middle, one under the other when the row is too narrow for them.
class EdgeButtonRow : public QWidget {
public:
    explicit EdgeButtonRow(QWidget *parent) : QWidget(parent)
    {
        layout_ = new QBoxLayout(QBoxLayout::LeftToRight, this);
        layout_->setContentsMargins(0, 0, 0, 0);
        layout_->setSpacing(kGap);
        // Two stretches, one before and one after the buttons, keep the group in the middle. add()
        // relies on the second one being the last item.
        layout_->addStretch(1);
        layout_->addStretch(1);
    }
    void add(QWidget *button)
    {
        // Inserts in front of the closing stretch. With the two stretches alone count() is 2 and
        // the first button goes to index 1, the next to index 2, so the buttons keep the order in
        // which they were added.
        layout_->insertWidget(layout_->count() - 1, button, 0, Qt::AlignHCenter);
        buttons_.append(button);
        fit();
    }
    // Follows the buttons' texts and the row's width.
    void fit()
    {
        // Adds up the preferred widths with the gaps between them. Buttons of 120 and 100 give 120
        // + 100 + 8 = 228: a row 228 wide keeps them side by side, one 227 wide stacks them.
        int sum = 0;
        int widest = 0;
        for (QWidget *button : buttons_) {
            const int width = button->sizeHint().width();
            // A sum still at zero marks the first button, which has no gap before it.
            sum += width + (sum > 0 ? kGap : 0);
            widest = std::max(widest, width);
        }
        // The minimum is the widest single button, not the sum. Otherwise the side-by-side layout
        // would demand its full width and the row could not become narrow enough to switch to
        // stacking.
        setMinimumWidth(widest);
        const auto direction = width() < sum ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
        if (layout_->direction() != direction) {
            layout_->setDirection(direction);
        }
    }

protected:
    // A change of width can cross the point where the buttons still fit, so the direction is
    // chosen again after each resize.
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        fit();
    }

private:
    // Used both as the layout's spacing and in the sum of fit(); the two must agree, or the row
    // would switch at the wrong width.
    static constexpr int kGap = 8;
    QBoxLayout *layout_ = nullptr;
    // Kept in the order of adding, for measuring. Entries are not removed, so a button has to live
    // as long as the row.
    QList<QWidget *> buttons_;
};

// An amber (or other) notice: icon, bold title, text.
QFrame *edgeNotice(const QString &objectName, const QString &icon, const QString &title, const QString &text,
                   QWidget *parent)
{
    // One colour in three strengths: 8 percent for the fill, 40 percent for the border, and full
    // for the icon and the title.
    const QColor colour = palette::edgeNotice;
    auto *notice = new QFrame(parent);
    // The name also serves as the selector in the style sheet below, so it must be a plain
    // identifier without spaces.
    notice->setObjectName(objectName);
    notice->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 8px; }")
                              .arg(objectName, edgeColourName(withAlpha(colour, 0.08)),
                                   edgeColourName(withAlpha(colour, 0.4))));
    auto *layout = new QHBoxLayout(notice);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(iconLabel(appIcon(icon, colour), kEdgeIconSize, notice), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout();
    texts->addWidget(edgeText(title, notice, QStringLiteral("font-weight: bold; color: %1;").arg(colour.name())));
    texts->addWidget(edgeText(text, notice));
    layout->addLayout(texts, 1);
    return notice;
}

// Where the first line of a label's text sits under its top: the tallest ascent of the fonts
// that line takes (an Arabic caption's font stands taller than the Latin value beside it).
int firstBaseline(QLabel *label)
{
    // A font size from a style sheet reaches the label's font when the label is polished. Without
    // this call, a label not yet shown would be measured in its default font.
    label->ensurePolished();
    QTextLayout layout(label->text(), label->font());
    // The line is given no width, so the whole text is laid out on it when the layout ends; its
    // ascent is therefore read only after endLayout(). Unlike the metrics of the label's font, a
    // laid-out line counts the substitute fonts that its characters needed.
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    const int ascent = line.isValid() ? qRound(line.ascent()) : label->fontMetrics().ascent();
    // The top margin is included, so the result is measured from the top edge of the label.
    return label->contentsMargins().top() + ascent;
}

// A label and value row: the label grey in a fixed column, the value selectable, left to right,
// both on one baseline.
QWidget *edgeFact(const QString &objectName, const QString &label, const QString &value, bool monospace,
                  QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(objectName);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    QLabel *name = edgeText(label, row, QStringLiteral("color: %1;").arg(palette::secondaryText.name()));
    name->setFixedWidth(kEdgeFactLabelWidth);
    // Both labels are aligned to the top, because firstBaseline() measures from there; centring
    // them would undo the correction made below.
    layout->addWidget(name, 0, Qt::AlignTop);
    QLabel *shown = edgeValue(value, row,
                              monospace ? QStringLiteral("font-family: \"%1\"; font-size: 12px;").arg(edgeMonospace())
                                        : QString());
    shown->setObjectName(QStringLiteral("edgeFactValue"));
    // A long identifier stays on one line, and its first line is then its only one for the
    // baseline.
    shown->setWordWrap(false);
    // Next to its label on either side (a layout mirrors AlignLeft in Arabic).
    layout->addWidget(shown, 0, Qt::AlignLeft | Qt::AlignTop);
    layout->addStretch(1);
    // Positive when the caption's baseline lies deeper than the value's. With ascents of 18 and 14
    // the difference is 4, so the value gets a top margin of 4 and both baselines sit at 18. When
    // it is negative the caption is moved down by the same rule, and at zero the margin is zero.
    const int lower = firstBaseline(name) - firstBaseline(shown);
    (lower > 0 ? shown : name)->setContentsMargins(0, std::abs(lower), 0, 0);
    return row;
}
} // namespace

// The branch may be absent and orders may be null; the health card has a text for each case. An
// empty address reader is replaced by lanIpAddresses. The language is read from the member
// preferences_, as the parameter has been moved from by then, so preferences_ must be declared
// before language_.
EdgeApp::EdgeApp(const EdgeServer &server, const EdgeIdentity &identity, const EdgeTls &tls, EdgePairing &pairing,
                 std::optional<EdgeBranchConfig> branch, const EdgeDeviceStore &devices, const EdgeOrderStore *orders,
                 EdgePreferences preferences, AddressReader addressReader, QWidget *parent)
    : QWidget(parent), server_(server), identity_(identity), tls_(tls), pairing_(pairing), branch_(std::move(branch)),
      devices_(devices), orders_(orders), preferences_(std::move(preferences)),
      addressReader_(addressReader ? std::move(addressReader) : AddressReader(lanIpAddresses)),
      language_(preferences_.language)
{
    setObjectName(QStringLiteral("edgeApp"));
    // Enter presses the focused button, as Space does (Qt leaves it to dialogs' buttons).
    installEnterActivatesButtons();
    setWindowTitle(QStringLiteral("Corvane Edge"));
    // The focus shows on every control a keyboard walk reaches: the ring alone, without the
    // style's own focus box inside it.
    setStyleSheet(QStringLiteral("QWidget#edgeApp { background: %1; }"
                                 " QToolButton:focus, QPushButton:focus, QLabel#edgePairingCode:focus"
                                 " { border: 2px solid %2; border-radius: 6px; outline: none; }")
                      .arg(palette::pageBackground.name(), palette::primary.name()));
    // A QWidget subclass does not paint the background from its style sheet unless this attribute
    // is set.
    setAttribute(Qt::WA_StyledBackground);
    // Within the screen, its frame included, so the page's end is never below the screen.
    QSize size(720, 760);
    // Without a screen the size stays at 720 by 760. Otherwise each side is cut on its own: an
    // available area of 1366 by 728 leaves 1366 by 680 after the allowance, and the window becomes
    // 720 by 680.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        size = size.boundedTo(screen->availableGeometry().size() - QSize(0, kEdgeFrameAllowance));
    }
    resize(size);
    // The order matters: the first read of the addresses ends in refreshView(), which writes to
    // the widgets created here.
    build();
    readAddresses(true);
}

// Up to 8 characters are shown whole; longer ids become an ellipsis and their last 6 characters,
// so a1b2c3d4e5f6 turns into …d4e5f6. The result is for display and cannot serve as a key.
QString EdgeApp::shortId(const QString &id)
{
    return id.size() > 8 ? QStringLiteral("…") + id.right(6) : id;
}

// Local time to the minute on a 24-hour clock. The month is a number, not a name, so the text
// needs no translation.
QString EdgeApp::stamp(const QDateTime &time)
{
    const QDateTime local = time.toLocalTime();
    return QString::number(local.date().year()) + local.toString(QStringLiteral("-MM-dd HH:mm"));
}

// The server counts as running exactly while it has a bound port. This is asked on every call and
// not stored, so a start or stop appears on the page at the next refreshView().
bool EdgeApp::running() const
{
    return server_.boundPort().has_value();
}

// The port actually bound, or kDefaultPort while there is none. For a failed start use the
// server's requestedPort() instead, as the address card does, since this method does not know
// which port was tried.
int EdgeApp::port() const
{
    const auto bound = server_.boundPort();
    return bound ? int(*bound) : kDefaultPort;
}

// The first address the reader returned stands for the edge on the address card and in the pairing
// payload; there is no value when the list is empty.
std::optional<QString> EdgeApp::primaryAddress() const
{
    return currentAddresses_.isEmpty() ? std::nullopt : std::optional<QString>(currentAddresses_.first());
}

// True when the address that came first at the start is missing from the current list. If the edge
// started with A and now has B, it has changed; if it now has B and A, it has not, since A still
// works. With either list empty the answer is false, so losing the network or gaining a first one
// does not count as a change.
bool EdgeApp::addressChanged() const
{
    return !startAddresses_.isEmpty() && !currentAddresses_.isEmpty()
        && !currentAddresses_.contains(startAddresses_.first());
}

// Used for both the QR picture and the clipboard, so the two carry the same data. It takes the
// address and port at the time of the call, which is why a code already shown gets a new payload
// after the address changes. Without an address that field is left empty.
EdgePairingPayload EdgeApp::payloadFor(const EdgePairingCode &code) const
{
    return EdgePairingPayload{primaryAddress().value_or(QString()), port(), tls_.pin, code.code, identity_.edgeId};
}

// Works in two ways. The first read is done at once and also sets the starting addresses that
// addressChanged() compares with; it does not call then. Later reads show the spinner, run from
// the event loop, refresh the page and call then at the end if one was given.
void EdgeApp::readAddresses(bool first, std::function<void()> then)
{
    if (first) {
        currentAddresses_ = addressReader_();
        startAddresses_ = currentAddresses_;
        refreshView();
        return;
    }
    // The refresh button hides while checking: its focus comes back to it afterwards.
    const bool refocus = refreshButton_->hasFocus();
    // Set before the refresh, which reads it to swap the refresh button for the spinner.
    checking_ = true;
    refreshView();
    // The read runs after the "checking" state has been shown.
    QTimer::singleShot(0, this, [this, refocus, then = std::move(then)] {
        // Runs on the GUI thread, so the window does not respond until the reader returns. The
        // timer is bound to this object, so the callback is dropped if the window is destroyed
        // first.
        currentAddresses_ = addressReader_();
        // Has to be cleared before the refresh, or the button would stay hidden and could not take
        // the focus back below.
        checking_ = false;
        refreshView();
        // A follow-up step decides about the focus itself, so it is restored here only when there
        // is none.
        if (refocus && !then) {
            refreshButton_->setFocus(Qt::OtherFocusReason);
        }
        if (then) {
            then();
        }
    });
}

void EdgeApp::issueCode()
{
    // A code from an edge that does not serve could never pair.
    if (!running()) {
        return;
    }
    // The addresses are read again first, so the invitation carries the address the edge has now
    // and not the one from an earlier read.
    readAddresses(false, [this] {
        // Asked before the refresh: once a code is set the pair button is hidden and loses the
        // focus, and the answer would then be false.
        const bool fromPairButton = pairButton_->hasFocus();
        codeShown_ = pairing_.issue();
        refreshView();
        // The button that asked for the first code is gone: the code takes the focus.
        if (fromPairButton && code_->isVisibleTo(this)) {
            // Skipped when no address was found, because the invitation holding the code is then
            // hidden and a notice stands in its place.
            code_->setFocus(Qt::OtherFocusReason);
        }
    });
}

// Switches the page without rebuilding its fixed widgets, since refreshView() writes their texts
// anew in the chosen language. The page changes before the preference is saved, so it does not
// wait for the save.
void EdgeApp::setLanguage(const QString &code)
{
    language_ = code;
    refreshView();
    preferences_.language = code;
    preferences_.save();
}

// Copies the whole encoded payload, the same text that the QR picture holds, not just the short
// code. It does nothing before a code has been issued. Setting copied_ makes the refresh change
// the button's icon and text.
void EdgeApp::copyPayload()
{
    if (!codeShown_) {
        return;
    }
    QGuiApplication::clipboard()->setText(payloadFor(*codeShown_).encode());
    copied_ = true;
    refreshView();
}

void EdgeApp::build()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The header stands outside the scroll area, so the status and the language button stay in
    // sight while the cards scroll.
    layout->addWidget(buildHeader());
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The page follows the width of the view, so narrowing the window reaches the cards and the
    // button row instead of cutting them off.
    scroll_->setWidgetResizable(true);
    // Tab goes from the header straight to the cards; the page scrolls to what has the focus.
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    // The page is created without a parent; the scroll area takes ownership of it here.
    scroll_->setWidget(buildPage());
    layout->addWidget(scroll_, 1);
    // The page scrolls to the control the keyboard walk reaches; again once the layouts have
    // placed it, for a control that has just been shown (the code after "Show pairing code"
    // takes the focus before its card has grown).
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        // The new focus is null when the application loses it, and it may also lie in the header
        // or another window; in these cases there is nothing to scroll to.
        if (!now || !scroll_->widget() || !scroll_->widget()->isAncestorOf(now)) {
            return;
        }
        scroll_->ensureWidgetVisible(now, 16, 16);
        // The widget may be deleted before the timer fires, which the guarded pointer detects. The
        // focus is tested again then too, so the page does not jump back to a control the user has
        // already left.
        QPointer<QWidget> target(now);
        QTimer::singleShot(0, this, [this, target] {
            if (target && target->hasFocus() && scroll_->widget() && scroll_->widget()->isAncestorOf(target)) {
                // Delivers the waiting layout requests at once. Otherwise the second scroll could
                // still use the position the control had before its card grew.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                scroll_->ensureWidgetVisible(target, 16, 16);
            }
        });
    });
}

// The one place that brings the whole page in line with the state; call it after changing a member
// that the page shows. The direction is set before the header is refreshed, because the language
// menu copies it from the window.
void EdgeApp::refreshView()
{
    const AppLocalizations l10n(language_);
    setLayoutDirection(l10n.isRtl() ? Qt::RightToLeft : Qt::LeftToRight);
    refreshHeader(l10n);
    refreshAddressCard(l10n);
    refreshPairingCard(l10n);
    refreshDevicesCard(l10n);
    refreshHealthCard(l10n);
    refreshAdvancedCard(l10n);
}

QWidget *EdgeApp::buildHeader()
{
    auto *bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("edgeHeader"));
    bar->setStyleSheet(QStringLiteral("QFrame#edgeHeader { background: %1; border-bottom: 1px solid %2; }")
                           .arg(palette::surface.name(), palette::outline.name()));
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(16, 8, 16, 8);
    layout->addWidget(iconLabel(appIcon(QStringLiteral("dns"), palette::secondary), 28, bar));
    auto *titles = new QVBoxLayout();
    titles->setSpacing(0);
    // Each line hugs its text at the leading side, whatever the script of the text.
    title_ = edgeText(QString(), bar,
                      QStringLiteral("font-weight: bold; font-size: 18px; color: %1;").arg(palette::secondary.name()));
    titles->addWidget(title_, 0, Qt::AlignLeft);
    subtitle_ = edgeText(QString(), bar,
                         QStringLiteral("font-size: 12px; color: %1;").arg(palette::secondaryText.name()));
    titles->addWidget(subtitle_, 0, Qt::AlignLeft);
    layout->addLayout(titles);
    layout->addStretch(1);

    chip_ = new QFrame(bar);
    chip_->setObjectName(QStringLiteral("edgeStatusChip"));
    auto *chipLayout = new QHBoxLayout(chip_);
    chipLayout->setContentsMargins(10, 4, 12, 4);
    chipIcon_ = new QLabel(chip_);
    // The same 16 by 16 as the pixmap that refreshHeader() draws into it.
    chipIcon_->setFixedSize(16, 16);
    chipLayout->addWidget(chipIcon_);
    chipText_ = edgeText(QString(), chip_);
    chipText_->setWordWrap(false);
    chipText_->setObjectName(QStringLiteral("edgeStatusText"));
    chipLayout->addWidget(chipText_);
    layout->addWidget(chip_);

    languageButton_ = new QToolButton(bar);
    languageButton_->setObjectName(QStringLiteral("edgeLanguageButton"));
    languageButton_->setIcon(appIcon(QStringLiteral("translate"), palette::secondary));
    // A press opens the menu directly; the button has no action of its own.
    languageButton_->setPopupMode(QToolButton::InstantPopup);
    languageButton_->setAutoRaise(true);
    auto *menu = new QMenu(languageButton_);
    menu->setObjectName(QStringLiteral("edgeLanguageMenu"));
    // Each member pointer is paired with its language code, so one loop fills both englishAction_
    // and arabicAction_. The code also ends the action's object name, as in edgeLanguage_en.
    for (const auto &[action, code] : {std::pair{&englishAction_, "en"}, std::pair{&arabicAction_, "ar"}}) {
        *action = menu->addAction(QString());
        (*action)->setObjectName(QStringLiteral("edgeLanguage_") + QString::fromLatin1(code));
        (*action)->setCheckable(true);
        // A copy of its own for the lambdas, which run long after the loop has ended.
        const QString chosen = QString::fromLatin1(code);
        connect(*action, &QAction::triggered, this, [this, chosen] {
            // Switched once the menu has closed, so it is not turned round while it shows.
            QTimer::singleShot(0, this, [this, chosen] { setLanguage(chosen); });
        });
    }
    languageButton_->setMenu(menu);
    layout->addWidget(languageButton_);
    return bar;
}

void EdgeApp::refreshHeader(const AppLocalizations &l10n)
{
    title_->setText(l10n.t(QStringLiteral("edge.title")));
    subtitle_->setText(l10n.t(QStringLiteral("edge.subtitle")));
    const bool up = running();
    // The chip's fill, border, icon and text take their colour from this one choice, so they
    // cannot disagree about the status.
    const QColor colour = up ? palette::edgeRunning : palette::edgeStopped;
    chip_->setStyleSheet(QStringLiteral("QFrame#edgeStatusChip { background: %1; border: 1px solid %2; border-radius: 14px; }")
                             .arg(edgeColourName(withAlpha(colour, 0.1)), edgeColourName(withAlpha(colour, 0.1))));
    chipIcon_->setPixmap(
        appIcon(up ? QStringLiteral("check_circle") : QStringLiteral("error"), colour).pixmap(16, 16));
    chipText_->setText(l10n.t(up ? QStringLiteral("edge.online") : QStringLiteral("edge.offline")));
    chipText_->setStyleSheet(QStringLiteral("color: %1; font-weight: bold;").arg(colour.name()));
    languageButton_->setToolTip(plainToolTip(l10n.t(QStringLiteral("language"))));
    languageButton_->setAccessibleName(l10n.t(QStringLiteral("language")));
    // The menu is a window of its own, and windows do not inherit the layout direction from their
    // parent.
    languageButton_->menu()->setLayoutDirection(layoutDirection());
    englishAction_->setText(l10n.t(QStringLiteral("english")));
    // A checkable action flips its own mark when chosen, so picking the current language again
    // would clear it. Setting both marks from language_ corrects that. setChecked() does not emit
    // triggered, so this does not lead back into setLanguage().
    englishAction_->setChecked(language_ == QLatin1String("en"));
    arabicAction_->setText(l10n.t(QStringLiteral("arabic")));
    arabicAction_->setChecked(language_ == QLatin1String("ar"));
}

// Creates the five cards, without a parent for the page itself, and leaves most texts and the
// choice of what is visible to the refresh methods. Parts that change in number are boxes, which
// are emptied and refilled; the rest are lasting widgets kept in members.
QWidget *EdgeApp::buildPage()
{
    auto *page = new QWidget();
    page->setObjectName(QStringLiteral("edgePage"));
    page->setStyleSheet(QStringLiteral("QWidget#edgePage { background: %1; }").arg(palette::pageBackground.name()));
    auto *row = new QHBoxLayout(page);
    row->setContentsMargins(kEdgeAppPadding, kEdgeAppPadding, kEdgeAppPadding, kEdgeAppPadding);
    auto *column = new QWidget(page);
    column->setMaximumWidth(kPageMaxWidth);
    auto *cards = new QVBoxLayout(column);
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(kEdgeAppGap);
    // Each call of edgeCard() points this at the new card's body, so a card's widgets must be
    // added before the next call.
    QVBoxLayout *body = nullptr;

    // Address: the refresh button, and the spinner that stands in for it while checking.
    auto *trailing = new QWidget();
    auto *trailingLayout = new QHBoxLayout(trailing);
    trailingLayout->setContentsMargins(0, 0, 0, 0);
    // Shares its place with the refresh button; refreshAddressCard() shows one or the other,
    // depending on checking_.
    spinner_ = new BusySpinner(18, palette::secondary, trailing);
    trailingLayout->addWidget(spinner_);
    refreshButton_ = new QToolButton(trailing);
    refreshButton_->setObjectName(QStringLiteral("edgeRefreshAddress"));
    refreshButton_->setIcon(appIcon(QStringLiteral("refresh"), palette::secondary));
    refreshButton_->setAutoRaise(true);
    // A click does not start a second read while one is under way.
    connect(refreshButton_, &QToolButton::clicked, this, [this] {
        if (!checking_) {
            readAddresses(false);
        }
    });
    trailingLayout->addWidget(refreshButton_);
    QFrame *card = edgeCard(&addressTitle_, trailing, column, &body);
    address_ = edgeValue(QString(), card,
                         QStringLiteral("font-size: 26px; font-weight: bold; color: %1;").arg(palette::secondary.name()));
    address_->setObjectName(QStringLiteral("edgeAddress"));
    address_->setAlignment(Qt::AlignCenter);
    body->addWidget(address_);
    addressHint_ = edgeText(QString(), card, QStringLiteral("color: %1;").arg(palette::secondaryText.name()));
    addressHint_->setObjectName(QStringLiteral("edgeAddressHint"));
    addressHint_->setAlignment(Qt::AlignCenter);
    body->addWidget(addressHint_);
    startFailure_ = edgeText(QString(), card, QStringLiteral("color: %1; font-weight: bold;").arg(palette::edgeStopped.name()));
    startFailure_->setObjectName(QStringLiteral("edgeStartFailure"));
    startFailure_->setAlignment(Qt::AlignCenter);
    body->addWidget(startFailure_);
    addressNotice_ = edgeBox(card);
    body->addWidget(addressNotice_);
    cards->addWidget(card);

    // Pairing: the button for the first code, or the invitation with the code shown.
    card = edgeCard(&pairTitle_, nullptr, column, &body);
    pairButton_ = new QPushButton(appIcon(QStringLiteral("qr_code"), Qt::white), QString(), card);
    pairButton_->setObjectName(QStringLiteral("edgePairButton"));
    pairButton_->setProperty("variant", QStringLiteral("primary"));
    pairButton_->setMinimumHeight(kEdgePairButtonHeight);
    // Icon and text stay together in the middle in both directions.
    pairButton_->setLayoutDirection(Qt::LeftToRight);
    // The button's own sheet wins over the window's, so its focus ring is 3 pixels wide and not
    // the 2 pixels of the general rule.
    pairButton_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 8px; font-weight: bold; }"
                                              " QPushButton:focus { border: 3px solid %2; outline: none; }")
                                   .arg(palette::secondary.name(), palette::primary.name()));
    connect(pairButton_, &QPushButton::clicked, this, [this] { issueCode(); });
    body->addWidget(pairButton_);
    pairUnavailable_ = edgeText(QString(), card, QStringLiteral("color: %1;").arg(palette::secondaryText.name()));
    pairUnavailable_->setObjectName(QStringLiteral("edgePairUnavailable"));
    pairUnavailable_->setAlignment(Qt::AlignCenter);
    body->addWidget(pairUnavailable_);
    noNetwork_ = edgeBox(card);
    body->addWidget(noNetwork_);
    // Gathers the hint, picture, code, expiry and buttons in one widget, so that a single
    // setVisible() shows or hides them together.
    invitation_ = new QWidget(card);
    auto *invitation = new QVBoxLayout(invitation_);
    invitation->setContentsMargins(0, 0, 0, 0);
    invitation->setSpacing(12);
    const QString grey = QStringLiteral("color: %1; font-size: 12px;").arg(palette::secondaryText.name());
    pairHint_ = edgeText(QString(), invitation_);
    pairHint_->setAlignment(Qt::AlignCenter);
    invitation->addWidget(pairHint_);
    qrFrame_ = new QFrame(invitation_);
    qrFrame_->setObjectName(QStringLiteral("edgeQrFrame"));
    // White whatever the palette says, with a margin of 16 pixels: QR readers need a light border
    // around the picture.
    qrFrame_->setStyleSheet(QStringLiteral("QFrame#edgeQrFrame { background: white; border: 1px solid %1; border-radius: 12px; }")
                                .arg(palette::outline.name()));
    // Stays empty until there is a payload; refreshPairingCard() reaches it through
    // qrFrame_->layout() and puts the picture in.
    auto *frameLayout = new QVBoxLayout(qrFrame_);
    frameLayout->setContentsMargins(16, 16, 16, 16);
    invitation->addWidget(qrFrame_, 0, Qt::AlignHCenter);
    orCode_ = edgeText(QString(), invitation_, grey);
    orCode_->setAlignment(Qt::AlignCenter);
    invitation->addWidget(orCode_);
    code_ = edgeValue(QString(), invitation_,
                      QStringLiteral("font-size: 28px; font-weight: bold; letter-spacing: 6px; color: %1;")
                          .arg(palette::secondary.name()));
    code_->setObjectName(QStringLiteral("edgePairingCode"));
    code_->setAlignment(Qt::AlignCenter);
    // Reached by Tab, selected whole with Ctrl+A and copied with Ctrl+C; no text caret, as
    // nothing can be typed into it.
    code_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Must come after the interaction flags, because QLabel sets its own focus policy from them,
    // and for mouse selection alone that leaves the label out of the Tab order.
    code_->setFocusPolicy(Qt::StrongFocus);
    invitation->addWidget(code_);
    expiry_ = edgeText(QString(), invitation_, grey);
    expiry_->setAlignment(Qt::AlignCenter);
    invitation->addWidget(expiry_);
    // refreshPairingCard() finds this row again as the parent of copyButton_ and casts it, so that
    // button has to remain a direct child of an EdgeButtonRow.
    auto *buttons = new EdgeButtonRow(invitation_);
    copyButton_ = new QPushButton(buttons);
    copyButton_->setObjectName(QStringLiteral("edgeCopyButton"));
    copyButton_->setProperty("variant", QStringLiteral("outlined"));
    // Outlined, so it reads as a button without the focus too; the ring takes its room from
    // the padding.
    copyButton_->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %2;"
                                              " border-radius: 8px; padding: 6px 14px; font-weight: 600; }"
                                              " QPushButton:pressed { background: %3; }")
                                   .arg(palette::secondary.name(), palette::outline.name(),
                                        edgeColourName(withAlpha(palette::secondary, 0.08)))
                               + focusRing(QStringLiteral("QPushButton"), 1, 6, 14, palette::primary));
    connect(copyButton_, &QPushButton::clicked, this, [this] { copyPayload(); });
    buttons->add(copyButton_);
    newCodeButton_ = new QPushButton(buttons);
    newCodeButton_->setObjectName(QStringLiteral("edgeNewCodeButton"));
    newCodeButton_->setFlat(true);
    // The ring takes its room from the padding, so the label keeps all of its own.
    newCodeButton_->setStyleSheet(textButtonStyle() + focusRing(QStringLiteral("QPushButton"), 0, 6, 12, palette::primary)
                                  + QStringLiteral(" QPushButton:focus { border-radius: 6px; }"));
    // Takes the same path as the first code, with a fresh read of the addresses. The focus does
    // not move to the code in this case, since the pair button is hidden and cannot have it.
    connect(newCodeButton_, &QPushButton::clicked, this, [this] { issueCode(); });
    buttons->add(newCodeButton_);
    invitation->addWidget(buttons);
    body->addWidget(invitation_);
    cards->addWidget(card);

    // Created without a parent, as edgeCard() adopts it as the trailing item of the title row.
    deviceCount_ = edgeText(QString(), nullptr, QStringLiteral("font-weight: bold;"));
    deviceCount_->setObjectName(QStringLiteral("edgeDeviceCount"));
    card = edgeCard(&devicesTitle_, deviceCount_, column, &body);
    devicesBody_ = edgeBox(card);
    body->addWidget(devicesBody_);
    cards->addWidget(card);

    card = edgeCard(&healthTitle_, nullptr, column, &body);
    healthBody_ = edgeBox(card);
    body->addWidget(healthBody_);
    cards->addWidget(card);

    // Technical details: a toggle and the rows it shows.
    card = new QFrame(column);
    // Shares the name and look of the cards from edgeCard(), but has the toggle where those have a
    // title row.
    card->setObjectName(QStringLiteral("edgeCard"));
    card->setStyleSheet(QStringLiteral("QFrame#edgeCard { background: %1; border: 1px solid %2; border-radius: 12px; }")
                            .arg(edgeColourName(palette::surface), edgeColourName(palette::outline)));
    auto *advanced = new QVBoxLayout(card);
    advanced->setContentsMargins(16, 8, 16, 8);
    advancedToggle_ = new QToolButton(card);
    advancedToggle_->setObjectName(QStringLiteral("edgeAdvancedToggle"));
    advancedToggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    advancedToggle_->setCheckable(true);
    advancedToggle_->setAutoRaise(true);
    advancedToggle_->setStyleSheet(QStringLiteral("QToolButton { font-weight: bold; border: none; }"
                                                 " QToolButton:focus { border: 2px solid %1; border-radius: 6px; outline: none; }")
                                       .arg(palette::primary.name()));
    // advancedOpen_ holds the state, and the refresh sets the button's checked mark from it.
    // setChecked() does not emit clicked, so the refresh cannot set off another toggle.
    connect(advancedToggle_, &QToolButton::clicked, this, [this] {
        advancedOpen_ = !advancedOpen_;
        refreshView();
    });
    advanced->addWidget(advancedToggle_);
    advancedBody_ = edgeBox(card);
    advanced->addWidget(advancedBody_);
    cards->addWidget(card);

    // Takes up the spare height, so the cards keep their own heights and stay at the top of a tall
    // window.
    cards->addStretch(1);
    row->addStretch(1);
    // With stretches of 1, 100 and 1 the column gets nearly the whole width until it reaches
    // kPageMaxWidth. Beyond that the two sides share what is left, which keeps the column in the
    // middle.
    row->addWidget(column, 100);
    row->addStretch(1);
    return page;
}

// Shows either the hint or a start failure, and under it a notice if the starting address is gone.
// A running server counts as having no failure, whatever startFailure() returns.
void EdgeApp::refreshAddressCard(const AppLocalizations &l10n)
{
    addressTitle_->setText(l10n.t(QStringLiteral("edge.address")));
    refreshButton_->setToolTip(plainToolTip(l10n.t(QStringLiteral("edge.refresh_address"))));
    refreshButton_->setAccessibleName(l10n.t(QStringLiteral("edge.refresh_address")));
    refreshButton_->setEnabled(!checking_);
    refreshButton_->setVisible(!checking_);
    spinner_->setVisible(checking_);
    const auto primary = primaryAddress();
    // A server that tried to start and could not says why, in place of the hint (which would
    // send the user looking for a network).
    const EdgeServer::StartFailure failure = running() ? EdgeServer::StartFailure::none : server_.startFailure();
    // Another program holds the port: the address at that port is that program's, never shown
    // as this one's.
    const bool portTaken = failure == EdgeServer::StartFailure::portInUse;
    // Address and port joined by a colon, or a dash when there is no address or the port belongs
    // to another program. The direction marks are added again because setText() replaces the whole
    // text.
    address_->setText(QChar(0x202A)
                      + (primary && !portTaken ? *primary + QLatin1Char(':') + QString::number(port()) : QStringLiteral("—"))
                      + QChar(0x202C));
    addressHint_->setText(
        l10n.t(running() ? QStringLiteral("edge.online_hint") : QStringLiteral("edge.offline_hint")));
    addressHint_->setVisible(failure == EdgeServer::StartFailure::none);
    // Names the requested port, as port() would give kDefaultPort here: nothing is bound after a
    // failed start.
    if (portTaken) {
        startFailure_->setText(l10n.t(QStringLiteral("edge.port_in_use")).arg(server_.requestedPort()) + QLatin1Char(' ')
                               + l10n.t(QStringLiteral("edge.port_in_use_hint")));
    } else if (failure == EdgeServer::StartFailure::other) {
        startFailure_->setText(l10n.t(QStringLiteral("edge.start_failed")));
    }
    // Without a failure the label keeps its old text but is hidden, so that text is not seen.
    startFailure_->setVisible(failure != EdgeServer::StartFailure::none);
    // Emptied before the test, so a notice from an earlier refresh goes away when the starting
    // address is back.
    QVBoxLayout *notice = emptied(addressNotice_);
    if (addressChanged()) {
        notice->addWidget(edgeNotice(QStringLiteral("edgeAddressChanged"), QStringLiteral("wifi_off"),
                                     l10n.t(QStringLiteral("edge.address_changed")),
                                     l10n.t(QStringLiteral("edge.address_changed_hint")), addressNotice_));
    }
    // Hidden when empty, so the card's spacing does not leave a gap for it.
    addressNotice_->setVisible(addressChanged());
}

// Shows exactly one of four states. With a code: the invitation if there is an address, or else
// the no-network notice. Without a code: the pair button while the server runs, or else the line
// saying that pairing is unavailable.
void EdgeApp::refreshPairingCard(const AppLocalizations &l10n)
{
    pairTitle_->setText(l10n.t(QStringLiteral("edge.pair_title")));
    pairButton_->setText(l10n.t(QStringLiteral("edge.pair_button")));
    pairUnavailable_->setText(l10n.t(QStringLiteral("edge.pair_unavailable")));
    pairHint_->setText(l10n.t(QStringLiteral("edge.pair_hint")));
    orCode_->setText(l10n.t(QStringLiteral("edge.pair_or_code")));
    expiry_->setText(l10n.t(QStringLiteral("edge.pair_expiry")));
    copyButton_->setIcon(
        appIcon(copied_ ? QStringLiteral("check") : QStringLiteral("content_copy"), palette::secondary));
    copyButton_->setText(l10n.t(copied_ ? QStringLiteral("edge.pair_copied") : QStringLiteral("edge.pair_copy")));
    newCodeButton_->setText(l10n.t(QStringLiteral("edge.pair_new")));
    // The new texts may be wider or narrower without the row being resized, so the fit is worked
    // out again here. It must come after both buttons have their texts.
    static_cast<EdgeButtonRow *>(copyButton_->parentWidget())->fit();

    const bool withNetwork = codeShown_ && primaryAddress();
    QVBoxLayout *noNetwork = emptied(noNetwork_);
    if (codeShown_ && !withNetwork) {
        noNetwork->addWidget(edgeNotice(QStringLiteral("edgeNoNetworkNotice"), QStringLiteral("wifi_off"),
                                        l10n.t(QStringLiteral("edge.offline")),
                                        l10n.t(QStringLiteral("edge.offline_hint")), noNetwork_));
    }
    // Encoded afresh at each refresh, so a new code, address or port shows up as a different text.
    const QString payload = withNetwork ? payloadFor(*codeShown_).encode() : QString();
    // The picture is remade only when its payload differs, so a change of language or a click on
    // the toggle leaves it in place. Without an address the payload is empty and an existing
    // picture is removed.
    if (payload != qrText_ || (!withNetwork && qr_)) {
        delete qr_;
        // Cleared because a new picture is made only with a network; otherwise the next refresh
        // would delete the same one twice.
        qr_ = nullptr;
        qrText_ = payload;
        if (withNetwork) {
            qr_ = new EdgePairingQr(payload, qrFrame_);
            qrFrame_->layout()->addWidget(qr_);
        }
    }
    // codeShown_ may be empty outside this case, and reading the code from it would then be
    // invalid.
    if (withNetwork) {
        code_->setText(QChar(0x202A) + codeShown_->code + QChar(0x202C));
    }
    // Shown before the button is hidden, so a focus leaving the button finds the code.
    noNetwork_->setVisible(codeShown_ && !withNetwork);
    invitation_->setVisible(withNetwork);
    // An edge that does not serve offers no code.
    pairButton_->setVisible(!codeShown_ && running());
    pairUnavailable_->setVisible(!codeShown_ && !running());
}

void EdgeApp::refreshDevicesCard(const AppLocalizations &l10n)
{
    devicesTitle_->setText(l10n.t(QStringLiteral("edge.devices")));
    // A list of its own, so sorting it does not change the order in the store. The newest pairing
    // comes first, and the stable sort keeps devices with equal times in the store's order.
    QList<EdgeDevice> devices = devices_.devices();
    std::stable_sort(devices.begin(), devices.end(),
                     [](const EdgeDevice &a, const EdgeDevice &b) { return a.pairedAt > b.pairedAt; });
    // Counts the devices that are not revoked, although revoked ones are listed too: three devices
    // with one revoked give three rows and the number 2.
    const auto live = std::count_if(devices.begin(), devices.end(), [](const EdgeDevice &d) { return !d.isRevoked(); });
    deviceCount_->setText(QString::number(live));
    QVBoxLayout *body = emptied(devicesBody_);
    // Tests the whole list, so when all devices are revoked their rows still appear, with a count
    // of 0, and not the text for an empty list.
    if (devices.isEmpty()) {
        body->addWidget(edgeText(l10n.t(QStringLiteral("edge.devices_none")), devicesBody_));
        // The pairing code is offered only while the server runs.
        if (running()) {
            QLabel *hint = edgeText(l10n.t(QStringLiteral("edge.devices_none_hint")), devicesBody_,
                                    QStringLiteral("color: %1;").arg(palette::secondaryText.name()));
            hint->setObjectName(QStringLiteral("edgeDevicesHint"));
            body->addWidget(hint);
        }
        return;
    }
    for (const EdgeDevice &device : devices) {
        const bool revoked = device.isRevoked();
        const QColor colour = revoked ? palette::greyLight : palette::edgeRunning;
        auto *row = new QWidget(devicesBody_);
        row->setObjectName(QStringLiteral("edgeDeviceRow"));
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(iconLabel(appIcon(revoked ? QStringLiteral("block") : QStringLiteral("smartphone"), colour),
                                    kEdgeIconSize, row));
        auto *texts = new QVBoxLayout();
        texts->setSpacing(0);
        // A device without a name gets the same text as the card's title, so its row does not lack
        // a first line.
        QLabel *name = edgeText(device.name.isEmpty() ? l10n.t(QStringLiteral("edge.devices")) : device.name, row);
        name->setObjectName(QStringLiteral("edgeDeviceName"));
        texts->addWidget(name, 0, Qt::AlignLeft);
        // The time and the shortened id form one left-to-right value, so their order around the
        // dot is the same in both languages.
        QLabel *line = edgeValue(stamp(device.pairedAt) + QStringLiteral(" · ") + shortId(device.deviceId), row,
                                 QStringLiteral("color: %1; font-size: 12px;").arg(palette::secondaryText.name()));
        line->setObjectName(QStringLiteral("edgeDeviceLine"));
        line->setWordWrap(false);
        // The line reads left to right but sits under the name, at the leading side.
        line->setAlignment((l10n.isRtl() ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
        texts->addWidget(line);
        layout->addLayout(texts, 1);
        QLabel *state = edgeText(l10n.t(revoked ? QStringLiteral("edge.device_revoked") : QStringLiteral("edge.device_paired")),
                                 row, QStringLiteral("color: %1;").arg(colour.name()));
        state->setWordWrap(false);
        state->setObjectName(QStringLiteral("edgeDeviceState"));
        layout->addWidget(state);
        body->addWidget(row);
    }
}

// Without a branch configuration the card holds the notice alone. Otherwise it lists the branch,
// the register if one is set, and two figures from the order store.
void EdgeApp::refreshHealthCard(const AppLocalizations &l10n)
{
    healthTitle_->setText(l10n.t(QStringLiteral("edge.health")));
    QVBoxLayout *body = emptied(healthBody_);
    if (!branch_) {
        body->addWidget(edgeNotice(QStringLiteral("edgeNotConfigured"), QStringLiteral("settings"),
                                   l10n.t(QStringLiteral("edge.not_configured")),
                                   l10n.t(QStringLiteral("edge.not_configured_hint")), healthBody_));
        return;
    }
    body->addWidget(edgeFact(QStringLiteral("edgeFactBranch"), l10n.t(QStringLiteral("edge.health_branch")),
                             QString::number(branch_->branchId), false, healthBody_));
    if (branch_->registerId) {
        body->addWidget(edgeFact(QStringLiteral("edgeFactRegister"), l10n.t(QStringLiteral("edge.health_register")),
                                 QString::number(*branch_->registerId), false, healthBody_));
    }
    const QString unknown = l10n.t(QStringLiteral("edge.health_unknown"));
    // The number of orders that drainable() returns, whereas the next row counts those from
    // orders(). Without a store both rows say unknown and not 0, which would read as an empty
    // store.
    body->addWidget(edgeFact(QStringLiteral("edgeFactPending"), l10n.t(QStringLiteral("edge.health_pending")),
                             orders_ ? QString::number(orders_->drainable().size()) : unknown, false, healthBody_));
    body->addWidget(edgeFact(QStringLiteral("edgeFactStore"), l10n.t(QStringLiteral("edge.health_store")),
                             orders_ ? QString::number(orders_->orders().size()) : unknown, false, healthBody_));
}

void EdgeApp::refreshAdvancedCard(const AppLocalizations &l10n)
{
    advancedToggle_->setText(l10n.t(QStringLiteral("edge.advanced")));
    // A chevron toward the reading direction when folded, turned down when open.
    QPixmap chevron = appIcon(l10n.isRtl() ? QStringLiteral("chevron_left") : QStringLiteral("chevron_right"),
                              palette::secondary)
                          .pixmap(18, 18);
    // A positive angle turns clockwise on the screen: the right chevron turned by 90 points down,
    // and so does the left one turned by -90.
    if (advancedOpen_) {
        chevron = chevron.transformed(QTransform().rotate(l10n.isRtl() ? -90 : 90));
    }
    advancedToggle_->setIcon(QIcon(chevron));
    // A click has already flipped the button's own mark; this ties it to advancedOpen_ again, also
    // for refreshes that no click caused.
    advancedToggle_->setChecked(advancedOpen_);
    QVBoxLayout *layout = emptied(advancedBody_);
    advancedBody_->setVisible(advancedOpen_);
    // A folded card is left without rows: the old ones were removed above, and new ones are made
    // when it opens.
    if (!advancedOpen_) {
        return;
    }
    layout->addWidget(edgeFact(QStringLiteral("edgeFactVersion"), l10n.t(QStringLiteral("edge.version")),
                               QString::fromLatin1(kVersionText), false, advancedBody_));
    layout->addWidget(edgeFact(QStringLiteral("edgeFactEdgeId"), l10n.t(QStringLiteral("edge.edge_id")), identity_.edgeId,
                               true, advancedBody_));
    layout->addWidget(edgeFact(QStringLiteral("edgeFactPort"), l10n.t(QStringLiteral("edge.port")),
                               QString::number(port()), false, advancedBody_));
    // One row for each address, in the reader's order, so the first is the one used for pairing;
    // without a network there are none.
    for (const QString &address : currentAddresses_) {
        layout->addWidget(edgeFact(QStringLiteral("edgeFactAddress"), l10n.t(QStringLiteral("edge.address")), address,
                                   true, advancedBody_));
    }
    // The same pin that payloadFor() puts into the pairing payload, shown whole so that the two
    // can be compared.
    layout->addWidget(edgeFact(QStringLiteral("edgeFactFingerprint"), l10n.t(QStringLiteral("edge.fingerprint")),
                               tls_.pin, true, advancedBody_));
}

} // namespace corvane
