/*
 * Shows one record of a back office resource as a page of captioned rows, with edit and delete on
 * its bar. Each value goes from the record's JSON through the resource's field definitions to
 * text, and the rows are built anew whenever the cloud's copy is read again. The record's path
 * ties the page to the writes under way on it: they lock the two buttons and trigger the reads.
 * Edit, delete and read again run as detached coroutines that can outlive the page, so they hold
 * guarded pointers and test them before touching the page or the container after a wait.
 */
#include "ui/admin/resource_detail_screen.h"

#include "core/diagnostics.h"
#include "core/task.h"
#include "data/admin/record_book.h"
#include "data/remote/open_writes.h"
#include "data/admin/rest_providers.h"
#include "data/admin/resource_values.h"
#include "data/pos/pos_controller.h"
#include "data/remote/api_client.h"
#include "data/remote/record_landings.h"
#include "data/remote/write_outcome.h"
#include "ui/admin/resource_form_screen.h"
#include "ui/admin/resource_pages.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/failure_text.h"
#include "ui/theme/theme.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/messenger.h"
#include "ui/widgets/payment_dialog_frame.h"
#include "ui/widgets/register_style.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {

namespace {

// An em dash, shown for null, an empty list, a language map without text and a repeater row that
// lacks its leading field.
const QString kNoValue = QString(QChar(0x2014));

QToolButton *resourceDetailAction(QWidget *parent, const char *objectName, const char *icon, const QString &tooltip)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setIcon(appIcon(QString::fromLatin1(icon), palette::onSurface));
    button->setIconSize(QSize(22, 22));
    button->setMinimumSize(44, 44);
    button->setAutoRaise(true);
    button->setToolTip(plainToolTip(tooltip));
    return button;
}

// The definition and record come by value because they must live in the coroutine while the form
// is open, even if the page goes. A saved form closes the page, whose own copy dates from before
// the save; a cancelled one leaves it as it was.
QCoro::Task<> editResourceRecord(QPointer<ResourceDetailScreen> self, ProviderContainer *container, ResourceDef def, Json record)
{
    auto editing = openResourceForm(*container, self, std::move(def), std::move(record));
    const bool saved = co_await std::move(editing);
    if (saved && self) {
        self->leave();
    }
}

// Asks, deletes, has the lists read again, then closes the page, in that order. Only the container
// is needed to carry on: once confirmed, the delete runs even if the page has closed meanwhile.
QCoro::Task<> deleteResourceRecord(QPointer<ResourceDetailScreen> self, ProviderContainer *container, ResourceDef def, Json record)
{
    const AppLocalizations l10n = AppLocalizations::of(*container);
    // Worded before the first wait, so the closing message is ready whatever has become of the
    // page by then.
    const QString done = resourceSentence(l10n, QStringLiteral("%1 deleted"), def.singular());
    QPointer<const QObject> containerGuard = container->guard();
    Confirmation question;
    question.title = resourceSentence(l10n, QStringLiteral("Delete %1?"), def.singular());
    question.text = l10n.t(QStringLiteral("“%1” will be permanently removed.")).arg(def.rowTitle(record, l10n.lang()));
    question.noLabel = l10n.t(QStringLiteral("Cancel"));
    question.yesLabel = l10n.t(QStringLiteral("Delete"));
    question.yesColour = palette::error;
    auto asking = askConfirmation(self, std::move(question));
    const bool confirmed = co_await std::move(asking);
    if (!confirmed || !containerGuard) {
        co_return;
    }
    auto deleting = deleteRecordOrTell(container, def.endpoint, record);
    const bool deleted = co_await std::move(deleting);
    // A failure has already been told by deleteRecordOrTell, so there is nothing to add here and
    // the page stays open.
    if (!deleted || !containerGuard) {
        co_return;
    }
    invalidateResourcePages(*container);
    if (self) {
        self->leave();
    }
    // Shown through the container rather than the page, which has just been asked to close.
    showFloatingMessage(*container, done, palette::onSurface);
}

} // namespace

// Makes a caption from a raw key: "min__order_total" becomes "Min Order Total", the doubled
// underscore leaving no gap. Only first letters are changed, so capitals further in a word stay.
QString resourceKeyLabel(const QString &key)
{
    QStringList words;
    // The key is copied first because replace() changes the string it is called on.
    for (const QString &word : QString(key).replace(QLatin1Char('_'), QLatin1Char(' ')).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        words << word.left(1).toUpper() + word.mid(1);
    }
    return words.join(QLatin1Char(' '));
}

// Words a value by its JSON shape alone, without field definitions. The order of the tests
// matters: the special shapes must be tried before the general ones that would also accept them.
QString resourceValueText(const Json &value, const AppLocalizations &l10n)
{
    const QString &lang = l10n.lang();
    if (value.is_null()) {
        return kNoValue;
    }
    if (value.is_boolean()) {
        return l10n.t(value.get<bool>() ? QStringLiteral("Yes") : QStringLiteral("No"));
    }
    // A language map is itself a JSON object, so it must be caught before the object branch, which
    // would list its languages as separate pairs.
    if (isLanguageMap(value)) {
        const QString text = localizedText(value, lang);
        return text.isEmpty() ? kNoValue : text;
    }
    if (value.is_object()) {
        // The cloud's own formatted text wins over a name, and only an object with neither is
        // spelled out pair by pair under its raw keys: {"from": "Mon", "to": "Fri"} reads "from:
        // Mon, to: Fri".
        if (value.contains("formatted")) {
            return jsonText(value["formatted"]);
        }
        if (value.contains("name")) {
            return value["name"].is_null() ? kNoValue : localizedText(value["name"], lang);
        }
        QStringList parts;
        for (const auto &[key, item] : value.items()) {
            parts << toQString(key) + QStringLiteral(": ") + localizedText(item, lang);
        }
        return parts.join(QStringLiteral(", "));
    }
    if (value.is_array()) {
        if (value.empty()) {
            return kNoValue;
        }
        QStringList parts;
        // In a list the name is tried before the formatted text, the reverse of a lone object:
        // {"name": "Large", "formatted": "$9"} reads "Large" here but "$9" on its own.
        for (const Json &element : value) {
            if (const Json *name = jsonValue(element, "name")) {
                parts << localizedText(*name, lang);
            } else if (const Json *formatted = jsonValue(element, "formatted")) {
                parts << jsonText(*formatted);
            } else {
                parts << localizedText(element, lang);
            }
        }
        return parts.join(QStringLiteral(", "));
    }
    return jsonText(value);
}

// A label declared on the resource's field wins; other keys get a caption made from the key
// itself. Either one then goes through the translations.
QString resourceDetailLabel(const ResourceDef &def, const QString &key, const AppLocalizations &l10n)
{
    for (const FieldDef &field : def.fields) {
        if (field.key == key) {
            return l10n.t(field.label);
        }
    }
    // A reference to another record is captioned by what it names ("Delivery Zone").
    return l10n.t(resourceKeyLabel(key.endsWith(QLatin1String("_id")) ? key.chopped(3) : key));
}

namespace {

// A repeater's rows, one line each: the row's leading text (its first text field) in the page's
// language, then every other field as the form words it ("Extra price: 2.5", "Price type:
// Fixed").
QString resourceRepeaterText(const FieldDef &repeater, const Json &rows, const AppLocalizations &l10n)
{
    // A definition that holds nothing but the repeater's columns, so that resourceDetailValue can
    // look a column up as if it were a field. The two functions call each other, and a repeater
    // inside a repeater is worded the same way one level down.
    ResourceDef columns;
    columns.fields = repeater.subfields;
    // The first text column in definition order. With none, the row has no bare leading text and
    // each column present is captioned.
    const auto leading = std::find_if(repeater.subfields.begin(), repeater.subfields.end(), [](const FieldDef &f) {
        return f.type == FieldType::translatable || f.type == FieldType::text;
    });
    QStringList lines;
    for (const Json &row : rows) {
        if (!row.is_object()) {
            lines << resourceValueText(row, l10n);
            continue;
        }
        QStringList parts;
        if (leading != repeater.subfields.end()) {
            const Json *lead = jsonValue(row, leading->key.toUtf8().constData());
            // A missing leading text leaves a dash, so the line still starts with the row's place
            // for it; other missing columns are simply left out.
            parts << (lead ? resourceValueText(*lead, l10n) : kNoValue);
        }
        for (const FieldDef &column : repeater.subfields) {
            if (leading != repeater.subfields.end() && column.key == leading->key) {
                continue;
            }
            if (const Json *value = jsonValue(row, column.key.toUtf8().constData())) {
                parts << l10n.t(column.label) + QStringLiteral(": ") + resourceDetailValue(columns, column.key, *value, l10n);
            }
        }
        // With a leading name the line reads, for example, "Large · Extra price: 2.5 · Price type:
        // Fixed".
        lines << parts.join(QStringLiteral(" · "));
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// Words a value with the help of its field definition: repeaters by rows, selects by option label,
// and the rest by shape through resourceValueText.
QString resourceDetailValue(const ResourceDef &def, const QString &key, const Json &value, const AppLocalizations &l10n)
{
    const auto repeater = std::find_if(def.fields.begin(), def.fields.end(),
                                       [&key](const FieldDef &f) { return f.key == key && f.type == FieldType::repeater; });
    // An empty repeater, or one whose value is not a list, falls through to the plain wording,
    // where an empty list becomes a dash.
    if (repeater != def.fields.end() && value.is_array() && !value.empty()) {
        return resourceRepeaterText(*repeater, value, l10n);
    }
    const auto field = std::find_if(def.fields.begin(), def.fields.end(), [&key](const FieldDef &f) {
        return f.key == key && (f.type == FieldType::select || f.type == FieldType::multiselect);
    });
    if (field == def.fields.end()) {
        return resourceValueText(value, l10n);
    }
    // Null and booleans are not choices, so they fall through to the dash and to Yes or No.
    const auto isChoice = [](const Json &v) { return v.is_string() || v.is_number(); };
    // Options are matched as text, so a JSON 1 and a JSON "1" both find the option "1". A value
    // that matches no option is shown as it came. The lambda reads the field it found, hence its
    // place after the check for none.
    const auto choiceText = [&field, &l10n](const Json &v) {
        const QString given = jsonText(v);
        for (const FieldOption &option : field->options) {
            if (option.value == given) {
                return l10n.t(option.label);
            }
        }
        return given;
    };
    if (isChoice(value)) {
        return choiceText(value);
    }
    // The test for emptiness is needed because all_of is true for an empty list, which would then
    // be joined into a blank instead of a dash. A list with any other kind of element is worded by
    // shape.
    if (value.is_array() && !value.empty() && std::all_of(value.begin(), value.end(), isChoice)) {
        QStringList parts;
        for (const Json &element : value) {
            parts << choiceText(element);
        }
        return parts.join(QStringLiteral(", "));
    }
    return resourceValueText(value, l10n);
}

// The order of the steps matters: the buttons, the checking line and the scroll area must exist
// before the render methods touch them, and path_ must be set before the first renderInFlight asks
// about it.
ResourceDetailScreen::ResourceDetailScreen(ProviderContainer &container, ResourceDef def, Json record, QWidget *parent)
    : QWidget(parent), container_(container), def_(std::move(def)), record_(std::move(record))
{
    const AppLocalizations l10n = AppLocalizations::of(container_);
    const ResourcePageFrame frame = resourcePageFrame(this, QStringLiteral("resourceDetail"), def_.rowTitle(record_, l10n.lang()), l10n.isRtl(),
                                                      l10n.t(QStringLiteral("Back")));
    connect(frame.back, &QToolButton::clicked, this, &ResourceDetailScreen::leave);
    QHBoxLayout *bar = frame.bar;
    QVBoxLayout *page = frame.column;
    edit_ = resourceDetailAction(this, "resourceDetailEdit", "edit", l10n.t(QStringLiteral("Edit")));
    connect(edit_, &QToolButton::clicked, this, &ResourceDetailScreen::edit);
    bar->addWidget(edit_);
    delete_ = resourceDetailAction(this, "resourceDetailDelete", "delete", l10n.t(QStringLiteral("Delete")));
    connect(delete_, &QToolButton::clicked, this, &ResourceDetailScreen::confirmDelete);
    bar->addWidget(delete_);

    checking_ = styledLabel(this, 13, QFont::Normal, palette::secondaryText);
    checking_->setObjectName(QStringLiteral("resourceDetailChecking"));
    checking_->setText(l10n.t(QString::fromUtf8(kWriteCheckingMessage)));
    checking_->setContentsMargins(16, 8, 16, 0);
    alignToLineStart(checking_);
    checking_->hide();
    page->addWidget(checking_);

    scroll_ = verticalScrollArea(this);
    scroll_->setFocusPolicy(Qt::NoFocus);
    page->addWidget(scroll_, 1);
    renderRecord();

    // watch() hands back the present value for this first rendering, and the callback renders each
    // later one.
    renderActions(currentPermissions(container_.watch(
        userPermissionsProvider, this, [this](const AsyncValue<PermissionSet> &value) { renderActions(currentPermissions(value)); })));
    // Endpoint "products" and id 7 give "products/7". deleteRecordOrTell builds its path the same
    // way, and the two must stay alike for this page to notice the writes on its record. Without
    // an id the path stays empty and no read again is set up.
    if (const Json *id = jsonValue(record_, "id")) {
        path_ = def_.endpoint + QLatin1Char('/') + pathSegment(jsonText(*id));
    }
    followRecordWrites(container_, this, [this]() { renderInFlight(); });
    renderInFlight();
    if (!path_.isEmpty()) {
        // A write on the record left open and seen landed later (by its late look or the read
        // before the next write), or a delete of it that ended (sent from a page left
        // meanwhile): the page reads the record again; gone, it closes.
        readAgainWhenLanded(container_, this, path_, [this]() { reload(); });
        offerToSaveLaterValuesAgain(container_, this, def_, path_);
        readAgainWhenWriteEnds(container_, this, path_, [this]() {
            if (!busy_) {
                reload(); // (this page's own delete closes it when it ends)
            }
        });
        // Back in front (a form discarded) while such a write may still land: read again too.
        readAgainWhenShownWhileLeftOpen(container_, this, path_, [this]() {
            const OpenWrites book = container_.read(openWritesProvider);
            if (!book.leftOpen(path_).empty()) {
                reload();
            }
        });
    }
}

// Builds a whole new body from record_, at construction and after each successful read again. A
// record that is not a JSON object gives a page without rows.
void ResourceDetailScreen::renderRecord()
{
    const AppLocalizations l10n = AppLocalizations::of(container_);
    auto *body = new QWidget(scroll_);
    body->setObjectName(QStringLiteral("resourceDetailBody"));
    auto *rows = new QVBoxLayout(body);
    rows->setContentsMargins(0, 8, 0, 8);
    rows->setSpacing(0);
    bool first = true;
    if (record_.is_object()) {
        for (const auto &[key, value] : record_.items()) {
            const QString name = toQString(key);
            if (name == QLatin1String("id")) {
                continue;
            }
            // With "waiter_id": 4 beside "waiter": {...}, only the waiter_id row is drawn,
            // captioned "Waiter". An object with no such companion key keeps its own row.
            if (value.is_object() && record_.contains(key + "_id")) {
                continue; // the record it names: shown once, by its name, on the reference's row
            }
            // The flag changes only once a row is really drawn, so skipped keys at the start leave
            // no divider on top.
            if (!first) {
                rows->addWidget(divider(body));
            }
            first = false;
            auto *row = new QWidget(body);
            row->setObjectName(QStringLiteral("detailRow.") + name);
            auto *column = new QVBoxLayout(row);
            column->setContentsMargins(16, 6, 16, 6);
            column->setSpacing(2);
            QLabel *label = styledLabel(row, 12, QFont::Normal, QColor(0, 0, 0, 138));
            label->setObjectName(QStringLiteral("detailLabel"));
            label->setText(resourceDetailLabel(def_, name, l10n));
            alignToLineStart(label);
            QLabel *shown = styledLabel(row, 15, QFont::Normal, palette::darkText);
            shown->setObjectName(QStringLiteral("detailValue"));
            shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
            QString text = referenceName(name, value, l10n.lang());
            // Tested before anything else is shown, so a secret's value never reaches the label. A
            // null secret is not masked: it falls to the dash, which tells that none is set.
            if (isSecretRecordKey(name) && !value.is_null()) {
                text = QString::fromUtf8(kMaskedValue);
            } else if (text.isEmpty()) {
                text = resourceDetailValue(def_, name, value, l10n);
            }
            shown->setText(text);
            alignToLineStart(shown);
            column->addWidget(label);
            column->addWidget(shown);
            rows->addWidget(row);
        }
    }
    rows->addStretch(1);
    scroll_->setWidget(body); // the rows shown before go with their widget
}

// Finds a name for a reference, first in the object the record carries beside it, then in the
// register's configuration. An empty result means no name was found, and the caller words the bare
// id instead.
QString ResourceDetailScreen::referenceName(const QString &key, const Json &id, const QString &lang) const
{
    if (!key.endsWith(QLatin1String("_id"))) {
        return {};
    }
    // "delivery_zone_id" gives "delivery_zone", the key of the nested object; the "s" added
    // further down gives "delivery_zones", the configuration list.
    const QByteArray thing = key.chopped(3).toUtf8();
    if (const Json *named = jsonValue(record_, thing.constData()); named && named->is_object()) {
        if (const Json *name = jsonValue(*named, "name")) {
            return localizedText(*name, lang);
        }
    }
    if (id.is_null() || !container_.exists(posControllerProvider)) {
        return {};
    }
    // What the till sells with comes in the register's configuration (its delivery zones,
    // discounts, waiters): a reference to one of them is named from there.
    const std::optional<PosState> state = currentPosState(container_);
    if (!state) {
        return {};
    }
    const QByteArray list = thing + 's';
    for (const Json &entry : state->configList(list.constData())) {
        const Json *entryId = jsonValue(entry, "id");
        const Json *name = jsonValue(entry, "name");
        // Ids are compared as text, so 4 and "4" count as the same record.
        if (entryId && name && jsonText(*entryId) == jsonText(id)) {
            return localizedText(*name, lang);
        }
    }
    return {};
}

void ResourceDetailScreen::reload()
{
    runDetached(readRecordAgain(QPointer<ResourceDetailScreen>(this), &container_), QStringLiteral("resource-detail:read"));
}

// Takes the page as a guarded pointer because it can close during the read. A QCoro task starts
// running at once, so path_ is read while the page is still there.
QCoro::Task<> ResourceDetailScreen::readRecordAgain(QPointer<ResourceDetailScreen> self, ProviderContainer *container)
{
    const QPointer<QObject> containerAlive = container->guard();
    const ApiClient client = container->read(apiClientProvider);
    auto reading = readRecordAgainAt(client, self->path_);
    const RecordReadAgain read = co_await std::move(reading);
    if (!self || !containerAlive) {
        co_return;
    }
    const std::optional<Json> &record = read.record;
    const bool gone = read.gone;
    if (gone) {
        // Deleted (by a delete of this till that landed late, or elsewhere): its page goes.
        self->leave();
        co_return;
    }
    // A read that brings neither a record nor the news that it is gone leaves the rows as they
    // are.
    if (record) {
        // Replaced before rendering, which reads from it; a later edit or delete also starts from
        // this fresher copy.
        self->record_ = *record;
        self->renderRecord();
    }
}

// Locks by enabling and disabling, while renderActions shows and hides, so neither undoes the
// other whichever runs last.
void ResourceDetailScreen::renderInFlight()
{
    // A save or delete of this record still settling (from this page or one left meanwhile).
    const bool inFlight = recordWriteChecking(container_, path_);
    if (inFlight) {
        checking_->setText(recordCheckingText(container_, path_));
    }
    checking_->setVisible(inFlight);
    edit_->setEnabled(!inFlight);
    delete_->setEnabled(!inFlight);
}

// Each button needs both a resource that supports the action and a user who holds the permission
// for it on that endpoint.
void ResourceDetailScreen::renderActions(const PermissionSet &permissions)
{
    edit_->setVisible(def_.canWrite() && allowed(permissions, def_.endpoint, QStringLiteral("edit")));
    delete_->setVisible(def_.deletable && allowed(permissions, def_.endpoint, QStringLiteral("destroy")));
}

void ResourceDetailScreen::edit()
{
    runDetached(editResourceRecord(QPointer<ResourceDetailScreen>(this), &container_, def_, record_),
                QStringLiteral("resource-detail:edit"));
}

// busy_ covers the question as well as the delete, so a second press opens no second dialog. It
// also keeps the end of this page's own delete from setting off a read again.
void ResourceDetailScreen::confirmDelete()
{
    if (busy_) {
        return;
    }
    busy_ = true;
    QPointer<ResourceDetailScreen> self = this;
    // Captures nothing on purpose: the lambda object is gone once this method returns, while the
    // coroutine goes on. Parameters are copied into the coroutine and stay valid.
    auto run = [](QPointer<ResourceDetailScreen> self, ProviderContainer *container, ResourceDef def, Json record) -> QCoro::Task<> {
        auto deleting = deleteResourceRecord(self, container, std::move(def), std::move(record));
        co_await std::move(deleting);
        // After a successful delete the page has been asked to close and may no longer exist.
        if (self) {
            self->busy_ = false;
        }
    };
    runDetached(run(self, &container_, def_, record_), QStringLiteral("resource-detail:delete"));
}

void ResourceDetailScreen::leave()
{
    closeResourcePage(container_, this);
}

// Escape and the Back key of Android close the page like the bar's button; other keys keep Qt's
// usual handling.
void ResourceDetailScreen::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) {
        leave();
        return;
    }
    QWidget::keyPressEvent(event);
}

namespace {

// Holds its arguments by value for as long as the request lasts. A failure passes through the wait
// to the caller as an exception.
QCoro::Task<> destroyRecord(ApiClient client, QString endpoint, Json id)
{
    auto deleting = client.destroy(std::move(endpoint), std::move(id));
    co_await std::move(deleting);
}

} // namespace

// Yields true only if the delete went through and the container is still there. On false the user
// has already been told why, unless the container has gone, so callers show no message of their
// own.
QCoro::Task<bool> deleteRecordOrTell(ProviderContainer *container, QString endpoint, Json record)
{
    const AppLocalizations l10n = AppLocalizations::of(*container);
    const QString failedPrefix = l10n.t(QStringLiteral("Delete failed:"));
    QPointer<const QObject> containerGuard = container->guard();
    const Json *id = jsonValue(record, "id");
    if (!id) {
        // No address for the record: sending DELETE to the collection would be wrong.
        showFloatingMessage(*container, failedPrefix, palette::error);
        co_return false;
    }
    const ApiClient client = container->read(apiClientProvider);
    const Json recordId = *id;
    const QString path = endpoint + QLatin1Char('/') + pathSegment(jsonText(recordId));
    const QString checking = l10n.t(QString::fromUtf8(kDeleteCheckingMessage));
    // Filled by the handlers and shown in one place below, after the container has been tested and
    // the checking message taken down.
    std::optional<QString> failure;
    // The three functions handed over send the delete, read the record to see whether it is gone,
    // and tell the user that the outcome is being checked. They carry copies because they can run
    // after a wait, and the last one tests the guard before it uses the container.
    try {
        // Read first; a delete whose window ends unseen stays in the book: the lists read again.
        auto deleting = deleteRecordOnce(
            container, path, [client, endpoint, recordId]() { return destroyRecord(client, endpoint, recordId); },
            [client, path]() { return readRecordOrGone(client, path); },
            [container, containerGuard, checking]() {
                if (containerGuard) {
                    showFloatingMessage(*container, checking, palette::onSurface);
                }
            });
        co_await std::move(deleting);
    } catch (const WriteUnderway &) {
        // Its last write has not settled: nothing new goes out until it has.
        if (containerGuard) {
            showFloatingMessage(*container, checking, palette::onSurface);
        }
        // Returns ahead of the withdrawal below, which would take this same message down again.
        co_return false;
    } catch (const WriteNotChecked &) {
        failure = l10n.t(QString::fromUtf8(kWriteNotCheckedMessage));
    } catch (const ApiException &error) {
        // Told plainly: the cloud's own message for a refusal, never a transport text.
        const QString text = cloudFailureText(std::current_exception());
        // With an unknown outcome the record may in fact be deleted, so the "Delete failed:"
        // prefix is left out.
        failure = error.outcomeUnknown() ? text : failedPrefix + QLatin1Char(' ') + text;
    } catch (...) {
        // current_exception() holds the error only inside the handler, so its text is taken here.
        failure = failedPrefix + QLatin1Char(' ') + cloudFailureText(std::current_exception());
    }
    if (!containerGuard) {
        co_return false;
    }
    // The message is found by its text, so this must be the same string that was shown. It goes
    // before the result is told.
    withdrawFloatingMessage(*container, checking);
    if (failure) {
        showFloatingMessage(*container, *failure, palette::error);
        co_return false;
    }
    co_return true;
}

// The page is created without a parent and handed to showResourcePage; leave() is its way out,
// through closeResourcePage.
void openResourceDetail(ProviderContainer &container, QWidget *screen, ResourceDef def, Json record)
{
    showResourcePage(container, screen, new ResourceDetailScreen(container, std::move(def), std::move(record)));
}

} // namespace corvane
