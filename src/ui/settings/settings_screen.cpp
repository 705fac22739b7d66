#include "ui/settings/settings_screen.h"

#include "core/task.h"
#include "data/admin/record_book.h"
#include "data/remote/open_writes.h"
#include "data/pos/settings_refresh.h"
#include "data/remote/record_landings.h"
#include "data/remote/write_outcome.h"
#include "data/settings/settings_api.h"
#include "ui/admin/resource_pages.h"
#include "ui/l10n/failure_text.h"
#include "ui/settings/settings_values.h"
#include "ui/theme/theme.h"
#include "ui/widgets/busy_spinner.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/messenger.h"
#include "ui/widgets/page_pieces.h"
#include "ui/widgets/register_style.h"

#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <set>

namespace corvane {

namespace {

constexpr int kSettingsCardsMaxWidth = 960;
constexpr int kSettingsCardGap = 16;
const char *const kSettingsSubtitle = "Synced with the server — changes apply to the web admin too.";

// The JSON text of a section, or none when it cannot be written.
std::optional<QString> settingsSnapshotOf(const Json &settings)
{
    try {
        return QString::fromUtf8(dumpJson(settings));
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// The failure told plainly (the cloud's own message for a refusal).
QString settingsFailureText(const std::exception_ptr &failure)
{
    return cloudFailureText(failure);
}

} // namespace

const std::vector<SettingsTab> &settingsTabs()
{
    static const std::vector<SettingsTab> tabs = {
        {QStringLiteral("general"), QStringLiteral("General"), QStringLiteral("tune")},
        {QStringLiteral("application"), QStringLiteral("Application"), QStringLiteral("apps_outlined")},
        {QStringLiteral("currency"), QStringLiteral("Currency"), QStringLiteral("payments")},
        {QStringLiteral("kitchen"), QStringLiteral("Kitchen"), QStringLiteral("restaurant")},
        {QStringLiteral("logo"), QStringLiteral("Logo"), QStringLiteral("image")},
        {QStringLiteral("mail"), QStringLiteral("Mail"), QStringLiteral("mail_outline")},
    };
    return tabs;
}

SettingsScreen::SettingsScreen(ProviderContainer &container, QWidget *parent)
    : QWidget(parent), container_(container), l10n_(AppLocalizations::of(container))
{
    setObjectName(QStringLiteral("settingsScreen"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    tabBar_ = new SettingsTabBar(settingsTabs(), tab_, [this](const QString &key) { select(key); });
    header_ = new SettingsHeader(QString(), QString(), tabBar_, this);
    column->addWidget(header_);

    body_ = new QStackedWidget(this);
    loadingPane_ = new QWidget(body_);
    auto *loadingLayout = new QVBoxLayout(loadingPane_);
    loadingLayout->addWidget(new BusySpinner(36, palette::primary, loadingPane_), 0, Qt::AlignCenter);
    body_->addWidget(loadingPane_);

    errorPane_ = new QWidget(body_);
    errorPane_->setObjectName(QStringLiteral("settingsError"));
    auto *errorLayout = new QVBoxLayout(errorPane_);
    errorLayout->addStretch(1);
    errorText_ = styledLabel(errorPane_, 14, QFont::Normal, palette::error);
    errorText_->setObjectName(QStringLiteral("settingsErrorText"));
    errorText_->setAlignment(Qt::AlignCenter);
    errorLayout->addWidget(errorText_);
    errorLayout->addSpacing(12);
    auto *retry = filledButton(palette::primary, errorPane_);
    retry->setObjectName(QStringLiteral("settingsRetry"));
    retry->setIcon(appIcon(QStringLiteral("refresh"), Qt::white));
    retry->setProperty("textKey", QStringLiteral("Retry"));
    errorLayout->addWidget(retry, 0, Qt::AlignCenter);
    errorLayout->addStretch(1);
    connect(retry, &QPushButton::clicked, this, [this] { startLoad(); });
    body_->addWidget(errorPane_);

    auto *scroll = verticalScrollArea(body_);
    scroll->setObjectName(QStringLiteral("settingsCards"));
    scroll->setFocusPolicy(Qt::NoFocus);
    cardsPane_ = scroll;
    auto *page = new QWidget(scroll);
    page->setObjectName(QStringLiteral("settingsPage"));
    page->setStyleSheet(QStringLiteral("#settingsPage { background: %1; }").arg(palette::pageBackground.name()));
    auto *pageRow = new QHBoxLayout(page);
    pageRow->setContentsMargins(24, 20, 24, 28);
    pageRow->setSpacing(0);
    pageRow->addStretch(0);
    scroll->setWidget(page);
    body_->addWidget(scroll);
    column->addWidget(body_, 1);

    // What the save out is doing, over the bar: the bar and its buttons stay where they are.
    saveStatus_ = styledLabel(this, 13, QFont::Normal, palette::secondaryText, true);
    saveStatus_->setObjectName(QStringLiteral("settingsSaveStatus"));
    saveStatus_->setContentsMargins(24, 8, 24, 0);
    alignToLineStart(saveStatus_);
    saveStatus_->hide();
    column->addWidget(saveStatus_);
    changed_ = styledLabel(this, 13, QFont::Normal, palette::warningText);
    changed_->setObjectName(QStringLiteral("settingsChanged"));
    changed_->setContentsMargins(24, 8, 24, 8);
    alignToLineStart(changed_);
    changed_->hide();
    column->addWidget(changed_);
    saveBar_ = new SettingsSaveBar(this);
    column->addWidget(saveBar_);
    connect(saveBar_, &SettingsSaveBar::saveRequested, this, [this] {
        if (!saving() && !following_) {
            runDetached(changedUnder_ ? runSaveOverChanged(QPointer<SettingsScreen>(this)) : runSave(QPointer<SettingsScreen>(this)),
                        QStringLiteral("settings-save"));
        }
    });
    connect(saveBar_, &SettingsSaveBar::discardRequested, this, [this] {
        runDetached(runConfirmDiscard(QPointer<SettingsScreen>(this)), QStringLiteral("settings-discard"));
    });

    watchLocalizations(container_, this, [this](const AppLocalizations &l10n) { retranslate(l10n); });
    // A save of a section sent from a settings screen left meanwhile, still settling.
    container_.listen(openWritesProvider, this, [this](const OpenWrites &before, const OpenWrites &now) { bookChanged(before, now); });
    // A save of the section shown seen landed late: the section is read again.
    for (const SettingsTab &tab : settingsTabs()) {
        readAgainWhenLanded(container_, this, QStringLiteral("settings/") + tab.key, [this, key = tab.key]() {
            if (key == tab_) {
                sectionLanded();
            }
        });
    }
    // An older save of a section that landed over a later one: asked, the later values go again.
    askWhenOlderSaveLands(container_, this, QStringLiteral("settings/"), [self = QPointer<SettingsScreen>(this)](QString path, Json values) {
        if (self) {
            runDetached(saveSectionAgain(self, path.section(QLatin1Char('/'), 1), std::move(values)), QStringLiteral("settings-save-again"));
        }
    });
    startLoad();
}

namespace {

// A settings section as the book of writes knows it ("settings/general").
QString settingsSectionPath(const QString &tab)
{
    return QStringLiteral("settings/") + tab;
}

// The section's settings as the cloud holds them (a portal's page or an empty body fails the
// read: the save cannot be checked).
QCoro::Task<Json> readSettingsSection(SettingsApi api, QString tab)
{
    auto reading = api.section(std::move(tab));
    const Json answer = co_await std::move(reading);
    co_return answer.at("settings");
}

// The save of `values` (the section, whole) through the book: the section is read first, and
// what the save changes is measured against it; after a lost answer the section read back
// tells whether it was saved.
RecordSave settingsSectionSave(SettingsApi api, QString tab, Json values)
{
    RecordSave save;
    save.path = settingsSectionPath(tab);
    save.body = std::move(values);
    save.read = [api, tab]() { return readSettingsSection(api, tab); };
    save.asSent = [](const Json &read) { return read; };
    save.send = [api, tab](Json sent) { return api.updateSection(tab, std::move(sent)); };
    save.shows = [](const Json &read, const Json &changed) { return settingsHold(read, changed); };
    return save;
}

// The latest save of `tab`'s section still settling in the book (from this screen, or from one
// left since): none when there is none.
const OpenWrite *settlingSectionSave(const OpenWrites &book, const QString &tab)
{
    const QString path = settingsSectionPath(tab);
    const OpenWrite *latest = nullptr;
    for (const OpenWrite &write : book.entries) {
        if (write.settling && write.kind == QLatin1String(kRecordSaveKind) && write.names(path) && write.sent.is_object()) {
            latest = &write;
        }
    }
    return latest;
}

} // namespace

void SettingsScreen::bookChanged(const OpenWrites &before, const OpenWrites &now)
{
    // A save of the section shown sent from a screen left since (this screen's own save tells
    // its own end): its end is followed here.
    if (!saving() && !loading_ && !error_) {
        const QString path = settingsSectionPath(tab_);
        bool went = false;
        bool leftOpen = false;
        for (const OpenWrite &write : before.entries) {
            if (!write.settling || write.kind != QLatin1String(kRecordSaveKind) || !write.names(path)) {
                continue;
            }
            const OpenWrite *still = now.find(write.id);
            // Seen landed, the landing is told by its path (sectionLanded); done or failed, the
            // section is read to show what the cloud holds.
            went = went || (!still && !now.seenLanded(write.id));
            leftOpen = leftOpen || (still && !still->settling);
        }
        if (leftOpen) {
            // Its window ended unseen: what was sent stays shown, unsaved, as after a save of this
            // screen's own.
            showFloatingMessage(container_, l10n_.t(QString::fromUtf8(kWriteOutcomeUnknownMessage)), palette::error);
        }
        if (went && !following_) {
            sectionLanded();
        }
    }
    stateChanged();
}

bool SettingsScreen::dirty() const
{
    const std::optional<QString> now = settingsSnapshotOf(settings_);
    return !snapshot_ || !now || *now != *snapshot_;
}

void SettingsScreen::retranslate(const AppLocalizations &l10n)
{
    l10n_ = l10n;
    header_->setTexts(l10n_.t(QStringLiteral("Settings")), l10n_.t(QString::fromUtf8(kSettingsSubtitle)));
    tabBar_->retranslate(l10n_);
    saveBar_->retranslate(l10n_);
    changed_->setText(l10n_.t(QString::fromUtf8(kRecordChangedMessage)));
    auto *retry = errorPane_->findChild<QPushButton *>(QStringLiteral("settingsRetry"));
    retry->setText(l10n_.t(QStringLiteral("Retry")));
    rebuildCards();
}

void SettingsScreen::startLoad()
{
    changedUnder_ = false; // what the load brings is what the cloud holds
    runDetached(runLoad(QPointer<SettingsScreen>(this)), QStringLiteral("settings-load"));
}

QCoro::Task<> SettingsScreen::runLoad(QPointer<SettingsScreen> self)
{
    const quint64 ticket = ++self->nextTicket_;
    self->loadTicket_ = ticket;
    self->loading_ = true;
    self->error_.reset();
    self->showBody();
    const QString tab = self->tab_;
    const SettingsApi api = self->container_.read(settingsApiProvider);
    std::optional<Json> answer;
    std::exception_ptr failure;
    try {
        answer = co_await api.section(tab);
    } catch (...) {
        failure = std::current_exception();
    }
    // A later load (another tab, Retry, Discard) owns the screen now: this answer is dropped.
    if (!self || self->loadTicket_ != ticket) {
        co_return;
    }
    if (answer) {
        const Json *settings = jsonFind(*answer, "settings");
        const Json *meta = jsonFind(*answer, "meta");
        self->settings_ = settings && settings->is_object() ? *settings : Json::object();
        self->meta_ = meta && meta->is_object() ? *meta : Json::object();
        self->snapshot_ = settingsSnapshotOf(self->settings_);
        ++self->loadCount_;
        self->sentBefore_.erase(tab);
        if (const auto kept = self->kept_.find(tab); kept != self->kept_.end()) {
            // Left with its save out, which has ended since: what was typed and the cloud does
            // not hold stays, unsaved.
            if (settingsSnapshotOf(kept->second.settings) != self->snapshot_) {
                self->settings_ = kept->second.settings;
            }
            self->kept_.erase(kept);
        } else if (const OpenWrites book = self->container_.read(openWritesProvider); const OpenWrite *out = settlingSectionSave(book, tab)) {
            // Saved from a screen left since, still out: the section shows what was sent, unsaved
            // until the cloud shows it (never the values it replaces).
            self->settings_ = out->sent;
            self->sentBefore_[tab] = settingsSnapshotOf(out->sent).value_or(QString());
        }
    } else {
        self->error_ = settingsFailureText(failure);
    }
    self->loading_ = false;
    if (answer) {
        self->rebuildCards();
        // Another tab starts at its top; the same tab loaded again stays where it was.
        if (self->loadedTab_ != tab) {
            self->loadedTab_ = tab;
            static_cast<QScrollArea *>(self->cardsPane_)->verticalScrollBar()->setValue(0);
        }
    }
    self->showBody();
}

bool SettingsScreen::saveOut(const QString &tab) const
{
    const OpenWrites &book = container_.read(openWritesProvider);
    const QString path = settingsSectionPath(tab);
    return savingTabs_.contains(tab) || book.settling(path) || !book.leftOpen(path).empty();
}

void SettingsScreen::select(const QString &key)
{
    if (key == tab_) {
        return;
    }
    if (awaitingAnswer()) {
        // Its save waits for the cloud's answer (the line under the cards says so).
        tabBar_->setSelected(tab_);
        return;
    }
    if (!loading_ && !error_ && saveOut(tab_)) {
        kept_[tab_] = KeptSection{settings_, meta_, snapshot_, loadTicket_, changedUnder_};
    }
    tab_ = key;
    tabBar_->setSelected(key);
    if (kept_.contains(key) && saveOut(key)) {
        showKept();
        return;
    }
    startLoad();
}

void SettingsScreen::showKept()
{
    const KeptSection kept = kept_[tab_];
    kept_.erase(tab_);
    // Its own ticket: a load still out is dropped, and the save's end applies to what shows.
    loadTicket_ = kept.ticket;
    loading_ = false;
    error_.reset();
    settings_ = kept.settings;
    meta_ = kept.meta;
    snapshot_ = kept.snapshot;
    changedUnder_ = kept.changedUnder;
    ++loadCount_;
    rebuildCards();
    loadedTab_ = tab_;
    static_cast<QScrollArea *>(cardsPane_)->verticalScrollBar()->setValue(0);
    showBody();
}

QCoro::Task<> SettingsScreen::runSave(QPointer<SettingsScreen> self, bool again)
{
    ProviderContainer *container = &self->container_;
    // The refresh below outlives the screen, never the container.
    const QPointer<QObject> containerAlive = container->guard();
    const QString tab = self->tab_;
    self->savingTabs_.insert(tab);
    self->checkingTabs_.erase(tab);
    self->stateChanged();
    const quint64 ticket = self->loadTicket_;
    const Json sent = self->settings_;
    const SettingsApi api = container->read(settingsApiProvider);
    bool saved = false;
    std::optional<QString> failure;
    std::optional<WriteLeftOpen> leftOpen;
    std::optional<Json> changedSection;
    try {
        // Through the book; a save whose window ended unseen is asked about before the next one
        // goes.
        RecordSave save = settingsSectionSave(api, tab, sent);
        // The section as this screen read it: values left as read go only as the cloud still
        // holds them, else the user is asked first.
        save.loaded = self->snapshot_ ? parseJson(self->snapshot_->toUtf8()).value_or(Json()) : Json();
        auto saving = saveRecordOnce(container, std::move(save),
                                     [self, container, containerAlive, tab]() {
                                         if (self && containerAlive) {
                                             // Its answer is late: the tabs may be used while it is checked.
                                             self->checkingTabs_.insert(tab);
                                             self->stateChanged();
                                             showFloatingMessage(*container, self->l10n_.t(QString::fromUtf8(kWriteCheckingMessage)),
                                                                 palette::onSurface);
                                         }
                                     },
                                     again);
        co_await std::move(saving);
        saved = true;
    } catch (const WriteLeftOpen &open) {
        leftOpen = open;
    } catch (const RecordChangedUnder &changed) {
        changedSection = changed.record();
    } catch (const ApiException &) {
        failure = cloudFailureText(std::current_exception());
    } catch (const Error &) {
        // Not checked (the read first failed), or another save of the section still settling.
        failure = cloudFailureText(std::current_exception());
    } catch (...) {
        failure.reset();
    }
    if (changedSection || leftOpen) {
        // Nothing was sent: the section changed in the cloud since it was read (the screen holds
        // it as read now, keeps what was typed and asks before replacing it), or a save of it left
        // open may still land (sent again only when the user says so, from this section).
        if (!self || !containerAlive) {
            co_return;
        }
        self->saveEnded(tab);
        self->stateChanged();
        SaveRefusalSteps steps;
        steps.takeChanged = [self, tab, ticket](const Json &read) {
            if (self && self->tab_ == tab && self->loadTicket_ == ticket) {
                self->snapshot_ = settingsSnapshotOf(read);
                self->changedUnder_ = true;
                self->stateChanged();
            }
        };
        steps.replaceChanged = [self]() { return runSaveOverChanged(self); };
        steps.sendAgain = [self]() { return runSave(self, true); };
        steps.notSent = [self, container](const QString &told) {
            if (self) {
                withdrawFloatingMessage(*container, self->l10n_.t(QString::fromUtf8(kWriteCheckingMessage)));
                showFloatingMessage(*container, told, palette::error);
            }
        };
        // Left meanwhile, or another section shows now: its section asks at its next Save, and
        // nothing goes under this one's name.
        steps.stillAsked = [self, tab, ticket]() { return self && self->tab_ == tab && self->loadTicket_ == ticket; };
        auto ending = endRefusedSave(container, QPointer<QWidget>(self.data()), std::move(changedSection), std::move(leftOpen), std::move(steps));
        if (!co_await std::move(ending) || !self || !containerAlive) {
            co_return;
        }
        // The open save has landed meanwhile, with these values: nothing more is sent.
        self->savingTabs_.insert(tab);
        saved = true;
    }
    if (saved && containerAlive) {
        // The till reads the new settings: the application settings, the register's menu and
        // its cart (only when the register has started).
        refreshAfterSettingsSaved(*container);
    }
    if (!containerAlive) {
        co_return;
    }
    // The notice of its check goes with the save, also when the screen that showed it has gone.
    withdrawFloatingMessage(*container, AppLocalizations::of(*container).t(QString::fromUtf8(kWriteCheckingMessage)));
    if (!self) {
        co_return;
    }
    if (saved) {
        // What was sent is what the cloud now holds; edits made meanwhile stay unsaved, and a
        // section loaded meanwhile keeps its own snapshot.
        if (self->tab_ == tab && self->loadTicket_ == ticket) {
            self->snapshot_ = settingsSnapshotOf(sent);
        } else if (const auto kept = self->kept_.find(tab); kept != self->kept_.end() && kept->second.ticket == ticket) {
            // Its section was left meanwhile: kept, it is saved up to what was sent; with nothing
            // typed since, the cloud's section shows when it is opened again.
            kept->second.snapshot = settingsSnapshotOf(sent);
            if (kept->second.snapshot == settingsSnapshotOf(kept->second.settings)) {
                self->kept_.erase(kept);
            }
        }
        showFloatingMessage(*container, self->l10n_.t(QStringLiteral("Settings saved")), palette::success);
    } else {
        showFloatingMessage(*container, failure ? *failure : self->l10n_.t(QStringLiteral("Save failed")), palette::error);
    }
    self->saveEnded(tab);
    self->stateChanged();
}

QCoro::Task<> SettingsScreen::saveSectionAgain(QPointer<SettingsScreen> self, QString tab, Json values)
{
    ProviderContainer *container = &self->container_;
    const QPointer<QObject> containerAlive = container->guard();
    const SettingsApi api = container->read(settingsApiProvider);
    auto saving = saveLaterValuesAgain(container, settingsSectionSave(api, tab, std::move(values)));
    const std::optional<QString> failure = co_await std::move(saving);
    if (!containerAlive) {
        co_return;
    }
    const AppLocalizations l10n = AppLocalizations::of(*container);
    if (failure) {
        showFloatingMessage(*container, *failure, palette::error);
    } else {
        refreshAfterSettingsSaved(*container);
        showFloatingMessage(*container, l10n.t(QStringLiteral("Settings saved")), palette::success);
    }
    // The section shown follows what the cloud holds now, as after any landing.
    if (self && self->tab_ == tab) {
        self->sectionLanded();
    }
}

void SettingsScreen::sectionLanded()
{
    if (saving()) {
        return; // this screen's own save decides what it shows
    }
    if (loading_) {
        startLoad(); // its answer may predate the landing
        return;
    }
    following_ = true;
    stateChanged();
    runDetached(readLandedSection(QPointer<SettingsScreen>(this)), QStringLiteral("settings-landed"));
}

QCoro::Task<> SettingsScreen::readLandedSection(QPointer<SettingsScreen> self)
{
    const quint64 ticket = self->loadTicket_;
    const QString tab = self->tab_;
    const SettingsApi api = self->container_.read(settingsApiProvider);
    std::optional<Json> answer;
    try {
        answer = co_await api.section(tab);
    } catch (...) {
    }
    if (!self) {
        co_return;
    }
    self->following_ = false;
    // A load since (another tab, Discard) shows the section afresh.
    if (self->loadTicket_ != ticket || self->saving() || self->error_) {
        self->stateChanged();
        co_return;
    }
    const Json *settings = answer ? jsonFind(*answer, "settings") : nullptr;
    const std::optional<QString> cloud = settings && settings->is_object() ? settingsSnapshotOf(*settings) : std::nullopt;
    const std::optional<QString> now = settingsSnapshotOf(self->settings_);
    const auto sentBefore = self->sentBefore_.find(tab);
    const bool ownLanded = cloud && sentBefore != self->sentBefore_.end() && *cloud == sentBefore->second;
    if (sentBefore != self->sentBefore_.end()) {
        self->sentBefore_.erase(sentBefore);
    }
    if (ownLanded && cloud != now) {
        // What a save left from here sent has landed: what was typed since stays unsaved.
        self->snapshot_ = cloud;
        self->changedUnder_ = false;
    } else if (cloud && (cloud == now || !self->dirty())) {
        // It shows what the cloud holds, or was not touched since it was read: it shows the
        // section as it is now.
        if (cloud != now) {
            const Json *meta = jsonFind(*answer, "meta");
            self->settings_ = *settings;
            if (meta && meta->is_object()) {
                self->meta_ = *meta;
            }
            ++self->loadCount_;
            self->rebuildCards();
        }
        self->snapshot_ = cloud;
        self->changedUnder_ = false;
    } else if (!cloud || cloud != self->snapshot_) {
        // Edited here and changed there (or not readable): what was typed stays unsaved, and
        // Save asks first.
        if (cloud) {
            self->snapshot_ = cloud;
        }
        self->changedUnder_ = true;
    }
    self->stateChanged();
}

QCoro::Task<> SettingsScreen::runSaveOverChanged(QPointer<SettingsScreen> self)
{
    auto asking = askToReplaceChangedRecord(self->container_, self);
    const bool replace = co_await std::move(asking);
    if (!replace || !self || self->saving() || self->following_ || !self->changedUnder_) {
        co_return;
    }
    self->changedUnder_ = false;
    auto saving = runSave(self);
    co_await std::move(saving);
}

QCoro::Task<> SettingsScreen::runConfirmDiscard(QPointer<SettingsScreen> self)
{
    Confirmation question{self->l10n_.t(QStringLiteral("Discard changes?")),
                          self->l10n_.t(QStringLiteral("Your unsaved changes will be replaced with the saved settings.")),
                          {},
                          self->l10n_.t(QStringLiteral("cancel")),
                          self->l10n_.t(QStringLiteral("Discard")),
                          palette::error};
    const bool discard = co_await askConfirmation(self, std::move(question));
    if (discard && self) {
        self->startLoad();
    }
}

void SettingsScreen::showBody()
{
    if (loading_) {
        body_->setCurrentWidget(loadingPane_);
    } else if (error_) {
        errorText_->setText(*error_);
        body_->setCurrentWidget(errorPane_);
    } else {
        body_->setCurrentWidget(cardsPane_);
    }
    if (loading_ || error_) {
        keeper_.park(this, {saveBar_});
    }
    saveBar_->setVisible(!loading_ && !error_);
    stateChanged();
}

void SettingsScreen::rebuildCards()
{
    // A language change makes the cards again: what the inputs hold is put back, so the typing
    // of this load stays as typed (input keys carry the load, so a new load takes nothing).
    QHash<QString, QString> typed;
    if (cardsHolder_) {
        for (const QLineEdit *input : cardsHolder_->findChildren<QLineEdit *>()) {
            if (!input->objectName().isEmpty()) {
                typed.insert(input->objectName(), input->text());
            }
        }
        for (const QPlainTextEdit *input : cardsHolder_->findChildren<QPlainTextEdit *>()) {
            if (!input->objectName().isEmpty()) {
                typed.insert(input->objectName(), input->toPlainText());
            }
        }
    }
    followers_.clear();
    QWidget *page = static_cast<QScrollArea *>(cardsPane_)->widget();
    auto *pageRow = static_cast<QHBoxLayout *>(page->layout());
    delete cardsHolder_;
    cardsHolder_ = new QWidget(page);
    cardsHolder_->setObjectName(QStringLiteral("settingsCardList"));
    cardsHolder_->setMaximumWidth(kSettingsCardsMaxWidth);
    cardsLayout_ = new QVBoxLayout(cardsHolder_);
    cardsLayout_->setContentsMargins(0, 0, 0, 0);
    cardsLayout_->setSpacing(kSettingsCardGap);
    for (QWidget *card : cards(cardsHolder_)) {
        cardsLayout_->addWidget(card);
    }
    cardsLayout_->addStretch(1);
    while (pageRow->count() > 0) {
        delete pageRow->takeAt(0);
    }
    pageRow->addStretch(0);
    pageRow->addWidget(cardsHolder_, 1);
    pageRow->addStretch(0);
    for (QLineEdit *input : cardsHolder_->findChildren<QLineEdit *>()) {
        if (const auto found = typed.constFind(input->objectName()); found != typed.constEnd()) {
            const QSignalBlocker quiet(input);
            input->setText(*found);
        }
    }
    for (QPlainTextEdit *input : cardsHolder_->findChildren<QPlainTextEdit *>()) {
        if (const auto found = typed.constFind(input->objectName()); found != typed.constEnd()) {
            const QSignalBlocker quiet(input);
            input->setPlainText(*found);
        }
    }
    // The cards are made after the screen's own controls: Tab goes from the last tab through
    // the fields in reading order to the save bar.
    std::vector<QWidget *> stops = layoutTabStops(cardsHolder_);
    for (QPushButton *button : saveBar_->findChildren<QPushButton *>()) {
        stops.push_back(button);
    }
    const QList<QPushButton *> tabs = tabBar_->findChildren<QPushButton *>();
    if (!tabs.isEmpty()) {
        chainTabOrder(tabs.last(), stops);
    }
    stateChanged();
}

std::vector<QWidget *> SettingsScreen::cards(QWidget *parent)
{
    std::vector<QWidget *> made;
    std::set<QString> placed;
    const auto holds = [this](const QString &key) { return settings_.contains(key.toStdString()); };
    for (const SettingsGroup &group : settingsGroups()) {
        if (group.tab != tab_) {
            continue;
        }
        const bool toggle = group.toggleKey && holds(*group.toggleKey);
        std::vector<std::vector<QString>> rows;
        for (const auto &row : group.rows) {
            std::vector<QString> kept;
            for (const QString &key : row) {
                if (holds(key)) {
                    kept.push_back(key);
                }
            }
            if (!kept.empty()) {
                rows.push_back(std::move(kept));
            }
        }
        if (!toggle && rows.empty()) {
            continue;
        }
        if (toggle) {
            placed.insert(*group.toggleKey);
        }
        auto *card = new SettingsCard(l10n_.t(group.title), l10n_.t(group.help), group.icon, parent);
        if (toggle) {
            card->addChild(fieldWidget(*group.toggleKey));
        }
        const auto dimmedNow = [this, group, holds] {
            return group.enableKey && holds(*group.enableKey) && !settingsIsOn(settings_, *group.enableKey, group.enableValue);
        };
        for (const auto &row : rows) {
            std::vector<QWidget *> fields;
            for (const QString &key : row) {
                placed.insert(key);
                fields.push_back(fieldWidget(key));
            }
            auto *wrapper = new SettingsDimmed(new SettingsResponsiveRow(fields), dimmedNow());
            followers_.push_back([wrapper, dimmedNow] { wrapper->setDimmed(dimmedNow()); });
            card->addChild(wrapper);
        }
        made.push_back(card);
    }

    const SettingsTab *shown = &settingsTabs().front();
    for (const SettingsTab &tab : settingsTabs()) {
        if (tab.key == tab_) {
            shown = &tab;
        }
    }
    std::vector<QString> rest;
    for (auto it = settings_.begin(); it != settings_.end(); ++it) {
        const QString key = toQString(it.key());
        if (!placed.count(key)) {
            rest.push_back(key);
        }
    }
    if (!rest.empty()) {
        SettingsCard *card = made.empty()
                                 ? new SettingsCard(l10n_.t(shown->label), l10n_.t(QString::fromUtf8(kSettingsSubtitle)),
                                                    shown->icon, parent)
                                 : new SettingsCard(l10n_.t(QStringLiteral("Other settings")),
                                                    l10n_.t(QStringLiteral("Sent by the server and saved with the rest, but "
                                                                           "not grouped by this version of the app.")),
                                                    QStringLiteral("keyboard_control"), parent);
        for (const QString &key : rest) {
            card->addChild(fieldWidget(key));
        }
        // Their keys are shown as the server wrote them (Latin): still beside the captions' side.
        alignLabelsToReadingDirection(card);
        made.push_back(card);
    }
    if (made.empty()) {
        auto *card = new SettingsCard(l10n_.t(shown->label), QString(), std::nullopt, parent);
        QLabel *none = styledLabel(card, 13, QFont::Normal, withAlpha(Qt::black, 0.38));
        none->setObjectName(QStringLiteral("settingsNone"));
        none->setText(l10n_.t(QStringLiteral("None")));
        card->addChild(none);
        made.push_back(card);
    }
    return made;
}

QWidget *SettingsScreen::fieldWidget(const QString &key)
{
    QWidget *control = field(key, valueOf(key));
    const std::optional<QString> service = settingsServiceOf(key);
    if (!service) {
        return control;
    }
    // An access key applies only to the exchange rate service it belongs to.
    const auto dimmedNow = [this, service] {
        return jsonText(valueOf(QStringLiteral("currency_rate_exchange_service"))) != *service;
    };
    auto *wrapper = new SettingsDimmed(control, dimmedNow());
    followers_.push_back([wrapper, dimmedNow] { wrapper->setDimmed(dimmedNow()); });
    return wrapper;
}

void SettingsScreen::stateChanged()
{
    for (const auto &follow : followers_) {
        follow();
    }
    const bool changed = dirty();
    // A save of this section still settling, from this screen or one left meanwhile, keeps
    // the bar busy, as does the section read again after a landing.
    const bool settlingHere = container_.read(openWritesProvider).settling(settingsSectionPath(tab_));
    const bool busy = saving() || following_ || settlingHere;
    if (busy) {
        keeper_.park(this, {saveBar_});
    }
    // What the save out is doing: waiting for its answer (the tabs wait too), then checked.
    QString status;
    if (awaitingAnswer()) {
        status = withAnswerTimeout(l10n_.t(QString::fromUtf8(kLeaveOnceAnsweredMessage)));
    } else if (saving()) {
        status = l10n_.t(QString::fromUtf8(kWriteCheckingMessage)) + QLatin1Char('\n') +
                 l10n_.t(QString::fromUtf8(kLeaveWhileCheckingMessage));
    } else if (settlingHere) {
        status = l10n_.t(QString::fromUtf8(kWriteCheckingMessage));
    }
    saveStatus_->setText(status);
    saveStatus_->setVisible(!status.isEmpty() && !loading_ && !error_);
    saveBar_->setState(busy, changed, changed);
    changed_->setVisible(changedUnder_ && !loading_ && !error_);
    // Back on the button it left, or on Save where Discard went with the changes.
    keeper_.restore({saveBar_->findChild<QPushButton *>(QStringLiteral("settingsSave"))});
}

void SettingsScreen::setValue(const QString &key, Json value)
{
    settings_[key.toStdString()] = std::move(value);
    stateChanged();
}

const Json &SettingsScreen::valueOf(const QString &key) const
{
    static const Json none;
    const Json *value = jsonFind(settings_, key.toUtf8().constData());
    return value ? *value : none;
}

QString SettingsScreen::inputKey(const char *kind, const QString &key) const
{
    return QString::fromLatin1(kind) + QLatin1Char('_') + tab_ + QLatin1Char('_') + QString::number(loadCount_)
           + QLatin1Char('_') + key;
}

} // namespace corvane
