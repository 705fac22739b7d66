#include "ui/admin/resource_form_screen.h"

#include "core/diagnostics.h"
#include "core/task.h"
#include "data/remote/record_landings.h"
#include "data/admin/record_book.h"
#include "data/remote/open_writes.h"
#include "data/admin/rest_providers.h"
#include "data/admin/resource_values.h"
#include "data/remote/api_client.h"
#include "data/remote/write_outcome.h"
#include "ui/admin/resource_fields.h"
#include "ui/admin/resource_pages.h"
#include "ui/format/number_text.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/failure_text.h"
#include "ui/theme/theme.h"
#include "ui/widgets/busy_spinner.h"
#include "ui/widgets/dialog_result.h"
#include "ui/widgets/enter_activates_buttons.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/messenger.h"
#include "ui/widgets/page_pieces.h"
#include "ui/widgets/register_style.h"

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>


namespace corvane {

namespace {

constexpr int kResourceFormMaxWidth = 640;
constexpr int kResourceFormGap = 14;
constexpr int kResourceInputHeight = 40;

QLabel *resourceFieldMessage(const QString &key, QWidget *parent)
{
    QLabel *label = styledLabel(parent, 12, QFont::Normal, palette::error);
    label->setObjectName(QStringLiteral("fieldError.") + key);
    label->hide();
    return label;
}

// Shows `message` under a control (hidden when empty) and hands it on.
QString showResourceFieldMessage(QLabel *label, const QString &message)
{
    label->setText(message);
    label->setVisible(!message.isEmpty());
    return message;
}

QLineEdit *resourceFormInput(const QString &objectName, const QString &text, QWidget *parent)
{
    auto *edit = new QLineEdit(text, parent);
    edit->setObjectName(objectName);
    edit->setMinimumHeight(kResourceInputHeight);
    return edit;
}

} // namespace

ResourceFormScreen::ResourceFormScreen(ProviderContainer &container, ResourceDef def, std::optional<Json> record, QWidget *parent)
    : QWidget(parent), container_(container), def_(std::move(def)), record_(std::move(record))
{
    const AppLocalizations l10n = AppLocalizations::of(container_);
    state_ = initialResourceFormState(def_, record_);
    pristine_ = QString::fromUtf8(dumpJson(payload()));

    const ResourcePageFrame frame = resourcePageFrame(
        this, QStringLiteral("resourceForm"),
        resourceSentence(l10n, isEdit() ? QStringLiteral("Edit %1") : QStringLiteral("Add %1"), def_.singular()), l10n.isRtl(),
        l10n.t(QStringLiteral("Back")));
    connect(frame.back, &QToolButton::clicked, this, &ResourceFormScreen::requestLeave);
    QVBoxLayout *page = frame.column;

    auto *centre = new QWidget();
    // As tall as the fields while the page has room, the actions right under them; a taller
    // form scrolls and the actions stay at the page's bottom.
    QScrollArea *scroll = contentHighScrollArea(centre, this);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll_ = scroll;
    // Whatever takes the keyboard in the fields is shown whole, however it got there (Tab from
    // Back outside them, a row just added); a field that grows the form (that row) is known to
    // the scroll bar only once the form has its new height, so it is shown again then.
    focusFollower_ = connect(qApp, &QApplication::focusChanged, this, [this]() { showFocusWhole(); });
    connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this]() { showFocusWhole(); });
    centre->setObjectName(QStringLiteral("resourceFormBody"));
    auto *centring = new QHBoxLayout(centre);
    centring->setContentsMargins(0, 0, 0, 0);
    auto *form = new QWidget(centre);
    form->setObjectName(QStringLiteral("resourceFormBody"));
    form->setMaximumWidth(kResourceFormMaxWidth);
    centring->addStretch(1);
    centring->addWidget(form, 100);
    centring->addStretch(1);
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(20, 16, 20, 6);
    column->setSpacing(kResourceFormGap);
    fields_ = new QWidget(form);
    column->addWidget(fields_);
    buildFields();
    // Beside the button, not above it: the button stays where it was while a save checks. The
    // status line, and under it why Back waits while this form's save is out (then that the form
    // may be left while its save is checked), both from the start of the line.
    checking_ = styledLabel(form, 13, QFont::Normal, palette::secondaryText);
    checking_->setObjectName(QStringLiteral("resourceFormChecking"));
    checking_->setText(l10n.t(QString::fromUtf8(kWriteCheckingMessage)));
    alignToLineStart(checking_);
    // Its room is kept too: Save stays where it is when the line shows.
    {
        QSizePolicy keep = checking_->sizePolicy();
        keep.setRetainSizeWhenHidden(true);
        checking_->setSizePolicy(keep);
    }
    checking_->hide();
    leaveSafe_ = styledLabel(form, 13, QFont::Normal, palette::secondaryText);
    leaveSafe_->setObjectName(QStringLiteral("resourceFormLeaveSafe"));
    // The longer of its two texts first: the room kept for it is the room either needs.
    leaveSafe_->setText(withAnswerTimeout(l10n.t(QString::fromUtf8(kLeaveOnceAnsweredMessage))));
    leaveSafe_->setWordWrap(true);
    alignToLineStart(leaveSafe_);
    // Its room is kept while it is hidden: the page keeps its height (and its scroll bar) when
    // a save starts or ends.
    {
        QSizePolicy keep = leaveSafe_->sizePolicy();
        keep.setRetainSizeWhenHidden(true);
        leaveSafe_->setSizePolicy(keep);
    }
    leaveSafe_->hide();
    changed_ = styledLabel(form, 13, QFont::Normal, palette::warningText);
    changed_->setObjectName(QStringLiteral("resourceFormChanged"));
    changed_->setText(l10n.t(QString::fromUtf8(kRecordChangedMessage)));
    changed_->setWordWrap(true);
    alignToLineStart(changed_);
    changed_->hide();
    error_ = styledLabel(form, 13, QFont::Normal, palette::error);
    error_->setObjectName(QStringLiteral("resourceFormError"));
    // A server's message in English still starts on the caption's side in Arabic.
    alignToLineStart(error_);
    // Its room above Save is kept, two lines of it ("may have been recorded" at 1024 in Arabic),
    // so Save stays where it is when a failure shows or goes.
    error_->setWordWrap(true);
    error_->setMinimumHeight(2 * error_->fontMetrics().lineSpacing());
    {
        QSizePolicy keep = error_->sizePolicy();
        keep.setRetainSizeWhenHidden(true);
        error_->setSizePolicy(keep);
    }
    error_->hide();
    // The actions and the lines about the save stand under the scrolled fields, in the same
    // centred column: in view however tall the form is.
    auto *footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("resourceFormFooter"));
    auto *footerCentring = new QHBoxLayout(footer);
    footerCentring->setContentsMargins(0, 0, 0, 0);
    auto *footerBody = new QWidget(footer);
    footerBody->setMaximumWidth(kResourceFormMaxWidth);
    footerCentring->addStretch(1);
    footerCentring->addWidget(footerBody, 100);
    footerCentring->addStretch(1);
    auto *footerColumn = new QVBoxLayout(footerBody);
    footerColumn->setContentsMargins(20, 8, 20, 16);
    footerColumn->setSpacing(kResourceFormGap / 2);
    footerColumn->addWidget(error_);
    auto *actions = new QHBoxLayout();
    auto *spinner = new BusySpinner(20, palette::primary, form);
    spinner->hide();
    spinner_ = spinner;
    auto *status = new QVBoxLayout();
    status->setSpacing(2);
    status->addWidget(checking_);
    status->addWidget(leaveSafe_);
    status->addStretch(1);
    actions->addLayout(status, 1);
    auto *button = new QHBoxLayout();
    button->addWidget(spinner_);
    saveButton_ = filledButton(palette::primary, form);
    saveButton_->setObjectName(QStringLiteral("resourceFormSave"));
    saveButton_->setIcon(appIcon(QStringLiteral("save"), Qt::white));
    saveButton_->setText(l10n.t(isEdit() ? QStringLiteral("Save changes") : QStringLiteral("Create")));
    saveButton_->setMinimumHeight(44);
    connect(saveButton_, &QPushButton::clicked, this, &ResourceFormScreen::save);
    button->addWidget(saveButton_);
    // At the top of its row: the lines beside it grow the row downwards, and the button stays
    // where it was while the save is out, while it checks and when it ends.
    auto *buttonColumn = new QVBoxLayout();
    buttonColumn->addLayout(button);
    buttonColumn->addStretch(1);
    actions->addLayout(buttonColumn);
    footerColumn->addLayout(actions);
    // Under the button, not above it, for the same reason.
    footerColumn->addWidget(changed_);
    column->addStretch(1);
    page->addWidget(scroll);
    page->addWidget(footer);
    page->addStretch(1);

    if (isEdit()) {
        if (const Json *id = jsonValue(*record_, "id")) {
            path_ = def_.endpoint + QLatin1Char('/') + pathSegment(jsonText(*id));
        }
    }
    followRecordWrites(container_, this, [this]() { renderInFlight(); });
    renderInFlight();
    followHeldRecord();
    if (!isEdit()) {
        // This form's create left open that lands: its record is made, and "may have been
        // recorded" no longer holds (the next Create finds it, holds it and sends only what was
        // typed since).
        readAgainWhenLanded(container_, this, def_.endpoint + QStringLiteral("/new/"), [this]() {
            if (saving_ || isEdit() || !sentCreate_ || !error_->isVisible()) {
                return;
            }
            const CreateFate fate = createFate(container_, *sentCreate_);
            const AppLocalizations l10n = AppLocalizations::of(container_);
            if (fate.is == CreateFate::Is::made && error_->text() == l10n.t(QString::fromUtf8(kWriteOutcomeUnknownMessage))) {
                error_->clear();
                error_->hide();
                if (QString::fromUtf8(dumpJson(payload())) == QString::fromUtf8(dumpJson(sentCreate_->body))) {
                    // Made as the form still shows it: the create went through.
                    toldSavedLate(QStringLiteral("%1 created"));
                }
            }
        });
    }
}

void ResourceFormScreen::followHeldRecord()
{
    if (path_.isEmpty()) {
        return;
    }
    // A write on the record seen landed later (this form's, or one from a page left
    // meanwhile): the record is read again and the form follows it; so it does when a
    // write on it from elsewhere ends (a delete: gone, the form closes).
    readAgainWhenLanded(container_, this, path_, [this]() { recordLanded(); });
    offerToSaveLaterValuesAgain(container_, this, def_, path_);
    readAgainWhenWriteEnds(container_, this, path_, [this]() {
        if (!saving_) {
            recordLanded(); // (this form's own save decides what it shows)
        }
    });
}

void ResourceFormScreen::holdRecord(const Json &made)
{
    const QString path = recordPathOf(def_.endpoint, made);
    if (path.isEmpty()) {
        return;
    }
    record_ = made;
    path_ = path;
    sentCreate_.reset();
    // What the form would send for the record as made: what was typed since is what changed.
    pristine_ = QString::fromUtf8(dumpJson(resourceFormPayload(def_, initialResourceFormState(def_, record_), true)));
    saveButton_->setText(AppLocalizations::of(container_).t(QStringLiteral("Save changes")));
    followHeldRecord();
    recheckDirty();
}

void ResourceFormScreen::takeChangedRecord(const Json &record)
{
    record_ = record;
    pristine_ = QString::fromUtf8(dumpJson(resourceFormPayload(def_, initialResourceFormState(def_, record_), true)));
    changedUnder_ = true;
    changed_->show();
    recheckDirty();
}

void ResourceFormScreen::recordLanded()
{
    if (closed_) {
        return;
    }
    if (saving_) {
        landedWhileSaving_ = true;
        return;
    }
    following_ = true;
    saveButton_->setEnabled(false);
    runDetached(readLandedRecord(QPointer<ResourceFormScreen>(this), &container_), QStringLiteral("resource-form:landed"));
}

QCoro::Task<> readLandedRecord(QPointer<ResourceFormScreen> self, ProviderContainer *container)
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
    self->following_ = false;
    if (gone) {
        // Deleted: there is nothing left to save.
        self->close(false);
        co_return;
    }
    self->followRecord(record);
}

void ResourceFormScreen::followRecord(const std::optional<Json> &record)
{
    if (closed_ || saving_) {
        return;
    }
    // The write that was open has landed: its "may have been recorded" (or "may still reach the
    // cloud") goes.
    const AppLocalizations l10n = AppLocalizations::of(container_);
    const bool ownSaveOpen = error_->isVisible() && (error_->text() == l10n.t(QString::fromUtf8(kWriteOutcomeUnknownMessage))
                                                     || error_->text() == l10n.t(QString::fromUtf8(kNothingSentAgainMessage)));
    if (ownSaveOpen) {
        error_->clear();
        error_->hide();
    }
    renderInFlight();
    const QString now = QString::fromUtf8(dumpJson(payload()));
    const QString cloud =
        record ? QString::fromUtf8(dumpJson(resourceFormPayload(def_, initialResourceFormState(def_, record), isEdit()))) : QString();
    if (ownSaveOpen && record && now == cloud) {
        // This form's save left open has landed with what it shows: it went through.
        toldSavedLate(QStringLiteral("%1 updated"));
        return;
    }
    if (record && (now == cloud || now == pristine_)) {
        // The form shows what the cloud holds, or was not touched since it read the record: it
        // shows the record as it is now.
        record_ = record;
        if (now != cloud) {
            state_ = initialResourceFormState(def_, record_);
            buildFields();
        }
        pristine_ = QString::fromUtf8(dumpJson(payload()));
        changedUnder_ = false;
        changed_->hide();
    } else if (!record || cloud != pristine_) {
        // Edited here and changed there (or not readable): what was typed stays unsaved, and
        // saving it asks first.
        if (record) {
            record_ = record;
            pristine_ = cloud;
        }
        changedUnder_ = true;
        changed_->show();
    }
    recheckDirty();
}

void ResourceFormScreen::buildFields()
{
    QWidget *focused = focusWidget();
    const QString focusedName = focused && fields_->isAncestorOf(focused) ? focused->objectName() : QString();
    const bool remade = fields_->layout() != nullptr;
    QWidget *holder = new QWidget(fields_->parentWidget());
    holder->setObjectName(QStringLiteral("resourceFormFields"));
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kResourceFormGap);
    validators_.clear();
    lockedWhileSaving_.clear();
    firstInput_ = nullptr;
    for (const FieldDef &field : def_.fields) {
        if (isEdit() && field.createOnly) {
            continue;
        }
        buildField(field, holder, column);
    }
    fields_->parentWidget()->layout()->replaceWidget(fields_, holder);
    delete fields_;
    fields_ = holder;
    if (!remade) {
        return;
    }
    // Made after the page's own buttons: Tab goes from Back through the fields to Save.
    std::vector<QWidget *> stops = layoutTabStops(fields_);
    stops.push_back(saveButton_);
    chainTabOrder(findChild<QToolButton *>(QStringLiteral("resourceFormBack")), stops);
    QWidget *again = focusedName.isEmpty() ? nullptr : fields_->findChild<QWidget *>(focusedName);
    if (!focusedName.isEmpty()) {
        (again ? again : firstInput_.data())->setFocus();
    }
}

bool ResourceFormScreen::keepsTypedAfterSave(const Json &sent)
{
    // (A create closes: the form would create again.)
    const QString saved = QString::fromUtf8(dumpJson(sent));
    if (!isEdit() || QString::fromUtf8(dumpJson(payload())) == saved) {
        return false;
    }
    pristine_ = saved;
    recheckDirty();
    return true;
}

void ResourceFormScreen::showSaveChecking()
{
    checkingSave_ = true;
    checking_->setText(AppLocalizations::of(container_).t(QString::fromUtf8(kWriteCheckingMessage)));
    checking_->show();
    // The shorter line keeps the room the "Saving…" one took (two lines at 1024): Save stays.
    leaveSafe_->setMinimumHeight(std::max(leaveSafe_->minimumHeight(), leaveSafe_->height()));
    leaveSafe_->setText(AppLocalizations::of(container_).t(QString::fromUtf8(kLeaveWhileCheckingMessage)));
    leaveSafe_->show();
}

bool ResourceFormScreen::heldElsewhere() const
{
    return !saving_ && recordWriteChecking(container_, path_);
}

void ResourceFormScreen::renderInFlight()
{
    if (saving_) {
        return; // this form's own save: it shows its own state
    }
    // A save or delete of this record sent from a page left meanwhile, still settling.
    const bool inFlight = recordWriteChecking(container_, path_);
    if (inFlight) {
        checking_->setText(recordCheckingText(container_, path_));
    }
    checking_->setVisible(inFlight);
    saveButton_->setEnabled(!inFlight && !following_);
}

void ResourceFormScreen::buildField(const FieldDef &field, QWidget *form, QVBoxLayout *column)
{
    const AppLocalizations l10n = AppLocalizations::of(container_);
    const QString key = field.key;
    const QString label = l10n.t(field.label);
    const QString required = l10n.t(QStringLiteral("is required"));
    QLabel *message = resourceFieldMessage(key, form);
    const auto saveOnEnter = [this](QLineEdit *edit) { connect(edit, &QLineEdit::returnPressed, this, &ResourceFormScreen::save); };

    switch (field.type) {
    case FieldType::text:
    case FieldType::number: {
        column->addWidget(resourceFieldCaption(label, form, field.required));
        QLineEdit *edit = resourceFormInput(QStringLiteral("field.") + key, state_.text[key], form);
        if (field.obscure) {
            edit->setEchoMode(QLineEdit::Password);
        }
        if (field.type == FieldType::number) {
            edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        }
        connect(edit, &QLineEdit::textChanged, this, [this, key](const QString &text) {
            state_.text[key] = text;
            recheckDirty();
        });
        saveOnEnter(edit);
        noteFirstInput(edit);
        column->addWidget(edit);
        if (field.type == FieldType::number) {
            const QString enterNumber = l10n.t(QString::fromLatin1(kEnterNumberMessage));
            validators_.push_back({[edit, message, enterNumber]() {
                                       return showResourceFieldMessage(message, parseFiniteNumber(edit->text()) ? QString() : enterNumber);
                                   },
                                   edit});
        } else if (field.required) {
            const QString refusal = label + QLatin1Char(' ') + required;
            validators_.push_back({[edit, message, refusal]() {
                                       return showResourceFieldMessage(message, edit->text().trimmed().isEmpty() ? refusal : QString());
                                   },
                                   edit});
        }
        break;
    }
    case FieldType::translatable: {
        auto *block = new QFrame(form);
        block->setObjectName(QStringLiteral("bilingual.") + key);
        block->setStyleSheet(QStringLiteral("QFrame#bilingual\\.%1 { background: %2; border: 1px solid %3; border-radius: 10px; }")
                                 .arg(key, palette::pageBackground.name(), palette::outline.name()));
        auto *inner = new QVBoxLayout(block);
        inner->setContentsMargins(12, 10, 12, 12);
        auto *heading = new QHBoxLayout();
        heading->addWidget(iconLabel(appIcon(QStringLiteral("translate"), palette::secondary), 18, block));
        QLabel *title = styledLabel(block, 13, QFont::DemiBold, palette::secondary, false);
        title->setText(label);
        heading->addWidget(title);
        if (field.required) {
            QLabel *star = styledLabel(block, 13, QFont::DemiBold, palette::error, false);
            star->setText(QStringLiteral(" *"));
            heading->addWidget(star);
        }
        heading->addStretch(1);
        inner->addLayout(heading);
        const auto languageLine = [&](const char *code, const QString &tag, const QString &languageLabel, const QString &text) {
            auto *line = new QHBoxLayout();
            line->addWidget(languageTag(tag, block));
            QLineEdit *edit = resourceFormInput(QStringLiteral("i18n.%1.%2").arg(key, QLatin1String(code)), text, block);
            edit->setPlaceholderText(languageLabel);
            edit->setToolTip(plainToolTip(languageLabel));
            const bool arabic = QLatin1String(code) == QLatin1String("ar");
            edit->setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
            edit->setAlignment((arabic ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute);
            line->addWidget(edit, 1);
            inner->addLayout(line);
            saveOnEnter(edit);
            return edit;
        };
        QLineEdit *ar = languageLine("ar", QStringLiteral("ع"), l10n.t(QStringLiteral("Arabic")), state_.textAr[key]);
        noteFirstInput(ar);
        QLineEdit *en = languageLine("en", QStringLiteral("EN"), l10n.t(QStringLiteral("English")), state_.text[key]);
        connect(ar, &QLineEdit::textChanged, this, [this, key](const QString &text) {
            state_.textAr[key] = text;
            recheckDirty();
        });
        connect(en, &QLineEdit::textChanged, this, [this, key](const QString &text) {
            state_.text[key] = text;
            recheckDirty();
        });
        column->addWidget(block);
        if (field.required) {
            const QString refusal = label + QStringLiteral(" — ") + l10n.t(QStringLiteral("English")) + QLatin1Char(' ') + required;
            // The English name is the one asked for: the keyboard goes there, not to the Arabic.
            validators_.push_back({[en, message, refusal]() {
                                       return showResourceFieldMessage(message, en->text().trimmed().isEmpty() ? refusal : QString());
                                   },
                                   en});
        }
        break;
    }
    case FieldType::boolean: {
        auto *toggle = new QCheckBox(label, form);
        toggle->setObjectName(QStringLiteral("field.") + key);
        toggle->setChecked(state_.bools[key]);
        toggle->setMinimumHeight(kResourceInputHeight);
        toggle->setProperty(kEnterGoesToForm, true);
        connect(toggle, &QCheckBox::toggled, this, [this, key](bool on) {
            state_.bools[key] = on;
            recheckDirty();
        });
        noteFirstInput(toggle);
        column->addWidget(toggle);
        lockedWhileSaving_.push_back(toggle);
        break;
    }
    case FieldType::select: {
        column->addWidget(resourceFieldCaption(label, form, field.required));
        auto *combo = new QComboBox(form);
        combo->setObjectName(QStringLiteral("field.") + key);
        // White, outlined and rounded, as the text fields above and below it.
        combo->setStyleSheet(dropDownStyle());
        combo->setMinimumHeight(kResourceInputHeight);
        int current = -1;
        for (const FieldOption &option : field.options) {
            combo->addItem(l10n.t(option.label), option.value);
            if (state_.choices[key] && *state_.choices[key] == option.value) {
                current = combo->count() - 1;
            }
        }
        if (current < 0 && state_.choices[key]) {
            // A value no option holds stays as it is, shown as read, until the user picks another.
            const std::optional<Json> read = record_ ? resourceFieldValue(field, *record_) : std::nullopt;
            const QString shown = read ? resourceReadValueText(*read, l10n.lang()) : QString();
            combo->insertItem(0, shown.isEmpty() ? *state_.choices[key] : shown, *state_.choices[key]);
            current = 0;
        }
        combo->setCurrentIndex(current);
        connect(combo, &QComboBox::activated, this, [this, key, combo, message](int index) {
            state_.choices[key] = combo->itemData(index).toString();
            message->hide();
            recheckDirty();
        });
        noteFirstInput(combo);
        column->addWidget(combo);
        lockedWhileSaving_.push_back(combo);
        const QString refusal = label + QLatin1Char(' ') + required;
        validators_.push_back({[this, key, message, refusal]() {
                                   const auto &choice = state_.choices[key];
                                   return showResourceFieldMessage(message, choice && !choice->isEmpty() ? QString() : refusal);
                               },
                               combo});
        break;
    }
    case FieldType::relation: {
        const std::optional<QString> choice = state_.choices[key];
        const QString stored = record_ && choice ? storedRelationLabel(*record_, field, *choice, l10n.lang()) : QString();
        auto *relation = new RelationField(container_, field, choice, stored, form);
        connect(relation, &RelationField::changed, this, [this, key](const QString &id) {
            state_.choices[key] = id;
            recheckDirty();
        });
        noteFirstInput(relation->comboBox());
        column->addWidget(relation);
        lockedWhileSaving_.push_back(relation);
        validators_.push_back({[relation]() { return relation->validate(); }, relation->comboBox()});
        break;
    }
    case FieldType::multiselect: {
        auto *chips = new MultiSelectField(l10n, field, state_.multi[key], form);
        connect(chips, &MultiSelectField::changed, this, [this, key](const QStringList &chosen) {
            state_.multi[key] = chosen;
            recheckDirty();
        });
        column->addWidget(chips);
        lockedWhileSaving_.push_back(chips);
        break;
    }
    case FieldType::repeater: {
        auto *rows = new RepeaterField(container_, field, state_.repeats[key], form);
        connect(rows, &RepeaterField::changed, this, [this, key](const std::vector<Json> &cleaned) {
            state_.repeats[key] = cleaned;
            recheckDirty();
        });
        column->addWidget(rows);
        lockedWhileSaving_.push_back(rows);
        break;
    }
    }
    column->addWidget(message);
}

Json ResourceFormScreen::payload() const
{
    return resourceFormPayload(def_, state_, isEdit());
}

bool ResourceFormScreen::isDirty() const
{
    return QString::fromUtf8(dumpJson(payload())) != pristine_;
}

void ResourceFormScreen::recheckDirty()
{
    dirty_ = isDirty();
}

bool ResourceFormScreen::validate()
{
    // Every field shows its refusal; the keyboard goes to the first field refused.
    QWidget *first = nullptr;
    for (const FieldCheck &check : validators_) {
        if (!check.refusal().isEmpty() && !first) {
            first = check.input ? check.input : this;
        }
    }
    if (first && first != this) {
        first->setFocus(Qt::OtherFocusReason);
    }
    return !first;
}

void ResourceFormScreen::requestLeave()
{
    // One question at a time, and no leaving while a save is out (the form says so): its answer
    // decides. Once its answer is lost and the record is being read back, the form may go: the
    // check goes on in the data layer, the record keeps its hold (its list shows it checking) and
    // its mark.
    if (closed_ || leave_.asking()) {
        return;
    }
    if (saving_) {
        if (checkingSave_) {
            close(false);
        }
        return;
    }
    recheckDirty();
    if (!dirty_) {
        close(false);
        return;
    }
    QPointer<ResourceFormScreen> self = this;
    runDetached(leave_.confirm(
                    QPointer<QWidget>(this), [self]() { if (self) self->close(false); }, [self]() { if (self) self->save(); }),
                QStringLiteral("resource-form:leave"));
}

void ResourceFormScreen::save()
{
    if (saving_ || closed_ || following_ || heldElsewhere()) {
        return;
    }
    if (!validate()) {
        return;
    }
    if (changedUnder_) {
        runDetached(submitOverChangedRecord(QPointer<ResourceFormScreen>(this), &container_), QStringLiteral("resource-form:save"));
        return;
    }
    runDetached(submitResourceForm(QPointer<ResourceFormScreen>(this), &container_, false), QStringLiteral("resource-form:save"));
}

namespace {

// A save of the record at `path` (`id` under `def`'s endpoint) sending `body`: read first, what
// it changes measured against the record put as the form would send it.
RecordSave resourceRecordSave(const ResourceDef &def, const ApiClient &client, const QString &path, const Json &id, Json body)
{
    RecordSave save;
    save.path = path;
    save.body = std::move(body);
    save.read = [client, path]() { return readRecordOrGone(client, path); };
    save.asSent = [def](const Json &read) { return resourceFormPayload(def, initialResourceFormState(def, read), true); };
    save.send = [client, endpoint = def.endpoint, id](Json sent) { return client.update(endpoint, id, std::move(sent)); };
    return save;
}

} // namespace

QCoro::Task<> submitOverChangedRecord(QPointer<ResourceFormScreen> self, ProviderContainer *container)
{
    // The record changed in the cloud since the form read it: its values go only when the user
    // says so.
    const QPointer<QObject> containerAlive = container->guard();
    auto asking = askToReplaceChangedRecord(*container, self);
    const bool replace = co_await std::move(asking);
    if (!replace || !self || !containerAlive || self->closed_ || self->saving_ || self->following_ || !self->changedUnder_) {
        co_return;
    }
    self->changedUnder_ = false;
    self->changed_->hide();
    auto saving = submitResourceForm(self, container, false);
    co_await std::move(saving);
}

QCoro::Task<> submitResourceForm(QPointer<ResourceFormScreen> self, ProviderContainer *container, bool again)
{
    self->setSaving(true);
    const ResourceDef def = self->def_;
    const std::optional<Json> record = self->record_;
    const Json body = self->payload();
    const ApiClient client = container->read(apiClientProvider);
    QPointer<const QObject> containerGuard = container->guard();
    const AppLocalizations l10n = AppLocalizations::of(*container);
    std::optional<QString> failure;
    std::optional<WriteLeftOpen> leftOpen;
    std::optional<Json> changedUnder;
    std::optional<Json> sentCreateBody;
    std::optional<Json> made;
    std::optional<Json> exists;
    bool mayHaveArrived = false;
    const std::function<void()> checking = [self]() {
        if (self) {
            self->showSaveChecking();
        }
    };
    try {
        if (record && !self->path_.isEmpty()) {
            // Through the book: the record is read first, and what the save changes is measured
            // against it; after a lost answer it is read back until it shows those values.
            RecordSave save = resourceRecordSave(def, client, self->path_, (*record)["id"], body);
            // The record as the form read it: values left as read go only as the cloud still
            // holds them, else the user is asked first.
            save.loaded = parseJson(self->pristine_.toUtf8()).value_or(Json());
            auto sending = saveRecordOnce(container, std::move(save), checking, again);
            co_await std::move(sending);
        } else if (record) {
            auto sending = client.update(def.endpoint, Json(), body);
            co_await std::move(sending);
        } else {
            // Named by its code, else its name (a customer by its phone): the records holding it are
            // read first, and the one made is the one that was not there before.
            const QString endpoint = def.endpoint;
            if (!again) {
                // This form's own create left open: what it made is looked for by its identity as
                // it went and, once found, held; what was typed since goes as an update of it.
                auto looking = findOwnCreate(container, self.data(), &self->sentCreate_, [client, endpoint](Json sent) {
                    return findRecordListByKey(client, endpoint, createIdentityOf(sent, endpoint).key);
                });
                const std::optional<OwnCreateFound> found = co_await std::move(looking);
                if (!self || !containerGuard) {
                    co_return;
                }
                if (found) {
                    made = found->record;
                    sentCreateBody = found->body;
                }
            }
            if (!made) {
                RecordCreate create = keyedRecordCreate(client, endpoint, body, [client, endpoint](Json sent) {
                    return client.create(endpoint, std::move(sent));
                });
                create.went = keepSentCreateIn(self.data(), &self->sentCreate_);
                sentCreateBody = body;
                auto sending = createRecordOnce(container, std::move(create), checking, again);
                made = (co_await std::move(sending)).value;
            }
        }
    } catch (const WriteLeftOpen &open) {
        leftOpen = open;
    } catch (const RecordChangedUnder &changed) {
        changedUnder = changed.record();
    } catch (const RecordExists &found) {
        exists = found.record();
    } catch (const ApiException &error) {
        // A refusal's field messages; else the failure told plainly, never a transport text.
        failure = error.outcomeUnknown() || error.kind() != ApiErrorKind::http ? cloudFailureText(std::current_exception())
                                                                               : resourceFailureText(error);
        mayHaveArrived = writeMayHaveArrived(error);
    } catch (...) {
        // Not checked (the read first failed), another write still settling, or the till closing.
        failure = cloudFailureText(std::current_exception());
    }
    if (!containerGuard) {
        co_return;
    }
    if (self && self->sentCreate_ && createFate(*container, *self->sentCreate_).is == CreateFate::Is::gone) {
        self->sentCreate_.reset(); // it never made its record: the next Create sends what the form holds
    }
    if (exists) {
        // The cloud keeps one record of this code and holds it: nothing was sent. The form now
        // edits that record, with what was typed as its changes.
        if (!self || self->closed_) {
            co_return;
        }
        self->setSaving(false);
        self->holdRecord(*exists);
        self->error_->setText(l10n.t(QString::fromUtf8(kRecordExistsMessage)));
        self->error_->show();
        co_return;
    }
    if (changedUnder || leftOpen) {
        // Nothing was sent: the record changed in the cloud since the form read it (the form
        // holds it as read, keeps what was typed and asks before replacing it), or a write left
        // open on it may still land (sent again only when the user says so).
        if (!self || self->closed_) {
            co_return;
        }
        self->setSaving(false);
        SaveRefusalSteps steps;
        steps.takeChanged = [self](const Json &read) {
            if (self) {
                self->takeChangedRecord(read);
            }
        };
        steps.replaceChanged = [self, container]() { return submitOverChangedRecord(self, container); };
        steps.sendAgain = [self, container]() { return submitResourceForm(self, container, true); };
        steps.notSent = [self](const QString &told) {
            if (self && !self->closed_) {
                self->error_->setText(told);
                self->error_->show();
            }
        };
        steps.stillAsked = [self]() { return self && !self->closed_; };
        if (!record) {
            // This form's create left open made the record meanwhile: looked for again, it is
            // held, nothing more sent.
            steps.lookAgain = [self, container]() { return submitResourceForm(self, container, false); };
        }
        auto ending = endRefusedSave(container, QPointer<QWidget>(self.data()), std::move(changedUnder), std::move(leftOpen), std::move(steps));
        if (!co_await std::move(ending) || !self || !containerGuard) {
            co_return;
        }
        // The open write has landed meanwhile, with these values: nothing more is sent, and it is
        // told as done.
    }
    if (made && self) {
        self->sentCreate_.reset();
    }
    if (made && self && !self->closed_ && sentCreateBody && QString::fromUtf8(dumpJson(*sentCreateBody)) != QString::fromUtf8(dumpJson(self->payload()))
        && !recordPathOf(def.endpoint, *made).isEmpty()) {
        // The record is made as the create went, and the form was changed since: it holds the
        // record now, and what was typed since goes as an update of it.
        invalidateResourcePages(*container);
        self->setSaving(false);
        self->holdRecord(*made);
        auto saving = submitResourceForm(self, container, false);
        co_await std::move(saving);
        co_return;
    }
    if (!failure || mayHaveArrived) {
        // Also after a write whose outcome stayed open: the lists then show whether it was made.
        invalidateResourcePages(*container);
    }
    if (!self || self->closed_) {
        // Left while its save was checked: the outcome is told over whatever page is in front.
        if (failure) {
            showFloatingMessage(*container, *failure, palette::error);
        } else {
            showFloatingMessage(*container,
                                resourceSentence(l10n, record ? QStringLiteral("%1 updated") : QStringLiteral("%1 created"),
                                                 def.singular()),
                                palette::onSurface);
        }
        co_return;
    }
    self->setSaving(false);
    if (failure) {
        self->error_->setText(*failure);
        self->error_->show();
        co_return;
    }
    if (!self->keepsTypedAfterSave(body)) {
        self->close(true);
    }
    showFloatingMessage(*container,
                        resourceSentence(l10n, record ? QStringLiteral("%1 updated") : QStringLiteral("%1 created"), def.singular()),
                        palette::onSurface);
}

void ResourceFormScreen::setSaving(bool saving)
{
    saving_ = saving;
    if (saving) {
        QList<QWidget *> going{saveButton_};
        going.append(QList<QWidget *>(lockedWhileSaving_.begin(), lockedWhileSaving_.end()));
        keeper_.park(this, going);
    }
    checking_->hide();
    checkingSave_ = false;
    // From the moment the save goes out: why Back waits, and for how long at most.
    leaveSafe_->setText(withAnswerTimeout(AppLocalizations::of(container_).t(QString::fromUtf8(kLeaveOnceAnsweredMessage))));
    leaveSafe_->setVisible(saving);
    if (saving) {
        error_->clear();
        error_->hide();
    }
    saveButton_->setEnabled(!saving);
    spinner_->setVisible(saving);
    if (!saving) {
        renderInFlight();
    }
    for (QWidget *control : lockedWhileSaving_) {
        control->setEnabled(!saving);
    }
    if (!saving) {
        keeper_.restore({saveButton_});
    }
    if (!saving && landedWhileSaving_) {
        // A landing heard while the save was out is followed once it has ended (unless it closes).
        landedWhileSaving_ = false;
        QMetaObject::invokeMethod(this, &ResourceFormScreen::recordLanded, Qt::QueuedConnection);
    }
}

void ResourceFormScreen::toldSavedLate(const QString &sentence)
{
    // As a save answered at once ends: the lists read again, the form closes, and it is said.
    invalidateResourcePages(container_);
    const QString told = resourceSentence(AppLocalizations::of(container_), sentence, def_.singular());
    ProviderContainer &container = container_;
    close(true);
    showFloatingMessage(container, told, palette::onSurface);
}

void ResourceFormScreen::close(bool saved)
{
    if (closed_) {
        return;
    }
    closed_ = true;
    saved_ = saved;
    emit closed();
}

void ResourceFormScreen::noteFirstInput(QWidget *input)
{
    if (!firstInput_) {
        firstInput_ = input;
    }
}

void ResourceFormScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Focus once the page is in a shown window; earlier a real display gives none.
    QTimer::singleShot(0, this, [this]() {
        if (firstInput_ && (!focusWidget() || focusWidget() == this)) {
            firstInput_->setFocus();
        }
    });
}

ResourceFormScreen::~ResourceFormScreen()
{
    // Before the fields go: their focus moving as they are deleted must not reach this form.
    disconnect(focusFollower_);
    disconnect(scroll_->verticalScrollBar(), nullptr, this, nullptr);
}

void ResourceFormScreen::showFocusWhole()
{
    QWidget *now = QApplication::focusWidget();
    if (now && scroll_->widget() && scroll_->widget()->isAncestorOf(now)) {
        showWholeIn(scroll_, now, 16);
    }
}

void ResourceFormScreen::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) {
        requestLeave();
        return;
    }
    // Enter on a switch saves, as it does in a text input; Space toggles the switch.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && qobject_cast<QCheckBox *>(focusWidget())) {
        save();
        return;
    }
    QWidget::keyPressEvent(event);
}

QCoro::Task<> saveResourceRecordAgain(ProviderContainer *container, ResourceDef def, QString path, Json body)
{
    const QPointer<QObject> containerAlive = container->guard();
    const ApiClient client = container->read(apiClientProvider);
    const AppLocalizations l10n = AppLocalizations::of(*container);
    const Json id = recordIdOfPath(path);
    auto saving = saveLaterValuesAgain(container, resourceRecordSave(def, client, path, id, std::move(body)));
    const std::optional<QString> failure = co_await std::move(saving);
    if (!containerAlive) {
        co_return;
    }
    invalidateResourcePages(*container);
    if (failure) {
        showFloatingMessage(*container, *failure, palette::error);
    } else {
        showFloatingMessage(*container, resourceSentence(l10n, QStringLiteral("%1 updated"), def.singular()), palette::onSurface);
    }
}

void offerToSaveLaterValuesAgain(ProviderContainer &container, QWidget *page, const ResourceDef &def, QString which)
{
    askWhenOlderSaveLands(container, page, std::move(which), [container = &container, def](QString path, Json body) {
        runDetached(saveResourceRecordAgain(container, def, std::move(path), std::move(body)), QStringLiteral("resource:save-again"));
    });
}

QCoro::Task<bool> openResourceForm(ProviderContainer &container, QWidget *screen, ResourceDef def, std::optional<Json> record)
{
    QPointer<ResourceFormScreen> form = new ResourceFormScreen(container, std::move(def), std::move(record));
    const QPointer<QObject> containerAlive = container.guard();
    showResourcePage(container, screen, form);
    if (!form->isClosed()) {
        auto closing = signalOrEnd(form.data(), &ResourceFormScreen::closed);
        co_await std::move(closing);
    }
    if (!form || !containerAlive) {
        co_return false;
    }
    const bool saved = form->saved();
    closeResourcePage(container, form);
    co_return saved;
}

} // namespace corvane
