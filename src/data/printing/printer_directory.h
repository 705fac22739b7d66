#pragma once

// Importing the back office's printer records into the till's printer list. The merge is
// three-way: for every setting it compares the till's value, the back office's value as last
// imported (the printer's BackOfficeLink) and the back office's value now, so a setting the
// cashier changed on the till is kept while settings the till did not touch follow the back
// office. Runs from the printer settings screen and, not awaited, after every successful sync
// run.
//
// Records the till cannot print to (a port outside 1..65535, no host, a role that is neither
// "cashier" nor "kitchen") are left out of the merge and logged, so they never enter the list
// as broken printers.

#include "core/json.h"
#include "core/provider.h"
#include "data/printing/printer_config.h"
#include "data/remote/api_client.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <utility>
#include <vector>

namespace corvane {

// Back-office printers asked for per import (only the first page is read).
inline constexpr int kPrinterDirectoryPageSize = 200;

struct BackOfficePrinter {
    qint64 id = 0;
    QString name;
    std::optional<PrinterRole> role;
    // The record names a role that is neither "cashier" nor "kitchen".
    bool unknownRole = false;
    std::optional<QString> host;
    // As the record gives it, not checked here (see backOfficePrinterProblem).
    qint64 port = kDefaultPrinterPort;
    int widthDots = kDefaultWidthDots;
    std::optional<QString> kitchenId;
    std::optional<QString> deviceId;
    std::optional<qint64> branchId;
    bool isActive = true;

    // One record of GET printers, names read in `language`. Throws std::invalid_argument when
    // the record is not an object, or its `id`, `port` or branch id is present but not a
    // number, or its `branch` is present but not an object.
    static BackOfficePrinter fromJson(const Json &record, const QString &language);
    // The name rule: a translatable text (an object, or its JSON text) in the language, else
    // "en", else its first entry; other values by their trimmed text; "Printer" when blank.
    static QString nameOf(const Json *value, const QString &language);

    // The id a new till printer gets: the device id, else "bo-" and the back-office id.
    QString localId() const;

    bool operator==(const BackOfficePrinter &) const = default;
};

// Why the till cannot print to this record (port outside 1..65535, no host, unknown role), or
// none when it can.
std::optional<QString> backOfficePrinterProblem(const BackOfficePrinter &printer);

struct PrinterImportReport {
    int fetched = 0;     // back-office printers taken into the merge
    int added = 0;       // appended to the till's list
    int updated = 0;     // matched, with compared settings changed
    int unchanged = 0;   // matched, compared settings unchanged
    int noRole = 0;      // back-office printers without a role, matched or not
    int kept = 0;        // till values kept against a different back-office value
    int otherBranch = 0; // left out: they belong to another branch
    int localOnly = 0;   // till printers not matched and without a back-office link

    // Something the cashier should look at: printers without a role, kept values, other
    // branches, or nothing added and nothing updated.
    bool hasCaveats() const { return noRole > 0 || kept > 0 || otherBranch > 0 || (added == 0 && updated == 0); }

    bool operator==(const PrinterImportReport &) const = default;
};

struct PrinterImportState {
    bool running = false;
    // The last finished import's report.
    std::optional<PrinterImportReport> report;

    bool operator==(const PrinterImportState &) const = default;
};

class PrinterDirectoryApi {
public:
    PrinterDirectoryApi(ApiClient client, QString language) : client_(std::move(client)), language_(std::move(language)) {}

    // GET printers?per_page=200[&branch_id=...]: the first page's records in order. Request
    // failures are ApiException; a record that cannot be read fails with std::invalid_argument.
    QCoro::Task<std::vector<BackOfficePrinter>> list(std::optional<qint64> branchId) const;
    // POST printers/sync with `body` (printersSyncBody): the answer. Fails with ApiException.
    QCoro::Task<Json> sync(Json body) const;
    // GET printers as list() asks for them, the records as the cloud gave them: only a page of
    // the cloud's (a portal's page or an empty answer fails as CloudNotRead).
    QCoro::Task<Json> readRecords(std::optional<qint64> branchId) const;
    const QString &language() const { return language_; }

private:
    ApiClient client_;
    QString language_;
};

// The upload of the till's printers to the back office: {"branch_id", "printers": [{device_id,
// name, connection, host, port, width_dots, role, active}]} in list order, host as stored (null
// when none). System printer names, kitchen stations, categories and the import link stay on
// the till.
Json printersSyncBody(qint64 branchId, const std::vector<ReceiptPrinter> &printers);

// The name the book of writes knows a branch's back-office printers by ("printers/branch/2").
QString branchPrintersPath(qint64 branchId);

// Whether `records` (the back office's printer records as read, names in `language`) hold every
// printer of the upload `sent` as sent: by device id, for the upload's branch (or none), with
// its name, host, port, width, role and active flag.
bool printersSyncShows(const Json &records, const Json &sent, const QString &language);

// Sends the till's printers to the back office for `branchId` through the book of writes
// (open_writes.h: path branchPrintersPath, kind "sync"): the branch's records are read first and
// a failed read sends nothing; an answer that never came is read back until the records show
// the upload (`checking` is called when that begins). Throws as writeOnce.
QCoro::Task<> syncPrintersOnce(ProviderContainer *container, qint64 branchId, std::vector<ReceiptPrinter> printers,
                               std::function<void()> checking = {}, bool again = false);
inline constexpr const char *kPrinterSyncLeftOpenQuestion = "A printer sync sent at %1 may still reach the cloud. Sync again?";

// Follows the API client and the application's language.
extern Provider<PrinterDirectoryApi> printerDirectoryApiProvider;

// The printers of the branch and those without a branch, in order; all of them without a branch.
std::vector<BackOfficePrinter> backOfficePrintersForBranch(const std::vector<BackOfficePrinter> &printers,
                                                           std::optional<qint64> branchId);

// The three-way merge of the back office's printers into the till's list (a new list; the
// given one is not changed) and its counts. `otherBranch` is the number left out for other
// branches, reported as it is.
std::pair<std::vector<ReceiptPrinter>, PrinterImportReport>
mergeBackOfficePrinters(const std::vector<ReceiptPrinter> &local, const std::vector<BackOfficePrinter> &incoming, int otherBranch);

class PrinterImportNotifier : public Notifier<PrinterImportState> {
public:
    PrinterImportState build() override { return {}; }
    // Runs one import and yields its report; stores the list only when a printer was added or
    // updated. A run while one is going yields the last report (or all zeros) at once. A failed
    // fetch or an unreadable record fails the run and changes nothing.
    QCoro::Task<PrinterImportReport> run();
};

// Kept for the life of the application.
extern NotifierProvider<PrinterImportNotifier> printerImportProvider;

// While read, starts the import after every successful sync run, not awaited; a failure is only
// logged. The root window keeps it for the life of the till.
extern Provider<bool> printerImportAfterSyncProvider;

} // namespace corvane
