#pragma once

// The records of one generic resource, 30 a page, straight from the tenant's cloud: a search
// field (Enter searches from page 1), the rows (a tap opens the detail page), the pager, and
// "Add <singular>" for users who may create. Pages come from resourcePageProvider, so a page
// already seen shows at once; Refresh and Retry read the current page again. Any failure shows
// the error pane with Retry.

#include "core/async_value.h"
#include "data/admin/rest_providers.h"
#include "data/admin/resource_def.h"
#include "data/permissions/permissions.h"
#include "ui/widgets/focus_keeper.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace corvane {

class AppLocalizations;
class Pager;

class ResourceListScreen : public QWidget {
    Q_OBJECT
public:
    ResourceListScreen(ProviderContainer &container, ResourceDef def, QWidget *parent = nullptr);

    const ResourceDef &def() const { return def_; }
    ResourcePageKey currentKey() const { return {def_.endpoint, page_, search_}; }
    // Enter in the search field: `text` trimmed, from page 1.
    void submitSearch(const QString &text);
    void goToPage(qint64 page);
    // Reads the current page again (Refresh, Retry).
    void refresh();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void retranslate(const AppLocalizations &l10n);
    QString emptyText(const AppLocalizations &l10n) const;
    void watchCurrent();
    void render(const AsyncValue<Page> &value);
    void renderRows(const Page &page);
    // Shows `page` in the rows shown (`shown`, in their order): each takes the record at its
    // place, rows beyond the page go, and rows are added for the records beyond them.
    void refillRows(const Page &page, const std::vector<QWidget *> &shown);
    // Opens `record`'s detail from its row.
    std::function<void()> openerOf(const Json &record);
    // Tab goes from the last row to the pager's arrows and Add.
    void chainAfterRows(QWidget *lastRow);
    void renderAdd(const PermissionSet &permissions);
    void placeAdd();
    // Gives the keyboard to the row of returnTo_ once the list is on top with its rows shown.
    void returnToRecord();

    ProviderContainer &container_;
    ResourceDef def_;
    qint64 page_ = 1;
    QString search_;
    QObject *watching_ = nullptr; // owns the subscription to the current key
    QLineEdit *searchField_;
    QStackedWidget *body_;
    QWidget *loading_;
    QWidget *errorPane_;
    QLabel *errorText_;
    QWidget *rowsPage_;
    QWidget *rowsFrame_; // in the view for good: it holds the holder of the page's rows
    QWidget *addBand_; // the floating Add button's room under the rows
    QVBoxLayout *rowsLayout_ = nullptr;
    // Takes the rows' page out of the view (deleted later) and gives the layout of a new one,
    // not yet shown.
    QVBoxLayout *newRowsPage();
    Pager *pager_;
    // The keyboard on the pager (or a row) while a page loads comes back when it is shown.
    FocusKeeper keeper_;
    QPushButton *add_;
    QWidget *refresh_;
    QPushButton *retry_;
    // The record whose detail a row opened ("taxes/7"): when that page closes, the keyboard goes
    // back to its row, once a reload (after a save) has shown it again. backOnTop_: the list is
    // on top again and waits for its rows.
    QString returnTo_;
    bool backOnTop_ = false;
};

} // namespace corvane
