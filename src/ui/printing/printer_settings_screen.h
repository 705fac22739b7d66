#pragma once

// "Printer setup": the till's own printers, one card each with a summary line; adds and edits
// them through the printer editor, deletes them after a question, imports the back office's
// printers with a report of what happened, and uploads the till's printers to the back office.
// It keeps no state of its own: it follows the printer list and the import's state.

#include "data/printing/printer_config.h"
#include "data/printing/printer_directory.h"
#include "ui/widgets/focus_keeper.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace corvane {

class AppLocalizations;
class ProviderContainer;

// The summary line of one printer: role, place, then "Off" and "From back office" when they
// apply, joined by " · ".
QString printerSummary(const ReceiptPrinter &printer, const AppLocalizations &l10n);
// The lines of the import's report dialog, in order.
QStringList printerImportReportLines(const PrinterImportReport &report, const AppLocalizations &l10n);

class PrinterSettingsScreen : public QWidget {
    Q_OBJECT
public:
    PrinterSettingsScreen(ProviderContainer &container, QWidget *parent = nullptr);

    // Opens the printer editor (none: a new printer) and stores what it returns.
    QCoro::Task<> edit(std::optional<ReceiptPrinter> printer);
    QCoro::Task<> remove(ReceiptPrinter printer);
    QCoro::Task<> importFromBackOffice();
    // One sync at a time: the button shows it is busy and takes no second tap meanwhile.
    QCoro::Task<> syncToBackend();
    QCoro::Task<> syncOnce();
    void setSyncing(bool syncing);

private:
    void render();
    QWidget *card(const ReceiptPrinter &printer, const AppLocalizations &l10n);
    // The branch of the upload: the selected one, the only one, or the one chosen.
    struct BranchChoice {
        std::optional<qint64> id;
        bool dismissed = false; // several were offered and none was chosen
    };
    QCoro::Task<BranchChoice> branchForUpload();

    ProviderContainer &container_;
    QLabel *title_;
    QLabel *unreadable_;
    QPushButton *import_;
    QPushButton *sync_;
    bool syncing_ = false;
    // The keyboard of Import or Sync, off while they run, comes back to it afterwards.
    FocusKeeper importFocus_;
    FocusKeeper syncFocus_;
    QPushButton *add_;
    QStackedWidget *body_;
    QWidget *empty_;
    QLabel *emptyTitle_;
    QLabel *emptyText_;
    QPushButton *emptyImport_;
    QWidget *list_;
    QVBoxLayout *listLayout_;
};

} // namespace corvane
