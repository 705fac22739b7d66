/*
 * Shows one table in a dialog with its info, merge group, order and actions, and runs the writes
 * its buttons start. A change of the table's detail provider calls render(), which rebuilds the
 * content and carries the focus and the scroll position over. Buttons lead to act(), which lets
 * one write run at a time, and runWrite(), which has the plan and the detail read again and tells
 * the outcome. setBusy() holds the buttons during a write here or elsewhere. PickerSheet is the
 * list from which a waiter or target table is chosen.
 */
#include "ui/tables/table_detail_dialog.h"

#include "core/async_value.h"
#include "core/task.h"
#include "data/orders/order_writes.h"
#include "data/pos/pos_controller.h"
#include "data/remote/api_client.h"
#include "data/remote/open_writes.h"
#include "data/remote/record_landings.h"
#include "data/remote/write_outcome.h"
#include "data/tables/table_operations.h"
#include "ui/format/display.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/failure_text.h"
#include "ui/orders/order_pieces.h"
#include "ui/payment/pay_dialog.h"
#include "ui/register/pos_actions.h"
#include "ui/tables/merge_table_dialog.h"
#include "ui/tables/table_look.h"
#include "ui/theme/theme.h"
#include "ui/widgets/busy_spinner.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/dialog_result.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/messenger.h"
#include "ui/widgets/press_guard.h"
#include "ui/widgets/register_style.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace corvane {

namespace {
// Makes a task without an answer out of one with a Json answer, so that it fits the dialog's Write
// type. It still waits for the whole task, so an exception in it reaches runWrite().
QCoro::Task<> discardTableAnswer(QCoro::Task<Json> task)
{
    co_await std::move(task);
}

// Window widths that choose the dialog's width in sizeToWindow(): from 900 up it is 600, from 600
// up nine tenths of the window, below that the whole window. So 800 gives 720, and 1024 gives 600.
constexpr int kWideScreen = 900;
constexpr int kNarrowScreen = 600;
constexpr int kWideDialogWidth = 600;
constexpr double kMediumWidthShare = 0.9;
constexpr double kHeightShare = 0.92;
constexpr int kMinHeight = 280;
constexpr int kTableDetailDialogMaxHeight = 720;
// Compared with the width inside the body's margins, not with the window's.
constexpr int kTwoColumnWidth = 380;
constexpr int kPrimaryHeight = 52;
constexpr int kTableDetailDialogButtonHeight = 46;
constexpr int kMaxNamesShown = 6;
constexpr int kNamesMaxHeight = 132;

// A product name as the floor's answer gives it (in English) in the till's language: the name of
// the menu's product whose English name it is, else the name as given.
QString menuNameIn(const QString &english, const Json *menu, const AppLocalizations &l10n)
{
    // `menu` may be null while the menu is still being read; the name then stays as given.
    const Json *products = menu ? jsonFind(*menu, "products") : nullptr;
    if (!products || !products->is_array()) {
        return english;
    }
    for (const Json &product : *products) {
        const Json *name = product.is_object() ? jsonFind(product, "name") : nullptr;
        if (!name) {
            continue;
        }
        // A product's name may be an object of languages or the JSON text of such an object; both
        // end up in `map`. A string that does not parse to an object fails the test below, and the
        // product is passed over.
        Json map = *name;
        if (name->is_string()) {
            if (const auto parsed = parseJson(QByteArray::fromStdString(name->get<std::string>())); parsed && parsed->is_object()) {
                map = *parsed;
            }
        }
        // The first product that matches decides. Case does not count, and only the menu's side is
        // trimmed here, as the caller has trimmed `english` already.
        if (map.is_object() && jsonTextOf(map, "en").trimmed().compare(english, Qt::CaseInsensitive) == 0) {
            const QString shown = displayName(map, l10n);
            return shown.isEmpty() ? english : shown;
        }
    }
    return english;
}
constexpr int kTableDetailDialogSheetMaxWidth = 520;
constexpr int kSheetMinWidth = 360;
const QColor kPayGreen{0x2E, 0xCC, 0x71};
const QColor kUnpaid{0x04, 0x3A, 0x63};
const QColor kPartial{0xF1, 0xC4, 0x0F};

// A missing value gives an empty text, so callers test isEmpty() and not for the key.
QString textAt(const Json &object, const char *key)
{
    const Json *value = jsonValue(object, key);
    return value ? jsonText(*value) : QString();
}

// Returns a copy, and an empty object for anything missing or of another type. That lets lookups
// be chained: for an order without "total", asking its "formatted" text just gives an empty text.
Json objectAt(const Json &object, const char *key)
{
    const Json *value = jsonValue(object, key);
    return value && value->is_object() ? *value : Json::object();
}

// Only a string counts as an id; the rest gives an empty text. That equals none of the named
// states, yet it passes tests that merely rule a state out, such as `!= "paid"`.
QString statusId(const Json &status)
{
    const Json *id = jsonValue(status, "id");
    return id && id->is_string() ? jsonText(*id) : QString();
}

QLabel *detailSectionTitle(const QString &text, QWidget *parent)
{
    QLabel *label = styledLabel(parent, 14, QFont::Bold, palette::secondary, false);
    label->setText(text);
    return label;
}

QLabel *badge(const QString &text, const QColor &colour, QWidget *parent, const QColor &textColour = QColor())
{
    // `colour` serves twice, for the text and at 16 percent for the background. `textColour`
    // replaces it for the text only; its default, an invalid QColor, means that none was given.
    QLabel *label = styledLabel(parent, 12, QFont::Bold, textColour.isValid() ? textColour : colour, false);
    label->setText(text);
    // Added to the style the label already has, since setStyleSheet() replaces the whole sheet and
    // would drop the font and colour set there.
    label->setStyleSheet(label->styleSheet()
                         + QStringLiteral("background: %1; border-radius: 9px; padding: 2px 10px;").arg(cssRgba(withAlpha(colour, 0.16))));
    return label;
}

QPushButton *detailOutlinedButton(const QString &text, const QColor &colour, int height, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    // With the height fixed, the thicker border of the focused button does not push the rows below
    // it.
    button->setFixedHeight(height);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { border: 1.5px solid %1; border-radius: 10px; color: %1; background: white;"
                                         " font-weight: 600; padding: 0 10px; }"
                                         // The keyboard's ring: every button here has the same outline.
                                         "QPushButton:focus { border-width: 3px; background: %3; }"
                                         "QPushButton:disabled { border-color: %2; color: %2; }")
                              .arg(colour.name(), palette::disabledFill.name(), cssRgba(withAlpha(colour, 0.12))));
    return button;
}

QPushButton *solidButton(const QString &text, const QColor &colour, int height, QWidget *parent)
{
    QPushButton *button = filledButton(colour, parent);
    button->setText(text);
    button->setFixedHeight(height);
    return button;
}

} // namespace

// --- sheet -------------------------------------------------------------------------------------

PickerSheet::PickerSheet(const QString &title, const std::vector<Json> &records, const AppLocalizations &l10n, QWidget *parent)
    : DialogFrame(parent, Placement::bottomSheet, true)
{
    // Everything is built once from the records. A click on a row stores its record in result_ and
    // accepts; the close button rejects without touching result_, which the callers take as no
    // choice.
    setObjectName(QStringLiteral("pickerSheet"));
    QVBoxLayout *layout = cardLayout();
    layout->setContentsMargins(16, 8, 8, 12);
    layout->setSpacing(0);
    auto *header = new QHBoxLayout();
    QLabel *heading = styledLabel(card(), 17, QFont::Bold, palette::onSurface, false);
    heading->setObjectName(QStringLiteral("sheetTitle"));
    heading->setText(title);
    header->addWidget(heading, 1);
    QPushButton *close = closeButton(card());
    close->setObjectName(QStringLiteral("sheetClose"));
    close->setToolTip(l10n.t(QStringLiteral("Close")));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    header->addWidget(close);
    layout->addLayout(header);
    QScrollArea *scroll = verticalScrollArea(card());
    auto *list = new QWidget(scroll);
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    // One line stands above the first row and one below each row, so three records have four
    // lines.
    const auto line = [list]() {
        auto *divider = new QFrame(list);
        divider->setFixedHeight(1);
        divider->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(palette::divider.name()));
        return divider;
    };
    rows->addWidget(line());
    for (const Json &record : records) {
        auto *row = new QPushButton(list);
        row->setObjectName(QStringLiteral("sheetRow"));
        row->setCursor(Qt::PointingHandCursor);
        row->setFlat(true);
        // A QPushButton's size hint counts its own text and icon, not a layout placed inside it.
        // The row has neither, so its height is set by hand.
        row->setMinimumHeight(kTouchTarget + 8);
        row->setStyleSheet(QStringLiteral("QPushButton { text-align: left; border: none; } QPushButton:focus { background: %1; }")
                               .arg(palette::rowTint.name()));
        auto *inner = new QHBoxLayout(row);
        inner->setContentsMargins(4, 4, 4, 4);
        // The chevron points along the reading direction, at the row's end.
        const QString chevron = row->isRightToLeft() ? QStringLiteral("chevron_left") : QStringLiteral("chevron_right");
        QLabel *pointer = iconLabel(appIcon(chevron, tableColours::accent), 20, row);
        pointer->setObjectName(QStringLiteral("sheetChevron"));
        pointer->setProperty("icon", chevron);
        auto *texts = new QVBoxLayout();
        texts->setSpacing(0);
        QLabel *name = plainLabel(row, false);
        name->setText(textAt(record, "name"));
        // A name in Latin letters starts the line in Arabic too.
        alignToLineStart(name);
        // The mouse passes through the labels to the button beneath, so the row reacts as one
        // control wherever it is pressed.
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(name);
        // Tables come with a capacity and get a second line; a record without one, such as the
        // "Unassigned" entry of the waiter list, shows its name alone.
        if (const Json *capacity = jsonValue(record, "capacity")) {
            QLabel *seats = styledLabel(row, 12, QFont::Normal, palette::greyText, false);
            seats->setText(jsonText(*capacity) + QStringLiteral(" ") + l10n.t(QStringLiteral("seats")));
            alignToLineStart(seats);
            seats->setAttribute(Qt::WA_TransparentForMouseEvents);
            texts->addWidget(seats);
        }
        inner->addLayout(texts, 1);
        inner->addWidget(pointer);
        // The button has no text of its own, only labels on top of it, so a screen reader needs
        // the name given here.
        row->setAccessibleName(textAt(record, "name"));
        // The record is captured by value: `records` belongs to the caller and need not live as
        // long as the sheet.
        connect(row, &QPushButton::clicked, this, [this, record]() {
            result_ = record;
            accept();
        });
        rows->addWidget(row);
        rows->addWidget(line());
    }
    scroll->setWidget(list);
    layout->addWidget(scroll);
    // fitToWindow() measures through these four members, so they are set before it is called.
    scroll_ = scroll;
    list_ = list;
    heading_ = heading;
    closeButton_ = close;
    fitToWindow();
}

void PickerSheet::fitToWindow()
{
    // As wide as the title and the rows need (never narrower than kSheetMinWidth) and as tall as
    // its rows, within the window; the rows scroll beyond that.
    const QWidget *window = parentWidget() ? parentWidget()->window() : nullptr;
    // Without a parent window an assumed size of 1024 by 768 stands in.
    const QSize screen = window ? window->size() : QSize(1024, 768);
    const QMargins margins = cardLayout()->contentsMargins();
    // The scroll bar's width is counted even when the rows fit, so the names keep their room when
    // it appears.
    const int scrollBar = scroll_->verticalScrollBar()->sizeHint().width();
    const int wanted = std::max(heading_->sizeHint().width() + closeButton_->sizeHint().width() + 24, list_->sizeHint().width() + scrollBar)
                       + margins.left() + margins.right();
    const int widest = std::min(kTableDetailDialogSheetMaxWidth, screen.width() - 2 * kCardMargin);
    // std::clamp needs a lower bound that is not above the upper one, so in a narrow window the
    // minimum of 360 gives way: with `widest` at 300 both bounds are 300, and so is the result.
    const int width = std::clamp(wanted, std::min(kSheetMinWidth, widest), widest);
    const int header = std::max(heading_->sizeHint().height(), closeButton_->sizeHint().height());
    const int tallest = screen.height() - 2 * kCardMargin; // a margin above and below
    const int listHeight = std::min(list_->sizeHint().height(), tallest - header - margins.top() - margins.bottom());
    // A very low window can leave less than nothing for the rows, and a widget's height must not
    // be negative.
    scroll_->setFixedHeight(std::max(0, listHeight));
    setCardMaximumSize(width, tallest);
    card()->setFixedSize(width, header + listHeight + margins.top() + margins.bottom());
}

void PickerSheet::showEvent(QShowEvent *event)
{
    // Size hints are only final once fonts and styles have been applied, which Qt has done by the
    // time of showing. The fit from the constructor is therefore repeated.
    fitToWindow();
    DialogFrame::showEvent(event);
}

// --- dialog ------------------------------------------------------------------------------------

TableDetailDialog::TableDetailDialog(ProviderContainer &container, qint64 tableId, QString name, QWidget *parent)
    : DialogFrame(parent, Placement::centre, true), container_(container), tableId_(tableId), openingName_(std::move(name))
{
    setObjectName(QStringLiteral("tableDetail"));
    // All parts of the content are children of this one widget. The searches for buttons and for
    // the focus start from it, and it takes the keyboard itself while a write button is held.
    auto *holder = new QWidget(card());
    content_ = new QVBoxLayout(holder);
    content_->setContentsMargins(0, 0, 0, 0);
    content_->setSpacing(0);
    cardLayout()->setContentsMargins(0, 0, 0, 0);
    cardLayout()->addWidget(holder);
    // Comes before render(), which reads the card's maximum width to choose the number of columns
    // and maxCardHeight_ to fit the card.
    sizeToWindow();
    watchDetail();
    render();
    // busy_ itself does not change here. Passing it again makes setBusy() look anew at whether a
    // write elsewhere holds the buttons.
    container.listen(openWritesProvider, this, [this](const OpenWrites &) { setBusy(busy_); });
    // A table action left open that lands late may change what the detail shows (the table, its
    // merge group, a move's target), and so may a write on its order (a payment that came
    // through late): the shown table is read again (the detail stays until the answer).
    readAgainWhenLanded(container, this, QStringLiteral("tables/"), [this]() { container_.invalidate(tableDetailProvider(tableId_)); });
    // Both handlers read tableId_ when they run, so after showTable() it is the table shown by
    // then that is read again.
    readAgainWhenLanded(container, this, QStringLiteral("orders/"), [this]() { container_.invalidate(tableDetailProvider(tableId_)); });
    // The order's item names in the till's language come from the menu (the floor's answer
    // names them in English): read again once the menu is there.
    container.listen(posMenuProvider, this, [this](const AsyncValue<Json> &) { render(); });
}

void TableDetailDialog::sizeToWindow()
{
    const QWidget *window = parentWidget() ? parentWidget()->window() : nullptr;
    const QSize screen = window ? window->size() : QSize(1024, 768);
    int width = screen.width();
    if (screen.width() >= kWideScreen) {
        width = kWideDialogWidth;
    } else if (screen.width() >= kNarrowScreen) {
        width = int(screen.width() * kMediumWidthShare);
    }
    // In a window 768 high the share gives 706, which lies between 280 and 720 and stays; 1000
    // high gives 920, cut to 720. The outer limit then keeps a margin above and below, also where
    // the minimum of 280 would not fit.
    const int height = std::min(std::clamp(int(screen.height() * kHeightShare), kMinHeight, kTableDetailDialogMaxHeight),
                                screen.height() - 2 * kCardMargin);
    setCardMaximumSize(width, height);
    // Kept because fitCard() sets the height later, after each render, and must stay within this
    // limit.
    maxCardHeight_ = height;
    // Stops the card from shrinking to the width of the spinner or of a short error. Where the
    // dialog is as wide as the window, the two margins are taken off.
    card()->setMinimumWidth(std::min(width, screen.width() - 2 * kCardMargin));
}

void TableDetailDialog::showEvent(QShowEvent *event)
{
    // The window may have been resized since the constructor ran. The limits come first, as
    // fitCard() reads maxCardHeight_.
    sizeToWindow();
    fitCard();
    DialogFrame::showEvent(event);
}

void TableDetailDialog::fitCard()
{
    // The card is as tall as its content (the body scrolls beyond the height limit), set again
    // after each render so that it stays centred when the detail replaces the spinner.
    int wanted = 0;
    for (int i = 0; i < content_->count(); ++i) {
        QWidget *part = content_->itemAt(i)->widget();
        if (!part) {
            continue;
        }
        auto *scroll = qobject_cast<QScrollArea *>(part);
        // A scroll area limits its own size hint, so it does not tell how tall the content is. The
        // widget inside is asked instead: a body of 400 counts as 402.
        wanted += scroll && scroll->widget() ? scroll->widget()->sizeHint().height() + 2 : part->sizeHint().height();
    }
    card()->setFixedHeight(std::min(wanted, maxCardHeight_));
}

void TableDetailDialog::watchDetail()
{
    // The watch on the earlier table ends first; otherwise its answers would go on rebuilding a
    // dialog that shows another table.
    detailWatch_.cancel();
    detailWatch_ = container_.listen(tableDetailProvider(tableId_), this, [this](const AsyncValue<Json> &) { render(); });
}

void TableDetailDialog::showTable(qint64 tableId)
{
    // A press on the chip of the table already shown does nothing, so the content is not rebuilt
    // without need.
    if (tableId == tableId_) {
        return;
    }
    // Set before the two calls below, since both read tableId_ to know which detail is meant.
    tableId_ = tableId;
    watchDetail();
    render();
}

void TableDetailDialog::render()
{
    // The work goes in a fixed order: note the focus, the actions and the scroll position of the
    // old content, clear it, build the new one, then put these back. progress_ tells whether a
    // detail is on show, as it is null in the loading and error views.
    const AsyncValue<Json> value = container_.read(tableDetailProvider(tableId_));
    if (value.isLoading() && value.hasValue()) {
        return; // the shown detail stays until the new answer arrives
    }
    // A control of the shown detail that has the focus is found again in the new content by
    // its name and text (the loading view's close button hands the focus on to the detail);
    // the keyboard the dialog holds for a write button stays with it while the buttons are held.
    QWidget *holder = content_->parentWidget();
    QWidget *focused = focusWidget();
    // While `lent` holds, the holder has the focus in place of a write button. The name and text
    // kept in lentFocus_ then count, not those of the holder.
    const bool lent = lentFocus_ && focused == holder;
    const bool focusInside = progress_ && focused && focused != holder && holder->isAncestorOf(focused);
    const QString focusedName = lent ? lentFocus_->first : focusInside ? focused->objectName() : QString();
    // Read as a property because the focused widget may be of any class; one without a text gives
    // an empty string.
    const QString focusedText = lent ? lentFocus_->second : focusInside ? focused->property("text").toString() : QString();
    // Runs on each way out from here on, the early return of the loading and error views included,
    // and so after the new content has been built.
    const auto placeFocusOnReturn = qScopeGuard([&] {
        if (lent && (!lentFocus_ || (progress_ && (busy_ || writeElsewhere())))) {
            return; // given back to its button already, or still held by the dialog
        }
        lentFocus_.reset();
        placeFocus(focusedName, focusedText);
    });
    // The actions of the detail shown (none while it loads): a read that changes them moves
    // other actions under the pointer.
    const std::optional<QStringList> actionsBefore = progress_ ? std::optional<QStringList>(shownActions()) : std::nullopt;
    // The same table's detail shown anew keeps the body where it was scrolled.
    int scrolledTo = -1;
    if (progress_ && shownTable_ == tableId_) {
        for (int i = 0; i < content_->count(); ++i) {
            if (auto *scroll = qobject_cast<QScrollArea *>(content_->itemAt(i)->widget())) {
                // Left at -1 for another table or after the spinner. Only a value above 0 is put
                // back, since a new body starts at the top anyway.
                scrolledTo = scroll->verticalScrollBar()->value();
            }
        }
    }
    while (QLayoutItem *item = content_->takeAt(0)) {
        // deleteLater() is needed because a render can start from inside this content: a merge
        // chip's click calls showTable(), and that chip is still handling its signal. Hiding it
        // also marks it as replaced for shownButtons().
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    // These point into the content just given up, so they are reset before anything else can use
    // them. told_ is kept on purpose: setBusy() writes the last outcome into the new status line.
    writeButtons_.clear();
    progress_ = nullptr;
    checking_ = nullptr;
    const AppLocalizations l10n = AppLocalizations::of(container_);
    if (value.isLoading() || value.hasError()) {
        // Until the detail is there, the name given when the dialog was opened is all there is to
        // show.
        content_->addWidget(header(openingName_, tableColours::loading, QStringLiteral("table_restaurant"), QString()));
        auto *body = new QWidget(holder);
        auto *column = new QVBoxLayout(body);
        column->setContentsMargins(20, 20, 20, 16);
        if (value.isLoading()) {
            column->addWidget(new BusySpinner(32, palette::primary, body), 0, Qt::AlignCenter);
        } else {
            QLabel *error = styledLabel(body, 14, QFont::Normal, palette::error);
            error->setObjectName(QStringLiteral("detailError"));
            QString text = l10n.t(QStringLiteral("Could not load the table"));
            try {
                // Only an ApiException brings a text of its own; any other failure keeps the
                // general sentence set above.
                std::rethrow_exception(value.errorPtr());
            } catch (const ApiException &) {
                text = cloudFailureText(value.errorPtr());
            } catch (...) {
            }
            error->setText(text);
            column->addWidget(error);
            QPushButton *close = textButton(palette::secondary, body);
            close->setObjectName(QStringLiteral("detailClose"));
            close->setText(l10n.t(QStringLiteral("Close")));
            connect(close, &QPushButton::clicked, this, &QDialog::reject);
            column->addWidget(close, 0, Qt::AlignRight);
        }
        content_->addWidget(body);
        fitCard();
        return;
    }
    renderDetail(value.value(), l10n);
    fitCard();
    // Set only after a detail was really built, so the next render keeps the scroll position for
    // this same table and starts another one at the top.
    shownTable_ = tableId_;
    if (scrolledTo > 0) {
        for (int i = 0; i < content_->count(); ++i) {
            if (auto *scroll = qobject_cast<QScrollArea *>(content_->itemAt(i)->widget())) {
                // The new body's range grows as it is laid out: it goes to the place as soon as
                // its range holds it, unless the user scrolls first.
                QScrollBar *bar = scroll->verticalScrollBar();
                // Shared by the two handlers below, which outlive this call; either of them can
                // end the waiting.
                auto pending = std::make_shared<bool>(true);
                // actionTriggered() comes from the user's scrolling and not from setValue(), so
                // the restoring below does not cancel itself.
                connect(bar, &QScrollBar::actionTriggered, bar, [pending](int) { *pending = false; });
                connect(bar, &QScrollBar::rangeChanged, bar, [bar, pending, scrolledTo](int, int max) {
                    // With 300 to restore and a range that first reaches 120, the bar goes to 120
                    // and waits on; once the range reaches 450 it goes to 300, and later changes
                    // leave it alone.
                    if (*pending) {
                        bar->setValue(std::min(scrolledTo, max));
                        *pending = max < scrolledTo;
                    }
                });
            }
        }
    }
    if (actionsBefore && *actionsBefore != shownActions()) {
        // What stands under the pointer may be another action than the one aimed at ("Cancel
        // reservation" where "Reserve table" was): no press is taken for a moment, and for a
        // few seconds more an action that was not there asks before it runs.
        for (QAbstractButton *button : holder->findChildren<QAbstractButton *>()) {
            refusePressesFor(button);
        }
        for (QAbstractButton *button : shownButtons()) {
            // Name and text together identify an action, so the waiter button counts as new when
            // it turns from "Assign waiter" into "Change waiter". A button without text has
            // nothing to name in the question and is left out.
            if (!actionsBefore->contains(button->objectName() + QLatin1Char('|') + button->text()) && !button->text().isEmpty()) {
                askBeforePressesFor(button, changedActionQuestion(l10n, button->text()));
            }
        }
    }
}

std::vector<QAbstractButton *> TableDetailDialog::shownButtons() const
{
    // Content replaced by a render is hidden until it is deleted: only what the render shows.
    QWidget *holder = content_->parentWidget();
    std::vector<QAbstractButton *> shown;
    for (QAbstractButton *button : holder->findChildren<QAbstractButton *>()) {
        bool replaced = false;
        // The walk starts at the button itself and looks for a direct child of the holder that was
        // hidden by a call, which is what render() does to old parts. New parts not yet on screen
        // count as hidden in Qt too, but without the explicit mark, so they are kept.
        for (const QWidget *up = button; up && up != holder; up = up->parentWidget()) {
            replaced = replaced || (up->isHidden() && up->testAttribute(Qt::WA_WState_ExplicitShowHide) && up->parentWidget() == holder);
        }
        if (!replaced) {
            shown.push_back(button);
        }
    }
    return shown;
}

QStringList TableDetailDialog::shownActions() const
{
    QStringList actions;
    // The list keeps the order of the buttons, so a mere change of order also counts as changed
    // actions.
    for (const QAbstractButton *button : shownButtons()) {
        actions << button->objectName() + QLatin1Char('|') + button->text();
    }
    return actions;
}

void TableDetailDialog::placeFocus(const QString &name, const QString &text)
{
    // The new content shows once it is laid out; what was hidden on purpose stays hidden.
    QWidget *holder = content_->parentWidget();
    const auto willShow = [holder](const QWidget *widget) {
        // isVisible() would be false for the whole new content at this point. So only a hide that
        // was asked for counts, on the widget or on any parent below the holder.
        for (; widget && widget != holder; widget = widget->parentWidget()) {
            if (widget->isHidden() && widget->testAttribute(Qt::WA_WState_ExplicitShowHide)) {
                return false;
            }
        }
        return true;
    };
    // The same control again, else the body's first button (the table's first action), else
    // the footer's Close, else the header's close button.
    QAbstractButton *same = nullptr;
    QAbstractButton *firstInBody = nullptr;
    QAbstractButton *close = nullptr;
    QAbstractButton *first = nullptr;
    for (int i = 0; i < content_->count(); ++i) {
        QWidget *part = content_->itemAt(i)->widget();
        if (!part) {
            continue;
        }
        // The detail puts its body in a scroll area and the error view does not; there firstInBody
        // stays empty and the Close button is the next choice.
        const bool body = qobject_cast<QScrollArea *>(part) != nullptr;
        for (QAbstractButton *button : part->findChildren<QAbstractButton *>()) {
            // Buttons held by a write are disabled and so cannot be chosen. The focus policy is
            // tested as a bit, since a strong focus includes focus by Tab.
            if (!(button->focusPolicy() & Qt::TabFocus) || !button->isEnabled() || !willShow(button)) {
                continue;
            }
            // An empty name means that there is nothing to find again, and the defaults decide.
            if (!name.isEmpty() && !same && button->objectName() == name && button->text() == text) {
                same = button;
            }
            if (body && !firstInBody) {
                firstInBody = button;
            }
            if (!close && button->objectName() == QLatin1String("detailClose")) {
                close = button;
            }
            first = first ? first : button;
        }
    }
    for (QAbstractButton *target : {same, firstInBody, close, first}) {
        if (target) {
            target->setFocus(Qt::TabFocusReason);
            // Content added to a shown dialog shows an event later, and takes the focus then.
            QTimer::singleShot(0, target, [target] {
                // The button is the timer's context, so the call is dropped if another render
                // deletes it first; one that is not on screen by then is left alone.
                if (target->isVisible()) {
                    target->setFocus(Qt::TabFocusReason);
                }
            });
            return;
        }
    }
}

// Used by the loading and error views as well as by the detail. The first two pass an empty
// status, which leaves out the line with the dot.
QWidget *TableDetailDialog::header(const QString &name, const QColor &colour, const QString &icon, const QString &status)
{
    auto *strip = new QWidget(content_->parentWidget());
    strip->setObjectName(QStringLiteral("detailHeader"));
    // Makes a plain QWidget paint the background from its style sheet. The rule names the strip,
    // because a bare background would be passed on to the labels and the button inside.
    strip->setAttribute(Qt::WA_StyledBackground);
    strip->setStyleSheet(QStringLiteral("QWidget#detailHeader { background: %1; border-top-left-radius: 16px;"
                                        " border-top-right-radius: 16px; }")
                             .arg(cssRgba(withAlpha(colour, 0.10))));
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(16, 10, 8, 10);
    row->setSpacing(10);
    QLabel *tile = iconLabel(appIcon(icon, colour), 26, strip);
    tile->setFixedSize(40, 40);
    tile->setAlignment(Qt::AlignCenter);
    tile->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px;").arg(cssRgba(withAlpha(colour, 0.16))));
    row->addWidget(tile);
    auto *texts = new QVBoxLayout();
    texts->setSpacing(2);
    QLabel *title = styledLabel(strip, 20, QFont::Bold, palette::onSurface, false);
    title->setObjectName(QStringLiteral("detailTitle"));
    title->setText(name);
    alignToLineStart(title);
    texts->addWidget(title);
    if (!status.isEmpty()) {
        auto *statusRow = new QHBoxLayout();
        statusRow->setSpacing(6);
        auto *dot = new QLabel(strip);
        dot->setFixedSize(8, 8);
        dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;").arg(colour.name()));
        statusRow->addWidget(dot);
        QLabel *statusName = styledLabel(strip, 13, QFont::DemiBold, colour.darker(120), false);
        statusName->setObjectName(QStringLiteral("detailStatus"));
        statusName->setText(status);
        statusRow->addWidget(statusName);
        statusRow->addStretch(1);
        texts->addLayout(statusRow);
    }
    row->addLayout(texts, 1);
    QPushButton *close = closeButton(strip);
    close->setObjectName(QStringLiteral("detailCloseIcon"));
    close->setToolTip(AppLocalizations::of(container_).t(QStringLiteral("Close")));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(close);
    return strip;
}

void TableDetailDialog::renderDetail(const Json &detail, const AppLocalizations &l10n)
{
    // Missing parts come back as empty objects, so the info, merge and order sections are simply
    // left out when their data is not there.
    const Json table = objectAt(detail, "table");
    const Json status = objectAt(table, "status");
    const QColor colour = tableStatusColour(status);
    // The opening name stands in only when the answer has no name at all.
    const QString name = jsonValue(table, "name") ? textAt(table, "name") : openingName_;
    content_->addWidget(header(name, colour, tableShapeIcon(table.value("shape", Json())), textAt(status, "name")));
    progress_ = new QProgressBar(content_->parentWidget());
    progress_->setObjectName(QStringLiteral("detailProgress"));
    // A range from 0 to 0 makes the bar run without a value, as nobody knows how long a write
    // takes.
    progress_->setRange(0, 0);
    progress_->setFixedHeight(3);
    progress_->setTextVisible(false);
    // Its line is kept while it is hidden: nothing below moves when a write starts or ends.
    QSizePolicy keep = progress_->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    progress_->setSizePolicy(keep);
    progress_->setVisible(busy_);
    content_->addWidget(progress_);

    QScrollArea *scroll = verticalScrollArea(content_->parentWidget());
    // Tab goes from the header's close button straight to the body's buttons.
    scroll->setFocusPolicy(Qt::NoFocus);
    auto *body = new QWidget(scroll);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(16, 14, 16, 12);
    column->setSpacing(12);
    // 32 is the column's left and right margin of 16 each. A card of 600 leaves 568 and gets two
    // columns, one of 400 leaves 368 and gets one.
    const int bodyWidth = card()->maximumWidth() - 32;
    const bool twoColumns = bodyWidth >= kTwoColumnWidth;

    // Info grid.
    std::vector<std::pair<QString, QString>> pairs;
    // Floor, zone and waiter are objects with a name. Where the object or its name is missing, the
    // text is empty and the cell is left out, so the grid closes up.
    const auto nameOf = [&table](const char *key) { return textAt(objectAt(table, key), "name"); };
    if (const QString floor = nameOf("floor"); !floor.isEmpty()) {
        pairs.emplace_back(l10n.t(QStringLiteral("Floor")), floor);
    }
    if (const QString zone = nameOf("zone"); !zone.isEmpty()) {
        pairs.emplace_back(l10n.t(QStringLiteral("Zone")), zone);
    }
    const Json *capacityValue = jsonValue(table, "capacity");
    // A capacity that is missing or not a whole number counts as 0, and 0 is not shown.
    if (const qint64 capacity = capacityValue ? jsonWhole(*capacityValue).value_or(0) : 0; capacity > 0) {
        pairs.emplace_back(l10n.t(QStringLiteral("Capacity")), QString::number(capacity));
    }
    const QString waiter = nameOf("waiter");
    if (!waiter.isEmpty()) {
        pairs.emplace_back(l10n.t(QStringLiteral("Waiter")), waiter);
    }
    if (!pairs.empty()) {
        auto *info = new QWidget(body);
        info->setObjectName(QStringLiteral("detailInfo"));
        auto *grid = new QGridLayout(info);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setHorizontalSpacing(12);
        grid->setVerticalSpacing(8);
        const int columns = twoColumns ? 2 : 1;
        for (size_t i = 0; i < pairs.size(); ++i) {
            auto *cell = new QWidget(info);
            auto *cellColumn = new QVBoxLayout(cell);
            cellColumn->setContentsMargins(10, 6, 10, 6);
            cellColumn->setSpacing(0);
            cell->setObjectName(QStringLiteral("infoCell"));
            cell->setAttribute(Qt::WA_StyledBackground);
            cell->setStyleSheet(QStringLiteral("QWidget#infoCell { background: %1; border-radius: 8px; }").arg(palette::rowTint.name()));
            QLabel *label = styledLabel(cell, 12, QFont::Normal, palette::greyText, false);
            label->setText(pairs[i].first);
            QLabel *value = styledLabel(cell, 14, QFont::DemiBold, palette::onSurface, false);
            value->setText(pairs[i].second);
            // A name in Latin letters starts where the line starts in Arabic too, under its label.
            alignToLineStart(value);
            cellColumn->addWidget(label);
            cellColumn->addWidget(value);
            // Filled row by row: with two columns the third pair (i = 2) goes to row 1, column 0.
            grid->addWidget(cell, int(i) / columns, int(i) % columns);
        }
        column->addWidget(info);
    }

    // Merge group.
    const Json *merge = jsonValue(table, "current_merge");
    if (merge && merge->is_object()) {
        column->addWidget(detailSectionTitle(l10n.t(QStringLiteral("Merge Details")), body));
        auto *chips = new QWidget(body);
        auto *flow = new FlowLayout(chips, 8);
        flow->setContentsMargins(0, 0, 0, 0);
        const Json *members = jsonValue(*merge, "members");
        for (const Json &member : members && members->is_array() ? *members : Json::array()) {
            if (!member.is_object()) {
                continue;
            }
            const Json memberTable = objectAt(member, "table");
            // Taken out as a number, since the handler below runs long after this loop's copy of
            // the member is gone.
            const qint64 memberId = tableIdOf(memberTable);
            const bool main = jsonBool(member, "is_main", false);
            // The chips do not go into writeButtons_: they only change which table is shown, so
            // the group can still be looked through while a write holds the other buttons.
            auto *chip = new QPushButton(textAt(memberTable, "name"), chips);
            chip->setObjectName(QStringLiteral("mergeMember"));
            chip->setMinimumHeight(36);
            if (main) {
                chip->setIcon(appIcon(QStringLiteral("verified"), tableColours::accent));
            }
            const QColor edge = main ? tableColours::accent : palette::chipBorder;
            chip->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 16px; padding: 4px 12px; background: %2; }")
                                    .arg(edge.name(), main ? cssRgba(withAlpha(tableColours::accent, 0.12)) : QStringLiteral("white")));
            connect(chip, &QPushButton::clicked, this, [this, memberId]() { showTable(memberId); });
            flow->addWidget(chip);
        }
        column->addWidget(chips);
    }

    // Order.
    const Json *order = jsonValue(table, "order");
    // Kept for writeElsewhere(), which derives the order's paths from it. It is set on each
    // render, to null without an order, so the order of a table shown before cannot hold this
    // one's buttons; setBusy() at the end already relies on it.
    order_ = order && order->is_object() ? *order : Json();
    if (order && order->is_object()) {
        column->addWidget(detailSectionTitle(l10n.t(QStringLiteral("Order Details")), body));
        column->addWidget(orderBlock(*order, l10n));
    }

    // Actions.
    const Json meta = objectAt(detail, "meta");
    const Json *waiters = jsonValue(meta, "waiters");
    // A null result means that the table offers no action, and then the section title is left out
    // as well.
    if (QWidget *actions = actionGrid(table, waiters ? *waiters : Json::array(), l10n)) {
        column->addWidget(detailSectionTitle(l10n.t(QStringLiteral("Table actions")), body));
        column->addWidget(actions);
    }
    column->addStretch(1);
    scroll->setWidget(body);
    // The stretch gives the body all the height that is left, so the header and footer stay in
    // place while the body scrolls.
    content_->addWidget(scroll, 1);

    auto *footer = new QHBoxLayout();
    footer->setContentsMargins(12, 0, 12, 10);
    // The status line beside Close: while a write of this table is being checked it says so,
    // and then how the write went. On the footer's own line, with the room of two lines (no
    // taller than Close), so the body and its buttons stay where they were.
    checking_ = styledLabel(content_->parentWidget(), 12, QFont::DemiBold, palette::secondary, true);
    checking_->setObjectName(QStringLiteral("detailChecking"));
    checking_->setContentsMargins(4, 0, 8, 0);
    checking_->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    checking_->setFixedHeight(2 * checking_->fontMetrics().lineSpacing());
    {
        QSizePolicy keep = checking_->sizePolicy();
        // With an ignored width hint a long message cannot widen the dialog; the label just takes
        // what room Close leaves.
        keep.setHorizontalPolicy(QSizePolicy::Ignored);
        keep.setRetainSizeWhenHidden(true);
        checking_->setSizePolicy(keep);
    }
    checking_->hide();
    footer->addWidget(checking_, 1);
    QPushButton *close = textButton(palette::secondary, content_->parentWidget());
    close->setObjectName(QStringLiteral("detailClose"));
    close->setText(l10n.t(QStringLiteral("Close")));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    footer->addWidget(close);
    auto *footerBox = new QWidget(content_->parentWidget());
    footerBox->setLayout(footer);
    content_->addWidget(footerBox);
    // Comes last because the new buttons start enabled and the status line empty. It applies the
    // current hold, shows the outcome told last and gives the keyboard back to a button that had
    // lent it.
    setBusy(busy_);
}

QWidget *TableDetailDialog::orderBlock(const Json &order, const AppLocalizations &l10n)
{
    // Made without a parent; the layout it is added to in renderDetail() gives it one.
    auto *block = new QWidget();
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto *cardBox = new QWidget(block);
    cardBox->setObjectName(QStringLiteral("orderCard"));
    cardBox->setAttribute(Qt::WA_StyledBackground);
    cardBox->setStyleSheet(QStringLiteral("QWidget#orderCard { background: %1; border: 1px solid %2; border-radius: 12px; }")
                               .arg(palette::cartBox.name(), palette::tileBorder.name()));
    auto *inner = new QVBoxLayout(cardBox);
    inner->setContentsMargins(12, 10, 12, 10);
    inner->setSpacing(6);

    // Number and status.
    const QString number = jsonValue(order, "order_number") ? textAt(order, "order_number") : textAt(order, "reference_no");
    const Json status = objectAt(order, "status");
    auto *top = new QHBoxLayout();
    if (!number.isEmpty()) {
        QLabel *numberLabel = styledLabel(cardBox, 15, QFont::Bold, palette::onSurface, false);
        numberLabel->setObjectName(QStringLiteral("orderNumber"));
        numberLabel->setText(QStringLiteral("#") + number);
        top->addWidget(numberLabel);
    }
    top->addStretch(1);
    if (const QString statusName = textAt(status, "name"); !statusName.isEmpty()) {
        const Json *colourValue = jsonValue(status, "color");
        const std::optional<QColor> colour = colourValue ? hexColor(*colourValue) : std::nullopt;
        // A status colour that is missing or cannot be read falls back to grey, so the name still
        // shows.
        top->addWidget(badge(statusName, colour.value_or(palette::greyText), cardBox));
    }
    inner->addLayout(top);
    if (const QString customer = textAt(order, "customer_name"); !customer.isEmpty()) {
        QLabel *label = styledLabel(cardBox, 13, QFont::Normal, palette::onSurface, false);
        label->setText(customer);
        inner->addWidget(label);
    }
    const QString time = textAt(order, "time");
    const Json products = objectAt(order, "products");
    const Json *countValue = jsonValue(products, "count");
    // A count that is missing or not a whole number is taken as 0 and leaves the item count out.
    const qint64 count = countValue ? jsonWhole(*countValue).value_or(0) : 0;
    if (!time.isEmpty() || count > 0) {
        auto *line = new QHBoxLayout();
        line->setSpacing(4);
        if (!time.isEmpty()) {
            line->addWidget(iconLabel(appIcon(QStringLiteral("schedule"), palette::greyText), 14, cardBox));
            QLabel *timeLabel = styledLabel(cardBox, 12, QFont::Normal, palette::greyText, false);
            timeLabel->setText(time);
            line->addWidget(timeLabel);
        }
        if (!time.isEmpty() && count > 0) {
            line->addSpacing(12);
        }
        if (count > 0) {
            line->addWidget(iconLabel(appIcon(QStringLiteral("restaurant_menu"), palette::greyText), 14, cardBox));
            QLabel *countLabel = styledLabel(cardBox, 12, QFont::Normal, palette::greyText, false);
            countLabel->setObjectName(QStringLiteral("orderItemCount"));
            countLabel->setText(l10n.counted(count, QStringLiteral("{n} item"), QStringLiteral("{n} items")));
            line->addWidget(countLabel);
        }
        line->addStretch(1);
        inner->addLayout(line);
    }
    QStringList names;
    const AsyncValue<Json> menu = container_.read(posMenuProvider);
    // The names come as one text separated by commas. Splitting an empty text still gives one
    // empty part, which the test below drops, so the list of names then stays empty.
    for (const QString &name : textAt(products, "names").split(QLatin1Char(','))) {
        if (!name.trimmed().isEmpty()) {
            names << menuNameIn(name.trimmed(), menu.valueOrNull(), l10n);
        }
    }
    if (!names.isEmpty()) {
        QScrollArea *namesScroll = verticalScrollArea(cardBox);
        namesScroll->setMaximumHeight(kNamesMaxHeight);
        auto *list = new QWidget(namesScroll);
        list->setObjectName(QStringLiteral("orderNames"));
        auto *rows = new QVBoxLayout(list);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(2);
        // At most six names get a line: of nine, six are listed and a last line says that 3 more
        // follow.
        for (int i = 0; i < std::min<int>(kMaxNamesShown, names.size()); ++i) {
            QLabel *label = styledLabel(list, 13, QFont::Normal, palette::onSurface, false);
            label->setObjectName(QStringLiteral("orderItemName"));
            // In Arabic the bullet opens the line at the right, a Latin name after it (a
            // right-to-left mark makes the line read right to left whatever the name).
            label->setText((l10n.isRtl() ? QString(QChar(0x200F)) : QString()) + QStringLiteral("\u2022 ") + names[i]);
            alignToLineStart(label);
            rows->addWidget(label);
        }
        if (names.size() > kMaxNamesShown) {
            QLabel *more = styledLabel(list, 12, QFont::Normal, palette::greyText, false);
            more->setObjectName(QStringLiteral("orderMoreNames"));
            alignToLineStart(more);
            more->setText(QStringLiteral("+") + QString::number(names.size() - kMaxNamesShown) + QStringLiteral(" ")
                          + l10n.t(QStringLiteral("more")));
            rows->addWidget(more);
        }
        namesScroll->setWidget(list);
        // A scroll area lets a layout press it flat, so it asks for the height of its rows. The
        // cap of 132 wins over that, and the rows scroll beyond it.
        namesScroll->setMinimumHeight(std::min(kNamesMaxHeight, list->sizeHint().height()));
        inner->addWidget(namesScroll);
    }
    auto *divider = new QFrame(cardBox);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(palette::divider.name()));
    inner->addWidget(divider);
    auto *totals = new QHBoxLayout();
    // The amounts are shown as the formatted texts of the answer; nothing is added up or rounded
    // here.
    const QString total = textAt(objectAt(order, "total"), "formatted");
    if (!total.isEmpty()) {
        auto *totalColumn = new QVBoxLayout();
        totalColumn->setSpacing(0);
        QLabel *label = styledLabel(cardBox, 12, QFont::Normal, palette::greyText, false);
        label->setText(l10n.t(QStringLiteral("Total")));
        QLabel *amount = styledLabel(cardBox, 20, QFont::Bold, tableColours::accent, false);
        amount->setObjectName(QStringLiteral("orderTotal"));
        amount->setText(total);
        totalColumn->addWidget(label);
        totalColumn->addWidget(amount);
        totals->addLayout(totalColumn);
    }
    totals->addStretch(1);
    const Json payment = objectAt(order, "payment_status");
    const QString paymentId = statusId(payment);
    // Without a name the bare id is shown, so a payment state still appears; with neither there is
    // no badge.
    const QString paymentText = jsonValue(payment, "name") ? textAt(payment, "name") : textAt(payment, "id");
    if (!paymentText.isEmpty()) {
        const Json *colourValue = jsonValue(payment, "color");
        std::optional<QColor> colour = colourValue ? hexColor(*colourValue) : std::nullopt;
        // The answer's own colour comes first, then one chosen by the known ids. An id outside
        // these three leaves `colour` empty, and the badge below gets grey text on light grey.
        if (!colour) {
            if (paymentId == QLatin1String("paid")) {
                colour = kPayGreen;
            } else if (paymentId == QLatin1String("partially_paid")) {
                colour = kPartial;
            } else if (paymentId == QLatin1String("unpaid")) {
                colour = kUnpaid;
            }
        }
        QLabel *paymentBadge = colour ? badge(paymentText, *colour, cardBox) : badge(paymentText, palette::greyLight, cardBox, palette::greyText);
        paymentBadge->setObjectName(QStringLiteral("paymentBadge"));
        totals->addWidget(paymentBadge, 0, Qt::AlignBottom);
    }
    inner->addLayout(totals);
    const QString due = textAt(objectAt(order, "due_amount"), "formatted");
    // The rest to pay is shown only for a partly paid order; an unpaid one owes the total that
    // stands above already.
    if (paymentId == QLatin1String("partially_paid") && !due.isEmpty()) {
        auto *remaining = new QHBoxLayout();
        QLabel *label = styledLabel(cardBox, 13, QFont::Normal, palette::greyText, false);
        label->setText(l10n.t(QStringLiteral("Remaining")));
        QLabel *amount = styledLabel(cardBox, 13, QFont::Bold, palette::onSurface, false);
        amount->setObjectName(QStringLiteral("orderRemaining"));
        amount->setText(due);
        remaining->addWidget(label);
        remaining->addStretch(1);
        remaining->addWidget(amount);
        inner->addLayout(remaining);
    }
    column->addWidget(cardBox);

    // The order's buttons.
    const QString orderStatus = statusId(status);
    const bool canServe = orderStatus == QLatin1String("confirmed") || orderStatus == QLatin1String("preparing")
                          || orderStatus == QLatin1String("ready");
    // Payment is offered only when the order is not paid and completing it is its next step. A
    // "ready" order that is unpaid and has "completed" as its next status therefore gets both
    // buttons.
    const bool canPay = paymentId != QLatin1String("paid") && statusId(objectAt(order, "next_status")) == QLatin1String("completed");
    const QString reference = textAt(order, "reference_no");
    if (!canServe && !canPay) {
        QLabel *none = styledLabel(block, 13, QFont::Normal, palette::greyText);
        none->setObjectName(QStringLiteral("orderNoActions"));
        none->setText(l10n.t(QStringLiteral("No actions available for this order.")));
        column->addWidget(none);
        // Neither button exists in this case, so nothing of the order's is added to writeButtons_.
        return block;
    }
    QPointer<TableDetailDialog> self = this;
    if (canPay) {
        QPushButton *payButton = solidButton(l10n.t(QStringLiteral("Pay")), kPayGreen, kPrimaryHeight, block);
        payButton->setObjectName(QStringLiteral("orderPay"));
        payButton->setIcon(appIcon(QStringLiteral("payments"), Qt::white));
        connect(payButton, &QPushButton::clicked, this, [self, reference]() { runDetached(pay(self, reference), QStringLiteral("table-pay")); });
        writeButtons_.push_back(payButton);
        column->addWidget(payButton);
    }
    if (canServe) {
        const QString text = l10n.t(QStringLiteral("Mark Served"));
        // One button stands out at a time: Mark Served is solid when it is alone, and outlined and
        // lower when Pay stands above it.
        QPushButton *serve = canPay ? detailOutlinedButton(text, tableColours::served, kTableDetailDialogButtonHeight, block)
                                    : solidButton(text, tableColours::served, kPrimaryHeight, block);
        serve->setObjectName(QStringLiteral("orderServe"));
        ProviderContainer *container = &container_;
        const qint64 table = tableId_;
        connect(serve, &QPushButton::clicked, this, [this, container, reference, table]() {
            act([container, reference, table](bool again) -> QCoro::Task<> {
                // The function returns a task instead of being a coroutine itself, so the running
                // task does not depend on the function's captures. They are copies, as it may be
                // called again for a resend after the dialog has closed.
                return discardTableAnswer(container->notifier(posControllerProvider)
                                              .markServed(Json(reference.toStdString()), tableWriteChecking(container, table), again));
            }, QStringLiteral("Order marked served"), true);
        });
        writeButtons_.push_back(serve);
        column->addWidget(serve);
    }
    return block;
}

QWidget *TableDetailDialog::actionGrid(const Json &table, const Json &waiters, const AppLocalizations &l10n)
{
    const QString s = statusId(objectAt(table, "status"));
    const Json *mergeValue = jsonValue(table, "current_merge");
    // Any value counts as being in a merge here, while the chips in renderDetail() need an object
    // to list the members.
    const bool inMerge = mergeValue != nullptr;
    const Json *order = jsonValue(table, "order");
    const bool hasOrder = order && order->is_object();
    const bool hasWaiter = !textAt(objectAt(table, "waiter"), "name").isEmpty();
    ProviderContainer *container = &container_;
    const qint64 id = tableId_;
    QPointer<TableDetailDialog> self = this;

    // `key` is the untranslated label, translated when the button is made. The object name stays
    // the same in each language, and render() uses it, with the text, to find a button again.
    struct Action {
        QString key;
        QString objectName;
        std::function<void()> run;
    };
    std::vector<Action> secondary;
    // Wraps a write into a click handler that goes through act(). The message stays untranslated
    // until runWrite() shows it; `close` says whether success closes the dialog.
    const auto write = [this](Write w, const char *message, bool close) {
        return [this, w, message, close]() { act(w, QString::fromLatin1(message), close); };
    };
    // The state decides what is offered. Outside a merge an available table gets waiter, reserve
    // and merge; a reserved one waiter, cancel reservation and merge; an occupied one with an
    // order waiter, move and merge.
    if (!inMerge && (s == QLatin1String("available") || s == QLatin1String("occupied") || s == QLatin1String("reserved"))) {
        secondary.push_back({hasWaiter ? QStringLiteral("Change waiter") : QStringLiteral("Assign waiter"), QStringLiteral("actionWaiter"),
                             [self, waiters]() { runDetached(chooseWaiter(self, waiters), QStringLiteral("table-waiter")); }});
    }
    // Moving needs an order to move, so an occupied table without one does not get this button.
    if (hasOrder && !inMerge && s == QLatin1String("occupied")) {
        secondary.push_back({QStringLiteral("Move order"), QStringLiteral("actionMove"),
                             [self]() { runDetached(moveOrder(self), QStringLiteral("table-move")); }});
    }
    if (s == QLatin1String("available")) {
        secondary.push_back({QStringLiteral("Reserve table"), QStringLiteral("actionReserve"),
                             write([container, id](bool again) { return container->notifier(posControllerProvider).reserveTable(id, tableWriteChecking(container, id), again); },
                                   "Table reserved", true)});
    }
    if (s == QLatin1String("reserved")) {
        // The same write as Mark clean below: both set the table back to available, and only the
        // message differs.
        secondary.push_back({QStringLiteral("Cancel reservation"), QStringLiteral("actionCancelReservation"),
                             write([container, id](bool again) { return container->notifier(posControllerProvider).makeTableAvailable(id, tableWriteChecking(container, id), again); },
                                   "Reservation cancelled", true)});
    }
    if (!inMerge && s != QLatin1String("cleaning") && s != QLatin1String("merged")) {
        secondary.push_back({QStringLiteral("Merge table"), QStringLiteral("actionMerge"),
                             [self]() { runDetached(openMerge(self), QStringLiteral("table-merge")); }});
    }
    // The answer itself says whether a split is allowed; the table's status is not asked.
    if (jsonBool(table, "allow_split", false)) {
        // Read now and captured by value, because the merge object belongs to the answer being
        // rendered and not to the click.
        std::optional<qint64> mergeId;
        if (mergeValue && mergeValue->is_object()) {
            if (const Json *value = jsonValue(*mergeValue, "id")) {
                mergeId = jsonWhole(*value);
            }
        }
        secondary.push_back({QStringLiteral("Split table"), QStringLiteral("actionSplit"),
                             [self, mergeId]() { runDetached(split(self, mergeId), QStringLiteral("table-split")); }});
    }
    const bool clean = s == QLatin1String("cleaning");
    if (!clean && secondary.empty()) {
        return nullptr;
    }
    auto *box = new QWidget();
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    if (clean) {
        QPushButton *markClean = solidButton(l10n.t(QStringLiteral("Mark clean")), palette::primary, kTableDetailDialogButtonHeight, box);
        markClean->setObjectName(QStringLiteral("actionMarkClean"));
        connect(markClean, &QPushButton::clicked, this,
                write([container, id](bool again) { return container->notifier(posControllerProvider).makeTableAvailable(id, tableWriteChecking(container, id), again); },
                      "Table is now available", true));
        writeButtons_.push_back(markClean);
        column->addWidget(markClean);
    }
    if (!secondary.empty()) {
        auto *gridBox = new QWidget(box);
        auto *grid = new QGridLayout(gridBox);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setSpacing(10);
        // The same test as for the info grid, so both grids have equally many columns.
        const int columns = card()->maximumWidth() - 32 >= kTwoColumnWidth ? 2 : 1;
        for (size_t i = 0; i < secondary.size(); ++i) {
            QPushButton *button = detailOutlinedButton(l10n.t(secondary[i].key), palette::secondary, kTableDetailDialogButtonHeight, gridBox);
            button->setObjectName(secondary[i].objectName);
            connect(button, &QPushButton::clicked, this, secondary[i].run);
            // setBusy() disables just the buttons in this list, so a button that starts a write
            // must be added to it, or it stays open to presses during another write.
            writeButtons_.push_back(button);
            grid->addWidget(button, int(i) / columns, int(i) % columns);
        }
        column->addWidget(gridBox);
    }
    return box;
}

bool TableDetailDialog::writeElsewhere() const
{
    // A write counts when it touches the table or, if there is one, its order: a payment on the
    // order has its own path and would be missed with the table's alone.
    std::vector<QString> paths{tables::tablePath(tableId_)};
    if (order_.is_object()) {
        const std::vector<QString> order = orders::orderPaths(order_);
        paths.insert(paths.end(), order.begin(), order.end());
    }
    return container_.read(openWritesProvider).settling(paths);
}

void TableDetailDialog::setBusy(bool busy)
{
    // Stores the state and applies all that follows from it: the keyboard, the progress bar, the
    // status line and the buttons. It is also called with busy_ unchanged, after a render, by
    // tell() and when the open writes change, so a repeated call must do no harm.
    busy_ = busy;
    // A write of this table or its order still being settled (sent from a dialog closed since,
    // or from another screen) holds the buttons too.
    const bool elsewhere = writeElsewhere();
    const bool held = busy || elsewhere;
    // A focused button that is disabled would hand the keyboard on to the next control, and the
    // body would scroll to that one under the pointer: the dialog holds it meanwhile and gives
    // it back to the same button when the buttons are free again.
    QWidget *holder = content_->parentWidget();
    // Must happen before the buttons are disabled below. The test for lentFocus_ keeps the first
    // button on record when a second call comes during the same hold.
    if (QWidget *focused = focusWidget(); held && focused && !lentFocus_
        && std::find(writeButtons_.begin(), writeButtons_.end(), focused) != writeButtons_.end()) {
        lentFocus_ = std::make_pair(focused->objectName(), focused->property("text").toString());
        holder->setFocus(Qt::OtherFocusReason);
    }
    if (progress_) {
        progress_->setVisible(held);
    }
    if (checking_) {
        const AppLocalizations l10n = AppLocalizations::of(container_);
        // The notice that a write is being checked goes before the last outcome. told_ is not lost
        // meanwhile and shows again once the check is over.
        const QString text = elsewhere ? l10n.t(QString::fromUtf8(kWriteCheckingMessage)) : told_ ? told_->first : QString();
        QPalette colour = checking_->palette();
        colour.setColor(QPalette::WindowText, elsewhere || !told_ ? palette::secondary : told_->second);
        checking_->setPalette(colour);
        checking_->setText(text);
        // The line has room for two rows only; the tooltip holds the whole text.
        checking_->setToolTip(text);
        checking_->setVisible(!text.isEmpty());
    }
    for (QPushButton *button : writeButtons_) {
        button->setEnabled(!held);
    }
    // After the loop above, since takeBackLentFocus() looks for a button that is enabled.
    if (!held) {
        takeBackLentFocus();
    }
}

void TableDetailDialog::takeBackLentFocus()
{
    if (!lentFocus_) {
        return;
    }
    // Emptied in any case, also when the keyboard has moved on. render() sees from it that the
    // focus was handed back and does not place it a second time.
    const auto [name, text] = *std::exchange(lentFocus_, std::nullopt);
    if (focusWidget() != content_->parentWidget()) {
        return; // the keyboard went elsewhere meanwhile
    }
    for (QPushButton *button : writeButtons_) {
        if (button->objectName() == name && button->text() == text && button->isEnabled()) {
            button->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    // The button that lent the keyboard is no longer there, as after a render with other actions;
    // without a name placeFocus() picks the default.
    placeFocus(QString(), QString());
}

void TableDetailDialog::tell(const QString &text, const QColor &colour)
{
    // Stored and not written straight to the label, because a render replaces the label and the
    // outcome is to survive that. act() clears it when the next write starts.
    told_ = std::make_pair(text, colour);
    setBusy(busy_);
}

QString TableDetailDialog::statusText() const
{
    // isHidden() is false as soon as the label has been told to show, while isVisible() would wait
    // for the whole dialog to be on screen.
    return checking_ && !checking_->isHidden() ? checking_->text() : QString();
}

TableDetailDialog *TableDetailDialog::shownFor(ProviderContainer &container, qint64 tableId)
{
    // Only the dialog on top: under another dialog (the merge's) its line is not in view.
    auto *dialog = qobject_cast<TableDetailDialog *>(QApplication::activeModalWidget());
    // The same table and the same container are both required. Once showTable() has moved the
    // dialog to another member, an outcome for the first table no longer belongs on its line.
    return dialog && dialog->isVisible() && &dialog->container_ == &container && dialog->tableId_ == tableId ? dialog : nullptr;
}

// Gives a write the function by which it says that its outcome is being checked; act() also calls
// it directly when a press meets such a write. It captures no dialog but looks for one when
// called.
std::function<void()> tableWriteChecking(ProviderContainer *container, qint64 tableId)
{
    // Called from within the write, which may end after the till closed.
    return [container, tableId, containerAlive = QPointer<QObject>(container->guard())]() {
        if (!containerAlive) {
            return;
        }
        // An open detail with an empty line does not count as having told it, so the floating
        // notice is shown then.
        if (TableDetailDialog *shown = TableDetailDialog::shownFor(*container, tableId); shown && !shown->statusText().isEmpty()) {
            return; // the table's detail says it on its own line, once
        }
        // It stays while the check goes on; the outcome replaces it.
        showFloatingNotice(*container, AppLocalizations::of(*container).t(QString::fromUtf8(kWriteCheckingMessage)), palette::secondary);
    };
}

// Tells an outcome in one place: on the line of the table's detail when that is on top, else as a
// floating message. A caller that closes its dialog on success does so first, and the message then
// floats instead of vanishing with the dialog.
void showTableWriteOutcome(ProviderContainer &container, const QString &text, const QColor &colour, qint64 tableId)
{
    // The notice that the outcome is being checked gives way to the outcome, also one still
    // queued behind another message (shown later, it would stay and hold the outcome back).
    withdrawFloatingMessage(container, AppLocalizations::of(container).t(QString::fromUtf8(kWriteCheckingMessage)));
    if (TableDetailDialog *shown = TableDetailDialog::shownFor(container, tableId)) {
        shown->tell(text, colour);
        return;
    }
    showFloatingMessage(container, text, colour);
}

// Separates "failed" from "nobody knows": an ApiException with unknown outcome and a write left
// open both get the text for an unknown outcome. Any other failure, an ApiException with a clear
// answer included, gets `otherwise`. `failure` must hold an exception.
QString tableWriteFailureText(ProviderContainer &container, const std::exception_ptr &failure, const QString &otherwise)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException &error) {
        if (error.outcomeUnknown()) {
            return AppLocalizations::of(container).t(QString::fromUtf8(kWriteOutcomeUnknownMessage));
        }
    } catch (const WriteLeftOpen &) {
        // Nobody was asked whether to send it again: the earlier one may still land.
        return AppLocalizations::of(container).t(QString::fromUtf8(kWriteOutcomeUnknownMessage));
    } catch (...) {
    }
    return otherwise;
}

// Takes a function and not a task, because the write may have to be started a second time with
// `again` true. It must therefore own all it uses, as `parent` and the dialog behind it may be
// gone by then.
QCoro::Task<> runTableWrite(ProviderContainer *container, QPointer<QWidget> parent, std::function<QCoro::Task<>(bool again)> write)
{
    // Sent again, the action reads the tables first and sends nothing when they show it done;
    // a resend that fails leaves the earlier one's mark, and the next tap asks again.
    return writeAskingAgain(container, std::move(parent), std::move(write));
}

void TableDetailDialog::act(Write write, QString message, bool close)
{
    if (busy_) {
        return; // one write at a time
    }
    // The outcome of the previous write must not stand beside a new one.
    told_.reset();
    // Asked again at this point although the buttons are held during such a write: pay(),
    // chooseWaiter() and the others arrive here after a dialog of their own, and a write may have
    // begun meanwhile.
    if (writeElsewhere()) {
        tableWriteChecking(&container_, tableId_)();
        return;
    }
    // Set before the coroutine starts, so a second press finds busy_ true and goes no further.
    setBusy(true);
    runDetached(runWrite(this, std::move(write), std::move(message), close), QStringLiteral("table-write"));
}

QCoro::Task<> TableDetailDialog::runWrite(QPointer<TableDetailDialog> self, Write write, QString message, bool close)
{
    ProviderContainer *container = &self->container_;
    const QPointer<QObject> containerAlive = container->guard();
    // All that is needed after the wait is taken now. The id is the one the write was meant for,
    // since a merge chip may have moved the dialog to another table by then.
    const qint64 id = self->tableId_;
    std::exception_ptr failure;
    try {
        auto writing = runTableWrite(container, self.data(), std::move(write));
        co_await std::move(writing);
    } catch (...) {
        // Kept for later, because the checks and the refresh below are the same for success and
        // failure.
        failure = std::current_exception();
    }
    if (!containerAlive) {
        co_return; // the till closed meanwhile: nothing is left to tell
    }
    // Done or not, the plan and the detail are read again: after a failure the cloud may hold
    // something else than the dialog showed (another till, a write that arrived after all).
    container->invalidate(posTablesProvider);
    container->invalidate(tableDetailProvider(id));
    // The outcome is told also when the dialog was closed meanwhile (a write being settled).
    const AppLocalizations l10n = AppLocalizations::of(*container);
    if (failure) {
        if (self) {
            // Frees the buttons before the outcome is told: tell() passes busy_ on to setBusy(),
            // and the dialog would stay held if it were still true.
            self->setBusy(false);
        }
        showTableWriteOutcome(*container, tableWriteFailureText(*container, failure, failureText(failure)),
                              registerColours::failure, id);
        co_return;
    }
    if (self) {
        if (close) {
            // After this the dialog is no longer on show, so the outcome below goes to a floating
            // message.
            self->accept();
        } else {
            self->setBusy(false);
        }
    }
    showTableWriteOutcome(*container, l10n.t(message), registerColours::success, id);
}

QCoro::Task<> TableDetailDialog::pay(QPointer<TableDetailDialog> self, QString reference)
{
    if (!self || self->busy_) {
        co_return;
    }
    ProviderContainer *container = &self->container_;
    const QPointer<QObject> containerAlive = container->guard();
    std::optional<PaymentResult> result;
    // A registered hook takes the place of the built-in pay dialog and answers with the payment
    // itself; otherwise the dialog's choice is copied field by field into the same type.
    if (const auto &hook = registerScreenHooks(*container).payDialog) {
        auto dialog = hook(container, self.data(), reference);
        result = co_await std::move(dialog);
    } else {
        // Handed to the dialog as a function, so that the payment details can be asked for from
        // there.
        PaymentDetailsLoader load = [container, reference]() {
            return container->notifier(posControllerProvider).paymentMeta(Json(reference.toStdString()));
        };
        auto dialog = showPayDialog(self.data(), reference, true, std::move(load), AppLocalizations::of(*container));
        const std::optional<PayDialogResult> choice = co_await std::move(dialog);
        if (choice) {
            result = PaymentResult{choice->cashGiven, choice->change, choice->mode, choice->payments, choice->withPrint};
        }
    }
    // No result means that the dialog was closed without paying, so nothing is sent.
    if (!result || !self || !containerAlive) {
        co_return;
    }
    // A QPointer, because the payment and its printing can go on after this dialog has closed.
    QPointer<QWidget> context = self.data();
    // The payment asks itself before paying again (payAndPrint).
    self->act([container, context, reference, paid = *result](bool) -> QCoro::Task<> {
        return PosActions(*container, context).payAndPrint(Json(reference.toStdString()), paid);
    }, QStringLiteral("Payment recorded"), true);
}

QCoro::Task<> TableDetailDialog::chooseWaiter(QPointer<TableDetailDialog> self, Json waiters)
{
    if (!self || self->busy_) {
        co_return;
    }
    const AppLocalizations l10n = AppLocalizations::of(self->container_);
    // The first entry has a name but no id. Choosing it sends the write without a waiter, while
    // closing the sheet gives no record at all and sends nothing.
    std::vector<Json> records{Json{{"name", l10n.t(QStringLiteral("Unassigned")).toStdString()}}};
    for (const Json &waiter : waiters.is_array() ? waiters : Json::array()) {
        if (waiter.is_object()) {
            records.push_back(waiter);
        }
    }
    auto *sheet = new PickerSheet(l10n.t(QStringLiteral("Assign waiter")), records, l10n, self.data());
    auto choosing = dialogAnswer(sheet, [](PickerSheet &s) { return s.result(); });
    // Taken before the wait, while `self` is known to be alive; afterwards the container could not
    // be reached through a dialog that is gone.
    const QPointer<QObject> containerAlive = self->container_.guard();
    const std::optional<Json> chosen = co_await std::move(choosing);
    if (!chosen || !self || !containerAlive) {
        co_return;
    }
    const Json *idValue = jsonValue(*chosen, "id");
    std::optional<Json> waiterId;
    // Only a whole number is passed on as the waiter's id.
    if (idValue) {
        if (const auto whole = jsonWhole(*idValue)) {
            waiterId = Json(*whole);
        }
    }
    ProviderContainer *container = &self->container_;
    const qint64 id = self->tableId_;
    // The last argument is false, so the dialog stays open after this write and shows the new
    // waiter once the detail has been read again.
    self->act([container, id, waiterId](bool again) {
        return container->notifier(posControllerProvider).assignTableWaiter(id, waiterId, tableWriteChecking(container, id), again);
    },
              QStringLiteral("Waiter updated"), false);
}

QCoro::Task<> TableDetailDialog::moveOrder(QPointer<TableDetailDialog> self)
{
    if (!self || self->busy_) {
        co_return;
    }
    ProviderContainer *container = &self->container_;
    const AsyncValue<Json> plan = container->read(posTablesProvider);
    // The plan is taken as it stands, without waiting for a new one. While there is none, the list
    // of targets is empty and the message below is told.
    const Json map = plan.hasValue() ? plan.value() : Json::object();
    std::vector<Json> targets;
    const Json *tables = jsonValue(map, "tables");
    for (const Json &table : tables && tables->is_array() ? *tables : Json::array()) {
        // Only a table that is available can take the order, and never the one the order is on.
        if (table.is_object() && statusId(objectAt(table, "status")) == QLatin1String("available") && tableIdOf(table) != self->tableId_) {
            targets.push_back(table);
        }
    }
    const AppLocalizations l10n = AppLocalizations::of(*container);
    if (targets.empty()) {
        // Said on the dialog's own line, since no write starts and there is no outcome to report.
        self->tell(l10n.t(QStringLiteral("No available table to move to")), palette::secondary);
        co_return;
    }
    auto *sheet = new PickerSheet(l10n.t(QStringLiteral("Move order to\u2026")), targets, l10n, self.data());
    auto choosing = dialogAnswer(sheet, [](PickerSheet &s) { return s.result(); });
    const QPointer<QObject> containerAlive = container->guard();
    const std::optional<Json> chosen = co_await std::move(choosing);
    if (!chosen || !self || !containerAlive) {
        co_return;
    }
    const qint64 id = self->tableId_;
    // The sheet returns the whole record from the plan, so the target's id is read in the same way
    // as in the filter above.
    const qint64 target = tableIdOf(*chosen);
    // Success closes the dialog, as the order it showed is now on another table.
    self->act([container, id, target](bool again) {
        return container->notifier(posControllerProvider).transferTable(id, target, tableWriteChecking(container, id), again);
    },
              QStringLiteral("Order moved"), true);
}

QCoro::Task<> TableDetailDialog::openMerge(QPointer<TableDetailDialog> self)
{
    if (!self || self->busy_) {
        co_return;
    }
    ProviderContainer *container = &self->container_;
    const qint64 id = self->tableId_;
    const QPointer<QObject> containerAlive = container->guard();
    auto merging = askMergeTable(container, self.data(), id);
    const bool merged = co_await std::move(merging);
    // Needs the container but not the dialog: the provider is refreshed even if the detail was
    // closed meanwhile. After a failed merge the merge dialog has already done this itself.
    if (merged && containerAlive) {
        container->invalidate(tableDetailProvider(id));
        container->invalidate(posTablesProvider);
    }
}

QCoro::Task<> TableDetailDialog::split(QPointer<TableDetailDialog> self, std::optional<qint64> mergeId)
{
    // Without a merge id there is nothing to split, so the question is not asked either.
    if (!mergeId || !self || self->busy_) {
        co_return;
    }
    ProviderContainer *container = &self->container_;
    const AppLocalizations l10n = AppLocalizations::of(*container);
    auto asking = askConfirmation(self.data(), Confirmation{l10n.t(QStringLiteral("Split table")),
                                                            l10n.t(QStringLiteral("This will separate the merged tables and keep each order on its own table.")),
                                                            nullptr, l10n.t(QStringLiteral("Cancel")),
                                                            l10n.t(QStringLiteral("Split table")), palette::primary});
    const QPointer<QObject> containerAlive = container->guard();
    const bool yes = co_await std::move(asking);
    // The question may stay open for a long time, so the dialog and the container are checked
    // again before the write.
    if (!yes || !self || !containerAlive) {
        co_return;
    }
    // The merge id dates from the render that made the button, and the member is the table shown
    // when the question was answered. Both are copied, as the write may run again without the
    // dialog.
    const qint64 merge = *mergeId;
    const qint64 member = self->tableId_;
    self->act([container, merge, member](bool again) {
        return container->notifier(posControllerProvider).splitTable(merge, member, tableWriteChecking(container, member), again);
    },
              QStringLiteral("Tables split"), true);
}

QCoro::Task<> showTableDetail(ProviderContainer *container, QWidget *parent, qint64 tableId, QString name)
{
    auto *dialog = new TableDetailDialog(*container, tableId, std::move(name), parent ? parent->window() : nullptr);
    // Only the closing matters here, so the 0 is a mere filler for an answer. The wait ends with
    // the dialog, although a write started from it may still be running and will tell its outcome
    // on its own.
    auto shown = dialogAnswer(dialog, [](TableDetailDialog &) { return 0; });
    co_await std::move(shown);
}

} // namespace corvane
