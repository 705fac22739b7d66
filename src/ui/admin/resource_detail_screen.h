#pragma once

// One record of a generic resource, read-only, as the list received it: every entry but "id"
// as a label made from its key over the value's display text. A reference ("branch_id") shows
// the name of the record it names, once: from the map beside it ("branch"), which gets no row
// of its own, else from the register's configuration ("delivery_zone_id" in its
// "delivery_zones"), else the id. Secrets (keys holding
// "api_key") are masked. The title bar offers Edit (a resource with fields, permission "edit")
// and Delete (a deletable resource, permission "destroy"); a successful save or delete closes
// the page and invalidates every cached resource page. A write on the record that was left open
// and is seen landed later makes the page read the record again (gone: the page closes), and so
// does coming back to it while such a write may still land.

#include "data/admin/resource_def.h"
#include "data/permissions/permissions.h"

#include <QPointer>
#include <QWidget>

#include <set>

#include <qcoro/qcorotask.h>

class QLabel;
class QScrollArea;
class QToolButton;

namespace corvane {

class AppLocalizations;
class ProviderContainer;

// A record key as a label: "_" to blanks, each word's first letter in upper case.
QString resourceKeyLabel(const QString &key);
// A record value as text: "—" for none and empty lists, Yes/No, a name given as a map of
// languages in `l10n`'s language (localizedText), a money map's formatted, a map's name, other
// maps as "key: value" pairs, lists of names, else the text form.
QString resourceValueText(const Json &value, const AppLocalizations &l10n);
// A record key's label on the detail page: the label of the resource's field of that key, else
// resourceKeyLabel (of what a "<name>_id" key names: "Delivery Zone"); either through the text
// table.
QString resourceDetailLabel(const ResourceDef &def, const QString &key, const AppLocalizations &l10n);
// A record value on the detail page: a value the resource's choice field offers shows that
// choice's label through the text table (each one, in a list); a repeater's rows one line each,
// the row's text in `l10n`'s language, then its other fields as the form words them ("Whole ·
// Extra price: 0 · Price type: Fixed"); anything else resourceValueText.
QString resourceDetailValue(const ResourceDef &def, const QString &key, const Json &value, const AppLocalizations &l10n);
// What stands in for a secret value.
inline constexpr const char *kMaskedValue = "••••••••";

class ResourceDetailScreen : public QWidget {
    Q_OBJECT
public:
    ResourceDetailScreen(ProviderContainer &container, ResourceDef def, Json record, QWidget *parent = nullptr);

    void edit();
    void confirmDelete();
    // Closes the page (back, or after Edit saved and Delete succeeded).
    void leave();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void renderActions(const PermissionSet &permissions);
    void renderInFlight();
    // The record's rows, made anew from record_.
    void renderRecord();
    // The name of the record a "<name>_id" entry names, in `lang`; empty when the page cannot
    // tell it.
    QString referenceName(const QString &key, const Json &id, const QString &lang) const;
    // Reads the record again: shown as the cloud holds it, or the page closes when it is gone.
    void reload();
    static QCoro::Task<> readRecordAgain(QPointer<ResourceDetailScreen> self, ProviderContainer *container);

    ProviderContainer &container_;
    ResourceDef def_;
    Json record_;
    bool busy_ = false;
    QString path_; // "<endpoint>/<id>", empty without an id
    QToolButton *edit_;
    QToolButton *delete_;
    QLabel *checking_;
    QScrollArea *scroll_ = nullptr;
};

// Shows the detail page of `record` over the window's pages.
void openResourceDetail(ProviderContainer &container, QWidget *screen, ResourceDef def, Json record);

// Sends DELETE /<endpoint>/<id> for `record` once through the book of writes left open
// (deleteRecordOnce, record_book.h) and gives whether it was deleted. The record is read first:
// gone already, nothing is sent; unreadable, nothing is sent and it says it could not check. An
// answer that never came is read back (gone means deleted; a note says it is being checked
// meanwhile), and a 404 means deleted. While an earlier write on the record is unsettled it
// sends nothing and says it is checking. A failure
// shows "Delete failed:" and the cloud's message as a floating message, an outcome that could
// not be learnt says so; a record without an id sends nothing and shows "Delete failed:" alone.
// False too when the container went meanwhile.
QCoro::Task<bool> deleteRecordOrTell(ProviderContainer *container, QString endpoint, Json record);

} // namespace corvane
