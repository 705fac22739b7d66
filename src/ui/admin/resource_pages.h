#pragma once

// The generic back office's pages (detail, form) stand over the shell on the window's page
// stack; without one (a till without its shell) a page is a window of its own over the screen.

#include "core/json.h"
#include "data/remote/api_client.h"
#include "data/remote/open_writes.h"
#include "ui/widgets/confirm_dialog.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;
class QToolButton;
class QVBoxLayout;

namespace corvane {

class AppLocalizations;
class ProviderContainer;
struct RecordSave;

// Shows `page` over everything; the navigator (or the page itself) owns it.
void showResourcePage(ProviderContainer &container, QWidget *screen, QWidget *page);
// Takes `page` off the page stack and deletes it later.
void closeResourcePage(ProviderContainer &container, QWidget *page);
// The frame of a page: `page` named `name` on the surface colour (as is a child named name +
// "Body"), a title bar with a back button (name + "Back", an arrow pointing against the reading
// direction) and a title (name + "Title"), then a divider. Actions go at the end of `bar`; the
// page's body goes into `column`.
struct ResourcePageFrame {
    QVBoxLayout *column;
    QHBoxLayout *bar;
    QToolButton *back;
    QLabel *title;
};
ResourcePageFrame resourcePageFrame(QWidget *page, const QString &name, const QString &title, bool rtl, const QString &backTooltip);

// A sentence built around a resource's name: `sentence` is an English template with "%1" where
// the name stands ("Delete %1?", "%1 deleted"), `noun` the resource's English name as the
// text table holds it ("Tax", "Taxes"). The whole English sentence's own entry of the text table
// when it has one ("Add customer"), else the template's entry with the noun's: each language's
// template places the name, so the order is that language's. In English the name is lower case
// unless it opens the sentence.
QString resourceSentence(const AppLocalizations &l10n, const QString &sentence, const QString &noun);

// Whether a write on the record at `path` ("taxes/7") is out and unsettled in the book of writes
// left open (openWritesProvider).
bool recordWriteChecking(ProviderContainer &container, const QString &path);
// Text-table key of what a record with a delete out says: that it is a delete being checked.
inline constexpr const char *kDeleteCheckingMessage = "Checking with the cloud whether the delete went through…";
// What a record at `path` with a write out says, translated: the delete's own words while a
// delete of it settles, else "Checking with the cloud whether it went through…".
QString recordCheckingText(ProviderContainer &container, const QString &path);
// Runs `changed` while `owner` lives each time what recordWriteChecking tells may have changed.
void followRecordWrites(ProviderContainer &container, QObject *owner, std::function<void()> changed);
// A line for a row or card that shows the record at `path` ("taxes/7"): "Checking with the
// cloud…", shown while a write on that record is out and unsettled (see showRecordsChecking).
QLabel *recordCheckingLabel(ProviderContainer &container, const QString &path, QWidget *parent);
// Shows or hides every record-checking line under `root` by whether its record has a write out.
void showRecordsChecking(QWidget *root, ProviderContainer &container);
// A line for a page that lists the records of `resource` ("categories"): while a create of one
// is out or left open, from this page's form or another, it names each ("Checking with the
// cloud whether “Desserts” was created…", or that it may have been created), until the create
// settles and the list shows what the cloud holds. Hidden otherwise.
QLabel *createsCheckingLabel(ProviderContainer &container, const QString &resource, QWidget *parent);

// Runs `read` while `owner` lives each time a write on the record at `path` goes from the book
// (done, failed, or seen landed): a page showing the record reads it again (a save done while it
// was open, a delete: gone, it closes).
void readAgainWhenWriteEnds(ProviderContainer &container, QObject *owner, QString path, std::function<void()> read);

// Asks whether to save a record again whose last save, sent at the time `open` gives, may still
// reach the cloud ("Save again?"), or, when that write is a create, whether to create another
// ("Create another?"); on yes the record is read once more (open.recheck()): landed (nothing to
// send, it was recorded), send (with `again`), or unread.
QCoro::Task<WriteAgain> askToSaveAgain(ProviderContainer &container, QWidget *parent, WriteLeftOpen open);

// What a form does at the end of a save (or create) that the book's door refused, with nothing
// sent (record_book.h): the one ending of the generic form, the product editor and the settings
// screen (endRefusedSave).
struct SaveRefusalSteps {
    // The record changed in the cloud since the form read it (RecordChangedUnder): the form holds
    // it as read (in a save body's shape as the record gives it) and keeps what was typed...
    std::function<void(const Json &record)> takeChanged;
    // ... then asks before replacing it (askToReplaceChangedRecord) and saves over it on yes.
    std::function<QCoro::Task<>()> replaceChanged;
    // "Save again?" (or "Create another?") answered yes and still not shown: the form sends again
    // with `again`.
    std::function<QCoro::Task<>()> sendAgain;
    // Nothing was sent: the form says `told` (nothingSentAgainText).
    std::function<void(const QString &told)> notSent;
    // Optional: whether the form still stands for the write asked about (a settings screen moved
    // to another section meanwhile does not): when it does not, nothing is asked or sent.
    std::function<bool()> stillAsked;
    // Optional: the write left open was the form's create and it made its record meanwhile: the
    // form looks for it again (and holds it). Without it, the form goes on as saved.
    std::function<QCoro::Task<>()> lookAgain;
};

// Ends a save the door refused (`changedUnder`: the record as read, from RecordChangedUnder;
// `leftOpen`: a write left open on the record, WriteLeftOpen) by the steps of the form `form`:
// a changed record is taken and asked about; a write left open is asked about ("Save again?",
// askToSaveAgain) and the answer followed. True when the form is to go on as saved (the write
// left open has landed meanwhile with these values), false when this has ended the save (or the
// form or the till has gone).
QCoro::Task<bool> endRefusedSave(ProviderContainer *container, QPointer<QWidget> form, std::optional<Json> changedUnder,
                                 std::optional<WriteLeftOpen> leftOpen, SaveRefusalSteps steps);

// Text-table key of what a form says when the record it shows changed in the cloud while it was
// being edited (a write seen landed late, from this till or a page left meanwhile): the typed
// values stay, and the next save asks first (askToReplaceChangedRecord).
inline constexpr const char *kRecordChangedMessage =
    "This record changed in the cloud since you opened it. Saving will replace those changes.";
// Text-table key of what a form says when the cloud already holds the record of the code it was
// to create (the cloud keeps one of each): nothing was created, and the form now edits that one.
inline constexpr const char *kRecordExistsMessage =
    "This already exists in the cloud, so nothing was created: the form now edits it. Save changes to update it.";
// Text-table keys of why a form with its own save out cannot be left yet: from the moment the
// save goes out until its answer comes (at most the client's time-out, "%1" seconds), Back,
// Escape, Cancel and the close button wait; once the answer is late and the record is read back
// the form may be left (kLeaveWhileCheckingMessage; the product editor's own words below).
inline constexpr const char *kLeaveOnceAnsweredMessage =
    "Saving… You can leave this page once the cloud answers, within %1 seconds.";
inline constexpr const char *kCloseEditorOnceAnsweredMessage =
    "Saving… You can close the editor once the cloud answers, within %1 seconds.";
inline constexpr const char *kCloseEditorWhileCheckingMessage = "You can close the editor: the check goes on without it.";
// One of the two "once answered" texts above, translated, with the client's time-out in seconds.
QString withAnswerTimeout(const QString &text);

// Asks over `parent`'s window before a save sends values over a record that changed in the cloud
// since the form read it; true to send.
QCoro::Task<bool> askToReplaceChangedRecord(ProviderContainer &container, QWidget *parent);

// Text-table key of the question a page showing a record asks when an older save of it, left
// open, landed after a later save was done: the record holds the older values again. %1 is the
// time the older save was sent ("HH:mm").
inline constexpr const char *kOlderSaveLandedQuestion =
    "A save sent at %1 reached the cloud after a later save and replaced its values. Save the later values again?";

// While `page` lives, whenever it is shown and the book says an older save of a record named by
// `which` (its path, or a prefix ending with "/": every record under it) landed over a later one
// (OpenWrites::overtaken): asks over it (kOlderSaveLandedQuestion) and, on "Save again", runs
// `saveAgain(path, what the later save sent)`. One page tells it once.
void askWhenOlderSaveLands(ProviderContainer &container, QWidget *page, QString which,
                           std::function<void(QString path, Json laterSent)> saveAgain);

// Sends `save` (the later values, whole) through the book as any save goes, after an older save
// landed over them: nothing when it was saved, else the words of how it ended (an outcome left
// open says it may still land).
QCoro::Task<std::optional<QString>> saveLaterValuesAgain(ProviderContainer *container, RecordSave save);

// A record read again after a write on it landed: the record, or gone (404); neither when it
// could not be read.
struct RecordReadAgain {
    std::optional<Json> record;
    bool gone = false;
};
QCoro::Task<RecordReadAgain> readRecordAgainAt(ApiClient client, QString path);

} // namespace corvane
