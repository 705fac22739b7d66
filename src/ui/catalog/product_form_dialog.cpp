/*
 * Builds the dialog that creates or edits one product and carries its save through to the till's
 * own catalogue. The constructor shows a spinner and starts load(), which reads the form's
 * metadata and then calls buildBody(). Inputs write into values_ as they change, so parts of the
 * body can be thrown away and rebuilt from it. pristine_ and loaded_ keep the product as last
 * read: the first tells whether closing must ask, the second is what a save is measured against.
 * The flags saving_, checkingSave_, heldElsewhere_, following_ and changedUnder_ decide whether
 * the editor may save, close or must ask. Coroutines here check after a wait that the dialog or
 * the container still exists before touching it.
 */
#include "ui/catalog/product_form_dialog.h"

#include "core/async_value.h"
#include "core/provider.h"
#include "core/task.h"
#include "data/admin/record_book.h"
#include "data/remote/open_writes.h"
#include "data/catalog/product_api.h"
#include "data/remote/record_landings.h"
#include "data/remote/write_outcome.h"
#include "data/sync/sync_controller.h"
#include "ui/admin/resource_pages.h"
#include "ui/catalog/catalog_photos.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/failure_text.h"
#include "ui/theme/theme.h"
#include "ui/widgets/busy_spinner.h"
#include "ui/widgets/choice_chip.h"
#include "ui/widgets/date_field.h"
#include "ui/widgets/dialog_result.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/messenger.h"
#include "ui/widgets/register_style.h"

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <numeric>
#include <tuple>

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QEasingCurve>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace corvane {

namespace {

constexpr int kProductFormPreview = 64;
constexpr int kProductFormButtonHeight = 42;
constexpr int kProductFormInputHeight = 40; // a drop-down beside the text fields
// The leading space parts the suffix from the caption it is added to; valueLine() shows the Arabic
// one on its own and trims it.
const QString kProductFormEn = QStringLiteral(" (EN)");
const QString kProductFormAr = QStringLiteral(" (\u0639)");
const QDate kProductFormFirstDay(2020, 1, 1);
const QDate kProductFormLastDay(2100, 1, 1);

QString productFormText(const QString &key)
{
    return tr_(key);
}

// The first line of a layout (its ascent and height).
QTextLine firstTextLine(QTextLayout &layout)
{
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    // A QTextLine is a handle into its layout, so the layout passed in has to outlive the line
    // returned. That is why the callers keep their layouts in named variables.
    return line;
}

QLabel *productFormCaption(const QString &text, QWidget *parent)
{
    QLabel *label = styledLabel(parent, 12, QFont::DemiBold, palette::secondaryText, false);
    label->setText(text);
    // Every caption is as tall as one holding Arabic (the "(ع)" of an Arabic field, whose
    // font stands taller), its text on that caption's baseline: the controls of a pair start
    // on one line.
    QTextLayout mixed(QStringLiteral("Ag\u0639"), label->font());
    // An empty caption is measured as an "A", so it still gets the ascent and height of a line of
    // Latin text.
    QTextLayout own(text.isEmpty() ? QStringLiteral("A") : text, label->font());
    const QTextLine both = firstTextLine(mixed);
    const QTextLine alone = firstTextLine(own);
    // How far the text must drop to stand on the shared baseline. With ascents of 14 for the mixed
    // line and 11 for the caption's own, the text is moved 3 pixels down; a caption whose own
    // ascent is as tall gets 0.
    const int lower = std::max(0, qCeil(both.ascent()) - qCeil(alone.ascent()));
    label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    label->setContentsMargins(0, lower, 0, 0);
    // The second term keeps room for text that was pushed down: with a drop of 3, an own height of
    // 17 and a mixed height of 19, the caption is 20 tall and not 19, so its descenders are not
    // cut.
    label->setFixedHeight(std::max(qCeil(both.height()), lower + qCeil(alone.height())));
    return label;
}

QLabel *productFormErrorLabel(QWidget *parent)
{
    QLabel *label = styledLabel(parent, 12, QFont::Normal, palette::error);
    label->setMaximumHeight(34); // two lines
    // Hidden until setFieldError() gives it a text. A layout leaves out hidden widgets, so a field
    // without a problem keeps no empty line under it.
    label->hide();
    return label;
}

QLineEdit *productFormLine(const QString &name, const QString &text, bool rtl, bool number, QWidget *parent)
{
    auto *input = new QLineEdit(parent);
    input->setObjectName(name);
    input->setText(text);
    if (rtl) {
        input->setLayoutDirection(Qt::RightToLeft);
        // In a right-to-left widget Qt mirrors AlignRight to the left edge; AlignAbsolute keeps
        // the text at the physical right.
        input->setAlignment(Qt::AlignRight | Qt::AlignAbsolute);
    }
    if (number) {
        // This is a hint to on-screen keyboards and no validator: other characters can still be
        // typed or pasted, which is why prices are checked when the form is saved.
        input->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    }
    return input;
}

// A box as tall as the input beside it (the "Active" box beside the SKU), whatever style the
// input is given.
class ProductFormMatchedBox : public QFrame {
public:
    ProductFormMatchedBox(QWidget *match, QWidget *parent) : QFrame(parent), match_(match)
    {
        // A fixed vertical policy makes the height given by sizeHint() binding, so the row cannot
        // stretch the box past the input it is matched to.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override
    {
        QSize size = QFrame::sizeHint();
        if (match_) {
            // Asked of the input each time and not stored, so a style applied to the input later
            // is followed here too.
            size.setHeight(match_->sizeHint().height());
        }
        return size;
    }

private:
    // The input belongs to another parent and may be deleted first; the box then falls back to its
    // own size hint.
    QPointer<QWidget> match_;
};

// A labelled control: the caption over it and, when given, the message line under it.
QWidget *productFormField(const QString &label, QWidget *control, QLabel *error, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(productFormCaption(label, box));
    // Callers make the control and its message under a wider parent. Both move into the box, so
    // they are owned, shown and deleted together with it.
    control->setParent(box);
    column->addWidget(control);
    if (error) {
        error->setParent(box);
        column->addWidget(error);
    }
    return box;
}

QPushButton *productFormOutlined(const QString &icon, const QString &text, const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(appIcon(icon, palette::secondary), text, parent);
    button->setObjectName(name);
    button->setProperty("outlined", true);
    button->setMinimumHeight(kProductFormButtonHeight);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QPushButton *productFormRemove(QWidget *parent)
{
    auto *button = new QPushButton(appIcon(QStringLiteral("delete"), palette::error), QString(), parent);
    button->setToolTip(productFormText(QStringLiteral("Remove")));
    button->setFlat(true);
    // Its own sheet with the navy ring of the form's other buttons: left to the application's
    // sheet, a flat button shows only the style's own focus mark, faint and drawn only after a
    // Tab in the window.
    button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; border-radius: 8px; padding: 0; }"
                                         " QPushButton:pressed { background: %1; }")
                              .arg(palette::errorPale.name())
                          + focusRing(QStringLiteral("QPushButton"), 0, 0, 0, palette::secondary));
    button->setFixedSize(40, 40);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// A light box with a muted icon, a text and a button that adds the first entry.
QWidget *productFormEmpty(const QString &icon, const QString &text, QPushButton *button, QWidget *parent)
{
    auto *box = new QFrame(parent);
    box->setObjectName(QStringLiteral("product_form_empty"));
    // The selector names this one frame, so the label, the icon and the button inside it do not
    // take on the tint and the rounded corners.
    box->setStyleSheet(QStringLiteral("QFrame#product_form_empty { background: %1; border-radius: 10px; }")
                           .arg(palette::rowTint.name()));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    column->addWidget(iconLabel(appIcon(icon, palette::emptyIcon), 28, box), 0, Qt::AlignHCenter);
    QLabel *label = styledLabel(box, 13, QFont::Normal, palette::secondaryText);
    label->setText(text);
    label->setAlignment(Qt::AlignCenter);
    column->addWidget(label);
    button->setParent(box);
    column->addWidget(button, 0, Qt::AlignHCenter);
    return box;
}

QWidget *productFormNote(const QString &text, const QString &name, QWidget *parent)
{
    QLabel *label = styledLabel(parent, 13, QFont::Normal, palette::secondaryText);
    label->setObjectName(name);
    label->setText(text);
    label->setContentsMargins(12, 10, 12, 10);
    // Added to the label's sheet and not put in its place, so whatever styledLabel() set there
    // stays in force.
    label->setStyleSheet(label->styleSheet() + QStringLiteral(" background: %1; border-radius: 8px;").arg(palette::rowTint.name()));
    return label;
}

// A drop-down over metadata items: each item's `id` (text form) as its value, its `name` as its
// label; `current` chosen when an item has it, else shown as it is (an empty `current`: nothing
// chosen), so a value the metadata does not list is neither hidden nor lost.
QComboBox *productFormCombo(const std::vector<Json> &items, const QString &current, const QString &name, QWidget *parent)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(name);
    // Focus comes by Tab or by a click. The default of a combo box would also take it from the
    // wheel, while the user is only scrolling the form past it.
    combo->setFocusPolicy(Qt::StrongFocus);
    // White, outlined and rounded, as tall as the text fields beside it.
    combo->setStyleSheet(dropDownStyle());
    combo->setMinimumHeight(kProductFormInputHeight);
    const AppLocalizations l10n = AppLocalizations::current();
    for (const Json &item : items) {
        combo->addItem(displayNameOf(item, "name", l10n), jsonTextOf(item, "id"));
    }
    // With items 1 and 2 and a current value of 7, findData() gives -1, and an item that both
    // reads and holds 7 goes in at the top to be chosen below.
    if (!current.isEmpty() && combo->findData(current) < 0) {
        combo->insertItem(0, current, current);
    }
    // For an empty `current` that no item holds, findData() gives -1 and the combo stands without
    // a choice. The callers listen to `activated`, which follows the user's choice and not this
    // call, so filling the combo writes nothing into values_.
    combo->setCurrentIndex(combo->findData(current));
    return combo;
}

// One line of an option's values or of the recipe: wide, `first` and `rest` in one row in their
// shares, then the remove button; narrow, `first` with the button, and `rest` under them.
void productFormLineLayout(QWidget *line, bool wide, QWidget *first, int firstShare,
                           const std::vector<std::pair<QWidget *, int>> &rest, QPushButton *remove)
{
    auto *column = new QVBoxLayout(line);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *top = new QHBoxLayout;
    top->setSpacing(10);
    // Wide, the shares count against each other: a recipe line passes 4, 2 and 2, so the
    // ingredient gets half of the stretch and quantity and loss a quarter each. Narrow, `first`
    // has only the bin beside it, and any share above zero gives it the whole rest of the row.
    top->addWidget(first, wide ? firstShare : 1, Qt::AlignTop);
    // While wide, `others` is the same row as `top`, so the loop below appends to that row.
    // Narrow, it is a second row, added to the column after the first.
    QHBoxLayout *others = top;
    if (!wide) {
        others = new QHBoxLayout;
        others->setSpacing(10);
    }
    for (const auto &[widget, share] : rest) {
        others->addWidget(widget, share, Qt::AlignTop);
    }
    // Added last so that it ends the first row, and aligned to the bottom so that it stands beside
    // the inputs and not beside their captions.
    top->addWidget(remove, 0, Qt::AlignBottom);
    column->addLayout(top);
    if (!wide) {
        column->addLayout(others);
    }
}

// The date picker: a calendar between the first and the last selectable day.
class ProductDatePicker : public DialogFrame {
public:
    ProductDatePicker(const QDate &initial, QWidget *parent) : DialogFrame(parent, Placement::centre, true)
    {
        setObjectName(QStringLiteral("product_date_picker"));
        setCardMaximumSize(380, 420);
        cardLayout()->setContentsMargins(12, 12, 12, 12);
        calendar_ = new QCalendarWidget(card());
        calendar_->setObjectName(QStringLiteral("product_date_calendar"));
        calendar_->setDateRange(kProductFormFirstDay, kProductFormLastDay);
        calendar_->setSelectedDate(initial);
        calendar_->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
        cardLayout()->addWidget(calendar_);
        // `activated` covers Enter on a day reached with the arrow keys, `clicked` a single click;
        // either one closes the picker. The day is stored before accept(), since the answer is
        // read from it once the dialog has ended.
        connect(calendar_, &QCalendarWidget::activated, this, [this](const QDate &day) {
            picked_ = day;
            accept();
        });
        connect(calendar_, &QCalendarWidget::clicked, this, [this](const QDate &day) {
            picked_ = day;
            accept();
        });
    }
    std::optional<QDate> picked() const { return picked_; }

private:
    QCalendarWidget *calendar_;
    // Stays empty when the picker is dismissed, so a dismissal can be told from choosing the day
    // that was already set.
    std::optional<QDate> picked_;
};

QCoro::Task<> pickProductDate(QPointer<QPushButton> field, std::optional<QDate> *target, QPointer<QWidget> editor)
{
    // The coroutine is started detached from a click, so both the button and the editor are
    // checked before the picker is made, and again after the wait.
    if (!field || !editor) {
        co_return;
    }
    auto *picker = new ProductDatePicker(target->value_or(QDate::currentDate()), editor);
    auto asking = dialogAnswer(picker, [](ProductDatePicker &p) { return p.picked(); });
    const std::optional<QDate> day = co_await std::move(asking);
    // `target` points into the editor's values_ and may be written only while the editor lives.
    // The button is looked at as well, because rebuilding the body deletes it while the calendar
    // is open; the choice is then dropped.
    if (!day || !field || !editor) {
        co_return;
    }
    *target = day;
    field->setText(isoDay(*day));
}

// A tappable box showing a date as YYYY-MM-DD, or "—"; a tap opens the picker.
QWidget *productFormDate(const QString &label, std::optional<QDate> *date, const QString &name, QWidget *editor,
                         QWidget *parent)
{
    auto *button = new QPushButton(dateFieldIcon(),
                                   *date ? isoDay(**date) : QStringLiteral("\u2014"), parent);
    button->setObjectName(name);
    button->setProperty("outlined", true);
    button->setMinimumHeight(kProductFormButtonHeight);
    button->setCursor(Qt::PointingHandCursor);
    QPointer<QWidget> guard(editor);
    // `date` is the address of a member of values_. It stays valid when values_ is assigned anew,
    // as followRecord() does, and the button holding it is a child of the dialog that owns
    // values_.
    QObject::connect(button, &QPushButton::clicked, button, [button, date, guard]() {
        runDetached(pickProductDate(QPointer<QPushButton>(button), date, guard), QStringLiteral("product-date"));
    });
    return productFormField(label, button, nullptr, parent);
}

} // namespace

QString catalogFailureText(const std::exception_ptr &failure)
{
    return cloudFailureText(failure);
}

namespace {

// The product as the cloud holds it (gone: goneRecord()), a photo given back as the thumbnail
// record put as a save sends it (files.thumbnail).
QCoro::Task<Json> readProductForWrite(ProductApi api, Json id)
{
    auto reading = readRecordOrGone([api, id]() { return api.show(id); });
    Json record = co_await std::move(reading);
    // A record that already has `files` is left as it is, and one whose thumbnail has no id gets
    // none. A record with {"thumbnail": {"id": 12}} gains {"files": {"thumbnail": 12}} beside it.
    if (const Json *thumbnail = jsonFind(record, "thumbnail"); thumbnail && thumbnail->is_object() && !jsonFind(record, "files")) {
        if (const Json *thumbId = jsonValue(*thumbnail, "id")) {
            Json files = Json{{"thumbnail", *thumbId}};
            record["files"] = std::move(files);
        }
    }
    co_return record;
}

// The save of `body` over the product `id` through the book: the product is read first, and
// what the save changes is measured against it as the editor would send it (in `menuId`'s menu);
// after a lost answer it is read back until it shows those values.
RecordSave productRecordSave(ProductApi api, Json id, std::optional<qint64> menuId, Json body)
{
    RecordSave save;
    save.path = productPath(id);
    save.body = std::move(body);
    // The functions hold copies of the api and the id, because they run after this one has
    // returned and may still be needed when the editor has closed.
    save.read = [api, id]() { return readProductForWrite(api, id); };
    // The cloud's record goes through the same from() and body() as the editor's own values. Both
    // sides of the comparison are then in one form, and a mere difference in how the record is
    // written does not count as a change.
    save.asSent = [menuId](const Json &read) { return ProductFormValues::from(read).body(menuId); };
    save.send = [api, id](Json sent) { return api.update(id, std::move(sent)); };
    return save;
}

// The register sells a changed product once the pull has it. A run already under way (the
// check after an earlier save whose outcome stayed open) may have read the catalogue before the
// save: the pull goes again once it has ended. False when the till closed meanwhile.
QCoro::Task<bool> pullAfterProductSave(ProviderContainer *container)
{
    const QPointer<QObject> containerAlive = container->guard();
    // The wait has no limit of its own: it looks again every 100 ms until the phase is no longer
    // `syncing`. The container is checked after each pause, before the loop condition reads from
    // it again.
    while (container->read(syncControllerProvider).phase == SyncPhase::syncing) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(100));
        if (!containerAlive || container->isDestroying()) {
            co_return false;
        }
    }
    auto syncing = container->notifier(syncControllerProvider).syncNow();
    co_await std::move(syncing);
    // True says that the till is still open, not that the pull succeeded. The callers may say
    // "saved" on it all the same, since the cloud has taken the save before this is called.
    co_return bool(containerAlive);
}

// Saves `body`, the later save of the product at `path` an older one landed over, through the
// book again, pulls it into the till and tells how it ended.
QCoro::Task<> saveProductAgain(ProviderContainer *container, QString path, Json body)
{
    const QPointer<QObject> containerAlive = container->guard();
    const ProductApi api = container->read(productApiProvider);
    const Json id = recordIdOfPath(path);
    const Json *menu = jsonValue(body, "menu_id");
    // Taken from the body that is sent again, because no editor is at hand to ask, and read before
    // the body is moved into the save below. A body without a whole `menu_id` leaves it empty.
    const std::optional<qint64> menuId = menu ? jsonWhole(*menu) : std::nullopt;
    auto saving = saveLaterValuesAgain(container, productRecordSave(api, id, menuId, std::move(body)));
    const std::optional<QString> failure = co_await std::move(saving);
    if (!containerAlive) {
        co_return;
    }
    if (failure) {
        showFloatingMessage(*container, *failure, palette::error);
        co_return;
    }
    // The success message waits for the pull, so that the till has had its chance to fetch the
    // product by the time the user reads it.
    auto pulling = pullAfterProductSave(container);
    if (co_await std::move(pulling)) {
        showFloatingMessage(*container, tr_(QStringLiteral("saved")), palette::success);
    }
}

} // namespace

void offerToSaveLaterProductValuesAgain(ProviderContainer &container, QWidget *page, QString which)
{
    // The callback keeps the container as a pointer and takes the path and body by value. The save
    // it starts runs detached and does not need `page` any more.
    askWhenOlderSaveLands(container, page, std::move(which), [container = &container](QString path, Json body) {
        runDetached(saveProductAgain(container, std::move(path), std::move(body)), QStringLiteral("product-save-again"));
    });
}

QString productSaveFailureText(const std::exception_ptr &failure, const AppLocalizations &l10n)
{
    // An exception_ptr cannot be looked into, so it is thrown again to be sorted by type. An
    // ApiException whose write did not possibly arrive, and an exception of another type, both
    // leave the block without a text and get the general one at the end.
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException &e) {
        // The save may still land: the words say so, not the exception's kind and status.
        if (writeMayHaveArrived(e)) {
            return l10n.t(QString::fromUtf8(kWriteOutcomeUnknownMessage));
        }
    } catch (...) {
    }
    return catalogFailureText(failure);
}

// Without `productId` the form makes a new product. An id without a `record` still opens, but
// saveProduct() refuses to send it. The order matters: the banner and the footer buttons are made
// before refreshFooter(), followHeldProduct() and load(), which all use them.
ProductFormDialog::ProductFormDialog(ProviderContainer &container, std::optional<Json> productId,
                                     std::optional<Json> record, QWidget *parent)
    : DialogFrame(parent, Placement::centre, true), container_(container), productId_(std::move(productId)),
      record_(std::move(record))
{
    setObjectName(QStringLiteral("product_form"));
    setCardMaximumSize(kMaxWidth, kMaxHeight);
    const AppLocalizations l10n = AppLocalizations::of(container_);
    QVBoxLayout *layout = cardLayout();
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Header.
    auto *header = new QWidget(card());
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(20, 14, 12, 14);
    headerRow->setSpacing(12);
    QLabel *badge = iconLabel(appIcon(QStringLiteral("inventory_2"), palette::primary), 40, header);
    badge->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px;").arg(cssRgba(withAlpha(palette::primary, 0.12))));
    headerRow->addWidget(badge);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    QLabel *title = styledLabel(header, 18, QFont::Bold, palette::onSurface, false);
    title->setObjectName(QStringLiteral("product_form_title"));
    title->setText(l10n.t(productId_ ? QStringLiteral("edit_product") : QStringLiteral("add_product")));
    QLabel *subtitle = styledLabel(header, 13, QFont::Normal, palette::secondaryText, false);
    subtitle->setText(l10n.t(productId_ ? QStringLiteral("Update this catalog item") : QStringLiteral("New item in your catalog")));
    titles->addWidget(title);
    titles->addWidget(subtitle);
    headerRow->addLayout(titles, 1);
    close_ = closeButton(header);
    close_->setObjectName(QStringLiteral("product_form_close"));
    close_->setToolTip(l10n.t(QStringLiteral("cancel")));
    connect(close_, &QPushButton::clicked, this, &ProductFormDialog::requestClose);
    headerRow->addWidget(close_);
    layout->addWidget(header);
    layout->addWidget(divider(card()));

    // Body: a progress indicator while the metadata loads, then the sections.
    bodyPages_ = new QStackedWidget(card());
    auto *loadingPage = new QWidget(bodyPages_);
    loadingPage->setObjectName(QStringLiteral("product_form_loading"));
    auto *loadingLayout = new QVBoxLayout(loadingPage);
    loadingLayout->addWidget(new BusySpinner(32, palette::primary, loadingPage), 0, Qt::AlignCenter);
    bodyPages_->addWidget(loadingPage);
    scroll_ = verticalScrollArea(bodyPages_);
    // The viewport's resize events reach eventFilter(), which turns the form between its wide and
    // narrow layout.
    scroll_->viewport()->installEventFilter(this);
    bodyPages_->addWidget(scroll_);
    layout->addWidget(bodyPages_, 1);

    // The error banner.
    errorBanner_ = new QWidget(card());
    errorBanner_->setObjectName(QStringLiteral("product_form_banner"));
    errorBanner_->setAttribute(Qt::WA_StyledBackground);
    errorBanner_->setStyleSheet(QStringLiteral("QWidget#product_form_banner { background: %1; }").arg(palette::errorPale.name()));
    auto *bannerRow = new QHBoxLayout(errorBanner_);
    bannerRow->setContentsMargins(20, 8, 20, 8);
    bannerIcon_ = iconLabel(appIcon(QStringLiteral("error_outline"), palette::error), 18, errorBanner_);
    bannerRow->addWidget(bannerIcon_, 0, Qt::AlignTop);
    errorText_ = styledLabel(errorBanner_, 13, QFont::Normal, palette::error);
    errorText_->setObjectName(QStringLiteral("product_form_error"));
    // Three lines at most, so that a long failure text cannot squeeze the form: with a line
    // spacing of 17 the label stops at 53 pixels.
    errorText_->setMaximumHeight(errorText_->fontMetrics().lineSpacing() * 3 + 2);
    bannerRow->addWidget(errorText_, 1);
    errorBanner_->hide();
    layout->addWidget(errorBanner_);
    layout->addWidget(divider(card()));

    // Footer.
    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(20, 10, 20, 12);
    // Cancel's box stands apart from Save (the card's column, whose gaps the footer would take,
    // has none).
    footer->setSpacing(8);
    footer->addStretch(1);
    cancel_ = textButton(palette::onSurface, card());
    cancel_->setObjectName(QStringLiteral("product_form_cancel"));
    cancel_->setText(l10n.t(QStringLiteral("cancel")));
    connect(cancel_, &QPushButton::clicked, this, &ProductFormDialog::requestClose);
    save_ = filledButton(palette::primary, card());
    save_->setObjectName(QStringLiteral("product_form_save"));
    save_->setMinimumWidth(120);
    connect(save_, &QPushButton::clicked, this, &ProductFormDialog::save);
    footer->addWidget(cancel_);
    footer->addWidget(save_);
    layout->addLayout(footer);

    if (record_) {
        values_ = ProductFormValues::from(*record_);
    }
    // Taken after the record has filled values_, so an untouched form equals its starting point
    // and closes without a question. For a new product both the fingerprint and loaded_ are those
    // of the empty form.
    pristine_ = values_.fingerprint();
    loaded_ = values_;
    refreshFooter();
    followHeldProduct();
    // The photo store is shared by the whole program and reports whatever it fetched, so the box
    // is drawn again only for the address this product shows.
    connect(&CatalogPhotos::instance(), &CatalogPhotos::fetched, this, [this](const QString &url) {
        if (values_.thumbUrl && *values_.thumbUrl == url) {
            refreshPhoto();
        }
    });
    // Started last, because load() writes to the banner and fills the pages made above.
    runDetached(load(), QStringLiteral("product-form-load"));
}

void ProductFormDialog::showEvent(QShowEvent *event)
{
    DialogFrame::showEvent(event);
    // The editor takes all the room the frame allows it (940 by 720 at most).
    if (parentWidget()) {
        // Raising the minimum to the maximum makes the card fill what the frame allows, whatever
        // its contents ask for.
        card()->setMinimumSize(card()->maximumSize());
    }
}

void ProductFormDialog::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // QDialog would take Enter as a press of its default button and might save half a form. In a
    // line edit it moves on to the next control instead, by way of focusNextPrevChild(); elsewhere
    // the key keeps its usual meaning.
    if (enter && qobject_cast<QLineEdit *>(focusWidget())) {
        focusNextChild();
        event->accept();
        return;
    }
    DialogFrame::keyPressEvent(event);
}

bool ProductFormDialog::focusNextPrevChild(bool next)
{
    QWidget *current = QApplication::focusWidget();
    // Qt's own order is used while the form is not on show and when the keyboard stands outside
    // this dialog.
    if (!sections_ || !current || !isAncestorOf(current) || bodyPages_->currentWidget() != scroll_) {
        return DialogFrame::focusNextPrevChild(next);
    }
    // Qt walks its chain in the order the controls were made: a row added later comes after the
    // form's last field, and a row's bin (made before its inputs) before them. The order here is
    // where the controls stand: the header, the form (scrolled or not), then what lies below it.
    struct Stop {
        // 0 for what lies above the form, 1 for the controls in the form, 2 for what lies below
        // it. It is the first sort key, so the form's controls stay between the header and the
        // footer however far the form is scrolled.
        int part = 0;
        // Measured in sections_ for part 1 and in the dialog for the others. The two systems
        // differ by the scroll position, so places may be compared only within one part.
        QRect rect;
        QWidget *widget = nullptr;
    };
    // Where the controls stand once their layouts have run: a row made since the last turn of
    // the event loop (a value just added) still has the place of a control never laid out.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    std::vector<Stop> stops;
    const int formTop = scroll_->mapTo(this, QPoint(0, 0)).y();
    const std::function<void(QWidget *)> walk = [&](QWidget *parent) {
        for (QObject *child : parent->children()) {
            auto *w = qobject_cast<QWidget *>(child);
            // A hidden widget is skipped with all its children, and so is one that is a window of
            // its own, such as a dialog opened over the form.
            if (!w || w->isWindow() || w->isHidden()) {
                continue;
            }
            // A scroll area that only scrolls is no stop of its own: its controls are.
            if ((w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w->isEnabled() && !w->focusProxy()
                && !qobject_cast<QScrollArea *>(w)) {
                if (sections_->isAncestorOf(w)) {
                    stops.push_back({1, QRect(w->mapTo(sections_, QPoint(0, 0)), w->size()), w});
                } else {
                    const QRect rect(w->mapTo(this, QPoint(0, 0)), w->size());
                    // Above or below is told by the top edge of the scroll area: with the form
                    // starting at 69, the close button at 14 goes to part 0 and Save to part 2.
                    stops.push_back({rect.top() < formTop ? 0 : 2, rect, w});
                }
            }
            walk(w);
        }
    };
    walk(this);
    // The focused widget may be an inner part of a stop and not the stop itself, hence the second
    // test.
    const auto here = std::find_if(stops.begin(), stops.end(), [current](const Stop &stop) {
        return stop.widget == current || stop.widget->isAncestorOf(current);
    });
    if (here == stops.end()) {
        return DialogFrame::focusNextPrevChild(next);
    }
    // Kept as a widget pointer, because the sort below moves the stops and `here` would then point
    // at another one.
    QWidget *from = here->widget;
    // Lines from the top, a control joining the line whose first control its middle lies beside
    // (a bin aligned to the bottom of the inputs it follows), each line from its start.
    std::stable_sort(stops.begin(), stops.end(), [](const Stop &a, const Stop &b) {
        return std::pair(a.part, a.rect.top()) < std::pair(b.part, b.rect.top());
    });
    std::vector<std::tuple<int, int, int>> keys(stops.size());
    const bool rtl = isRightToLeft();
    int line = 0;
    for (std::size_t i = 0, first = 0; i < stops.size(); ++i) {
        const Stop &opening = stops[first];
        const int middle = stops[i].rect.center().y();
        if (stops[i].part != opening.part || middle < opening.rect.top() || middle > opening.rect.bottom()) {
            first = i;
            ++line;
        }
        // Right to left, the control furthest to the right comes first: right edges of 700 and 300
        // give -700 and -300, which sort in that order.
        const int along = rtl ? -stops[i].rect.right() : stops[i].rect.left();
        keys[i] = {stops[i].part, line, along};
    }
    std::vector<std::size_t> order(stops.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    // Indexes are sorted and the stops left alone, so that keys[i] and stops[i] go on describing
    // the same control.
    std::stable_sort(order.begin(), order.end(), [&keys](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    const auto at = std::find_if(order.begin(), order.end(), [&](std::size_t i) { return stops[i].widget == from; });
    const auto count = static_cast<std::ptrdiff_t>(order.size());
    // Adding `count` before the remainder keeps a step back from going below zero. Of ten stops,
    // going back from the first gives (0 - 1 + 10) % 10 = 9, and going on from the last gives 20 %
    // 10 = 0.
    const std::ptrdiff_t place = (at - order.begin() + (next ? 1 : -1) + count) % count;
    QWidget *target = stops[order[static_cast<std::size_t>(place)]].widget;
    target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    // Setting the focus does not bring a control into view here. The header and footer do not
    // scroll, so only the form's controls need it, with 16 pixels left around them.
    if (sections_->isAncestorOf(target)) {
        scroll_->ensureWidgetVisible(target, 16, 16);
    }
    return true;
}

void ProductFormDialog::reject()
{
    // QDialog ends up here on Escape. Going through requestClose() keeps a running save and
    // unsaved values from being lost; closeEditor() calls done() and does not come back through
    // here.
    requestClose();
}

bool ProductFormDialog::eventFilter(QObject *watched, QEvent *event)
{
    // The width of the viewport counts and not that of the dialog, since a scroll bar takes its
    // part of it. The event is passed on, so the scroll area still handles it.
    if (scroll_ && watched == scroll_->viewport() && event->type() == QEvent::Resize) {
        applyWidth(scroll_->viewport()->width());
    }
    return DialogFrame::eventFilter(watched, event);
}

std::vector<Json> ProductFormDialog::metaList(const char *key) const
{
    return jsonMaps(jsonFind(meta_, key));
}

QCoro::Task<> ProductFormDialog::load()
{
    QPointer<ProductFormDialog> self(this);
    const ProductApi api = container_.read(productApiProvider);
    Json meta = Json::object();
    std::exception_ptr failure;
    try {
        auto asking = api.defaultMenuId();
        const std::optional<qint64> menu = co_await std::move(asking);
        // The dialog may have been closed during the wait, so its members are not touched before
        // this check; the same check stands after the last wait.
        if (!self) {
            co_return;
        }
        menuId_ = menu;
        // Without a default menu there is no metadata to ask for: the form is built with empty
        // lists and no error is shown.
        if (menu) {
            auto reading = api.formMeta(*menu);
            meta = co_await std::move(reading);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    // A failure still gives a usable form, with the reason in the banner. Without metadata the
    // categories read "None" and the recipe shows its note, but values_ keeps what the record held
    // of them.
    meta_ = failure ? Json::object() : std::move(meta);
    if (failure) {
        setError(catalogFailureText(failure));
    }
    // Cleared before the body is made. While it is set, followRecord() may take over new values
    // without rebuilding, because the body built here will show them.
    loading_ = false;
    buildBody();
}

// --- body ------------------------------------------------------------------------------------

void ProductFormDialog::buildBody(bool takeFocus)
{
    // The section builders below register their rows again through pair().
    pairs_.clear();
    sections_ = new QWidget;
    sections_->setObjectName(QStringLiteral("product_form_sections"));
    auto *column = new QVBoxLayout(sections_);
    column->setContentsMargins(20, 16, 20, 20);
    column->setSpacing(16);
    const QList<QWidget *> parts{generalSection(sections_), mediaSection(sections_), pricingSection(sections_),
                                 optionsSection(sections_), recipeSection(sections_), additionalSection(sections_)};
    for (int i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            column->addWidget(divider(sections_));
        }
        column->addWidget(parts[i]);
    }
    column->addStretch(1);
    // QScrollArea deletes the widget it held before. By now the section builders have pointed the
    // members at the new controls, so nothing refers to the old body through them.
    scroll_->setWidget(sections_);
    bodyPages_->setCurrentWidget(scroll_);
    wide_ = !wide_; // applied afresh
    applyWidth(scroll_->viewport()->width() > 0 ? scroll_->viewport()->width() : kMaxWidth);
    // A rebuild in place passes false: it puts the keyboard back where the user had it.
    if (nameEn_ && takeFocus) {
        nameEn_->setFocus();
    }
}

void ProductFormDialog::rebuildInPlace()
{
    QScrollBar *bar = scroll_->verticalScrollBar();
    // Where the user was: the control with the keyboard at its place in the view, else the
    // scroll itself.
    QWidget *focused = focusWidget();
    const bool inBody = focused && sections_ && sections_->isAncestorOf(focused);
    // The control's height within the view and not within the body, because the rebuilt body may
    // have rows of other heights above it.
    const int offset = inBody ? focused->mapTo(scroll_->viewport(), QPoint(0, 0)).y() : 0;
    const int scrolled = bar->value();
    // The keyboard waits on the editor while the old body goes, then takes the same control of
    // the new one (found by its name and place).
    FocusKeeper keeper;
    // Parked before buildBody(), which deletes the old body and the focused control with it, and
    // restored once the new one stands.
    keeper.park(this, {sections_});
    buildBody(false);
    keeper.restore();
    QWidget *now = focusWidget();
    // Empty when no control of the new body has the keyboard; the old scroll value is then used as
    // it was.
    const QPointer<QWidget> control = inBody && now && sections_->isAncestorOf(now) ? now : nullptr;
    const QPointer<QWidget> body = sections_;
    const auto place = [bar, control, body, offset, scrolled]() {
        // Puts the control back at the same height in the view. One that stood at 900 with the bar
        // at 700 has an offset of 200; if it stands at 940 in the new body, the bar goes to 740.
        bar->setValue(control && body ? control->mapTo(body, QPoint(0, 0)).y() - offset : scrolled);
    };
    place();
    // The new body is laid out, and its option rows made, a moment later: placed again as its
    // height settles, until the user scrolls.
    auto *hold = new QObject(bar);
    connect(bar, &QScrollBar::rangeChanged, hold, place);
    connect(bar, &QScrollBar::sliderPressed, hold, [hold]() { hold->deleteLater(); });
    connect(scroll_->viewport(), &QObject::destroyed, hold, [hold]() { hold->deleteLater(); });
    QTimer::singleShot(0, hold, place);
    QTimer::singleShot(500, hold, [hold]() { hold->deleteLater(); });
}

// A section: its heading (icon, title over subtitle), then `body` across the width.
static QWidget *productFormSection(const QString &icon, const QString &title, const QString &subtitle, QWidget *body,
                                   QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto *heading = new QHBoxLayout;
    heading->setSpacing(10);
    QLabel *mark = iconLabel(appIcon(icon, palette::primary), 32, box);
    mark->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px;").arg(cssRgba(withAlpha(palette::primary, 0.10))));
    heading->addWidget(mark);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(0);
    QLabel *titleLabel = styledLabel(box, 15, QFont::Bold, palette::onSurface, false);
    titleLabel->setText(title);
    QLabel *subtitleLabel = styledLabel(box, 12, QFont::Normal, palette::secondaryText);
    subtitleLabel->setText(subtitle);
    titles->addWidget(titleLabel);
    titles->addWidget(subtitleLabel);
    heading->addLayout(titles, 1);
    column->addLayout(heading);
    body->setParent(box);
    column->addWidget(body);
    return box;
}

QWidget *ProductFormDialog::pair(const QList<QWidget *> &children, QWidget *parent)
{
    auto *box = new QWidget(parent);
    // Built for the current width; applyWidth() later turns the same layout round without touching
    // the inputs in it.
    auto *row = new QBoxLayout(wide_ ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(wide_ ? 12 : 10);
    for (QWidget *child : children) {
        child->setParent(box);
        row->addWidget(child, 1, Qt::AlignTop);
    }
    // Rows inside option cards are registered too and die when the cards are rebuilt. The list
    // therefore holds guarded pointers, applyWidth() passes over the dead ones, and buildBody()
    // empties it.
    pairs_.push_back(row);
    return box;
}

void ProductFormDialog::applyWidth(int width)
{
    const bool wide = width >= kWideBody;
    if (wide == wide_) {
        return;
    }
    // Set before the rebuilds below, because the new option and recipe lines read it to choose
    // their layout.
    wide_ = wide;
    for (const QPointer<QBoxLayout> &row : pairs_) {
        if (row) {
            row->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
            row->setSpacing(wide ? 12 : 10);
        }
    }
    // Value and recipe lines use one row when wide and two when narrow, so they cannot simply be
    // turned and are made again from values_. Before the first body is built there is nothing to
    // rebuild.
    if (optionsLayout_) {
        rebuildOptions();
        rebuildRecipe();
    }
}

QWidget *ProductFormDialog::generalSection(QWidget *parent)
{
    const AppLocalizations l10n = AppLocalizations::of(container_);
    auto *body = new QWidget(parent);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    nameEn_ = productFormLine(QStringLiteral("product_name_en"), values_.nameEn, false, false, body);
    nameError_ = productFormErrorLabel(body);
    nameError_->setObjectName(QStringLiteral("product_name_error"));
    connect(nameEn_, &QLineEdit::textChanged, this, [this](const QString &text) {
        values_.nameEn = text;
        // Typing takes the message away at once; the name is checked again at the next save.
        setFieldError(nameEn_, nameError_, QString());
    });
    QLineEdit *nameAr = productFormLine(QStringLiteral("product_name_ar"), values_.nameAr, true, false, body);
    connect(nameAr, &QLineEdit::textChanged, this, [this](const QString &text) { values_.nameAr = text; });
    column->addWidget(pair({productFormField(l10n.t(QStringLiteral("name")) + kProductFormEn, nameEn_, nameError_, body),
                            productFormField(l10n.t(QStringLiteral("name")) + kProductFormAr, nameAr, nullptr, body)},
                           body));

    QLineEdit *sku = productFormLine(QStringLiteral("product_sku"), values_.sku, false, false, body);
    connect(sku, &QLineEdit::textChanged, this, [this](const QString &text) { values_.sku = text; });
    auto *activeBox = new ProductFormMatchedBox(sku, body);
    activeBox->setObjectName(QStringLiteral("product_active_box"));
    activeBox->setStyleSheet(QStringLiteral("QFrame#product_active_box { background: white; border: 1px solid %1; border-radius: 8px; }")
                                 .arg(palette::outline.name()));
    auto *activeRow = new QHBoxLayout(activeBox);
    activeRow->setContentsMargins(10, 0, 10, 0);
    auto *active = new QCheckBox(l10n.t(QStringLiteral("Active")), activeBox);
    active->setObjectName(QStringLiteral("product_active"));
    active->setChecked(values_.active);
    connect(active, &QCheckBox::toggled, this, [this](bool on) { values_.active = on; });
    activeRow->addWidget(active, 1);
    column->addWidget(pair({productFormField(l10n.t(QStringLiteral("sku")), sku, nullptr, body),
                            productFormField(l10n.t(QStringLiteral("Active")), activeBox, nullptr, body)},
                           body));

    auto description = [this, body](const QString &name, const QString &text, bool rtl, QString ProductFormValues::*slot) {
        auto *input = new QPlainTextEdit(body);
        input->setObjectName(name);
        input->setPlainText(text);
        // Tab leaves the field instead of putting a tab character into the description.
        input->setTabChangesFocus(true);
        // Two lines of text and 22 pixels around them: 56 in all with a line spacing of 17. Longer
        // texts scroll inside.
        input->setFixedHeight(input->fontMetrics().lineSpacing() * 2 + 22);
        if (rtl) {
            input->setLayoutDirection(Qt::RightToLeft);
        }
        // This signal carries no text, unlike that of a line edit, so the text is read from the
        // input. `slot` says which member of values_ it goes to. The connection is made after the
        // text was filled in, so the filling itself is not reported.
        connect(input, &QPlainTextEdit::textChanged, this, [this, input, slot]() { values_.*slot = input->toPlainText(); });
        return input;
    };
    column->addWidget(pair({productFormField(l10n.t(QStringLiteral("Description")) + kProductFormEn,
                                             description(QStringLiteral("product_desc_en"), values_.descEn, false, &ProductFormValues::descEn),
                                             nullptr, body),
                            productFormField(l10n.t(QStringLiteral("Description")) + kProductFormAr,
                                             description(QStringLiteral("product_desc_ar"), values_.descAr, true, &ProductFormValues::descAr),
                                             nullptr, body)},
                           body));

    // `selected` points at a list inside values_, and each chip's click handler keeps that
    // pointer. It stays good for as long as the dialog does, also when values_ is assigned anew.
    auto chips = [this, body, &l10n](const QString &title, const std::vector<Json> &items, std::vector<qint64> *selected,
                                      const QString &name) {
        auto *box = new QWidget(body);
        auto *boxColumn = new QVBoxLayout(box);
        boxColumn->setContentsMargins(0, 0, 0, 0);
        boxColumn->setSpacing(6);
        boxColumn->addWidget(productFormCaption(title, box));
        if (items.empty()) {
            QLabel *none = styledLabel(box, 13, QFont::Normal, palette::mutedText, false);
            none->setObjectName(name + QStringLiteral("_none"));
            none->setText(l10n.t(QStringLiteral("None")));
            boxColumn->addWidget(none);
            return box;
        }
        auto *flow = new QWidget(box);
        auto *flowLayout = new FlowLayout(flow, 6);
        for (const Json &item : items) {
            const Json *idValue = jsonValue(item, "id");
            // An item whose id is missing or not a whole number still gets its chip, so the list
            // looks complete, but the chip starts unselected and its click does nothing.
            const std::optional<qint64> id = idValue && idValue->is_number() ? jsonWhole(*idValue) : std::nullopt;
            auto *chip = new ChoiceChip(displayNameOf(item, "name", l10n), QString(), palette::primary, ChoiceChip::Look::tinted, flow);
            chip->setObjectName(name);
            chip->setProperty("chipId", id ? QVariant(*id) : QVariant());
            chip->setSelected(id && std::find(selected->begin(), selected->end(), *id) != selected->end());
            connect(chip, &QPushButton::clicked, this, [chip, selected, id]() {
                if (!id) {
                    return;
                }
                // The chip is switched first, so that toggleId() is handed the state the list has
                // to match.
                chip->setSelected(!chip->isSelected());
                toggleId(*selected, *id, chip->isSelected());
            });
            flowLayout->addWidget(chip);
        }
        boxColumn->addWidget(flow);
        return box;
    };
    column->addWidget(chips(l10n.t(QStringLiteral("Categories")), metaList("categories"), &values_.categoryIds,
                            QStringLiteral("product_category_chip")));
    const std::vector<Json> taxes = metaList("taxes");
    // Without any taxes the row is left out, unlike the categories, which then read "None".
    if (!taxes.empty()) {
        column->addWidget(chips(l10n.t(QStringLiteral("Taxes")), taxes, &values_.taxIds, QStringLiteral("product_tax_chip")));
    }
    return productFormSection(QStringLiteral("info_outline"), l10n.t(QStringLiteral("general")),
                              l10n.t(QStringLiteral("Name, SKU, categories and availability")), body, parent);
}

QWidget *ProductFormDialog::mediaSection(QWidget *parent)
{
    const AppLocalizations l10n = AppLocalizations::of(container_);
    mediaBox_ = new QWidget(parent);
    refreshPhoto();
    return productFormSection(QStringLiteral("image"), l10n.t(QStringLiteral("media")),
                              l10n.t(QStringLiteral("One photo, shown on the till")), mediaBox_, parent);
}

void ProductFormDialog::refreshPhoto()
{
    // A photo may finish loading before the form is built; there is no box to draw in yet.
    if (!mediaBox_) {
        return;
    }
    const AppLocalizations l10n = AppLocalizations::of(container_);
    // A widget does not take a new layout while it has one. Deleting the layout does not delete
    // the widgets it placed, so the old children go in a step of their own.
    delete mediaBox_->layout();
    qDeleteAll(mediaBox_->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly));
    auto *row = new QHBoxLayout(mediaBox_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    const bool hasPhoto = values_.thumbUrl && !values_.thumbUrl->isEmpty();
    QWidget *preview = nullptr;
    if (uploading_) {
        preview = new BusySpinner(28, palette::primary, mediaBox_);
    } else {
        auto *label = new QLabel(mediaBox_);
        label->setAlignment(Qt::AlignCenter);
        // A null pixmap means that the photo has not arrived or could not be had. The icon stands
        // in its place, in the error colour when the fetch failed, and the `fetched` signal
        // connected in the constructor draws the box again when the photo comes.
        const QPixmap photo = hasPhoto ? CatalogPhotos::instance().photo(*values_.thumbUrl, kProductFormPreview) : QPixmap();
        if (!photo.isNull()) {
            label->setPixmap(photo);
        } else {
            const bool broken = hasPhoto && CatalogPhotos::instance().failed(*values_.thumbUrl);
            label->setPixmap(appIcon(QStringLiteral("image"), broken ? palette::error : palette::placeholderIcon).pixmap(28, 28));
        }
        preview = label;
    }
    preview->setObjectName(QStringLiteral("product_photo_preview"));
    preview->setFixedSize(kProductFormPreview, kProductFormPreview);
    preview->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px;").arg(palette::placeholder.name()));
    row->addWidget(preview);
    QPushButton *pick = productFormOutlined(hasPhoto ? QStringLiteral("swap_horiz") : QStringLiteral("image"),
                                            l10n.t(hasPhoto ? QStringLiteral("Replace photo") : QStringLiteral("Add photo")),
                                            QStringLiteral("product_photo_button"), mediaBox_);
    // While an upload runs both buttons are off, since its answer is going to replace the photo's
    // id and address.
    pick->setEnabled(!uploading_);
    connect(pick, &QPushButton::clicked, this, [this]() { runDetached(pickImage(), QStringLiteral("product-photo")); });
    row->addWidget(pick);
    if (hasPhoto) {
        QPushButton *remove = textButton(palette::error, mediaBox_);
        remove->setObjectName(QStringLiteral("product_photo_remove"));
        remove->setIcon(appIcon(QStringLiteral("delete"), palette::error));
        remove->setText(l10n.t(QStringLiteral("Remove photo")));
        remove->setEnabled(!uploading_);
        connect(remove, &QPushButton::clicked, this, [this]() {
            // The address decides what the box shows; the id goes with it, so that the two do not
            // speak of different photos.
            values_.thumbId.reset();
            values_.thumbUrl.reset();
            refreshPhoto();
        });
        row->addWidget(remove);
    }
    row->addStretch(1);
}

QCoro::Task<> ProductFormDialog::pickImage()
{
    QPointer<ProductFormDialog> self(this);
    auto *dialog = new QFileDialog(this, tr_(QStringLiteral("Add photo")));
    dialog->setObjectName(QStringLiteral("product_photo_picker"));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(QStringLiteral("images (*.jpg *.jpeg *.png *.webp *.gif *.heic)"));
    // The dialog's result is tested as well as the list, because a cancelled dialog may still have
    // a file selected.
    auto choosing = dialogAnswer(dialog, [](QFileDialog &d) {
        const QStringList files = d.selectedFiles();
        return d.result() == QDialog::Accepted && !files.isEmpty() ? std::optional<QString>(files.front()) : std::nullopt;
    });
    const std::optional<QString> path = co_await std::move(choosing);
    // Another upload may have started while this picker stood open; the later choice is then
    // dropped, so that two answers do not compete for the same photo.
    if (!path || !self || uploading_) {
        co_return;
    }
    // Set before refreshPhoto(), which draws the spinner and disables the buttons by it.
    uploading_ = true;
    setError(QString());
    refreshPhoto();
    const ProductApi api = container_.read(productApiProvider);
    Json answer;
    std::exception_ptr failure;
    try {
        auto sending = api.uploadMedia(*path);
        answer = co_await std::move(sending);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    // Cleared whether the upload went through or not. On failure the photo held before stays, and
    // the refresh below shows it again.
    uploading_ = false;
    if (failure) {
        setError(catalogFailureText(failure));
    } else {
        const Json *id = jsonValue(answer, "id");
        values_.thumbId = id ? jsonWhole(*id) : std::nullopt;
        QString url = jsonTextOf(answer, "url");
        // The answer's `url` goes first, `preview_image_url` stands in for an empty one. When both
        // are empty the address is set but empty, which refreshPhoto() treats as no photo.
        values_.thumbUrl = url.isEmpty() ? jsonTextOf(answer, "preview_image_url") : url;
    }
    refreshPhoto();
}

QWidget *ProductFormDialog::pricingSection(QWidget *parent)
{
    const AppLocalizations l10n = AppLocalizations::of(container_);
    auto *body = new QWidget(parent);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    const QString currency = jsonTextOf(meta_, "currency");
    price_ = productFormLine(QStringLiteral("product_price"), values_.price, false, true, body);
    priceError_ = productFormErrorLabel(body);
    priceError_->setObjectName(QStringLiteral("product_price_error"));
    connect(price_, &QLineEdit::textChanged, this, [this](const QString &text) {
        values_.price = text;
        setFieldError(price_, priceError_, QString());
    });
    QLineEdit *special = productFormLine(QStringLiteral("product_special_price"), values_.specialPrice, false, true, body);
    connect(special, &QLineEdit::textChanged, this, [this](const QString &text) { values_.specialPrice = text; });
    // With a currency of EUR in the metadata the caption ends in " (EUR)"; without one it is the
    // bare word, with no empty brackets.
    const QString priceLabel = l10n.t(QStringLiteral("price")) + (currency.isEmpty() ? QString() : QStringLiteral(" (") + currency + QLatin1Char(')'));
    column->addWidget(pair({productFormField(priceLabel, price_, priceError_, body),
                            productFormField(l10n.t(QStringLiteral("special_price")), special, nullptr, body)},
                           body));

    QComboBox *type = productFormCombo(metaList("price_types"), values_.specialType, QStringLiteral("product_special_type"), body);
    connect(type, &QComboBox::activated, this, [this, type](int index) {
        const QString id = type->itemData(index).toString();
        // An item without an id counts as "fixed", so a choice made here does not leave the type
        // empty.
        values_.specialType = id.isEmpty() ? QStringLiteral("fixed") : id;
    });
    column->addWidget(pair({productFormField(l10n.t(QStringLiteral("special_price_type")), type, nullptr, body),
                            productFormDate(l10n.t(QStringLiteral("special_price_start")), &values_.specialStart,
                                            QStringLiteral("product_special_start"), this, body),
                            productFormDate(l10n.t(QStringLiteral("special_price_end")), &values_.specialEnd,
                                            QStringLiteral("product_special_end"), this, body)},
                           body));
    return productFormSection(QStringLiteral("payments"), l10n.t(QStringLiteral("pricing")),
                              l10n.t(QStringLiteral("Base price and an optional scheduled special price")), body, parent);
}

QWidget *ProductFormDialog::optionsSection(QWidget *parent)
{
    const AppLocalizations l10n = AppLocalizations::of(container_);
    optionsBox_ = new QWidget(parent);
    // Set before rebuildOptions(), which fills it. applyWidth() also takes it as the sign that a
    // body exists.
    optionsLayout_ = new QVBoxLayout(optionsBox_);
    optionsLayout_->setContentsMargins(0, 0, 0, 0);
    optionsLayout_->setSpacing(10);
    rebuildOptions();
    return productFormSection(QStringLiteral("tune"), l10n.t(QStringLiteral("Options")),
                              l10n.t(QStringLiteral("Modifiers the cashier picks when ordering")), optionsBox_, parent);
}

static void clearProductFormBox(QVBoxLayout *layout)
{
    // Taking an item out of a layout hands over the item but not the widget in it, so each is let
    // go separately. The loop ends when takeAt() finds nothing more.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // Out of the editor at once (no search finds it), deleted once its signals are done.
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
}

// Makes the cards anew from values_, which already holds everything typed into the old ones. The
// handlers in the cards remember plain indexes, so this has to follow each insertion or removal;
// otherwise they would write into the wrong option or past the end.
void ProductFormDialog::rebuildOptions()
{
    const AppLocalizations l10n = AppLocalizations::of(container_);
    optionsFocus_.park(optionsBox_, {optionsBox_});
    // Runs on each way out, the early return for an empty list included, and so after the new
    // cards and buttons exist. The focus was parked before the old ones were cleared.
    const auto refocus = qScopeGuard([this] {
        // A value list left empty hands the keyboard to its own Add value.
        QList<QWidget *> adds = optionsBox_->findChildren<QWidget *>(QStringLiteral("option_add_value"));
        adds.append(optionsBox_->findChild<QWidget *>(QStringLiteral("product_add_option")));
        optionsFocus_.restore(adds);
    });
    clearProductFormBox(optionsLayout_);
    auto addOption = [this]() {
        valueError_.reset();
        values_.options.push_back(ProductOption{});
        rebuildOptions();
    };
    if (values_.options.empty()) {
        QPushButton *add = productFormOutlined(QStringLiteral("add"), l10n.t(QStringLiteral("Add option")),
                                               QStringLiteral("product_add_option"), optionsBox_);
        connect(add, &QPushButton::clicked, this, addOption);
        optionsLayout_->addWidget(productFormEmpty(QStringLiteral("tune"), l10n.t(QStringLiteral("No options for this product")), add,
                                                   optionsBox_));
        return;
    }
    for (int i = 0; i < static_cast<int>(values_.options.size()); ++i) {
        optionsLayout_->addWidget(optionCard(i, optionsBox_));
    }
    QPushButton *add = productFormOutlined(QStringLiteral("add"), l10n.t(QStringLiteral("Add option")),
                                           QStringLiteral("product_add_option"), optionsBox_);
    connect(add, &QPushButton::clicked, this, addOption);
    optionsLayout_->addWidget(add, 0, Qt::AlignLeading);
}

QWidget *ProductFormDialog::optionCard(int index, QWidget *parent)
{
    const AppLocalizations l10n = AppLocalizations::of(container_);
    // Used only while the card is built. The handlers below look the option up by its index each
    // time, because adding an option can move the whole vector and leave a kept reference
    // dangling.
    ProductOption &option = values_.options[static_cast<size_t>(index)];
    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("product_option"));
    card->setStyleSheet(QStringLiteral("QFrame#product_option { border: 1px solid %1; border-radius: 10px; }").arg(palette::tileBorder.name()));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);

    QLineEdit *nameEn = productFormLine(QStringLiteral("option_name_en"), option.nameEn, false, false, card);
    connect(nameEn, &QLineEdit::textChanged, this, [this, index](const QString &text) { values_.options[static_cast<size_t>(index)].nameEn = text; });
    QLineEdit *nameAr = productFormLine(QStringLiteral("option_name_ar"), option.nameAr, true, false, card);
    connect(nameAr, &QLineEdit::textChanged, this, [this, index](const QString &text) { values_.options[static_cast<size_t>(index)].nameAr = text; });
    QPushButton *remove = productFormRemove(card);
    remove->setObjectName(QStringLiteral("option_remove"));
    connect(remove, &QPushButton::clicked, this, [this, index]() {
        // The error is remembered by position. With a failing price at option 2, value 0, removing
        // option 1 would move it to option 1 and leave the mark pointing at another one, so it is
        // dropped; the next save finds it again.
        valueError_.reset();
        values_.options.erase(values_.options.begin() + index);
        rebuildOptions();
    });
    auto *names = new QHBoxLayout;
    names->setSpacing(10);
    QWidget *namePair = pair({productFormField(l10n.t(QStringLiteral("Option name")) + kProductFormEn, nameEn, nullptr, card),
                              productFormField(l10n.t(QStringLiteral("Option name")) + kProductFormAr, nameAr, nullptr, card)},
                             card);
    names->addWidget(namePair, 1);
    names->addWidget(remove, 0, Qt::AlignBottom);
    column->addLayout(names);

    QComboBox *type = productFormCombo(metaList("option_types"), option.type.value_or(QString()), QStringLiteral("option_type"), card);
    connect(type, &QComboBox::activated, this, [this, index, type](int chosen) {
        ProductOption &changed = values_.options[static_cast<size_t>(index)];
        changed.type = type->itemData(chosen).toString();
        // A type that takes values opens with one blank line to fill in. Values are not erased by
        // a change to a type without them: they are only not shown, and come back with a type that
        // has them.
        if (optionTypeTakesValues(changed.type) && changed.values.empty()) {
            changed.values.push_back(ProductOptionValue{});
        }
        // Queued, because the rebuild removes the very combo box that is still sending this
        // signal; it runs once the handler has returned.
        QMetaObject::invokeMethod(this, &ProductFormDialog::rebuildOptions, Qt::QueuedConnection);
    });
    auto *required = new QCheckBox(l10n.t(QStringLiteral("Required")), card);
    required->setObjectName(QStringLiteral("option_required"));
    required->setChecked(option.required);
    connect(required, &QCheckBox::toggled, this, [this, index](bool on) { values_.options[static_cast<size_t>(index)].required = on; });
    auto *typeRow = new QHBoxLayout;
    typeRow->setSpacing(12);
    typeRow->addWidget(productFormField(l10n.t(QStringLiteral("Type")), type, nullptr, card), 1);
    typeRow->addWidget(required, 0, Qt::AlignBottom);
    column->addLayout(typeRow);

    if (optionTypeTakesValues(option.type)) {
        for (int v = 0; v < static_cast<int>(option.values.size()); ++v) {
            column->addWidget(valueLine(index, v, card));
        }
        QPushButton *addValue = textButton(palette::secondary, card);
        addValue->setObjectName(QStringLiteral("option_add_value"));
        addValue->setIcon(appIcon(QStringLiteral("add"), palette::secondary));
        addValue->setText(l10n.t(QStringLiteral("Add value")));
        connect(addValue, &QPushButton::clicked, this, [this, index]() {
            values_.options[static_cast<size_t>(index)].values.push_back(ProductOptionValue{});
            rebuildOptions();
            // The keyboard goes on to the new value's first field, where its label is typed.
            const QList<QFrame *> cards = optionsBox_->findChildren<QFrame *>(QStringLiteral("product_option"), Qt::FindDirectChildrenOnly);
            if (index < cards.size()) {
                const QList<QWidget *> rows = cards[index]->findChildren<QWidget *>(QStringLiteral("option_value"), Qt::FindDirectChildrenOnly);
                if (QLineEdit *first = rows.isEmpty() ? nullptr : rows.back()->findChild<QLineEdit *>(QStringLiteral("value_label_en"))) {
                    first->setFocus(Qt::TabFocusReason);
                }
            }
        });
        column->addWidget(addValue, 0, Qt::AlignLeading);
    }
    return card;
}

QWidget *ProductFormDialog::valueLine(int option, int value, QWidget *parent)
{
    const AppLocalizations l10n = AppLocalizations::of(container_);
    const ProductOptionValue &entry = values_.options[static_cast<size_t>(option)].values[static_cast<size_t>(value)];
    auto *line = new QWidget(parent);
    line->setObjectName(QStringLiteral("option_value"));
    // Finds the value afresh for each edit. A reference taken now would break as soon as a value
    // or an option is added and the vector moves.
    auto at = [this, option, value]() -> ProductOptionValue & {
        return values_.options[static_cast<size_t>(option)].values[static_cast<size_t>(value)];
    };
    QLineEdit *labelEn = productFormLine(QStringLiteral("value_label_en"), entry.labelEn, false, false, line);
    connect(labelEn, &QLineEdit::textChanged, this, [at](const QString &text) { at().labelEn = text; });
    QLineEdit *labelAr = productFormLine(QStringLiteral("value_label_ar"), entry.labelAr, true, false, line);
    connect(labelAr, &QLineEdit::textChanged, this, [at](const QString &text) { at().labelAr = text; });
    QLineEdit *price = productFormLine(QStringLiteral("value_price"), entry.price, false, true, line);
    QLabel *priceError = productFormErrorLabel(line);
    priceError->setObjectName(QStringLiteral("value_price_error"));
    connect(price, &QLineEdit::textChanged, this, [this, at, price, priceError, option, value](const QString &text) {
        at().price = text;
        // Typing in the marked field ends the mark, or the next rebuild would bring the message
        // back over a corrected price.
        if (valueError_ == std::make_pair(option, value)) {
            valueError_.reset();
        }
        setFieldError(price, priceError, QString());
    });
    // The mark lives outside the widgets, so the message survives a rebuild, for instance when the
    // form turns from wide to narrow.
    if (valueError_ == std::make_pair(option, value)) {
        setFieldError(price, priceError, l10n.t(QStringLiteral("price_invalid")));
    }
    QPushButton *remove = productFormRemove(line);
    remove->setObjectName(QStringLiteral("value_remove"));
    connect(remove, &QPushButton::clicked, this, [this, option, value]() {
        auto &values = values_.options[static_cast<size_t>(option)].values;
        // The values behind the removed one move up by one, so a remembered position may no longer
        // name the failing price.
        valueError_.reset();
        values.erase(values.begin() + value);
        // Queued like the change of type: the button clicked here belongs to a line the rebuild
        // throws away.
        QMetaObject::invokeMethod(this, &ProductFormDialog::rebuildOptions, Qt::QueuedConnection);
    });
    QWidget *en = productFormField(l10n.t(QStringLiteral("Value")) + kProductFormEn, labelEn, nullptr, line);
    QWidget *ar = productFormField(kProductFormAr.trimmed(), labelAr, nullptr, line);
    QWidget *cost = productFormField(l10n.t(QStringLiteral("price")), price, priceError, line);
    // Both labels get three shares and the price two, so of eight parts the labels take three
    // each.
    productFormLineLayout(line, wide_, en, 3, {{ar, 3}, {cost, 2}}, remove);
    return line;
}

QWidget *ProductFormDialog::recipeSection(QWidget *parent)
{
    const AppLocalizations l10n = AppLocalizations::of(container_);
    recipeBox_ = new QWidget(parent);
    recipeLayout_ = new QVBoxLayout(recipeBox_);
    recipeLayout_->setContentsMargins(0, 0, 0, 0);
    recipeLayout_->setSpacing(10);
    rebuildRecipe();
    return productFormSection(QStringLiteral("egg_alt"), l10n.t(QStringLiteral("Recipe")),
                              l10n.t(QStringLiteral("Ingredients used each time this is sold")), recipeBox_, parent);
}

void ProductFormDialog::rebuildRecipe()
{
    const AppLocalizations l10n = AppLocalizations::of(container_);
    recipeFocus_.park(recipeBox_, {recipeBox_});
    // Like its counterpart in rebuildOptions(), this puts the keyboard back on each way out. The
    // Add button serves as the fallback for a focus whose line has gone.
    const auto refocus = qScopeGuard([this] {
        recipeFocus_.restore({recipeBox_->findChild<QWidget *>(QStringLiteral("product_add_ingredient"))});
    });
    clearProductFormBox(recipeLayout_);
    if (metaList("ingredients").empty()) {
        // Lines the record has are kept and sent, only not shown.
        recipeLayout_->addWidget(productFormNote(l10n.t(QStringLiteral("No ingredients configured for this branch")),
                                                 QStringLiteral("product_recipe_note"), recipeBox_));
        return;
    }
    auto addLine = [this]() {
        values_.recipes.push_back(ProductRecipeLine{});
        rebuildRecipe();
    };
    // One button for both cases: it goes into the box shown for an empty recipe, or under the
    // lines when there are some.
    QPushButton *add = productFormOutlined(QStringLiteral("add"), l10n.t(QStringLiteral("Add ingredient")),
                                           QStringLiteral("product_add_ingredient"), recipeBox_);
    connect(add, &QPushButton::clicked, this, addLine);
    if (values_.recipes.empty()) {
        recipeLayout_->addWidget(productFormEmpty(QStringLiteral("egg_alt"), l10n.t(QStringLiteral("No recipe for this product")), add,
                                                  recipeBox_));
        return;
    }
    for (int i = 0; i < static_cast<int>(values_.recipes.size()); ++i) {
        recipeLayout_->addWidget(recipeLine(i, recipeBox_));
    }
    recipeLayout_->addWidget(add, 0, Qt::AlignLeading);
}

// The unit of the chosen ingredient: the `symbol` of the first metadata ingredient with its id.
static QString productIngredientSymbol(const std::vector<Json> &ingredients, const std::optional<qint64> &id)
{
    if (!id) {
        return {};
    }
    for (const Json &ingredient : ingredients) {
        const Json *value = jsonValue(ingredient, "id");
        // An id in the metadata that is not a whole number gives an empty optional. It cannot
        // match, because `id` is known to be set here.
        if (value && jsonWhole(*value) == id) {
            return jsonTextOf(ingredient, "symbol");
        }
    }
    return {};
}

QWidget *ProductFormDialog::recipeLine(int index, QWidget *parent)
{
    const AppLocalizations l10n = AppLocalizations::of(container_);
    const std::vector<Json> ingredients = metaList("ingredients");
    const ProductRecipeLine &entry = values_.recipes[static_cast<size_t>(index)];
    auto *line = new QWidget(parent);
    line->setObjectName(QStringLiteral("recipe_line"));
    auto at = [this, index]() -> ProductRecipeLine & { return values_.recipes[static_cast<size_t>(index)]; };

    // An ingredient the branch no longer lists keeps its place: id 31 without a metadata item is
    // shown as "31", and its unit stays blank.
    QComboBox *ingredient = productFormCombo(ingredients, entry.ingredientId ? QString::number(*entry.ingredientId) : QString(),
                                             QStringLiteral("recipe_ingredient"), line);
    QLineEdit *quantity = productFormLine(QStringLiteral("recipe_quantity"), entry.quantity, false, true, line);
    connect(quantity, &QLineEdit::textChanged, this, [at](const QString &text) { at().quantity = text; });
    QLabel *unit = styledLabel(line, 13, QFont::Normal, palette::secondaryText, false);
    unit->setObjectName(QStringLiteral("recipe_unit"));
    unit->setText(productIngredientSymbol(ingredients, entry.ingredientId));
    connect(ingredient, &QComboBox::activated, this, [this, at, ingredient, unit](int chosen) {
        // The unit beside the quantity is changed in place, so choosing an ingredient needs no
        // rebuild and the rest of the line is left alone.
        at().ingredientId = parseWholeNumber(ingredient->itemData(chosen).toString());
        unit->setText(productIngredientSymbol(metaList("ingredients"), at().ingredientId));
    });
    QLineEdit *loss = productFormLine(QStringLiteral("recipe_loss"), entry.loss, false, true, line);
    connect(loss, &QLineEdit::textChanged, this, [at](const QString &text) { at().loss = text; });
    QPushButton *remove = productFormRemove(line);
    remove->setObjectName(QStringLiteral("recipe_remove"));
    connect(remove, &QPushButton::clicked, this, [this, index]() {
        values_.recipes.erase(values_.recipes.begin() + index);
        // Queued, so that the line is not replaced while its own button is still handling the
        // click. The lines behind get fresh indexes with the rebuild.
        QMetaObject::invokeMethod(this, &ProductFormDialog::rebuildRecipe, Qt::QueuedConnection);
    });

    auto *quantityBox = new QWidget(line);
    auto *quantityRow = new QHBoxLayout(quantityBox);
    quantityRow->setContentsMargins(0, 0, 0, 0);
    quantityRow->setSpacing(6);
    quantityRow->addWidget(quantity, 1);
    quantityRow->addWidget(unit);
    QWidget *choice = productFormField(l10n.t(QStringLiteral("Ingredient")), ingredient, nullptr, line);
    QWidget *amount = productFormField(l10n.t(QStringLiteral("Quantity")), quantityBox, nullptr, line);
    QWidget *waste = productFormField(l10n.t(QStringLiteral("Loss %")), loss, nullptr, line);
    productFormLineLayout(line, wide_, choice, 4, {{amount, 2}, {waste, 2}}, remove);
    return line;
}

QWidget *ProductFormDialog::additionalSection(QWidget *parent)
{
    const AppLocalizations l10n = AppLocalizations::of(container_);
    auto *body = pair({productFormDate(l10n.t(QStringLiteral("new_from")), &values_.newFrom, QStringLiteral("product_new_from"), this, parent),
                       productFormDate(l10n.t(QStringLiteral("new_to")), &values_.newTo, QStringLiteral("product_new_to"), this, parent)},
                      parent);
    return productFormSection(QStringLiteral("schedule"), l10n.t(QStringLiteral("additional")),
                              l10n.t(QStringLiteral("Mark the product as new between these dates")), body, parent);
}

// --- errors, footer --------------------------------------------------------------------------

namespace {

void styleProductBanner(QWidget *banner, QLabel *icon, QLabel *text, bool notice)
{
    // A property that was not set reads as false, just like that of an error banner; `styled`
    // tells the two apart. The return spares a new style sheet when the banner already has the
    // wanted look.
    if (banner->property("notice").toBool() == notice && banner->property("styled").toBool()) {
        return;
    }
    banner->setProperty("notice", notice);
    banner->setProperty("styled", true);
    banner->setStyleSheet(QStringLiteral("QWidget#product_form_banner { background: %1; }")
                              .arg((notice ? palette::rowTint : palette::errorPale).name()));
    icon->setPixmap(notice ? appIcon(QStringLiteral("sync"), palette::secondaryText).pixmap(18, 18)
                           : appIcon(QStringLiteral("error_outline"), palette::error).pixmap(18, 18));
    styleLabel(text, 13, QFont::Normal, notice ? palette::onSurface : palette::error, true);
}

} // namespace

// An empty text hides the banner. followRecord() reads the label back to learn which message
// stands there, so the text has to be shown unaltered.
void ProductFormDialog::setError(const QString &text)
{
    styleProductBanner(errorBanner_, bannerIcon_, errorText_, false);
    errorText_->setText(text);
    errorBanner_->setVisible(!text.isEmpty());
}

// Notice and error share one label: whichever is set last replaces the other, and an empty notice
// hides an error as well. Callers that want an error to stay set it after the notice.
void ProductFormDialog::setNotice(const QString &text)
{
    styleProductBanner(errorBanner_, bannerIcon_, errorText_, true);
    errorText_->setText(text);
    errorBanner_->setVisible(!text.isEmpty());
}

void ProductFormDialog::setFieldError(QLineEdit *input, QLabel *message, const QString &text)
{
    // The members are null until the body has been built, and save() can be reached before that.
    if (!input || !message) {
        return;
    }
    const bool failing = !text.isEmpty();
    if (input->property("error").toBool() != failing) {
        input->setProperty("error", failing);
        // A style sheet rule that depends on a property is not looked at again when the property
        // changes; taking the style off and on makes it. It is done only on a real change, since
        // this runs at each key typed.
        input->style()->unpolish(input);
        input->style()->polish(input);
    }
    message->setText(text);
    message->setVisible(failing);
}

void ProductFormDialog::refreshFooter()
{
    const AppLocalizations l10n = AppLocalizations::of(container_);
    save_->setText(l10n.t(saving_ ? QStringLiteral("Saving…") : QStringLiteral("save")));
    save_->setIcon(saving_ ? QIcon() : appIcon(QStringLiteral("check"), Qt::white));
    // The keyboard on Save while it waits comes back to it (not to the first field, out of
    // view, where Qt would hand it), once it takes a save again.
    const bool canSave = !saving_ && !heldElsewhere_ && !following_;
    // Parking comes before the button is disabled, because Qt moves the focus away from a control
    // the moment it is disabled.
    if (!canSave) {
        saveFocus_.park(this, {save_});
    }
    save_->setEnabled(canSave);
    if (canSave) {
        saveFocus_.restore({save_});
    }
    // The same rule as in requestClose(): a save still waiting for its answer keeps the editor
    // open, and once checkingSave_ is set the editor may go while the work continues.
    cancel_->setEnabled(!saving_ || checkingSave_);
    close_->setEnabled(!saving_ || checkingSave_);
}

void ProductFormDialog::reveal(QWidget *input)
{
    // There is nothing to scroll to for a control that is missing or hidden in the form.
    if (!input || !sections_ || !input->isVisibleTo(sections_)) {
        return;
    }
    QScrollBar *bar = scroll_->verticalScrollBar();
    // Leaves a tenth of the view above the control, so that its caption shows too. At 900 in a
    // view 500 high the bar goes to 850, or to its end when it cannot go that far.
    const int target = std::clamp(input->mapTo(sections_, QPoint(0, 0)).y() - scroll_->viewport()->height() / 10,
                                  bar->minimum(), bar->maximum());
    // The dialog owns the animation, so it ends with the dialog if that closes in mid-slide;
    // otherwise it deletes itself when done.
    auto *slide = new QPropertyAnimation(bar, "value", this);
    slide->setDuration(kRevealMs);
    slide->setEasingCurve(QEasingCurve::OutCubic);
    slide->setEndValue(target);
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

// --- saving and closing ----------------------------------------------------------------------

void ProductFormDialog::renderInFlight()
{
    if (saving_ || !productId_) {
        return; // this editor's own save shows its own state
    }
    const bool held = recordWriteChecking(container_, productPath(*productId_));
    // Called for changes on other records too. Without this return an unchanged state would reach
    // setNotice() with an empty text and wipe an error the user has not read yet.
    if (held == heldElsewhere_) {
        return;
    }
    heldElsewhere_ = held;
    setNotice(held ? AppLocalizations::of(container_).t(QString::fromUtf8(kWriteCheckingMessage)) : QString());
    refreshFooter();
}

void ProductFormDialog::save()
{
    // When the product changed in the cloud under unsaved edits, the user is asked before anything
    // is sent.
    runDetached(changedUnder_ ? saveOverChangedProduct() : saveProduct(), QStringLiteral("product-save"));
}

// Checks the values, sends them as an update or a create, settles a refused or doubtful outcome,
// then pulls the product into the till. `again` is true when the user chose to repeat a save that
// was left open; it is passed on to the write book, and for a new product it skips the search for
// this editor's earlier create.
QCoro::Task<> ProductFormDialog::saveProduct(bool again)
{
    // Save is disabled in these states too, but the method is also reached from the leave question
    // and from the steps of a refused save.
    if (saving_ || heldElsewhere_ || following_) {
        co_return;
    }
    const AppLocalizations l10n = AppLocalizations::of(container_);
    if (productId_ && !record_) {
        // Without the product's record every section would go out empty and wipe it.
        setError(l10n.t(QStringLiteral("This product could not be loaded. Close the editor and open it again.")));
        co_return;
    }
    // One problem is reported at a time. Each branch below first clears the messages of the fields
    // that passed, so a message from an earlier attempt does not remain beside the new one.
    const ProductFormValues::Check check = values_.check();
    if (check.problem == ProductFormProblem::nameMissing) {
        setError(QString());
        setFieldError(nameEn_, nameError_, l10n.t(QStringLiteral("name_en_required")));
        reveal(nameEn_);
        co_return;
    }
    if (check.problem == ProductFormProblem::priceInvalid) {
        setError(QString());
        setFieldError(nameEn_, nameError_, QString());
        setFieldError(price_, priceError_, l10n.t(QStringLiteral("price_invalid")));
        reveal(price_);
        co_return;
    }
    if (check.problem == ProductFormProblem::optionPriceInvalid) {
        setError(QString());
        setFieldError(nameEn_, nameError_, QString());
        setFieldError(price_, priceError_, QString());
        // The value's line shows the message; when the option's type hides its values, the
        // banner says it.
        valueError_ = std::make_pair(check.option, check.value);
        rebuildOptions();
        // Cards and value lines stand in the order of values_, so the positions from check() lead
        // to the input. An option whose type hides its values has no lines, and the input stays
        // null.
        QLineEdit *input = nullptr;
        const QList<QFrame *> cards = optionsBox_ ? optionsBox_->findChildren<QFrame *>(QStringLiteral("product_option")) : QList<QFrame *>();
        if (check.option < cards.size()) {
            const QList<QWidget *> lines = cards[check.option]->findChildren<QWidget *>(QStringLiteral("option_value"));
            if (check.value < lines.size()) {
                input = lines[check.value]->findChild<QLineEdit *>(QStringLiteral("value_price"));
            }
        }
        if (input) {
            reveal(input);
        } else {
            setError(l10n.t(QStringLiteral("price_invalid")));
        }
        co_return;
    }

    // Set before the first wait, so a second press of Save ends at the check on top.
    saving_ = true;
    setError(QString());
    setFieldError(nameEn_, nameError_, QString());
    setFieldError(price_, priceError_, QString());
    // From the moment the save goes out: why Escape, Cancel and the close button wait.
    setNotice(withAnswerTimeout(l10n.t(QString::fromUtf8(kCloseEditorOnceAnsweredMessage))));
    refreshFooter();
    // The body and the values are copied here because the form can still be edited while the save
    // runs. What is typed from now on is found later by comparing with these copies.
    const Json body = values_.body(menuId_);
    const ProductFormValues sentValues = values_;
    QPointer<ProductFormDialog> self(this);
    // Kept apart from the dialog: the save goes on when the editor is closed, and container_ may
    // then no longer be read.
    ProviderContainer *container = &container_;
    const QPointer<QObject> containerAlive = container->guard();
    const ProductApi api = container->read(productApiProvider);
    // Noted now, because productId_ may be filled further down while this save still has to be
    // treated as a create.
    const bool creating = !productId_;
    // The handlers only note what happened in these variables. A coroutine may not wait inside a
    // catch block, and most of the outcomes need further waits.
    std::exception_ptr failure;
    std::optional<WriteLeftOpen> leftOpen;
    std::optional<Json> changedProduct;
    std::optional<Json> made;
    std::optional<Json> createdBody;
    bool mayExist = false;
    // Called when the answer was lost and the outcome is being checked, possibly after the editor
    // has gone.
    const std::function<void()> checking = [self]() {
        if (self) {
            self->showSaveChecking();
        }
    };
    try {
        if (productId_) {
            // Through the book: the product is read first, and what the save changes is
            // measured against it; after a lost answer it is read back until it shows those
            // values, and a save left open is asked about before the next one goes.
            const std::optional<qint64> menuId = self->menuId_;
            RecordSave save = productRecordSave(api, *productId_, menuId, body);
            // The product as the editor read it: values left as read go only as the cloud still
            // holds them, else the user is asked first.
            save.loaded = self->loaded_.body(menuId);
            auto sending = saveRecordOnce(container, std::move(save), checking, again);
            co_await std::move(sending);
        } else {
            // Named by its SKU, else its English name: the products holding it are read first,
            // and the one made is the one that was not there before.
            const ApiClient client = container->read(apiClientProvider);
            if (!again) {
                // This editor's own create left open: the product it made is looked for by its
                // SKU or name as it went and, once found, held.
                auto looking = findOwnCreate(container, self.data(), &sentCreate_, [client](Json sent) {
                    return findRecordListByKey(client, QStringLiteral("products"), createIdentityOf(sent).key);
                });
                const std::optional<OwnCreateFound> found = co_await std::move(looking);
                if (!self || !containerAlive) {
                    co_return;
                }
                if (found) {
                    // An earlier create of this editor did make the product, so no second one is
                    // sent. The body kept is the one that went then, which may differ from what
                    // the form holds now.
                    made = found->record;
                    createdBody = found->body;
                }
            }
            if (!made) {
                RecordCreate create = keyedRecordCreate(client, QStringLiteral("products"), body,
                                                        [api](Json sent) { return api.create(std::move(sent)); });
                // Notes in sentCreate_ what went out, so that a later save of this editor can look
                // for the product if the outcome of this one stays open.
                create.went = keepSentCreateIn(self.data(), &sentCreate_);
                createdBody = body;
                auto sending = createRecordOnce(container, std::move(create), checking, again);
                made = (co_await std::move(sending)).value;
            }
        }
    } catch (const WriteLeftOpen &open) {
        leftOpen = open;
    } catch (const RecordChangedUnder &changed) {
        changedProduct = changed.record();
    } catch (const ApiException &error) {
        failure = std::current_exception();
        // Only a create can leave behind a product nobody knows of. An update with an unknown
        // outcome is told by productSaveFailureText() instead.
        mayExist = creating && error.outcomeUnknown();
    } catch (...) {
        // Not checked (the read first failed), another write still settling, or the till closing.
        failure = std::current_exception();
    }
    if (!containerAlive) {
        co_return;
    }
    if (changedProduct || leftOpen) {
        // Nothing was sent: the product changed in the cloud since it was read (the editor holds
        // it as read now, keeps what was typed and asks before replacing it), or a save left open
        // on it may still land (sent again only when the user says so).
        if (!self) {
            co_return;
        }
        // Cleared before the question is asked, because the answers may start saveProduct() again
        // and it would return at once while saving_ is set.
        saving_ = false;
        setNotice(QString());
        refreshFooter();
        SaveRefusalSteps steps;
        steps.takeChanged = [self](const Json &read) {
            if (!self) {
                return;
            }
            // The cloud's product becomes the new starting point and values_ is left alone. What
            // the user typed then counts as a change against it, and changedUnder_ makes the next
            // save ask.
            const ProductFormValues cloud = ProductFormValues::from(read);
            self->record_ = read;
            self->loaded_ = cloud;
            self->pristine_ = cloud.fingerprint();
            self->changedUnder_ = true;
            self->setError(AppLocalizations::of(self->container_).t(QString::fromUtf8(kRecordChangedMessage)));
        };
        steps.replaceChanged = [self]() { return self->saveOverChangedProduct(); };
        steps.sendAgain = [self]() { return self->saveProduct(true); };
        steps.notSent = [self](const QString &told) {
            if (self) {
                self->setError(told);
            }
        };
        if (creating) {
            // This editor's create left open made the product meanwhile: looked for again, it is
            // held, nothing more sent.
            steps.lookAgain = [self]() { return self->saveProduct(false); };
        }
        auto ending = endRefusedSave(container, QPointer<QWidget>(self.data()), std::move(changedProduct), std::move(leftOpen), std::move(steps));
        // False means that the refusal has been dealt with by one of the steps above or given up.
        // True goes on as after a save that went through.
        if (!co_await std::move(ending) || !self || !containerAlive) {
            co_return;
        }
        // The open save has landed meanwhile: nothing more is sent; the pull below brings it.
        saving_ = true;
        refreshFooter();
    }
    if (self && sentCreate_ && (made || createFate(*container, *sentCreate_).is == CreateFate::Is::gone)) {
        sentCreate_.reset(); // found, or it never made a product: the next save sends what the editor holds
    }
    // Compared as bodies, so only differences that would be sent count. With an equal body, or an
    // editor already left, the create simply goes on to the pull.
    if (made && self && !self->isHidden() && createdBody && dumpJson(values_.body(menuId_)) != dumpJson(*createdBody)) {
        // The product is made as the create went, and the editor was changed since: it holds the
        // product now, and what was typed since goes as an update of it.
        const Json product = *made;
        // Cleared before holdProduct(), which shows the state of other writes only while no save
        // of its own runs, and before the update, which would otherwise return at its first check.
        saving_ = false;
        holdProduct(product);
        // When the answer had no id, holdProduct() changed nothing and there is no product to
        // update, so the flow goes on to the pull.
        if (productId_) {
            auto updating = self->saveProduct(false);
            co_await std::move(updating);
            co_return;
        }
    }
    if (failure) {
        if (mayExist) {
            // A new product whose outcome stayed open may be in the cloud: the pull brings it
            // into the catalogue when it is there, and the editor says to look there.
            runDetached(container->notifier(syncControllerProvider).syncNow(), QStringLiteral("product-save-check"));
        }
        if (!self || self->isHidden()) {
            // Left while its save was checked: the outcome is told over what is in front.
            showFloatingMessage(*container,
                                mayExist ? AppLocalizations::of(*container).t(QStringLiteral("The product may have been created. Check the product list before saving it again."))
                                         : productSaveFailureText(failure, AppLocalizations::of(*container)),
                                palette::error);
            co_return;
        }
        if (self) {
            saving_ = false;
            checkingSave_ = false;
            // Before setError(), since it may set or clear the notice in the same banner and would
            // take the error away.
            renderInFlight();
            refreshFooter();
            setError(mayExist ? AppLocalizations::of(*container).t(QStringLiteral("The product may have been created. Check the product list before saving it again."))
                              : productSaveFailureText(failure, AppLocalizations::of(*container)));
        }
        co_return;
    }
    // The editor stays on "Saving…" until the pull ends. A failed run reports through the sync
    // state. The cloud has answered: the editor may be closed meanwhile, the pull goes on
    // without it.
    if (self && !self->isHidden()) {
        self->checkingSave_ = true;
        self->setNotice(QString());
        self->refreshFooter();
    }
    auto pulling = pullAfterProductSave(container);
    // False means that the till closed during the pull: there is no longer anywhere to show a
    // message.
    if (!co_await std::move(pulling)) {
        co_return;
    }
    showFloatingMessage(*container, tr_(QStringLiteral("saved")), palette::success);
    // With edits made since the save went out, keepsTypedAfterSave() makes the editor ready for
    // the next save and it stays open; otherwise it closes as saved.
    if (self && !self->isHidden() && !self->keepsTypedAfterSave(sentValues)) {
        closeEditor(true);
    }
}

void ProductFormDialog::followHeldProduct()
{
    // A product not yet made has no path to follow. holdProduct() calls this again once the create
    // has given it an id.
    if (!productId_) {
        return;
    }
    followRecordWrites(container_, this, [this]() { renderInFlight(); });
    renderInFlight();
    // A write on the product seen landed late, or one sent from elsewhere that ended (a save
    // done while this editor was open): the product is read again.
    readAgainWhenLanded(container_, this, productPath(*productId_), [this]() { recordLanded(); });
    readAgainWhenWriteEnds(container_, this, productPath(*productId_), [this]() { recordLanded(); });
    offerToSaveLaterProductValuesAgain(container_, this, productPath(*productId_));
}

void ProductFormDialog::holdProduct(const Json &made)
{
    const Json *id = jsonValue(made, "id");
    // Without an id there is nothing to follow or to update, so the editor goes on holding a new
    // product.
    if (!id || id->is_null()) {
        return;
    }
    // From here on a save is an update. values_ is not touched: it may hold more than the create
    // sent, and pristine_, taken from the product as made, shows that difference as unsaved. The
    // id has to be set before followHeldProduct(), which does nothing without one.
    productId_ = *id;
    record_ = made;
    sentCreate_.reset();
    loaded_ = ProductFormValues::from(made);
    pristine_ = loaded_.fingerprint();
    followHeldProduct();
}

void ProductFormDialog::recordLanded()
{
    if (saving_ || following_) {
        return; // this editor's own save decides what it shows
    }
    // Blocks Save until the product has been read, so a save cannot go out against outdated
    // values. A further landing during the read is dropped by the check above.
    following_ = true;
    refreshFooter();
    runDetached(readLandedProduct(), QStringLiteral("product-form-landed"));
}

QCoro::Task<> ProductFormDialog::readLandedProduct()
{
    QPointer<ProductFormDialog> self(this);
    const ProductApi api = container_.read(productApiProvider);
    // Set whenever this runs, because the callbacks that lead here are registered only for a
    // product with an id.
    const Json id = *productId_;
    std::optional<Json> record;
    try {
        auto reading = api.show(id);
        // A read that fails leaves `record` empty, and followRecord() treats that as a product it
        // cannot vouch for. The exception itself is not shown.
        record = co_await std::move(reading);
    } catch (...) {
    }
    if (!self) {
        co_return;
    }
    // Cleared first, so that the footer is refreshed at the end with Save available again.
    following_ = false;
    followRecord(record);
    refreshFooter();
}

void ProductFormDialog::followRecord(const std::optional<Json> &record)
{
    if (saving_) {
        return;
    }
    const AppLocalizations l10n = AppLocalizations::of(container_);
    const QString changed = l10n.t(QString::fromUtf8(kRecordChangedMessage));
    // This editor's own save was left open (it may have been recorded, or was not sent again
    // over one that was).
    const bool ownSaveOpen = errorText_->text() == l10n.t(QString::fromUtf8(kWriteOutcomeUnknownMessage))
                             || errorText_->text() == l10n.t(QString::fromUtf8(kNothingSentAgainMessage));
    if (ownSaveOpen || errorText_->text() == changed) {
        setError(QString()); // the write that was open has landed
    }
    // Compared as a save would send them (a price typed "45" is the record's 45.0).
    const auto sends = [this](const ProductFormValues &values) { return dumpJson(values.body(menuId_)); };
    const std::optional<ProductFormValues> cloud = record ? std::optional(ProductFormValues::from(*record)) : std::nullopt;
    // `shown` means that saving now would send just what the cloud already holds, however the text
    // in the fields is written.
    const bool shown = cloud && sends(values_) == sends(*cloud);
    if (ownSaveOpen && shown) {
        // The save left open has landed with what the editor holds: it went through, as a save
        // answered at once does (the product list follows by the sync that landing starts).
        showFloatingMessage(container_, tr_(QStringLiteral("saved")), palette::success);
        closeEditor(true);
        return;
    }
    // Three cases. The form already matches the cloud or was not edited: it takes the new product
    // over. It was edited and the product differs from the one it was read from, or cannot be
    // read: the edits stay and saving will ask. It was edited but the product is the same as
    // before: nothing needs doing.
    if (cloud && (shown || values_.fingerprint() == pristine_)) {
        // It shows what the cloud holds, or was not touched since the product was read: it
        // shows the product as it is now.
        record_ = record;
        loaded_ = *cloud;
        if (!shown) {
            values_ = *cloud;
            // During load() there is no body to rebuild yet; the one built at its end reads the
            // new values_.
            if (!loading_) {
                rebuildInPlace();
            }
        }
        // Taken from values_ and not from the cloud's copy: when the form was left as typed, "45"
        // and "45.0" may differ as text, and the form would count as edited.
        pristine_ = values_.fingerprint();
        changedUnder_ = false;
    } else if (!cloud || sends(*cloud) != sends(loaded_)) {
        // Edited here and changed there (or not readable): what was typed stays unsaved, and
        // saving it asks first.
        if (cloud) {
            // The new product becomes the base that the next save is measured against, while
            // values_ keeps what was typed. Unreadable, the old base stays.
            record_ = record;
            loaded_ = *cloud;
            pristine_ = cloud->fingerprint();
        }
        changedUnder_ = true;
        setError(changed);
    }
}

QCoro::Task<> ProductFormDialog::saveOverChangedProduct()
{
    QPointer<ProductFormDialog> self(this);
    ProviderContainer *container = &container_;
    const QPointer<QObject> containerAlive = container->guard();
    auto asking = askToReplaceChangedRecord(*container, self);
    const bool replace = co_await std::move(asking);
    // changedUnder_ is looked at again because the product may have been read anew while the
    // question was open, and the form may match it by now.
    if (!replace || !self || !containerAlive || !changedUnder_) {
        co_return;
    }
    // Cleared before the save, so that a new change found by that save can set it again. loaded_
    // already holds the cloud's newer product, and the save is measured against that.
    changedUnder_ = false;
    auto saving = saveProduct();
    co_await std::move(saving);
}

bool ProductFormDialog::keepsTypedAfterSave(const ProductFormValues &sent)
{
    // (A new product closes: the editor would create it again.)
    if (!productId_ || values_.fingerprint() == sent.fingerprint()) {
        return false;
    }
    saving_ = false;
    checkingSave_ = false;
    // What was sent is what the cloud has now. With it as the base, only the later edits count as
    // unsaved, and closing the editor asks about them.
    loaded_ = sent;
    pristine_ = sent.fingerprint();
    setError(QString());
    renderInFlight();
    refreshFooter();
    return true;
}

void ProductFormDialog::showSaveChecking()
{
    // The save's answer was lost and the product is read back: the editor may be closed, the
    // check going on without it (the product stays held, its list row checking).
    checkingSave_ = true;
    const AppLocalizations l10n = AppLocalizations::of(container_);
    setNotice(l10n.t(QString::fromUtf8(kWriteCheckingMessage)) + QLatin1Char('\n') +
              l10n.t(QString::fromUtf8(kCloseEditorWhileCheckingMessage)));
    refreshFooter();
}

void ProductFormDialog::requestClose()
{
    // The question whether to leave is already open; a second Escape or click must not open
    // another one.
    if (leaveGuard_.asking()) {
        return;
    }
    if (saving_) {
        // Closing here reports false, although the save may still go through. The coroutine that
        // runs it tells the outcome over whatever is then in front.
        if (checkingSave_) {
            closeEditor(false);
        }
        return;
    }
    if (values_.fingerprint() == pristine_) {
        closeEditor(false);
        return;
    }
    // The first function closes without saving, the second saves and leaves the closing to the
    // save, so a refused or invalid one keeps the editor open.
    runDetached(leaveGuard_.confirm(QPointer<QWidget>(this), [this]() { closeEditor(false); }, [this]() { save(); }),
                QStringLiteral("product-form-leave"));
}

void ProductFormDialog::closeEditor(bool saved)
{
    // Goes straight to the base class, past reject(), which would lead back to requestClose() and
    // its question. The result set here is what showProductForm() reads.
    DialogFrame::done(saved ? QDialog::Accepted : QDialog::Rejected);
}

QCoro::Task<bool> showProductForm(ProviderContainer &container, QWidget *parent, std::optional<Json> productId,
                                  std::optional<Json> record)
{
    auto *dialog = new ProductFormDialog(container, std::move(productId), std::move(record), parent);
    // True only when the editor closed itself after a save. One closed while its save was still
    // being checked answers false, even if the product is recorded afterwards.
    co_return co_await dialogAnswer(dialog, [](ProductFormDialog &d) { return d.result() == QDialog::Accepted; });
}

} // namespace corvane
