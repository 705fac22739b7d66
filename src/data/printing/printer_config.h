#pragma once

// The till's own list of printers: receipt printers for bills, session reports and the cash
// drawer, kitchen printers for the stations' tickets. The list lives in
// "corvane_printers.json" in the application-support folder, is read once at start-up
// (PrinterStore::load, handed in through initialPrintersProvider), is held by printersProvider
// for the whole run and is rewritten whole after every change.

#include "core/json.h"
#include "core/provider.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

namespace corvane {

// TCP port of a network printer when none is set, or when the stored one is not a valid port.
inline constexpr int kDefaultPrinterPort = 9100;
// The TCP ports a network printer may listen on.
inline constexpr qint64 kMinPrinterPort = 1;
inline constexpr qint64 kMaxPrinterPort = 65535;
// Printable width of 80 mm paper in printer dots (58 mm paper has 384).
inline constexpr int kDefaultWidthDots = 576;

// The port a typed text stands for: a whole number (optional sign, decimal digits, or hexadecimal
// digits after "0x", blanks around ignored) in 1..65535; anything else counts as no port and
// gives kDefaultPrinterPort.
int printerPortFromText(const QString &text);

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
    // The file exists but does not read as a printer list (the till then started with none).
    static bool isUnreadable();
    // Replaces the file with the whole list (compact UTF-8 JSON). An unreadable file is first
    // renamed aside (keptAsidePath), so a change made after a failed read never destroys it.
    // Failures are swallowed.
    static void save(const std::vector<ReceiptPrinter> &printers);
    // Where an unreadable file is kept: beside the file, stamped with the time it was set aside.
    static QString keptAsidePath(const QDateTime &when);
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

// ---- Receipt design -------------------------------------------------------------------------
// The cashier's shape of the printed bill and kitchen tickets, held by receiptDesignProvider and
// stored in "corvane_receipt_settings.json".

// Where the packaged font files live (fonts-noto-core); the receipt fonts use them.
inline const QString kPackagedFontDir = QStringLiteral("/usr/share/fonts/truetype/");

// A font the design can name. The three Arabic families are the till's own font set (each with
// a regular and a bold file); "system" and "arial" have no files of their own and are looked
// up among the machine's fonts (systemCandidates).
class ReceiptFont {
public:
    enum Value { system, arial, tajawal, plex, amiri };

    constexpr ReceiptFont(Value value = plex) : value_(value) {}
    Value value() const { return value_; }
    // The value stored in the design file.
    QString id() const;
    // File names of the faces under the font's folder; empty for fonts without files.
    QString regularFile() const;
    QString boldFile() const;
    // The font whose id equals the text exactly; none matching (or none) gives plex.
    static ReceiptFont byId(const std::optional<QString> &id);
    static const std::array<ReceiptFont, 5> &all();

    // The font comes with its own files (tajawal, plex, amiri).
    bool isBundled() const;
    // Path of the bundled face file (empty for fonts without files).
    QString assetPath(bool bold) const;
    // The machine's font files to try, in order, for a font without files of its own; empty
    // for a bundled font.
    QStringList systemCandidates(bool bold) const;

    bool operator==(const ReceiptFont &) const = default;

private:
    Value value_;
};

inline constexpr double kLogoHeightSmall = 40;
inline constexpr double kLogoHeightMedium = 56;
inline constexpr double kLogoHeightLarge = 76;

struct ReceiptDesign {
    bool taxInvoice = false;
    // "auto" follows the application's language; the designer offers "auto", "ar" and "en".
    QString language = QStringLiteral("auto");
    ReceiptFont font = ReceiptFont::plex;
    bool bold = true;
    bool italic = false;
    double textScale = 1.0;
    // "small", "medium" or "large" (any other text reads as medium).
    QString logoSize = QStringLiteral("medium");
    bool showLogo = true;
    bool showQr = true;
    QString headerNote;
    QString footerNote;
    // None: kitchen tickets use the bill's font.
    std::optional<ReceiptFont> kitchenFont;
    bool kitchenBold = true;
    double kitchenTextScale = 1.0;

    // The application's language when the design says "auto", else the design's language.
    QString resolveLang(const QString &appLanguage) const;
    // Logo height in PDF points by logoSize.
    double logoHeight() const;

    // Null counts as absent; a value of a type the file does not allow throws
    // std::invalid_argument. No range is enforced.
    static ReceiptDesign fromJson(const Json &object);
    // All fourteen keys, always, in file order.
    Json toJson() const;

    bool operator==(const ReceiptDesign &) const = default;
};

class ReceiptSettingsStore {
public:
    static QString filePath();
    // The design in the file, or the default design when it is missing or unreadable.
    static ReceiptDesign load();
    // Replaces the file (compact UTF-8 JSON). Failures are swallowed.
    static void save(const ReceiptDesign &design);
};

class ReceiptDesignNotifier : public Notifier<ReceiptDesign> {
public:
    // The design in the file (read on the first read of the provider), or the defaults.
    ReceiptDesign build() override;
    // Publishes the design, then writes it to the file.
    void update(const ReceiptDesign &design);
};

// The current receipt design; kept for the whole run.
extern NotifierProvider<ReceiptDesignNotifier> receiptDesignProvider;

} // namespace corvane
