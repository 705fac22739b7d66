/*
 * Opens and closes back office pages over a screen, and keeps them in step with writes whose
 * outcome is still open. showResourcePage leaves a note of the focused control on the page, and
 * closeResourcePage uses that note to hand the focus back. The shared state is the book behind
 * openWritesProvider: the labels, texts and watchers here read it and listen to it on behalf of an
 * owner object. Two coroutines, endRefusedSave and askAboutOlderSave, put a question to the user
 * and then act through callbacks the form or page handed in. Both check after the question that
 * the widget and the container still exist.
 */
#include "ui/admin/resource_pages.h"
#include "core/task.h"

#include "data/admin/record_book.h"
#include "data/remote/open_writes.h"
#include "data/remote/write_outcome.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/failure_text.h"

#include "ui/theme/theme.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/register_style.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPointer>
#include <QLabel>
#include <QVBoxLayout>

#include <QToolButton>

#include <algorithm>
#include <memory>
#include <set>

namespace corvane {

namespace {

// Where the focus goes back when a page closes: the control that had it when the page opened
// (the list's row, the detail's Edit), else the first stop of the screen below.
class ReturnFocus : public QObject {
public:
    // `page` is the parent, so this object goes when the page goes. `control` may be null when
    // nothing had the focus; restore() then searches the screen.
    ReturnFocus(QWidget *control, QWidget *screen, QObject *page) : QObject(page), control_(control), screen_(screen)
    {
        // closeResourcePage finds this object by this name. The class has no Q_OBJECT, so the
        // lookup cannot tell it from another QObject: no other direct child of a page may use the
        // name.
        setObjectName(QStringLiteral("returnFocus"));
    }

    bool restore() const
    {
        // isVisible() is true only when the control's ancestors are shown too, so this has to run
        // after the page has left the stack.
        if (control_ && control_->isVisible() && control_->isEnabled()) {
            control_->setFocus(Qt::TabFocusReason);
            return true;
        }
        if (!screen_ || !screen_->isVisible()) {
            return false;
        }
        // The focus chain is a ring through the whole window. The walk ends when it comes back to
        // the screen, and isAncestorOf skips the widgets in the ring that lie outside it.
        for (QWidget *next = screen_->nextInFocusChain(); next && next != screen_; next = next->nextInFocusChain()) {
            if (screen_->isAncestorOf(next) && next->isVisible() && next->isEnabled() && (next->focusPolicy() & Qt::TabFocus)) {
                next->setFocus(Qt::TabFocusReason);
                return true;
            }
        }
        return false;
    }

private:
    // QPointers, because the screen may rebuild its rows while the page is open: a deleted control
    // reads as null here and restore() falls back to the chain.
    QPointer<QWidget> control_;
    QPointer<QWidget> screen_;
};

} // namespace

void showResourcePage(ProviderContainer &container, QWidget *screen, QWidget *page)
{
    // Created before the page is pushed or shown, since either can move the focus and the control
    // to return to would be lost.
    new ReturnFocus(QApplication::focusWidget(), screen, page);
    if (Navigator *navigator = navigatorOf(container)) {
        navigator->push(page);
    } else {
        // Qt::Window keeps the page a window of its own although the screen owns it. setParent()
        // hides a widget, so show() has to follow.
        page->setParent(screen, Qt::Window);
        page->resize(screen && screen->window() ? screen->window()->size() : QSize(900, 700));
        page->show();
    }
    page->setFocus();
}

void closeResourcePage(ProviderContainer &container, QWidget *page)
{
    Navigator *navigator = navigatorOf(container);
    // indexOf() gives -1 for a page that was opened as its own window; such a page is just hidden.
    if (navigator && navigator->indexOf(page) >= 0) {
        navigator->removeWidget(page);
        // The last index is the topmost page left. It is made current before the focus is
        // restored, because a control on a hidden page is refused by restore().
        navigator->setCurrentIndex(navigator->count() - 1);
        const auto *back = page->findChild<ReturnFocus *>(QStringLiteral("returnFocus"), Qt::FindDirectChildrenOnly);
        if (!back || !back->restore()) {
            if (QWidget *top = navigator->currentWidget()) {
                top->setFocus();
            }
        }
    } else {
        page->hide();
    }
    // Deferred, because a close is often started by a button of the page itself, whose handler is
    // still running at this point.
    page->deleteLater();
}

ResourcePageFrame resourcePageFrame(QWidget *page, const QString &name, const QString &title, bool rtl, const QString &backTooltip)
{
    page->setObjectName(name);
    // Lets a QWidget subclass paint the background its style sheet gives it.
    page->setAttribute(Qt::WA_StyledBackground);
    // Selected by object name so that the colour does not spread to the other children. For a page
    // named "tax" the selectors are QWidget#tax and QWidget#taxBody.
    page->setStyleSheet(QStringLiteral("QWidget#%1, QWidget#%1Body { background: %2; }").arg(name, palette::surface.name()));
    ResourcePageFrame frame;
    frame.column = new QVBoxLayout(page);
    frame.column->setContentsMargins(0, 0, 0, 0);
    frame.column->setSpacing(0);
    frame.bar = new QHBoxLayout();
    frame.bar->setContentsMargins(8, 8, 12, 8);
    // Its own gaps: a layout inside the page's column takes the column's (none), and the title's
    // first letter would touch the arrow's hover box and focus ring.
    frame.bar->setSpacing(8);
    frame.back = new QToolButton(page);
    frame.back->setObjectName(name + QStringLiteral("Back"));
    frame.back->setIcon(appIcon(rtl ? QStringLiteral("arrow_forward") : QStringLiteral("arrow_back"), palette::onSurface));
    frame.back->setMinimumSize(44, 44);
    frame.back->setIconSize(QSize(24, 24));
    frame.back->setAutoRaise(true);
    frame.back->setToolTip(plainToolTip(backTooltip));
    frame.bar->addWidget(frame.back);
    frame.title = styledLabel(page, 20, QFont::Bold, palette::onSurface, false);
    frame.title->setObjectName(name + QStringLiteral("Title"));
    frame.title->setText(title);
    // A record's name is often Latin: without this it would stand at the left of an Arabic bar.
    frame.title->setAlignment((rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute | Qt::AlignVCenter);
    frame.bar->addWidget(frame.title, 1);
    frame.column->addLayout(frame.bar);
    frame.column->addWidget(divider(page));
    return frame;
}

namespace {

const char *const kCheckedRecordPath = "checkedRecordPath";

} // namespace

bool recordWriteChecking(ProviderContainer &container, const QString &path)
{
    // An empty path stands for no record and is answered without asking the book.
    return !path.isEmpty() && container.read(openWritesProvider).settling(path);
}

QString recordCheckingText(ProviderContainer &container, const QString &path)
{
    const OpenWrites book = container.read(openWritesProvider);
    // Only a delete that is still settling picks the delete's words; one that is left open but no
    // longer settling gets the general text.
    const bool deleting = std::any_of(book.entries.begin(), book.entries.end(), [&path](const OpenWrite &write) {
        return write.settling && write.kind == QLatin1String(kRecordDeleteKind) && write.names(path);
    });
    return AppLocalizations::of(container).t(QString::fromUtf8(deleting ? kDeleteCheckingMessage : kWriteCheckingMessage));
}

void followRecordWrites(ProviderContainer &container, QObject *owner, std::function<void()> changed)
{
    // Fires on any change of the book, not just on changes for one record, so `changed` has to
    // work out for itself what is different.
    container.listen(openWritesProvider, owner, [changed](const OpenWrites &) { changed(); });
}

QLabel *recordCheckingLabel(ProviderContainer &container, const QString &path, QWidget *parent)
{
    // Wrapped: a narrow card shows it whole on two lines.
    QLabel *label = styledLabel(parent, 12, QFont::Normal, palette::secondaryText, true);
    label->setObjectName(QStringLiteral("recordChecking"));
    label->setText(recordCheckingText(container, path));
    // The label carries its own path, so showRecordsChecking can refresh it later with nothing but
    // the widget tree to go by.
    label->setProperty(kCheckedRecordPath, path);
    // Added to the label's own style rather than replacing it. It stops a border set in a
    // surrounding card's style sheet from being drawn around this line as well.
    label->setStyleSheet(label->styleSheet() + QStringLiteral(" border: none;"));
    alignToLineStart(label);
    label->setVisible(recordWriteChecking(container, path));
    return label;
}

void showRecordsChecking(QWidget *root, ProviderContainer &container)
{
    // Labels do not listen to the book themselves. A page calls this when the book changes, for
    // instance from followRecordWrites.
    for (QLabel *label : root->findChildren<QLabel *>(QStringLiteral("recordChecking"))) {
        const QString path = label->property(kCheckedRecordPath).toString();
        const bool checking = recordWriteChecking(container, path);
        if (checking) {
            // Set again while checking, because the write that is out may now be a delete where it
            // was a save before. A label about to be hidden keeps its old text.
            label->setText(recordCheckingText(container, path));
        }
        label->setVisible(checking);
    }
}

namespace {

// The line of createsCheckingLabel for the book as it stands.
QString createsCheckingText(ProviderContainer &container, const OpenWrites &book, const QString &resource)
{
    const AppLocalizations l10n = AppLocalizations::of(container);
    QStringList lines;
    for (const OpenWrite &write : book.entries) {
        // A create has no record path yet and is matched by its "new" prefix, such as
        // "categories/new/" for the resource "categories".
        if (write.kind != QLatin1String(kRecordCreateKind) || !write.under(resource + QStringLiteral("/new/"))) {
            continue;
        }
        const Json *name = jsonValue(write.sent, "name");
        // A name can be a JSON object or a plain value. An object is passed on as JSON text for
        // l10n.name to resolve; a missing name leaves the quotes empty.
        const QString shown = name ? l10n.name(name->is_object() ? QString::fromUtf8(dumpJson(*name)) : jsonText(*name)) : QString();
        const char *line = write.settling ? "Checking with the cloud whether “%1” was created…"
                                          : "“%1” may have been created: it shows here once the cloud has it.";
        // The name is filled in after the lookup, since the text table holds the sentence with its
        // "%1".
        lines << l10n.t(QString::fromUtf8(line)).arg(shown);
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

QLabel *createsCheckingLabel(ProviderContainer &container, const QString &resource, QWidget *parent)
{
    QLabel *label = styledLabel(parent, 13, QFont::Normal, palette::secondaryText, true);
    label->setObjectName(QStringLiteral("createsChecking"));
    alignToLineStart(label);
    // Holds the container by reference, so the container has to outlive the label. The listener is
    // tied to the label and ends with it.
    const auto follow = [label, &container, resource](const OpenWrites &book) {
        const QString text = createsCheckingText(container, book, resource);
        label->setText(text);
        label->setVisible(!text.isEmpty());
    };
    // Sets the text and visibility for the book as it stands now; the listener below handles later
    // changes.
    follow(container.read(openWritesProvider));
    container.listen(openWritesProvider, label, follow);
    return label;
}

void readAgainWhenWriteEnds(ProviderContainer &container, QObject *owner, QString path, std::function<void()> read)
{
    // Compares ids rather than a count, so that one write ending just as another begins is still
    // noticed.
    const auto writes = [path](const OpenWrites &book) {
        std::set<quint64> ids;
        for (const OpenWrite &write : book.entries) {
            if (write.names(path)) {
                ids.insert(write.id);
            }
        }
        return ids;
    };
    // Shared, so that the listener keeps its memory from one call to the next even if the callback
    // is copied.
    auto seen = std::make_shared<std::set<quint64>>(writes(container.read(openWritesProvider)));
    container.listen(openWritesProvider, owner, [writes, seen, read](const OpenWrites &book) {
        const std::set<quint64> now = writes(book);
        // With {3, 5} seen and {5, 6} now, write 3 has ended and the record is read again. Going
        // from {3} to {3, 7} only adds a write and reads nothing. The new set is stored before
        // read() runs, so a change of the book during the read is compared with the current state.
        const bool ended = std::any_of(seen->begin(), seen->end(), [&now](quint64 id) { return !now.contains(id); });
        *seen = now;
        if (ended) {
            read();
        }
    });
}

QCoro::Task<WriteAgain> askToSaveAgain(ProviderContainer &container, QWidget *parent, WriteLeftOpen open)
{
    const bool create = open.kind() == QLatin1String(kRecordCreateKind);
    auto asking = askToWriteAgain(&container, parent, open,
                                  againWords(AppLocalizations::of(container),
                                             create ? QStringLiteral("Create another?") : QStringLiteral("Save again?"),
                                             create ? kCreateLeftOpenQuestion : kSaveLeftOpenQuestion, open.sentAt(),
                                             create ? QStringLiteral("Create another") : QStringLiteral("Save again")));
    co_return co_await std::move(asking);
}

QCoro::Task<bool> endRefusedSave(ProviderContainer *container, QPointer<QWidget> form, std::optional<Json> changedUnder,
                                 std::optional<WriteLeftOpen> leftOpen, SaveRefusalSteps steps)
{
    // Taken before the first wait: the raw container pointer may not be used after a wait unless
    // this guard is still set.
    const QPointer<QObject> containerAlive = container->guard();
    if (!form) {
        co_return false;
    }
    // A changed record comes first: when both reasons are given, the write left open is not asked
    // about here.
    if (changedUnder) {
        // Values the form left as it read them changed in the cloud since: it holds the record
        // as read, keeps what was typed, and asks before replacing it.
        steps.takeChanged(*changedUnder);
        auto replacing = steps.replaceChanged();
        // Returns false whatever the form decided, because replaceChanged does its own asking and
        // saving. Nothing of the form is touched after the wait.
        co_await std::move(replacing);
        co_return false;
    }
    if (!leftOpen) {
        co_return false;
    }
    const AppLocalizations l10n = AppLocalizations::of(*container);
    // The last write of this record may still land: another goes only when the user says so.
    if (steps.stillAsked && !steps.stillAsked()) {
        steps.notSent(nothingSentAgainText(l10n, WriteAgain::no));
        co_return false;
    }
    auto asking = askToSaveAgain(*container, form, *leftOpen);
    const WriteAgain answer = co_await std::move(asking);
    // The question can stay open for long, and the form or the container may have gone by the time
    // it is answered.
    if (!form || !containerAlive) {
        co_return false;
    }
    if (answer == WriteAgain::send) {
        // Asked a second time, because the form may have moved on while the question was open.
        if (steps.stillAsked && !steps.stillAsked()) {
            // The form stands for another record now: nothing goes under this one's name.
            steps.notSent(nothingSentAgainText(l10n, WriteAgain::no));
            co_return false;
        }
        auto sending = steps.sendAgain();
        co_await std::move(sending);
        co_return false;
    }
    if (answer != WriteAgain::landed) {
        steps.notSent(nothingSentAgainText(l10n, answer));
        co_return false;
    }
    // For a create that landed, the form has to find the new record itself, so the save ends here
    // with false. Without lookAgain the caller gets true and goes on as saved.
    if (leftOpen->kind() == QLatin1String(kRecordCreateKind) && steps.lookAgain) {
        auto looking = steps.lookAgain();
        co_await std::move(looking);
        co_return false;
    }
    // The write left open has landed meanwhile, with these values: nothing more is sent.
    co_return true;
}

QCoro::Task<bool> askToReplaceChangedRecord(ProviderContainer &container, QWidget *parent)
{
    const AppLocalizations l10n = AppLocalizations::of(container);
    auto asking = askConfirmation(parent, Confirmation{l10n.t(QStringLiteral("Replace the changes in the cloud?")),
                                                       l10n.t(QString::fromUtf8(kRecordChangedMessage)),
                                                       {},
                                                       l10n.t(QStringLiteral("Cancel")),
                                                       l10n.t(QStringLiteral("Save anyway")),
                                                       palette::primary});
    co_return co_await std::move(asking);
}

namespace {

QCoro::Task<> askAboutOlderSave(ProviderContainer *container, QPointer<QWidget> page, QString path, OvertakenWrite overtaken,
                                std::function<void(QString, Json)> saveAgain)
{
    const QPointer<QObject> containerAlive = container->guard();
    const AppLocalizations l10n = AppLocalizations::of(*container);
    auto asking = askConfirmation(
        page, Confirmation{l10n.t(QStringLiteral("An earlier save landed late")),
                           l10n.t(QString::fromUtf8(kOlderSaveLandedQuestion)).arg(overtaken.olderSentAt.toLocalTime().toString(QStringLiteral("HH:mm"))),
                           {},
                           l10n.t(QStringLiteral("Cancel")),
                           l10n.t(QStringLiteral("Save again")),
                           palette::primary});
    const bool again = co_await std::move(asking);
    // The entry has already been taken from the book, so after Cancel the question does not come
    // back for this save.
    if (!again || !page || !containerAlive) {
        co_return;
    }
    saveAgain(path, overtaken.laterSent);
}

// Tells the page's older saves landed late when it is shown.
class OlderSaveWatch : public QObject {
public:
    OlderSaveWatch(ProviderContainer &container, QWidget *page, QString which, std::function<void(QString, Json)> saveAgain)
        : QObject(page), container_(container), page_(page), which_(std::move(which)), saveAgain_(std::move(saveAgain))
    {
        // The filter catches later showings of the page, when the book may already hold an entry
        // that arrived while it was hidden.
        page->installEventFilter(this);
        container_.listen(openWritesProvider, this, [this](const OpenWrites &book) {
            if (!book.overtaken.empty()) {
                // Queued, because tell() changes the book itself and opens a question, which must
                // not happen in the middle of the book's own notification.
                QMetaObject::invokeMethod(this, &OlderSaveWatch::tell, Qt::QueuedConnection);
            }
        });
        // Covers entries already in the book. If the page is not visible yet, tell() does nothing
        // and the Show event brings it back.
        QMetaObject::invokeMethod(this, &OlderSaveWatch::tell, Qt::QueuedConnection);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == page_ && event->type() == QEvent::Show) {
            QMetaObject::invokeMethod(this, &OlderSaveWatch::tell, Qt::QueuedConnection);
        }
        // The event is only observed; false lets the page handle it as usual.
        return false;
    }

    void tell()
    {
        if (!page_ || !page_->isVisible()) {
            return;
        }
        // A copy: takeOvertaken changes the book while `path` still refers to a key of this map.
        const std::map<QString, OvertakenWrite> overtaken = container_.read(openWritesProvider).overtaken;
        for (const auto &[path, write] : overtaken) {
            // "taxes/" matches "taxes/7" and "taxes/70", whereas "taxes/7" matches that one record
            // only.
            const bool named = which_.endsWith(QLatin1Char('/')) ? path.startsWith(which_) : path == which_;
            if (!named) {
                continue;
            }
            // Empty when the entry is no longer in the book, so an entry another page took first
            // is not asked about twice.
            if (std::optional<OvertakenWrite> taken = container_.notifier(openWritesProvider).takeOvertaken(path)) {
                runDetached(askAboutOlderSave(&container_, page_, path, *taken, saveAgain_), QStringLiteral("older-save-landed"));
            }
            // At most one question per call. Other matching entries stay in the book for a later
            // call of tell().
            return;
        }
    }

private:
    ProviderContainer &container_;
    QPointer<QWidget> page_;
    QString which_;
    std::function<void(QString, Json)> saveAgain_;
};

} // namespace

void askWhenOlderSaveLands(ProviderContainer &container, QWidget *page, QString which, std::function<void(QString, Json)> saveAgain)
{
    new OlderSaveWatch(container, page, std::move(which), std::move(saveAgain));
}

QCoro::Task<std::optional<QString>> saveLaterValuesAgain(ProviderContainer *container, RecordSave save)
{
    // Looked up before the wait, so the handlers below do not need the container.
    const AppLocalizations l10n = AppLocalizations::of(*container);
    std::optional<QString> failure;
    try {
        auto saving = saveRecordOnce(container, std::move(save));
        co_await std::move(saving);
    } catch (const WriteLeftOpen &) {
        // Caught apart from the other failures: this save may still land, so it must not be
        // reported as failed.
        failure = l10n.t(QString::fromUtf8(kWriteOutcomeUnknownMessage));
    } catch (...) {
        failure = cloudFailureText(std::current_exception());
    }
    co_return failure;
}

QString withAnswerTimeout(const QString &text)
{
    // Whole seconds by integer division: 30500 ms would read as 30. The text is filled in as
    // given, so the caller translates it first.
    return text.arg(ApiClient::kTransferTimeoutMs / 1000);
}

QString resourceSentence(const AppLocalizations &l10n, const QString &sentence, const QString &noun)
{
    // "%1 deleted" with "Tax" gives "Tax deleted", and "Delete %1?" gives "Delete tax?". The lower
    // case applies to the whole noun, not just to its first letter.
    const auto cased = [](const QString &pattern, const QString &name) {
        return pattern.startsWith(QLatin1String("%1")) ? name.left(1).toUpper() + name.mid(1) : name.toLower();
    };
    const QString english = sentence.arg(cased(sentence, noun));
    // A text that comes back unchanged counts as having no entry of its own, and the sentence is
    // then put together from template and noun.
    if (const QString whole = l10n.t(english); whole != english) {
        return whole;
    }
    const QString pattern = l10n.t(sentence);
    QString word = l10n.t(noun);
    if (word == noun) {
        // Not translated (English): cased for its place in the sentence.
        word = cased(pattern, noun);
    }
    return pattern.arg(word);
}

// Takes the client and the path by value, so the coroutine has its own copies while it waits.
QCoro::Task<RecordReadAgain> readRecordAgainAt(ApiClient client, QString path)
{
    RecordReadAgain read;
    try {
        // Through the client's reader: `{}` or a portal's page is no record.
        auto reading = client.read(path, AnswerShape::record());
        read.record = co_await std::move(reading);
    } catch (const ApiException &error) {
        // Only a 404 says the record is gone. Any other failure leaves both fields unset, so a
        // lost connection is not mistaken for a deletion.
        read.gone = error.statusCode() == 404;
    } catch (...) {
    }
    co_return read;
}

} // namespace corvane
