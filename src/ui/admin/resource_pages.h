#pragma once

// The generic back office's pages (detail, form) stand over the shell on the window's page
// stack; without one (a till without its shell) a page is a window of its own over the screen.

#include "ui/widgets/confirm_dialog.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

class QHBoxLayout;
class QLabel;
class QToolButton;
class QVBoxLayout;

namespace corvane {

class AppLocalizations;
class ProviderContainer;
struct RecordWrites;
class RecordWriteLeftOpen;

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

// A phrase made of a resource's name: `lead`, the lower-case `noun` ("customers", "tax") and
// `tail` ("Add" + "customer" + ""). The whole phrase's entry of the text table when it has one
// ("Add customer"), else each part through the table (the noun as written, else capitalised), so
// no English name stays inside a translated phrase.
QString resourcePhrase(const AppLocalizations &l10n, const QString &lead, const QString &noun, const QString &tail = QString());

// A line for a row or card that shows the record at `path` ("taxes/7"): "Checking with the
// cloud…", shown while a write on that record is out and unsettled (see showRecordsChecking).
QLabel *recordCheckingLabel(ProviderContainer &container, const QString &path, QWidget *parent);
// Shows or hides every record-checking line under `root` by whether `writes` holds its record.
void showRecordsChecking(QWidget *root, const RecordWrites &writes);

// Asks whether to save a record again whose last save (or create), sent at the time `open`
// gives, may still reach the cloud; on "Save again" the record is read once more (open.shows()):
// landed (nothing to send, it was recorded), send (with `again`), or unread.
QCoro::Task<WriteAgain> askToSaveAgain(ProviderContainer &container, QWidget *parent, RecordWriteLeftOpen open);

} // namespace corvane
