/*
 * Shows the till's printers as cards and lets the user add, edit, delete, import and upload them.
 * The printer list and the import state live in providers of the container; a change in either, or
 * in the language, calls render(), which rebuilds the cards, so saving or deleting changes the
 * provider and leaves the widgets alone. The longer actions are coroutines started detached from a
 * click; after a wait they look whether the screen and the container still exist before using
 * them. An upload passes from syncToBackend(), which holds the button, to syncOnce(), which
 * settles the branch, sends, and asks before sending again.
 */
#include "ui/printing/printer_settings_screen.h"

#include "core/json.h"
#include "core/provider.h"
#include "core/task.h"
#include "data/branch/available_branches.h"
#include "data/branch/branch_store.h"
#include "data/remote/api_client.h"
#include "data/remote/open_writes.h"
#include "data/remote/write_outcome.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/failure_text.h"
#include "ui/printing/printer_editor.h"
#include "ui/theme/theme.h"
#include "ui/widgets/busy_spinner.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/dialog_frame.h"
#include "ui/widgets/dialog_result.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/messenger.h"
#include "ui/widgets/register_style.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace corvane {

namespace {

constexpr int kPrinterSettingsScreenButtonHeight = 44;
constexpr int kPrinterSettingsScreenBadgeSize = 40;
constexpr int kBadgeIcon = 22;
constexpr qreal kOffOpacity = 0.4;
constexpr qreal kOffTitleOpacity = 0.45;
const QString kSeparator = QStringLiteral(" · ");
// Stands in for a host that is not set, so such a network printer reads "—:9100".
const QString kNoHost = QStringLiteral("—");
constexpr int kStatusForbidden = 403;

// The red message of a failed import or upload. It names the cause: the question about the
// printer permission only when the cloud refused the sign-in or the permission; otherwise
// `failedPrefix` (a text-table key ending in ":") and the failure's own words (the network's,
// a portal page's, the server's). An upload whose answer never came may have been made:
// `unconfirmedPrefix` (when given) says so instead of "failed".
QString printerCloudFailure(const std::exception_ptr &failure, const AppLocalizations &l10n, const char *permissionText,
                            const char *failedPrefix, const char *unconfirmedPrefix = nullptr)
{
    // An exception_ptr cannot be inspected directly, so it is thrown again and sorted by the
    // handlers. `failure` must hold an exception: rethrowing a null pointer is undefined.
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException &e) {
        if (e.kind() == ApiErrorKind::unauthorized || e.statusCode() == kStatusForbidden) {
            return l10n.t(QString::fromUtf8(permissionText));
        }
        // The unconfirmed wording needs both a caller that supplies it and a failure after which
        // the write may have arrived. The import passes none, so its API failures keep
        // `failedPrefix`.
        const char *prefix = unconfirmedPrefix && writeMayHaveArrived(e) ? unconfirmedPrefix : failedPrefix;
        return l10n.t(QString::fromUtf8(prefix)) + QLatin1Char(' ') + cloudFailureText(failure);
    } catch (const Error &) {
        // Nothing was sent: another sync still checked, or the back office not read first.
        return cloudFailureText(failure);
    } catch (...) {
    }
    // Reached by exceptions of any other type, through the empty handler above. They still get the
    // prefix, for example "Import failed:" followed by the description.
    return l10n.t(QString::fromUtf8(failedPrefix)) + QLatin1Char(' ') + describeException(failure);
}

// A card row that opens the editor when tapped.
class PrinterCard : public QFrame {
public:
    PrinterCard(std::function<void()> open, QWidget *parent) : QFrame(parent), open_(std::move(open)) {}

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The release must fall inside the card, so pressing and then dragging off it cancels the
        // tap.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
            open_();
        }
        // The card is still used after open_() has run. A rebuild of the list started from there
        // must therefore not delete it at once, which is why render() uses deleteLater().
        QFrame::mouseReleaseEvent(event);
    }

private:
    std::function<void()> open_;
};

// The simple choice of a branch for the upload: one button per branch, in list order.
class BranchChoiceDialog : public DialogFrame {
public:
    // Builds one button per entry, even for a branch without a name, whose button stays blank.
    // Each button stores its id in `chosen` and accepts; branchForUpload() reads the result from
    // there.
    BranchChoiceDialog(const std::vector<Json> &branches, QWidget *parent) : DialogFrame(parent, Placement::centre, true)
    {
        setObjectName(QStringLiteral("branchChoiceDialog"));
        setCardMaximumSize(420, QWIDGETSIZE_MAX);
        QVBoxLayout *layout = cardLayout();
        layout->setContentsMargins(24, 20, 24, 20);
        layout->setSpacing(8);
        QLabel *title = styledLabel(card(), 19, QFont::Bold, palette::onSurface);
        title->setText(tr_(QStringLiteral("Choose a branch")));
        layout->addWidget(title);
        for (const Json &branch : branches) {
            const Json *name = jsonValue(branch, "name");
            auto *option = textButton(palette::onSurface, card());
            option->setObjectName(QStringLiteral("branchOption"));
            option->setText(name ? jsonText(*name) : QString());
            option->setMinimumHeight(kPrinterSettingsScreenButtonHeight);
            const Json *id = jsonValue(branch, "id");
            // The id is read as a double and truncated on the click, so 7 and 7.0 both give 7. An
            // id that is absent or not a number leaves `chosen` empty, which branchForUpload()
            // treats like a dismissed question.
            const std::optional<double> number = id && id->is_number() ? std::optional<double>(id->get<double>()) : std::nullopt;
            connect(option, &QPushButton::clicked, this, [this, number]() {
                // Set before accept(), because the answer is read from this field once the dialog
                // has closed.
                chosen = number ? std::optional<qint64>(qint64(std::trunc(*number))) : std::nullopt;
                accept();
            });
            layout->addWidget(option);
        }
        card()->setMinimumWidth(300);
    }
    // Empty until a button with a numeric id is tapped, and so also after the dialog is closed
    // without a choice.
    std::optional<qint64> chosen;
};

QPushButton *outlinedButton(const QString &icon, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setProperty("outlined", true);
    button->setIcon(appIcon(icon, palette::primary));
    button->setMinimumHeight(kPrinterSettingsScreenButtonHeight);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

// Joins role, place and state flags with the separator. An inactive kitchen printer at host "bar"
// and port 9100 reads "Kitchen · bar:9100 · Off" in English; "From back office" would follow as
// the last part.
QString printerSummary(const ReceiptPrinter &printer, const AppLocalizations &l10n)
{
    QString place;
    // There is no default case: a new kind of connection needs its own case here, or the place in
    // the line stays empty.
    switch (printer.connection) {
    case PrinterConnection::network:
        place = printer.host.value_or(kNoHost) + QLatin1Char(':') + QString::number(printer.port);
        break;
    case PrinterConnection::system:
        place = printer.printerName ? *printer.printerName : l10n.t(QStringLiteral("System / USB printer"));
        break;
    case PrinterConnection::dialog:
        place = l10n.t(QStringLiteral("Print dialog"));
        break;
    }
    QString line = l10n.t(printer.role == PrinterRole::kitchen ? QStringLiteral("Kitchen") : QStringLiteral("Cashier")) + kSeparator + place;
    if (!printer.active) {
        line += kSeparator + l10n.t(QStringLiteral("Off"));
    }
    if (printer.backOffice) {
        line += kSeparator + l10n.t(QStringLiteral("From back office"));
    }
    return line;
}

// Gives one line per count, in a fixed order; the caller joins them into the text of the report
// dialog. With 2 added, 0 updated and 3 unchanged it starts "2 added", "0 updated", "3 already up
// to date".
QStringList printerImportReportLines(const PrinterImportReport &report, const AppLocalizations &l10n)
{
    const auto counted = [&l10n](int count, const char *phrase) {
        return QString::number(count) + QLatin1Char(' ') + l10n.t(QString::fromUtf8(phrase));
    };
    QStringList lines;
    // Printers of other branches count as an answer too. With nothing fetched but 4 of another
    // branch, the lines are "0 added", "0 updated" and the other-branch line, not the claim that
    // the back office has no printers.
    if (report.fetched != 0 || report.otherBranch != 0) {
        lines << counted(report.added, "added") << counted(report.updated, "updated");
        // Unlike added and updated, which are listed even at zero, this count and those below
        // appear only when above zero.
        if (report.unchanged > 0) {
            lines << counted(report.unchanged, "already up to date");
        }
    } else {
        lines << l10n.t(QStringLiteral("The back office has no printers for this branch — add them there, or add one here."));
    }
    if (report.noRole > 0) {
        lines << counted(report.noRole, "have no role in the back office — imported switched off");
    }
    if (report.kept > 0) {
        lines << counted(report.kept, "kept the settings you changed on this device");
    }
    if (report.otherBranch > 0) {
        lines << counted(report.otherBranch, "belong to another branch — not imported");
    }
    if (report.localOnly > 0) {
        lines << counted(report.localOnly, "printers set up only on this device — left untouched");
    }
    return lines;
}

PrinterSettingsScreen::PrinterSettingsScreen(ProviderContainer &container, QWidget *parent)
    : QWidget(parent), container_(container)
{
    setObjectName(QStringLiteral("printerSettingsScreen"));
    // A plain QWidget subclass does not paint a style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    // The selectors name the two widgets by object name, so the background is not inherited by the
    // cards, buttons and labels inside them.
    setStyleSheet(QStringLiteral("QWidget#printerSettingsScreen, QWidget#printerList { background: %1; }")
                      .arg(palette::pageBackground.name()));

    auto *header = new QHBoxLayout();
    header->setSpacing(10);
    header->addWidget(iconLabel(appIcon(QStringLiteral("print"), palette::primary), 28, this));
    title_ = styledLabel(this, 22, QFont::Bold, palette::onSurface, false);
    header->addWidget(title_);
    header->addStretch(1);
    import_ = outlinedButton(QStringLiteral("cloud_download"), this);
    import_->setObjectName(QStringLiteral("printersImport"));
    sync_ = outlinedButton(QStringLiteral("cloud_upload"), this);
    sync_->setObjectName(QStringLiteral("printersSync"));
    add_ = filledButton(palette::primary, this);
    add_->setObjectName(QStringLiteral("printersAdd"));
    add_->setIcon(appIcon(QStringLiteral("add"), Qt::white));
    add_->setMinimumHeight(kPrinterSettingsScreenButtonHeight);
    for (QPushButton *button : {import_, sync_, add_}) {
        header->addWidget(button);
    }

    unreadable_ = styledLabel(this, 14, QFont::Bold, palette::error);
    unreadable_->setObjectName(QStringLiteral("printersUnreadable"));
    // setStyleSheet() replaces the whole sheet, so the label's existing one is put in front to
    // keep its text style.
    unreadable_->setStyleSheet(unreadable_->styleSheet()
                               + QStringLiteral("background: %1; border: 1px solid %2; border-radius: 8px; padding: 10px;")
                                     .arg(palette::errorPale.name(), palette::errorBorder.name()));

    body_ = new QStackedWidget(this);
    empty_ = new QWidget(body_);
    auto *emptyLayout = new QVBoxLayout(empty_);
    emptyLayout->addStretch(1);
    emptyTitle_ = styledLabel(empty_, 18, QFont::Bold, palette::mutedText);
    emptyTitle_->setObjectName(QStringLiteral("printersEmptyTitle"));
    emptyTitle_->setAlignment(Qt::AlignCenter);
    emptyText_ = styledLabel(empty_, 14, QFont::Normal, palette::mutedText);
    emptyText_->setAlignment(Qt::AlignCenter);
    emptyImport_ = filledButton(palette::primary, empty_);
    emptyImport_->setObjectName(QStringLiteral("printersEmptyImport"));
    emptyImport_->setIcon(appIcon(QStringLiteral("cloud_download"), Qt::white));
    emptyImport_->setMinimumHeight(kPrinterSettingsScreenButtonHeight);
    emptyLayout->addWidget(emptyTitle_);
    emptyLayout->addWidget(emptyText_);
    emptyLayout->addSpacing(12);
    emptyLayout->addWidget(emptyImport_, 0, Qt::AlignHCenter);
    emptyLayout->addStretch(1);

    QScrollArea *scroll = verticalScrollArea(body_);
    list_ = new QWidget(scroll);
    list_->setObjectName(QStringLiteral("printerList"));
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(0, 0, 0, 0);
    listLayout_->setSpacing(10);
    scroll->setWidget(list_);
    // The order matters: the scroll area must be the second page, because render() reaches it as
    // widget(1).
    body_->addWidget(empty_);
    body_->addWidget(scroll);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(16);
    layout->addLayout(header);
    layout->addWidget(unreadable_);
    layout->addWidget(body_, 1);

    // Both import buttons start the same action, and render() disables both while an import runs.
    const auto startImport = [this]() { runDetached(importFromBackOffice(), QStringLiteral("printers:import")); };
    connect(import_, &QPushButton::clicked, this, startImport);
    connect(emptyImport_, &QPushButton::clicked, this, startImport);
    connect(sync_, &QPushButton::clicked, this, [this]() { runDetached(syncToBackend(), QStringLiteral("printers:sync")); });
    connect(add_, &QPushButton::clicked, this, [this]() { runDetached(edit(std::nullopt), QStringLiteral("printers:add")); });

    // The subscriptions come last because render() writes to the widgets created above. It also
    // sets the button texts, which the constructor leaves blank.
    container_.listen(printersProvider, this, [this](const std::vector<ReceiptPrinter> &) { render(); });
    container_.listen(printerImportProvider, this, [this](const PrinterImportState &) { render(); });
    watchLocalizations(container_, this, [this](const AppLocalizations &) { render(); });
}

// Can run at any time, even while a coroutine of this screen waits. It replaces every card, so no
// code may keep a card pointer across a change of the list.
void PrinterSettingsScreen::render()
{
    const AppLocalizations l10n = AppLocalizations::of(container_);
    const std::vector<ReceiptPrinter> printers = container_.read(printersProvider);
    // Read from the provider and not from a member, so a screen opened while an import is already
    // running shows it as well.
    const bool importing = container_.read(printerImportProvider).running;
    title_->setText(l10n.t(QStringLiteral("Printers")));
    import_->setText(l10n.t(QStringLiteral("Import from back office")));
    sync_->setText(l10n.t(syncing_ ? QStringLiteral("Syncing…") : QStringLiteral("Sync to back-office")));
    add_->setText(l10n.t(QStringLiteral("Add printer")));
    emptyImport_->setText(l10n.t(QStringLiteral("Import from back office")));
    emptyTitle_->setText(l10n.t(QStringLiteral("No printers configured yet")));
    emptyText_->setText(l10n.t(QStringLiteral("Nothing will print until a printer is set up on this device.")));
    import_->setEnabled(!importing);
    emptyImport_->setEnabled(!importing);
    // Must follow the setEnabled() calls above: a disabled button cannot take the keyboard. Only
    // focus parked by importFromBackOffice() is given back.
    if (!importing && importFocus_.parked()) {
        importFocus_.restore({import_, emptyImport_});
    }
    // The ring replaces the icon while an import runs.
    delete import_->findChild<BusySpinner *>();
    if (importing) {
        // A blank icon of the same size keeps the button's width while the ring stands in it.
        QPixmap blank(16, 16);
        blank.fill(Qt::transparent);
        import_->setIcon(QIcon(blank));
        // The button is the ring's parent, which lets the next render() find and delete it.
        // Deleting the null result when there is no ring does nothing.
        auto *ring = new BusySpinner(16, palette::primary, import_);
        // Centres the 16-pixel ring vertically: in a button 44 pixels high it stands at (44 - 16)
        // / 2 = 14.
        ring->move(12, (import_->height() - 16) / 2);
        // A child created under a parent that is already visible stays hidden until it is shown.
        ring->show();
    } else {
        import_->setIcon(appIcon(QStringLiteral("cloud_download"), palette::primary));
    }

    // A printers file the till could not read is kept aside by the first change; until then
    // the screen says so. Checked once the change has been written (it is published first).
    QMetaObject::invokeMethod(
        this, [this]() { unreadable_->setVisible(PrinterStore::isUnreadable()); }, Qt::QueuedConnection);
    unreadable_->setText(l10n.t(QStringLiteral(
        "The printers file could not be read, so no printers are listed. It is kept as a copy beside the new file when you change the list.")));

    // takeAt() hands over the layout item but not its widget, so both are disposed of here. The
    // card goes through deleteLater() because its own click may have led to this call. Until then
    // it remains a child of list_, and the "gone" mark lets edit() pass over it.
    while (QLayoutItem *item = listLayout_->takeAt(0)) {
        if (item->widget()) {
            item->widget()->setProperty("gone", true);
            item->widget()->hide();
            item->widget()->deleteLater();
        }
        delete item;
    }
    for (const ReceiptPrinter &printer : printers) {
        listLayout_->addWidget(card(printer, l10n));
    }
    // The loop above also removed the old stretch. Without a new one the cards would spread over
    // the height instead of staying at the top.
    listLayout_->addStretch(1);
    body_->setCurrentWidget(printers.empty() ? empty_ : body_->widget(1));
}

QWidget *PrinterSettingsScreen::card(const ReceiptPrinter &printer, const AppLocalizations &l10n)
{
    // The handlers here and on both buttons hold a copy of the printer as drawn, so they do not
    // depend on the list they came from. They are renewed when a change to the list rebuilds the
    // cards.
    auto *frame = new PrinterCard([this, printer]() { runDetached(edit(printer), QStringLiteral("printers:edit")); }, list_);
    frame->setObjectName(QStringLiteral("printerCard"));
    // edit() finds the card by this id to give the keyboard back to it.
    frame->setProperty("printerId", printer.id);
    frame->setCursor(Qt::PointingHandCursor);
    frame->setStyleSheet(QStringLiteral("QFrame#printerCard { background: %1; border: 1px solid %2; border-radius: 12px; }")
                             .arg(palette::surface.name(), palette::cardOutline.name()));
    auto *row = new QHBoxLayout(frame);
    row->setContentsMargins(16, 12, 12, 12);
    row->setSpacing(14);

    const bool kitchen = printer.role == PrinterRole::kitchen;
    // A printer that is off stays in the list but faded: the badge colour drops to 0.4 opacity and
    // the name below to 0.45.
    const QColor badgeColour = withAlpha(kitchen ? palette::primary : palette::blueGrey, printer.active ? 1.0 : kOffOpacity);
    auto *badge = new QLabel(frame);
    badge->setFixedSize(kPrinterSettingsScreenBadgeSize, kPrinterSettingsScreenBadgeSize);
    badge->setAlignment(Qt::AlignCenter);
    badge->setPixmap(appIcon(kitchen ? QStringLiteral("restaurant") : QStringLiteral("point_of_sale"), Qt::white).pixmap(kBadgeIcon, kBadgeIcon));
    // A radius of half the size turns the square into a circle: 40 / 2 = 20.
    badge->setStyleSheet(QStringLiteral("background: %1; border: none; border-radius: %2px;").arg(cssRgba(badgeColour)).arg(kPrinterSettingsScreenBadgeSize / 2));
    row->addWidget(badge);

    auto *texts = new QVBoxLayout();
    texts->setSpacing(2);
    QLabel *name = styledLabel(frame, 16, QFont::Bold, printer.active ? palette::onSurface : withAlpha(Qt::black, kOffTitleOpacity));
    name->setObjectName(QStringLiteral("printerCardName"));
    name->setText(printer.name);
    name->setStyleSheet(name->styleSheet() + QStringLiteral("border: none;"));
    QLabel *summary = styledLabel(frame, 13, QFont::Normal, palette::caption);
    summary->setObjectName(QStringLiteral("printerCardSummary"));
    summary->setText(printerSummary(printer, l10n));
    summary->setStyleSheet(summary->styleSheet() + QStringLiteral("border: none;"));
    // Names in Latin letters stand on the leading side too, like the Arabic summary.
    const Qt::Alignment leading = (l10n.isRtl() ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute | Qt::AlignVCenter;
    name->setAlignment(leading);
    summary->setAlignment(leading);
    texts->addWidget(name);
    texts->addWidget(summary);
    row->addLayout(texts, 1);

    auto *editButton = new QToolButton(frame);
    editButton->setObjectName(QStringLiteral("printerCardEdit"));
    editButton->setIcon(appIcon(QStringLiteral("edit")));
    editButton->setIconSize(QSize(22, 22));
    editButton->setAutoRaise(true);
    editButton->setToolTip(plainToolTip(l10n.t(QStringLiteral("Edit"))));
    // Does the same as a tap on the card. The button accepts its own mouse events, so one click
    // does not also reach the card and open a second editor.
    connect(editButton, &QToolButton::clicked, this, [this, printer]() { runDetached(edit(printer), QStringLiteral("printers:edit")); });
    auto *deleteButton = new QToolButton(frame);
    deleteButton->setObjectName(QStringLiteral("printerCardDelete"));
    deleteButton->setIcon(appIcon(QStringLiteral("delete"), palette::error));
    deleteButton->setIconSize(QSize(22, 22));
    deleteButton->setAutoRaise(true);
    deleteButton->setToolTip(plainToolTip(l10n.t(QStringLiteral("Delete"))));
    connect(deleteButton, &QToolButton::clicked, this, [this, printer]() { runDetached(remove(printer), QStringLiteral("printers:delete")); });
    row->addWidget(editButton);
    row->addWidget(deleteButton);
    return frame;
}

// Opens the editor for `printer`, or for a new one when it is empty, and stores what comes back.
// The screen and the container may each go away while the editor is open, so both are watched and
// the container is held in a local pointer instead of through `this`.
QCoro::Task<> PrinterSettingsScreen::edit(std::optional<ReceiptPrinter> printer)
{
    QPointer<PrinterSettingsScreen> self(this);
    ProviderContainer *container = &container_;
    const QPointer<QObject> containerAlive = container->guard();
    // Taken before `printer` is moved into the editor, as its id can no longer be relied on
    // afterwards.
    const std::optional<QString> editedId = printer ? std::optional<QString>(printer->id) : std::nullopt;
    auto editing = editPrinter(*container, this, std::move(printer));
    const std::optional<ReceiptPrinter> result = co_await std::move(editing);
    // Comes before the check on the screen, so a saved printer is stored even if the screen has
    // been left meanwhile. An empty result means the user saved nothing.
    if (result && containerAlive) {
        container->notifier(printersProvider).upsert(*result);
    }
    if (!self || !containerAlive || !self->isVisible()) {
        co_return;
    }
    // The keyboard goes to the printer's card (saved or left as it was), or back to Add when a
    // new printer was not saved.
    const std::optional<QString> id = result ? std::optional<QString>(result->id) : editedId;
    // Add is the fallback: it keeps the focus when there is no id or no card carries it.
    QWidget *target = self->add_;
    for (QWidget *card : self->list_->findChildren<QWidget *>(QStringLiteral("printerCard"))) {
        // After a change to the list, replaced cards may still await deletion with the same name
        // and id as their successors. Skipping those marked "gone" keeps the focus off a hidden
        // card.
        if (id && card->property("printerId").toString() == *id && !card->property("gone").toBool()) {
            target = card->findChild<QWidget *>(QStringLiteral("printerCardEdit"));
        }
    }
    if (target && target->isVisible()) {
        target->setFocus(Qt::OtherFocusReason);
    }
}

// Takes the printer by value, because the card that held it may be deleted while the question is
// open.
QCoro::Task<> PrinterSettingsScreen::remove(ReceiptPrinter printer)
{
    ProviderContainer *container = &container_;
    const AppLocalizations l10n = AppLocalizations::of(*container);
    auto asking = askConfirmation(this, Confirmation{l10n.t(QStringLiteral("Delete printer")), printer.name, nullptr,
                                                     l10n.t(QStringLiteral("Cancel")), l10n.t(QStringLiteral("Delete")), palette::error});
    const QPointer<QObject> containerAlive = container->guard();
    // co_await binds tighter than &&, so the container is checked after the answer has come, not
    // before. Nothing of the screen is used from here on, so it needs no check.
    if (co_await std::move(asking) && containerAlive) {
        container->notifier(printersProvider).remove(printer.id);
    }
}

// Runs the import through its notifier and only reports the outcome: a message on failure, a
// dialog when the report has caveats, otherwise a short message. An exception from the import ends
// here as text and does not reach the caller.
QCoro::Task<> PrinterSettingsScreen::importFromBackOffice()
{
    QPointer<PrinterSettingsScreen> self = this;
    ProviderContainer *container = &container_;
    // The message host of when the import began: a failure is shown there even when the screen
    // has been left meanwhile.
    QPointer<Messenger> messenger = messengerOf(*container);
    const AppLocalizations l10n = AppLocalizations::of(*container);
    std::optional<PrinterImportReport> report;
    std::exception_ptr failure;
    // Must come before run(): once the import counts as running, render() disables both buttons
    // and the focused one would lose the keyboard. render() restores it when the import ends.
    importFocus_.park(this, {import_, emptyImport_});
    try {
        auto run = container->notifier(printerImportProvider).run();
        report = co_await std::move(run);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!report) {
        if (messenger) {
            messenger->show(printerCloudFailure(failure, l10n, "Import failed — need printer permission?", "Import failed:"),
                            palette::error);
        }
        co_return;
    }
    // The outcome of a successful import is shown only while the screen exists, as the dialog
    // needs it as parent; a failure has been dealt with above.
    if (!self) {
        co_return;
    }
    if (report->hasCaveats()) {
        auto *dialog = new ConfirmDialog(Confirmation{l10n.t(QStringLiteral("Import from back office")),
                                                      printerImportReportLines(*report, l10n).join(QStringLiteral("\n\n")), nullptr,
                                                      QString(), l10n.t(QStringLiteral("Close")), palette::primary},
                                         this);
        dialog->setObjectName(QStringLiteral("printerImportReport"));
        // The confirmation dialog serves as a plain notice here, so its refusing button, which has
        // no text, is hidden and only Close remains.
        if (auto *no = dialog->findChild<QPushButton *>(QStringLiteral("noButton"))) {
            no->hide();
        }
        // The answer is always true and is not used; the wait merely lasts until the dialog is
        // closed.
        auto shown = dialogAnswer(dialog, [](ConfirmDialog &) { return true; });
        co_await std::move(shown);
        co_return;
    }
    if (messenger) {
        // The second arg() call fills %2 and %3 together, with the word and the separator. For 2
        // added and 1 updated the result is "2 added · 1 updated".
        messenger->show(QStringLiteral("%1 %2%3%4 %5")
                            .arg(report->added)
                            .arg(l10n.t(QStringLiteral("added")), kSeparator)
                            .arg(report->updated)
                            .arg(l10n.t(QStringLiteral("updated"))),
                        palette::success);
    }
}

// Has three outcomes: an id to send to, a dismissed question, or neither when no branch could be
// determined. syncOnce() stays silent on the second and asks for a branch on the third.
QCoro::Task<PrinterSettingsScreen::BranchChoice> PrinterSettingsScreen::branchForUpload()
{
    QPointer<PrinterSettingsScreen> self = this;
    ProviderContainer *container = &container_;
    // A branch already selected on the till wins, without loading the list or asking.
    if (const std::optional<qint64> selected = container->read(selectedBranchProvider)) {
        co_return BranchChoice{selected};
    }
    std::vector<Json> branches;
    try {
        auto loading = container->future(availableBranchesProvider);
        branches = co_await std::move(loading);
    } catch (...) {
        // A list that cannot be loaded is not passed on as an error; the user gets the same "Pick
        // a branch first" as for an empty list.
        co_return BranchChoice{};
    }
    // A single branch leaves nothing to choose, so it is used directly, provided its id is a
    // number.
    if (branches.size() == 1) {
        const Json *id = jsonValue(branches.front(), "id");
        if (id && id->is_number()) {
            co_return BranchChoice{qint64(std::trunc(id->get<double>()))};
        }
        co_return BranchChoice{};
    }
    // With no branches there is nothing to offer, and without the screen the dialog would have no
    // parent.
    if (branches.size() < 2 || !self) {
        co_return BranchChoice{};
    }
    auto choosing = dialogAnswer(new BranchChoiceDialog(branches, this), [](BranchChoiceDialog &dialog) { return dialog.chosen; });
    const std::optional<qint64> chosen = co_await std::move(choosing);
    // The second value marks the choice as dismissed exactly when no id came back.
    co_return BranchChoice{chosen, !chosen};
}

// Wraps syncOnce() so that the button is released however it ends, by a return or by an exception.
QCoro::Task<> PrinterSettingsScreen::syncToBackend()
{
    // Keeps a second upload from starting while this screen's first one is still running,
    // including while it waits for an answer in a dialog.
    if (syncing_) {
        co_return;
    }
    QPointer<PrinterSettingsScreen> self = this;
    setSyncing(true);
    std::exception_ptr failure;
    try {
        auto syncing = syncOnce();
        co_await std::move(syncing);
    } catch (...) {
        // Kept until the button has been released, then thrown again below for the caller.
        failure = std::current_exception();
    }
    if (self) {
        self->setSyncing(false);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void PrinterSettingsScreen::setSyncing(bool syncing)
{
    if (syncing) {
        // Parked before the button is disabled and restored after it is enabled again, since a
        // disabled button cannot hold the keyboard.
        syncFocus_.park(this, {sync_});
    }
    syncing_ = syncing;
    sync_->setEnabled(!syncing);
    if (!syncing) {
        syncFocus_.restore({sync_});
    }
    const AppLocalizations l10n = AppLocalizations::of(container_);
    // Changing syncing_ notifies nobody, so render() is not called and the label is set here.
    // render() chooses the same two texts and must stay in step.
    sync_->setText(l10n.t(syncing ? QStringLiteral("Syncing…") : QStringLiteral("Sync to back-office")));
}

QCoro::Task<> PrinterSettingsScreen::syncOnce()
{
    QPointer<PrinterSettingsScreen> self = this;
    ProviderContainer *container = &container_;
    const QPointer<QObject> containerAlive = container->guard();
    const AppLocalizations l10n = AppLocalizations::of(*container);
    // A snapshot: repeated attempts send this same list, and the final count refers to it.
    // Printers changed while the upload runs wait for the next one.
    const std::vector<ReceiptPrinter> printers = container->read(printersProvider);
    if (printers.empty()) {
        showFloatingMessage(*container, l10n.t(QStringLiteral("No printers to sync")), palette::error);
        co_return;
    }
    auto choosing = branchForUpload();
    const BranchChoice choice = co_await std::move(choosing);
    if (choice.dismissed || !containerAlive) {
        // The question was dismissed: nothing is sent and nothing is said.
        co_return;
    }
    const std::optional<qint64> branch = choice.id;
    if (!branch) {
        if (self) {
            showFloatingMessage(*container, l10n.t(QStringLiteral("Pick a branch first")), palette::error);
        }
        co_return;
    }
    // If the screen was left while the branch was being settled, nothing is sent.
    if (!self) {
        co_return;
    }
    const QString checkingText = l10n.t(QString::fromUtf8(kWriteCheckingMessage));
    // False for the first attempt; set only after the user has agreed to send again.
    bool again = false;
    // Goes round again only when the user chooses to send again; every other path returns.
    for (;;) {
        std::exception_ptr failure;
        std::optional<WriteLeftOpen> leftOpen;
        bool synced = false;
        try {
            // Through the book: an answer that never came is read back (the checking notice)
            // before anything is said.
            std::function<void()> checking = [container, containerAlive, checkingText]() {
                // The callback holds the container and its guard but not the screen, so it can
                // still run after the screen has gone.
                if (containerAlive) {
                    showFloatingNotice(*container, checkingText, palette::onSurface);
                }
            };
            auto sending = syncPrintersOnce(container, *branch, printers, std::move(checking), again);
            co_await std::move(sending);
            synced = true;
        } catch (const WriteLeftOpen &open) {
            // Copied out because co_await is not allowed inside a handler, and the question to the
            // user has to be awaited.
            leftOpen = open;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!containerAlive) {
            co_return;
        }
        // Taken down before the check on the screen, so the checking notice does not linger when
        // the user has left.
        withdrawFloatingMessage(*container, checkingText);
        if (!self) {
            co_return;
        }
        if (leftOpen) {
            // An earlier sync may still land and the back office does not show it yet: sent
            // again only when the user says so, the records read once more first.
            auto asking = askToWriteAgain(container, self, *leftOpen,
                                          againWords(l10n, QStringLiteral("Sync again?"), kPrinterSyncLeftOpenQuestion,
                                                     leftOpen->sentAt(), QStringLiteral("Sync again")));
            const WriteAgain answer = co_await std::move(asking);
            if (!self || !containerAlive) {
                co_return;
            }
            if (answer == WriteAgain::send) {
                again = true;
                continue;
            }
            // The user declined or the question was withdrawn, so it ends without a message.
            if (answer == WriteAgain::no || answer == WriteAgain::withdrawn) {
                co_return;
            }
            // Here the user is told, because nothing was sent again although they did not decline.
            if (answer == WriteAgain::unread || answer == WriteAgain::changed) {
                showFloatingMessage(*container, nothingSentAgainText(l10n, answer), palette::error);
                co_return;
            }
            synced = true; // the earlier sync has landed: nothing more is sent
        }
        if (synced) {
            // Also reached when the earlier upload turned out to have landed. For three printers
            // it reads "3 printers synced to back-office".
            showFloatingMessage(*container, QString::number
(printers.size()) + QLatin1Char(' ') + l10n.t(QStringLiteral("printers synced to back-office")),
                                palette::success);
        } else {
            // `failure` is set here: an attempt ends as synced, left open or failed, and the
            // left-open case has returned, gone round again or become synced above.
            showFloatingMessage(*container,
                                printerCloudFailure(failure, l10n, "Sync failed — need printer permission?", "Sync failed:",
                                                    "The back office did not confirm the sync:"),
                                palette::error);
        }
        co_return;
    }
}

} // namespace corvane
