#pragma once

// Creates or edits one record of any generic resource: one control per field of its
// ResourceDef, the body built by resourceFormPayload, POST /<endpoint> to create or
// PUT /<endpoint>/<id> to edit. Validation runs on save and writes its messages under the
// controls; a refused save shows the server's messages (at most four lines) above the save
// button. Saves and creates go through the book of writes left open (record_book.h): the record
// (for a create, the records holding its code or name) is read first, and a failed read sends
// nothing; after an answer that never came the write is read back, and after one left open the
// next save asks first. A create is named by what a user would call the same record (its code,
// else its name). The form keeps its own create whose outcome stayed unknown: its next Create
// looks for what that create made and holds it (the form then edits that record, and what was
// typed since goes as an update of it); while it is still unknown, it asks "Create another?".
// Another form's create is never taken for this one's; a record of a code the cloud already
// holds is offered instead of created (the form edits it). While a lost answer is being checked
// the form may be left (Back, Escape), the check going on without it. The form closes when its
// record's delete ends with it gone.
//
// A write on the record seen landed later (this form's save left open, or one sent from a page
// left meanwhile: recordLandedProvider) makes the form read the record again: a form that shows
// what the cloud now holds drops its "may have been recorded"; one not touched since it read
// the record shows the new values; one edited keeps what was typed, says the record changed in
// the cloud, and its next save asks before sending (askToReplaceChangedRecord). An edit's save
// that is done while something else was typed meanwhile leaves the form open, that typing unsaved. A successful save invalidates every cached
// resource page, closes the page with true and shows "<Singular> created|updated". Back (or Escape) while there are unsaved changes asks
// the unsaved-changes question; Enter in a text input saves.
//
// Other screens open it with their own definitions (categories, suppliers).

#include "data/admin/record_book.h"
#include "data/admin/resource_def.h"
#include "ui/admin/resource_form_values.h"
#include "ui/widgets/focus_keeper.h"
#include "ui/widgets/unsaved_changes_dialog.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <set>
#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace corvane {

class ProviderContainer;

class ResourceFormScreen : public QWidget {
    Q_OBJECT
public:
    ResourceFormScreen(ProviderContainer &container, ResourceDef def, std::optional<Json> record, QWidget *parent = nullptr);
    ~ResourceFormScreen() override;

    bool isEdit() const { return record_.has_value(); }
    // The body a save would send now.
    Json payload() const;
    bool isDirty() const;
    // A back gesture: closes at once while clean, else asks.
    void requestLeave();
    // Validates, then sends; closes with true on success.
    void save();
    bool isClosed() const { return closed_; }
    bool saved() const { return saved_; }

signals:
    // Once, when the page closes (not when it is destroyed without closing).
    void closed();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    friend QCoro::Task<> submitResourceForm(QPointer<ResourceFormScreen> self, ProviderContainer *container, bool again);
    friend QCoro::Task<> readLandedRecord(QPointer<ResourceFormScreen> self, ProviderContainer *container);
    friend QCoro::Task<> submitOverChangedRecord(QPointer<ResourceFormScreen> self, ProviderContainer *container);
    void buildField(const FieldDef &field, QWidget *form, QVBoxLayout *column);
    bool validate();
    void setSaving(bool saving);
    void noteFirstInput(QWidget *input);
    void recheckDirty();
    void close(bool saved);
    // Its own save (or create) left open landed with what it shows: told as saved (`sentence`,
    // "%1 updated" or "%1 created"), and it closes.
    void toldSavedLate(const QString &sentence);
    // Whether a write on this record sent elsewhere (a page left meanwhile) is still settling.
    bool heldElsewhere() const;
    void renderInFlight();
    // The save's answer was lost and the record is read back: it says so, and that it may be left.
    void showSaveChecking();
    // A write on this record whose outcome was open was seen landed: the record is read again.
    void recordLanded();
    // The record as read after a landing (none when it could not be read): the form shows it
    // when untouched, else keeps what was typed and says the record changed.
    void followRecord(const std::optional<Json> &record);
    // Makes the controls anew from `state_` (the record read again).
    void buildFields();
    // An edit's save is done and `sent` is what the cloud holds: whether the form stays open
    // because something else was typed meanwhile (then unsaved).
    bool keepsTypedAfterSave(const Json &sent);
    // This form's create found made (`made`, the record): the form holds it from now on, its
    // next save an update of it measured against it as made.
    void holdRecord(const Json &made);
    // A save found the record changed in the cloud, in values the form did not touch, since the
    // form read it: the form holds it as read (`record`), keeps what was typed and says so.
    void takeChangedRecord(const Json &record);
    // Follows the writes on the record held (path_) from the book and the landings.
    void followHeldRecord();

    ProviderContainer &container_;
    ResourceDef def_;
    std::optional<Json> record_;
    QString path_; // "<endpoint>/<id>" of the record edited; empty when creating
    // This form's create whose outcome stayed unknown: the next Create looks for what it made
    // (by its identity as it went) and holds that record; the form's current values then go as
    // an update of it.
    std::optional<SentCreate> sentCreate_;
    ResourceFormState state_;
    QString pristine_;
    bool dirty_ = false;
    bool saving_ = false;
    bool checkingSave_ = false;
    // The record is read again after a landing: no save goes meanwhile.
    bool following_ = false;
    // A landing heard while this form's save was out: followed once the save has ended.
    bool landedWhileSaving_ = false;
    // The record changed in the cloud while it was edited here: the next save asks first.
    bool changedUnder_ = false;
    bool closed_ = false;
    bool saved_ = false;
    LeaveGuard leave_;
    // A field's check (its refusal, or empty) and the control that takes the keyboard when it
    // refuses: a save refused gives the keyboard to the first field it names.
    struct FieldCheck {
        std::function<QString()> refusal;
        QWidget *input = nullptr; // a child of the fields, made anew with them
    };
    std::vector<FieldCheck> validators_;
    std::vector<QWidget *> lockedWhileSaving_;
    // The keyboard of a Save (or a control locked) while the save is out comes back after it.
    FocusKeeper keeper_;
    QWidget *fields_ = nullptr;
    QScrollArea *scroll_ = nullptr;
    // Scrolls the fields so that the control with the keyboard, when it is one of them, shows whole.
    void showFocusWhole();
    QMetaObject::Connection focusFollower_;
    QLabel *checking_;
    QLabel *changed_;
    QLabel *leaveSafe_;
    QLabel *error_;
    QPushButton *saveButton_;
    QWidget *spinner_;
    QPointer<QWidget> firstInput_;
};

// Saves `body` (what a later save sent) over the record at `path` ("<endpoint>/<id>") through
// the book, after an older save landed over it; tells the outcome as a floating message.
QCoro::Task<> saveResourceRecordAgain(ProviderContainer *container, ResourceDef def, QString path, Json body);
// Asks over `page` whenever it is shown and an older save of a record of `def` named by `which`
// landed over a later one (askWhenOlderSaveLands), and saves the later values again on yes.
void offerToSaveLaterValuesAgain(ProviderContainer &container, QWidget *page, const ResourceDef &def, QString which);

// Pushes the form over the window's pages and yields whether it saved.
QCoro::Task<bool> openResourceForm(ProviderContainer &container, QWidget *screen, ResourceDef def, std::optional<Json> record);

} // namespace corvane
