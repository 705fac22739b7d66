/*
 * Runs the page on which one receipt or kitchen printer is added or changed, and hands the outcome
 * to the coroutine that opened it. Chips and drop-downs write plain members, text fields and the
 * check box keep their own values, and `current()` gathers both into a printer. After a choice
 * `render()` redraws the page from those members, and comparing `current()` with a snapshot taken
 * at construction tells whether there is something to lose on leaving. The page ends once, through
 * `close()`, whose signal wakes `editPrinter()`. Printer listing and the test print run as
 * detached coroutines that may outlive the page, so they hold guarded pointers.
 */
#include "ui/printing/printer_editor.h"

#include "core/diagnostics.h"
#include "core/json.h"
#include "core/provider.h"
#include "core/task.h"
#include "data/locale/locale_store.h"
#include "data/printing/kitchen.h"
#include "ui/l10n/app_localizations.h"
#include "ui/receipt/kitchen_ticket.h"
#include "ui/receipt/receipt_document.h"
#include "ui/theme/theme.h"
#include "ui/widgets/busy_spinner.h"
#include "ui/widgets/dialog_result.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/messenger.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/register_style.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>


namespace corvane {

namespace {

// Dots across the paper behind the "58mm" chip; the "80mm" chip uses `kDefaultWidthDots`. The
// value goes into the printer and from there to the PDF builders, so it also decides how wide the
// test print is laid out.
constexpr int kNarrowRollDots = 384;
// Shared by the text fields, both drop-downs and the test button, so that they line up.
constexpr int kFieldHeight = 44;
constexpr int kFormMaxWidth = 640;
constexpr int kPrinterEditorChipIcon = 18;
// Takes the place of a blank name in `current()`, so a printer without a name is never handed
// back.
const QString kFallbackName = QStringLiteral("Printer");

// The id of a newly added printer, without the braces Qt puts around it by default.
QString uuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The sample dish of a test print, named in both languages.
QString testItemName()
{
    return QStringLiteral(R"({"en":"Test item","ar":"صنف تجريبي"})");
}

// One order line for the kitchen test ticket. The name goes in as JSON text holding both
// languages, and the quantity is 2 where the receipt sample has 1.
std::vector<Json> testItems()
{
    Json line = Json::object();
    line["qty"] = 2;
    line["item"] = Json{{"name", toJson(testItemName())}};
    line["note"] = "";
    line["is_takeaway"] = false;
    return {line};
}

// An amount with display text and no number, so the test receipt shows a dash where a price would
// stand.
Json dashes()
{
    return Json{{"formatted", "—"}};
}

// The smallest order the test receipt is built from: a branch, one product and the two totals. The
// title goes in as the reference number, which is how the paper says it is a test; the kitchen
// ticket gets the same title as an argument of its own.
Json testOrder(const QString &title)
{
    Json order = Json::object();
    order["branch"] = Json{{"name", "Kivora"}};
    order["reference_no"] = toJson(title);
    order["created_at"] = "";
    Json product = Json::object();
    product["qty"] = 1;
    product["name"] = toJson(testItemName());
    product["total"] = dashes();
    order["products"] = Json::array({product});
    order["subtotal"] = dashes();
    order["total"] = dashes();
    return order;
}

QLabel *sectionLabel(const QString &text, QWidget *parent)
{
    QLabel *label = styledLabel(parent, 14, QFont::Bold, palette::onSurface);
    label->setText(text);
    return label;
}

QFrame *editorDivider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(palette::divider.name()));
    return line;
}

// Both styles keep the 1px border and the same padding, so switching a chip does not move its text
// up or down; the selected one paints the border in its fill colour.
QString chipStyle(bool selected)
{
    return selected ? QStringLiteral("QPushButton { background: %1; color: white; border: 1px solid %1; border-radius: 16px;"
                                     " padding: 6px 14px; font-weight: 600; }")
                          .arg(palette::primary.name())
                    : QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 16px;"
                                     " padding: 6px 14px; }")
                          .arg(palette::surface.name(), palette::onSurface.name(), palette::chipBorder.name());
}

QLineEdit *field(const QString &hint, const QString &text, QWidget *parent)
{
    auto *edit = new QLineEdit(text, parent);
    edit->setPlaceholderText(hint);
    edit->setMinimumHeight(kFieldHeight);
    return edit;
}

} // namespace

// Builds every widget first, then takes the snapshot, then connects the text fields, and only then
// calls `render()`. That order matters: `current()` reads the fields and the check box, and
// `render()` touches the boxes, the test button and both pickers without checking that they exist.
PrinterEditor::PrinterEditor(ProviderContainer &container, std::optional<ReceiptPrinter> printer, QWidget *parent)
    : QWidget(parent), container_(container), original_(std::move(printer))
{
    setObjectName(QStringLiteral("printerEditor"));
    // A subclass of QWidget does not paint a style sheet background by itself; this attribute
    // makes it do so.
    setAttribute(Qt::WA_StyledBackground);
    // The selectors go by object name, so the background does not spread to the fields and buttons
    // inside.
    setStyleSheet(QStringLiteral("QWidget#printerEditor, QWidget#printerEditorForm { background: %1; }").arg(palette::surface.name()));
    const AppLocalizations l10n = AppLocalizations::of(container_);
    // Refers to the local `l10n`, so it may be used during construction but must not be captured
    // by a slot.
    const auto t = [&l10n](const char *key) { return l10n.t(QString::fromUtf8(key)); };

    // Drawn once and kept. Were a new id made in each `current()`, a new printer would differ from
    // its snapshot at once and always count as changed.
    id_ = original_ ? original_->id : uuid();
    // Only what has no widget holding it is copied here. Name, host, port and the active flag go
    // from `original_` straight into their widgets below, and a new printer keeps the members'
    // defaults.
    if (original_) {
        role_ = original_->role;
        connection_ = original_->connection;
        printerUrl_ = original_->printerUrl;
        printerName_ = original_->printerName;
        kitchenId_ = original_->kitchenId;
        kitchenCats_ = original_->categoryIds;
        widthDots_ = original_->widthDots;
    }

    // Title bar: back, title, Save.
    auto *bar = new QHBoxLayout();
    bar->setContentsMargins(8, 8, 12, 8);
    // Its own gaps (the page's column, whose gaps it would take, has none): the title stands
    // clear of the arrow's hover box and focus ring.
    bar->setSpacing(8);
    back_ = new QToolButton(this);
    back_->setObjectName(QStringLiteral("printerEditorBack"));
    // Back points towards the start of the line, which is the right-hand side in a right-to-left
    // language.
    back_->setIcon(appIcon(l10n.isRtl() ? QStringLiteral("arrow_forward") : QStringLiteral("arrow_back"), palette::onSurface));
    back_->setMinimumSize(44, 44);
    back_->setIconSize(QSize(24, 24));
    back_->setAutoRaise(true);
    back_->setToolTip(plainToolTip(t("Back")));
    connect(back_, &QToolButton::clicked, this, &PrinterEditor::requestLeave);
    bar->addWidget(back_);
    title_ = styledLabel(this, 20, QFont::Bold, palette::onSurface, false);
    title_->setObjectName(QStringLiteral("printerEditorTitle"));
    title_->setText(original_ ? t("Edit printer") : t("Add printer"));
    bar->addWidget(title_, 1);
    saveButton_ = filledButton(palette::primary, this);
    saveButton_->setObjectName(QStringLiteral("printerEditorSave"));
    saveButton_->setIcon(appIcon(QStringLiteral("check"), Qt::white));
    saveButton_->setText(t("save"));
    connect(saveButton_, &QPushButton::clicked, this, &PrinterEditor::save);
    bar->addWidget(saveButton_);

    QScrollArea *scroll = verticalScrollArea(this);
    auto *form = new QWidget(scroll);
    form->setObjectName(QStringLiteral("printerEditorForm"));
    form->setMaximumWidth(kFormMaxWidth);
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(20, 8, 20, 24);
    column->setSpacing(12);
    auto *centre = new QWidget(scroll);
    // The same object name as the form on purpose: the background rule above then covers the
    // margins beside it too.
    centre->setObjectName(QStringLiteral("printerEditorForm"));
    auto *centring = new QHBoxLayout(centre);
    centring->setContentsMargins(0, 0, 0, 0);
    // The form takes the width up to its maximum, centred in what is left.
    centring->addStretch(1);
    // With stretches of 1, 100 and 1 the form gets nearly the whole width on a narrow page. On one
    // 1000 wide it stops at 640, and the remaining 360 is split into about 180 on each side.
    centring->addWidget(form, 100);
    centring->addStretch(1);
    scroll->setWidget(centre);

    column->addWidget(sectionLabel(t("Printer name"), form));
    name_ = field(t("Kitchen / Bar / Till"), original_ ? original_->name : QString(), form);
    name_->setObjectName(QStringLiteral("printerName"));
    column->addWidget(name_);

    // Makes a chip and registers it in `chips_` with the test that says whether it is lit. There
    // is no button group: chips of one row exclude each other because their tests read the same
    // member. Clicking "58mm" sets `widthDots_` to 384, and the `render()` that follows finds the
    // "80mm" test false and unlights it.
    const auto addChip = [this, form](QLayout *row, const QString &label, const QString &icon, std::function<bool()> selected,
                                      std::function<void()> choose, const QString &objectName) {
        auto *chip = new QPushButton(label, form);
        chip->setObjectName(objectName);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setMinimumHeight(36);
        // `render()` reads the name back to draw the icon in the colour of the chip's state; the
        // width chips pass an empty name and get no icon.
        chip->setProperty("icon_name", icon);
        chip->setIconSize(QSize(kPrinterEditorChipIcon, kPrinterEditorChipIcon));
        connect(chip, &QPushButton::clicked, this, [this, choose]() {
            choose();
            render();
        });
        row->addWidget(chip);
        chips_.emplace_back(chip, std::move(selected));
    };

    column->addWidget(sectionLabel(t("Role"), form));
    auto *roles = new QHBoxLayout();
    roles->setSpacing(8);
    addChip(roles, t("Cashier (receipt / bill)"), QStringLiteral("point_of_sale"), [this] { return role_ == PrinterRole::cashier; },
            [this] { role_ = PrinterRole::cashier; }, QStringLiteral("roleCashier"));
    addChip(roles, t("Kitchen (prep ticket)"), QStringLiteral("restaurant"), [this] { return role_ == PrinterRole::kitchen; },
            [this] { role_ = PrinterRole::kitchen; }, QStringLiteral("roleKitchen"));
    roles->addStretch(1);
    column->addLayout(roles);

    column->addWidget(sectionLabel(t("Connection"), form));
    auto *connections = new QHBoxLayout();
    connections->setSpacing(8);
    addChip(connections, t("Network printer (IP)"), QStringLiteral("lan"),
            [this] { return connection_ == PrinterConnection::network; }, [this] { connection_ = PrinterConnection::network; },
            QStringLiteral("connectionNetwork"));
    addChip(connections, t("System / USB printer"), QStringLiteral("usb"),
            [this] { return connection_ == PrinterConnection::system; }, [this] { connection_ = PrinterConnection::system; },
            QStringLiteral("connectionSystem"));
    addChip(connections, t("Print dialog"), QStringLiteral("picture_as_pdf"),
            [this] { return connection_ == PrinterConnection::dialog; }, [this] { connection_ = PrinterConnection::dialog; },
            QStringLiteral("connectionDialog"));
    connections->addStretch(1);
    column->addLayout(connections);

    // Network: address and port, then the paper width.
    networkBox_ = new QWidget(form);
    auto *network = new QVBoxLayout(networkBox_);
    network->setContentsMargins(0, 0, 0, 0);
    network->setSpacing(10);
    auto *address = new QHBoxLayout();
    address->setSpacing(10);
    auto *hostColumn = new QVBoxLayout();
    hostColumn->addWidget(sectionLabel(t("IP address"), networkBox_));
    host_ = field(QStringLiteral("192.168.1.50"), original_ ? original_->host.value_or(QString()) : QString(), networkBox_);
    host_->setObjectName(QStringLiteral("printerHost"));
    host_->setInputMethodHints(Qt::ImhUrlCharactersOnly);
    hostColumn->addWidget(host_);
    auto *portColumn = new QVBoxLayout();
    portColumn->addWidget(sectionLabel(t("Port"), networkBox_));
    port_ = field(QString(), QString::number(original_ ? original_->port : kDefaultPrinterPort), networkBox_);
    port_->setObjectName(QStringLiteral("printerPort"));
    port_->setInputMethodHints(Qt::ImhDigitsOnly);
    portColumn->addWidget(port_);
    address->addLayout(hostColumn, 3);
    address->addLayout(portColumn, 1);
    network->addLayout(address);
    auto *width = new QHBoxLayout();
    width->setSpacing(8);
    QLabel *widthLabel = styledLabel(networkBox_, 14, QFont::Normal, palette::onSurface, false);
    widthLabel->setText(t("Paper width") + QStringLiteral(":  "));
    width->addWidget(widthLabel);
    // A stored width that matches neither chip leaves both unlit and is kept until one is clicked.
    addChip(width, t("80mm"), QString(), [this] { return widthDots_ == kDefaultWidthDots; }, [this] { widthDots_ = kDefaultWidthDots; },
            QStringLiteral("width80"));
    addChip(width, t("58mm"), QString(), [this] { return widthDots_ == kNarrowRollDots; }, [this] { widthDots_ = kNarrowRollDots; },
            QStringLiteral("width58"));
    width->addStretch(1);
    // The two width chips were created as children of the form. Adding their row to this layout
    // moves them into `networkBox_`, so they hide together with the address fields.
    network->addLayout(width);
    column->addWidget(networkBox_);

    // System: the operating system's printers.
    systemBox_ = new QWidget(form);
    auto *system = new QVBoxLayout(systemBox_);
    system->setContentsMargins(0, 0, 0, 0);
    auto *systemRow = new QHBoxLayout();
    systemCombo_ = new QComboBox(systemBox_);
    systemCombo_->setObjectName(QStringLiteral("systemPrinterCombo"));
    systemCombo_->setPlaceholderText(t("Select printer"));
    systemCombo_->setMinimumHeight(kFieldHeight);
    systemCombo_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // `activated` comes only from a choice by the user, so refilling the box in code cannot
    // overwrite the stored printer. The index is looked up in `systemPrinters_`, which therefore
    // has to stay in the order the box was filled in.
    connect(systemCombo_, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < int(systemPrinters_.size())) {
            printerUrl_ = systemPrinters_[size_t(index)].url;
            printerName_ = systemPrinters_[size_t(index)].name;
            render();
        }
    });
    systemRow->addWidget(systemCombo_, 1);
    auto *refreshSystem = new QToolButton(systemBox_);
    refreshSystem->setIcon(appIcon(QStringLiteral("refresh"), palette::onSurface));
    refreshSystem->setIconSize(QSize(22, 22));
    refreshSystem->setAutoRaise(true);
    refreshSystem->setToolTip(plainToolTip(t("Refresh")));
    // Asks again without blocking the page; the list on show stays until an answer arrives.
    connect(refreshSystem, &QToolButton::clicked, this, [this]() { runDetached(loadSystemPrinters(), QStringLiteral("printer-editor:system")); });
    systemRow->addWidget(refreshSystem);
    system->addLayout(systemRow);
    noSystemPrinters_ = styledLabel(systemBox_, 13, QFont::Normal, palette::mutedText);
    noSystemPrinters_->setText(t("No printers found"));
    system->addWidget(noSystemPrinters_);
    column->addWidget(systemBox_);

    // Kitchen: the station this printer serves.
    kitchenBox_ = new QWidget(form);
    auto *kitchen = new QVBoxLayout(kitchenBox_);
    kitchen->setContentsMargins(0, 0, 0, 0);
    kitchen->setSpacing(8);
    kitchen->addWidget(editorDivider(kitchenBox_));
    kitchen->addWidget(sectionLabel(t("Kitchen"), kitchenBox_));
    QLabel *kitchenHint = styledLabel(kitchenBox_, 13, QFont::Normal, palette::mutedText);
    kitchenHint->setText(t("Defined in the back-office — sets which products print here"));
    kitchen->addWidget(kitchenHint);
    kitchenPicker_ = new QWidget(kitchenBox_);
    kitchenPickerLayout_ = new QVBoxLayout(kitchenPicker_);
    kitchenPickerLayout_->setContentsMargins(0, 0, 0, 0);
    kitchen->addWidget(kitchenPicker_);
    column->addWidget(kitchenBox_);

    column->addWidget(editorDivider(form));
    active_ = new QCheckBox(t("Active"), form);
    active_->setObjectName(QStringLiteral("printerActive"));
    // Set before the slot below is connected. Otherwise checking the box would call `render()`
    // while `testButton_` does not exist yet.
    active_->setChecked(original_ ? original_->active : true);
    connect(active_, &QCheckBox::toggled, this, [this]() { render(); });
    column->addWidget(active_);
    testButton_ = new QPushButton(appIcon(QStringLiteral("receipt_long")), t("Test print"), form);
    testButton_->setObjectName(QStringLiteral("printerTest"));
    testButton_->setProperty("outlined", true);
    testButton_->setMinimumHeight(kFieldHeight);
    connect(testButton_, &QPushButton::clicked, this, [this]() { runDetached(test(), QStringLiteral("printer-editor:test")); });
    column->addWidget(testButton_, 0, Qt::AlignLeading);
    column->addStretch(1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(bar);
    layout->addWidget(editorDivider(this));
    layout->addWidget(scroll, 1);

    // The state that counts as unchanged, taken from the form rather than from `original_`, so
    // that whatever `current()` normalises is the same on both sides of the comparison.
    pristine_ = QString::fromUtf8(dumpJson(current().toJson()));
    for (QLineEdit *edit : {name_, host_, port_}) {
        connect(edit, &QLineEdit::textChanged, this, &PrinterEditor::recheckDirty);
    }
    render();
    // Comes last because its answer refills the drop-down and the "No printers found" line, which
    // must both exist by then.
    runDetached(loadSystemPrinters(), QStringLiteral("printer-editor:system"));
}

// The printer as the form stands now; saving, the test print and the check for changes all go
// through it. Host, system printer and width are kept whatever the connection is, so switching
// from network to system and back loses nothing.
ReceiptPrinter PrinterEditor::current() const
{
    ReceiptPrinter printer;
    printer.id = id_;
    const QString name = name_->text().trimmed();
    printer.name = name.isEmpty() ? kFallbackName : name;
    printer.role = role_;
    printer.connection = connection_;
    printer.host = host_->text().trimmed();
    printer.port = printerPortFromText(port_->text());
    printer.printerUrl = printerUrl_;
    printer.printerName = printerName_;
    // A cashier printer carries no station. The members themselves are left alone: going from
    // kitchen to cashier and back before saving brings the station back, while saving as cashier
    // hands the printer over without it.
    if (role_ == PrinterRole::kitchen) {
        printer.kitchenId = kitchenId_;
        printer.categoryIds = kitchenCats_;
    }
    printer.widthDots = widthDots_;
    printer.active = active_->isChecked();
    // The form has no field for this, so it is passed through untouched; a new printer has none.
    printer.backOffice = original_ ? original_->backOffice : std::nullopt;
    return printer;
}

// Compares contents, not keystrokes: an edit that is undone counts as no change. For a new
// printer, typing "Printer" as the name also counts as none, because a blank name already reads as
// that.
bool PrinterEditor::isDirty() const
{
    return QString::fromUtf8(dumpJson(current().toJson())) != pristine_;
}

void PrinterEditor::recheckDirty()
{
    dirty_ = isDirty();
}

// The one way out for the back button and the Escape and Back keys. Without changes the page
// closes with no result; otherwise the cashier is asked first.
void PrinterEditor::requestLeave()
{
    if (closed_) {
        return;
    }
    recheckDirty();
    if (!dirty_) {
        close(std::nullopt);
        return;
    }
    // The question is answered later, when the page may be gone, so both callbacks check the
    // guarded pointer. The first drops the edits and closes with no result, the second goes
    // through `save()`.
    QPointer<PrinterEditor> self = this;
    runDetached(leave_.confirm(
                    QPointer<QWidget>(this), [self]() { if (self) self->close(std::nullopt); }, [self]() { if (self) self->save(); }),
                QStringLiteral("printer-editor:leave"));
}

// Closes with the form's printer even when nothing was changed. Storing it is up to whoever awaits
// `editPrinter()`.
void PrinterEditor::save()
{
    close(current());
}

// The first call decides the result. A later one, such as a leave question answered after Save,
// returns early and neither replaces the result nor emits again. The result is set before the
// signal because the waiting coroutine reads it as soon as it wakes.
void PrinterEditor::close(std::optional<ReceiptPrinter> result)
{
    if (closed_) {
        return;
    }
    closed_ = true;
    result_ = std::move(result);
    emit closed();
}

void PrinterEditor::focusFirstField()
{
    name_->setFocus(Qt::OtherFocusReason);
}

// Both keys end here and are not passed to the parent, so they cannot also close something behind
// the page.
void PrinterEditor::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) {
        requestLeave();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Brings the page in line with the members; called after each choice and when a test starts or
// ends. It leaves the text fields alone, so it can run while someone is typing, and boxes it hides
// keep their contents.
void PrinterEditor::render()
{
    for (auto &[chip, selected] : chips_) {
        const bool on = selected();
        chip->setStyleSheet(chipStyle(on));
        const QString icon = chip->property("icon_name").toString();
        if (!icon.isEmpty()) {
            chip->setIcon(on ? appIcon(icon, Qt::white) : appIcon(icon, palette::onSurface));
        }
    }
    networkBox_->setVisible(connection_ == PrinterConnection::network);
    systemBox_->setVisible(connection_ == PrinterConnection::system);
    kitchenBox_->setVisible(role_ == PrinterRole::kitchen);
    testButton_->setEnabled(!testing_);
    renderSystemPrinters();
    renderKitchens();
    // Chips, drop-downs and the check box send no `textChanged`, so their changes are noticed
    // here.
    recheckDirty();
}

// Refills the drop-down in the order of `systemPrinters_` and selects the entry with the stored
// URL. If two entries share that URL, the later one is selected.
void PrinterEditor::renderSystemPrinters()
{
    const QSignalBlocker block(systemCombo_);
    systemCombo_->clear();
    int selected = -1;
    for (size_t i = 0; i < systemPrinters_.size(); ++i) {
        systemCombo_->addItem(systemPrinters_[i].name, systemPrinters_[i].url);
        if (printerUrl_ && systemPrinters_[i].url == *printerUrl_) {
            selected = int(i);
        }
    }
    // A stored printer the service no longer lists shows nothing; its URL and name stay.
    systemCombo_->setCurrentIndex(selected);
    // Also shown before the first answer has come, since the list starts out empty.
    noSystemPrinters_->setVisible(systemPrinters_.empty());
}

// Rebuilds the station picker from scratch for the state the stations are in: loading, failed,
// none defined, or a list. Runs from `render()` and again when the provider reports a change. For
// a cashier printer it returns before the provider is touched.
void PrinterEditor::renderKitchens()
{
    if (role_ != PrinterRole::kitchen) {
        return;
    }
    if (!watchingKitchens_) {
        // The stations are fetched once the picker is first shown, and followed from then on.
        watchingKitchens_ = true;
        container_.listen(kitchensProvider, this, [this](const AsyncValue<std::vector<Kitchen>> &) { renderKitchens(); });
    }
    const AppLocalizations l10n = AppLocalizations::of(container_);
    // `takeAt` hands over the item but not the widget in it, so each is disposed of separately.
    // Widgets go through `deleteLater` because one of them, such as the refresh button, may be
    // sending the signal that led here. One level of nesting is enough: the rows built below hold
    // only widgets and stretches.
    while (QLayoutItem *item = kitchenPickerLayout_->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->deleteLater();
        }
        if (QLayout *inner = item->layout()) {
            while (QLayoutItem *child = inner->takeAt(0)) {
                if (child->widget()) {
                    child->widget()->deleteLater();
                }
                delete child;
            }
        }
        delete item;
    }
    const auto refreshButton = [this, &l10n]() {
        auto *refresh = new QToolButton(kitchenPicker_);
        refresh->setObjectName(QStringLiteral("kitchenRefresh"));
        refresh->setIcon(appIcon(QStringLiteral("refresh"), palette::onSurface));
        refresh->setIconSize(QSize(22, 22));
        refresh->setAutoRaise(true);
        refresh->setToolTip(plainToolTip(l10n.t(QStringLiteral("Refresh"))));
        connect(refresh, &QToolButton::clicked, this, [this]() { container_.invalidate(kitchensProvider); });
        return refresh;
    };
    const auto line = [this](const QString &text, const QColor &colour, bool bold) {
        QLabel *label = styledLabel(kitchenPicker_, 13, bold ? QFont::Bold : QFont::Normal, colour);
        label->setObjectName(QStringLiteral("kitchenNote"));
        label->setText(text);
        return label;
    };
    const AsyncValue<std::vector<Kitchen>> kitchens = container_.read(kitchensProvider);
    auto *row = new QHBoxLayout();
    // Only a first load shows the spinner. A reload that still has the earlier list goes on to
    // show that list, and the same goes for an error further down.
    if (kitchens.isLoading() && !kitchens.hasValue()) {
        row->addWidget(new BusySpinner(20, palette::primary, kitchenPicker_));
        row->addStretch(1);
        kitchenPickerLayout_->addLayout(row);
        return;
    }
    if (kitchens.hasError() && !kitchens.hasValue()) {
        row->addWidget(line(l10n.t(QStringLiteral("Could not load kitchens")), palette::error, false), 1);
        row->addWidget(refreshButton());
        kitchenPickerLayout_->addLayout(row);
        return;
    }
    const std::vector<Kitchen> &list = kitchens.value();
    if (list.empty()) {
        row->addWidget(line(l10n.t(QStringLiteral("No kitchens configured in the back-office — this printer will print every item on the order")),
                            palette::error, true),
                       1);
        row->addWidget(refreshButton());
        kitchenPickerLayout_->addLayout(row);
        return;
    }
    auto *combo = new QComboBox(kitchenPicker_);
    combo->setObjectName(QStringLiteral("kitchenCombo"));
    combo->setPlaceholderText(l10n.t(QStringLiteral("Select kitchen")));
    combo->setMinimumHeight(kFieldHeight);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    int selected = -1;
    for (size_t i = 0; i < list.size(); ++i) {
        combo->addItem(list[i].name, list[i].id);
        // The first station with the stored id wins. An id the list does not contain leaves -1,
        // which shows the placeholder and the warning below, while `kitchenId_` keeps its value
        // until another station is picked.
        if (selected < 0 && kitchenId_ && list[i].id == *kitchenId_) {
            selected = int(i);
        }
    }
    combo->setCurrentIndex(selected);
    connect(combo, &QComboBox::activated, this, [this, combo](int index) {
        if (index >= 0) {
            selectKitchen(combo->itemData(index).toString());
        }
    });
    row->addWidget(combo, 1);
    row->addWidget(refreshButton());
    kitchenPickerLayout_->addLayout(row);
    // `kitchenCats_` is the copy taken with the stored printer or at the last pick, not read from
    // the list again here.
    if (selected >= 0 && kitchenCats_.empty()) {
        kitchenPickerLayout_->addWidget(line(l10n.t(QStringLiteral("This kitchen has no categories — it prints all items")), palette::mutedText, false));
    } else if (selected < 0) {
        auto *warning = new QHBoxLayout();
        warning->addWidget(iconLabel(appIcon(QStringLiteral("warning_amber"), palette::error), 20, kitchenPicker_), 0, Qt::AlignTop);
        warning->addWidget(line(l10n.t(QStringLiteral("No kitchen selected — this printer will print EVERY item on the order. Pick its kitchen so it prints only its own items, with the rest listed underneath.")),
                                palette::error, true),
                           1);
        kitchenPickerLayout_->addLayout(warning);
    }
}

// Takes over the station's id and a copy of its categories. Its name is used only when the name
// field is blank: picking "Grill" names an unnamed printer "Grill", but a typed "Bar 2" stays. An
// id missing from the list changes nothing.
void PrinterEditor::selectKitchen(const QString &id)
{
    const AsyncValue<std::vector<Kitchen>> kitchens = container_.read(kitchensProvider);
    if (!kitchens.hasValue()) {
        return;
    }
    for (const Kitchen &kitchen : kitchens.value()) {
        if (kitchen.id == id) {
            kitchenId_ = kitchen.id;
            kitchenCats_ = kitchen.categoryIds;
            if (name_->text().trimmed().isEmpty()) {
                name_->setText(kitchen.name);
            }
            break;
        }
    }
    // Rebuilt after this slot returns: the drop-down that called it is replaced.
    QMetaObject::invokeMethod(this, &PrinterEditor::render, Qt::QueuedConnection);
}

// Asks the printing service for its printers and shows them. After the `co_await` the page may be
// gone, so members are touched only once `self` has been checked; the local `service` keeps the
// service alive during the wait.
QCoro::Task<> PrinterEditor::loadSystemPrinters()
{
    QPointer<PrinterEditor> self = this;
    std::shared_ptr<SystemPrinting> service = container_.read(systemPrintingProvider);
    std::vector<SystemPrinter> listed;
    try {
        auto asking = service->printers();
        listed = co_await std::move(asking);
    } catch (...) {
        // The list stays as it was.
        co_return;
    }
    if (self) {
        // List and drop-down change together with no suspension between them, so an index picked
        // by the user always fits the list.
        systemPrinters_ = std::move(listed);
        renderSystemPrinters();
    }
}

// Prints a sample with the form's values as they stand, saved or not. What is needed after a
// suspension is copied into locals first, because the page and even the container may go while the
// PDF is built or sent; the outcome is still reported if the message host is there.
QCoro::Task<> PrinterEditor::test()
{
    QPointer<PrinterEditor> self = this;
    ProviderContainer *container = &container_;
    const QPointer<QObject> containerAlive = container->guard();
    // Before `render()` disables the button, since Qt takes the keyboard focus away from a
    // disabled widget. The matching restore comes after the button is enabled again, as a disabled
    // one cannot take focus.
    testFocus_.park(this, {testButton_});
    testing_ = true;
    render();
    Diagnostics::note(QStringLiteral("print: TEST tapped conn=") + printerConnectionName(connection_) + QStringLiteral(" host=")
                      + host_->text() + QStringLiteral(" port=") + port_->text() + QStringLiteral(" role=") + printerRoleName(role_));
    const ReceiptDesign design = container->read(receiptDesignProvider);
    const AppLocalizations l10n = AppLocalizations::of(*container);
    const QString language = design.resolveLang(l10n.lang());
    const QString testTitle = l10n.t(QStringLiteral("Test print"));
    // A copy from the moment of the tap: edits made while the test runs do not reach it.
    const ReceiptPrinter printer = current();
    // The message host is the one of when the test began; the page may be gone at the end.
    QPointer<Messenger> messenger = messengerOf(*container);
    std::optional<QString> failure;
    bool sent = false;
    try {
        QByteArray pdf;
        // The kitchen role gets a prep ticket and takes only the language from the receipt design;
        // the cashier role gets a receipt laid out with the whole design.
        if (printer.role == PrinterRole::kitchen) {
            auto building = buildKitchenTicketPdf(testItems(), language, l10n.t(QStringLiteral("Dine-in")), testTitle, printer.name,
                                                  printer.widthDots);
            pdf = co_await std::move(building);
        } else {
            auto building = buildReceiptPdf(testOrder(testTitle), design, language, printer.widthDots);
            pdf = co_await std::move(building);
        }
        // `printServices` needs the container, so with that gone the test ends here without a
        // message.
        if (!containerAlive) {
            co_return;
        }
        auto printing = printPdfTo(printServices(*container), pdf, printer);
        sent = co_await std::move(printing);
    } catch (const std::exception &error) {
        Diagnostics::record(std::current_exception(), QStringLiteral("test print"));
        failure = QString::fromUtf8(error.what());
    } catch (...) {
        Diagnostics::record(std::current_exception(), QStringLiteral("test print"));
        failure = QStringLiteral("?");
    }
    if (messenger) {
        if (failure) {
            messenger->show(*failure, palette::error);
        } else if (sent) { // not when the user cancelled the print dialog
            messenger->show(l10n.t(QStringLiteral("Test sent to the printer")), palette::success);
        }
    }
    // Reached after success, failure and cancelling alike, so the button does not stay disabled.
    if (self) {
        self->testing_ = false;
        self->render();
        self->testFocus_.restore({self->testButton_});
    }
}

// Shows the editor and waits for its end; returns the printer to keep, or none when the page was
// left or destroyed. `container` and `screen` are used only before the wait, since neither is
// guarded here. The editor itself holds on to the container, which must outlive it.
QCoro::Task<std::optional<ReceiptPrinter>> editPrinter(ProviderContainer &container, QWidget *screen,
                                                       std::optional<ReceiptPrinter> printer)
{
    QPointer<Navigator> navigator = navigatorOf(container);
    QPointer<PrinterEditor> editor = new PrinterEditor(container, std::move(printer), navigator ? nullptr : screen);
    if (navigator) {
        navigator->push(editor);
    } else {
        // No window's page stack (a till without its shell): the editor stands over the screen.
        editor->setWindowFlag(Qt::Window);
        editor->resize(screen ? screen->window()->size() : QSize(800, 600));
        editor->show();
    }
    // The first field takes the keyboard, so what is typed at once is not lost.
    editor->focusFirstField();
    // A signal is not remembered: had the page closed already, waiting for `closed` would miss it.
    if (!editor->isClosed()) {
        auto closing = signalOrEnd(editor.data(), &PrinterEditor::closed);
        co_await std::move(closing);
    }
    if (!editor) {
        co_return std::nullopt;
    }
    const std::optional<ReceiptPrinter> result = editor->result();
    // The page may have been taken off the stack already. If it is still there, it is removed and
    // the page now last in the stack is shown.
    if (navigator && navigator->indexOf(editor) >= 0) {
        navigator->removeWidget(editor);
        navigator->setCurrentIndex(navigator->count() - 1);
    }
    // Deferred because this coroutine can be woken from inside the editor's own `emit closed()`,
    // with its methods still on the call stack. The result was copied out above.
    editor->deleteLater();
    co_return result;
}

} // namespace corvane
