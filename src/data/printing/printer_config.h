#pragma once

// The till's own list of printers: receipt printers for bills, session reports and the cash
// drawer, kitchen printers for the stations' tickets. The list lives in
// "corvane_printers.json" in the application-support folder, is read once at start-up
// (PrinterStore::load, handed in through initialPrintersProvider), is held by printersProvider
// for the whole run and is rewritten whole after every change.

#include "core/json.h"
#include "core/provider.h"

#include <QString>

#include <optional>
#include <vector>

namespace corvane {

// TCP port of a network printer when none is set, or when the stored one is not a valid port.
inline constexpr int kDefaultPrinterPort = 9100;
// Printable width of 80 mm paper in printer dots (58 mm paper has 384).
inline constexpr int kDefaultWidthDots = 576;

enum class PrinterRole {
    cashier, // bills, session reports and the cash drawer
    kitchen, // kitchen tickets
};

QString printerRoleName(PrinterRole role);
// The role whose name equals the text exactly (case matters), else none.
std::optional<PrinterRole> tryParsePrinterRole(const QString &name);

enum class PrinterConnection {
    network, // ESC/POS raster over raw TCP to host:port
    system,  // printed directly to a printer of the operating system
    dialog,  // every job opens the system print dialog
};

QString printerConnectionName(PrinterConnection connection);
// The connection whose name equals the text exactly, else none.
std::optional<PrinterConnection> tryParsePrinterConnection(const QString &name);

// The values of the back-office printer record as they were at the last import.
struct BackOfficeLink {
    qint64 id = 0;
    std::optional<QString> name;
    std::optional<PrinterRole> role;
    std::optional<QString> host;
    // A stored value outside 1..65535 reads as none.
    std::optional<int> port;
    std::optional<int> widthDots;
    std::optional<QString> kitchenId;
    bool active = true;

    // Throws std::invalid_argument when the value is not an object or a field has a type the
    // file does not allow.
    static BackOfficeLink fromJson(const Json &object);
    Json toJson() const;

    bool operator==(const BackOfficeLink &) const = default;
};

// One printer of this till.
struct ReceiptPrinter {
    // Key of upsert and remove; a version-4 UUID for printers made on the till.
    QString id;
    QString name;
    PrinterRole role = PrinterRole::cashier;
    PrinterConnection connection = PrinterConnection::network;
    // Network printers: host name or IPv4 address, as typed.
    std::optional<QString> host;
    int port = kDefaultPrinterPort;
    // System printers: the identifier the printing service lists, and its name for display.
    std::optional<QString> printerUrl;
    std::optional<QString> printerName;
    // The back-office kitchen station this printer serves.
    std::optional<QString> kitchenId;
    // Menu categories printed here when no kitchen station routes the ticket.
    std::vector<qint64> categoryIds;
    int widthDots = kDefaultWidthDots;
    bool active = true;
    // None for a printer made on the till.
    std::optional<BackOfficeLink> backOffice;

    // Missing ids and names are filled in and unknown role or connection names fall back to
    // cashier and network; a field of a type the file does not allow throws
    // std::invalid_argument (as does a value that is not an object).
    static ReceiptPrinter fromJson(const Json &object);
    // Every key, always, in file order; none is written as null.
    Json toJson() const;

    // Whether the connection has what it needs: a host for network printers, a printer URL for
    // system printers (neither trimmed); dialog printers always.
    bool isReachable() const;

    bool operator==(const ReceiptPrinter &) const = default;
};

// The active, reachable printers of the role, in the order of the given list (the order in
// which print jobs try them).
std::vector<ReceiptPrinter> printersForRole(const std::vector<ReceiptPrinter> &printers, PrinterRole role);

class PrinterStore {
public:
    static QString filePath();
    // The list in the file; a missing or unreadable file, or any value of a wrong type in any
    // printer, gives an empty list. Never fails.
    static std::vector<ReceiptPrinter> load();
    // Replaces the file with the whole list (compact UTF-8 JSON). Failures are swallowed.
    static void save(const std::vector<ReceiptPrinter> &printers);
};

// The list read at start-up; none unless overridden.
extern Provider<std::optional<std::vector<ReceiptPrinter>>> initialPrintersProvider;

class PrintersNotifier : public Notifier<std::vector<ReceiptPrinter>> {
public:
    // The start-up list (read once, not watched), or an empty list.
    std::vector<ReceiptPrinter> build() override;
    // Replaces the first printer with the same id, or appends it.
    void upsert(const ReceiptPrinter &printer);
    // Drops every printer with the id.
    void remove(const QString &id);
    // Publishes the list, then writes it to the file.
    void commit(std::vector<ReceiptPrinter> printers);
};

// The till's printer list; kept for the whole run.
extern NotifierProvider<PrintersNotifier> printersProvider;

} // namespace corvane
