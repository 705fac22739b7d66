/*
 * Reads and writes the two JSON files behind the till's printing setup, the printer list and the
 * receipt design, and feeds both into notifiers. A helper that meets a wrong JSON type throws; the
 * file readers catch it and give up the whole file, while unknown names and out-of-range ports
 * fall back instead. Printer changes run from upsert or remove into commit, which publishes the
 * list and then saves it. Saving first re-reads the file, so that one that does not parse is
 * renamed aside. The start-up list arrives through initialPrintersProvider, whereas the design
 * notifier loads its own file.
 */
#include "data/printing/printer_config.h"

#include "core/diagnostics.h"
#include "core/paths.h"

#include <QFile>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <stdexcept>

namespace corvane {

namespace {

const QString kPrintersFile = QStringLiteral("corvane_printers.json");
const QString kDefaultPrinterName = QStringLiteral("Printer");

// Ends the parse of the whole list, not of one field: readPrinters catches the exception and
// discards every printer read so far.
[[noreturn]] void wrongType(const char *key)
{
    throw std::invalid_argument(std::string("printer file: wrong type for \"") + key + "\"");
}

// Absent gives none, but a present value that is not a text throws. Compare nameOf, which lets a
// wrong type pass as none.
std::optional<QString> optText(const Json &object, const char *key)
{
    const Json *value = jsonValue(object, key);
    if (!value) {
        return std::nullopt;
    }
    if (!value->is_string()) {
        wrongType(key);
    }
    return toQString(value->get_ref<const std::string &>());
}

// A JSON number truncated toward zero, held to the qint64 range; any other type throws.
qint64 truncated(const Json &value, const char *key)
{
    // is_number_integer is also true for unsigned numbers, so they are excluded here: reading one
    // above the qint64 maximum as signed would wrap to a negative value.
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        return value.get<qint64>();
    }
    if (value.is_number_unsigned()) {
        const auto u = value.get<quint64>();
        return u > static_cast<quint64>(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max()
                                                                            : static_cast<qint64>(u);
    }
    // A fraction is dropped, not rounded: 9100.7 gives 9100 and -0.9 gives 0. The limits are
    // checked before the cast because converting a double outside the qint64 range is undefined
    // behaviour.
    if (value.is_number_float()) {
        const double d = std::trunc(value.get<double>());
        // 2^63 is exact as a double; anything at or beyond it saturates.
        constexpr double kLimit = 9223372036854775808.0;
        if (d >= kLimit) {
            return std::numeric_limits<qint64>::max();
        }
        // Strictly below, since -2^63 itself is a valid qint64 and can go through the cast.
        if (d < -kLimit) {
            return std::numeric_limits<qint64>::min();
        }
        return static_cast<qint64>(d);
    }
    wrongType(key);
}

// Keeps "absent" apart from zero, so each caller can choose its own default.
std::optional<qint64> optWhole(const Json &object, const char *key)
{
    const Json *value = jsonValue(object, key);
    if (!value) {
        return std::nullopt;
    }
    return truncated(*value, key);
}

// Saturates instead of wrapping when a stored number does not fit an int: 3000000000 becomes
// 2147483647. It bounds the type only; a zero or negative width passes through unchanged.
int clampToInt(qint64 value)
{
    return static_cast<int>(
        std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// A TCP port: none when it is not in 1..65535.
std::optional<int> validPort(std::optional<qint64> value)
{
    // The range is checked on the 64-bit value, before narrowing. Narrowed first, a number such as
    // 4294976396 (2^32 + 9100) would come out as the valid port 9100.
    if (!value || *value < kMinPrinterPort || *value > kMaxPrinterPort) {
        return std::nullopt;
    }
    return static_cast<int>(*value);
}

// The fallback covers an absent key only; a number or text where a boolean belongs throws, so 0
// and "true" are not accepted.
bool boolOr(const Json &object, const char *key, bool fallback)
{
    const Json *value = jsonValue(object, key);
    if (!value) {
        return fallback;
    }
    if (!value->is_boolean()) {
        wrongType(key);
    }
    return value->get<bool>();
}

// The value's text when it is a text; none for any other value.
std::optional<QString> nameOf(const Json &object, const char *key)
{
    const Json *value = jsonValue(object, key);
    if (!value || !value->is_string()) {
        return std::nullopt;
    }
    return toQString(value->get_ref<const std::string &>());
}

// Chosen over the template below for texts, because a QString has to go through corvane::toJson to
// become JSON.
Json orNull(const std::optional<QString> &text)
{
    return text ? corvane::toJson(*text) : Json(nullptr);
}

// For values the JSON type takes directly, such as the optional ints. Writing null keeps the key
// in the file, and the reading helpers treat it as absent.
template <class T>
Json orNull(const std::optional<T> &value)
{
    return value ? Json(*value) : Json(nullptr);
}

// Called before any key is looked up, so a list element such as 5 or "x" is refused as a whole
// rather than read as a printer full of defaults.
void requireObject(const Json &value, const char *what)
{
    if (!value.is_object()) {
        wrongType(what);
    }
}

} // namespace

// The text stored in the printers file. Changing a spelling makes files already written fall back
// to cashier when they are read. The return after the switch answers for a value outside the
// enumerators.
QString printerRoleName(PrinterRole role)
{
    switch (role) {
    case PrinterRole::cashier:
        return QStringLiteral("cashier");
    case PrinterRole::kitchen:
        return QStringLiteral("kitchen");
    }
    return QStringLiteral("cashier");
}

std::optional<PrinterRole> tryParsePrinterRole(const QString &name)
{
    // Compares against printerRoleName, so the spellings live in one place. A new role must be
    // added to this list as well, or it would be written to the file and not recognised on
    // reading.
    for (PrinterRole role : {PrinterRole::cashier, PrinterRole::kitchen}) {
        if (printerRoleName(role) == name) {
            return role;
        }
    }
    return std::nullopt;
}

// Also the stored form in the file; tryParsePrinterConnection matches against it, and a name it
// does not know is read back as network.
QString printerConnectionName(PrinterConnection connection)
{
    switch (connection) {
    case PrinterConnection::network:
        return QStringLiteral("network");
    case PrinterConnection::system:
        return QStringLiteral("system");
    case PrinterConnection::dialog:
        return QStringLiteral("dialog");
    }
    return QStringLiteral("network");
}

std::optional<PrinterConnection> tryParsePrinterConnection(const QString &name)
{
    for (PrinterConnection c : {PrinterConnection::network, PrinterConnection::system, PrinterConnection::dialog}) {
        if (printerConnectionName(c) == name) {
            return c;
        }
    }
    return std::nullopt;
}

BackOfficeLink BackOfficeLink::fromJson(const Json &object)
{
    requireObject(object, "backOffice");
    BackOfficeLink link;
    link.id = optWhole(object, "id").value_or(0);
    link.name = optText(object, "name");
    // An unknown role stays none here, while ReceiptPrinter::fromJson turns it into cashier: the
    // link records what the back office had, and the till's printer needs a usable role.
    if (const auto role = nameOf(object, "role")) {
        link.role = tryParsePrinterRole(*role);
    }
    link.host = optText(object, "host");
    // A port outside the range becomes none, with no default put in its place, unlike the
    // printer's own port.
    link.port = validPort(optWhole(object, "port"));
    if (const auto width = optWhole(object, "widthDots")) {
        link.widthDots = clampToInt(*width);
    }
    link.kitchenId = optText(object, "kitchenId");
    link.active = boolOr(object, "active", true);
    return link;
}

Json BackOfficeLink::toJson() const
{
    Json json = Json::object();
    json["id"] = id;
    json["name"] = orNull(name);
    // The qualified name is needed: inside this member function a plain toJson would find the
    // member, which takes no argument.
    json["role"] = role ? corvane::toJson(printerRoleName(*role)) : Json(nullptr);
    json["host"] = orNull(host);
    json["port"] = orNull(port);
    json["widthDots"] = orNull(widthDots);
    json["kitchenId"] = orNull(kitchenId);
    json["active"] = active;
    return json;
}

ReceiptPrinter ReceiptPrinter::fromJson(const Json &object)
{
    requireObject(object, "printer");
    ReceiptPrinter printer;
    const Json *id = jsonValue(object, "id");
    // A printer stored without an id gets a fresh one on each read, so the id is stable across
    // runs only once the list has been saved again. The id and name go through jsonText, without
    // the type check that optText makes.
    printer.id = id ? jsonText(*id) : QUuid::createUuid().toString(QUuid::WithoutBraces);
    const Json *name = jsonValue(object, "name");
    printer.name = name ? jsonText(*name) : kDefaultPrinterName;
    if (const auto role = nameOf(object, "role")) {
        printer.role = tryParsePrinterRole(*role).value_or(PrinterRole::cashier);
    }
    if (const auto connection = nameOf(object, "connection")) {
        printer.connection = tryParsePrinterConnection(*connection).value_or(PrinterConnection::network);
    }
    printer.host = optText(object, "host");
    // Two steps to the default: 70000 is turned to none by validPort and then to 9100, the same
    // result as a missing port.
    printer.port = validPort(optWhole(object, "port")).value_or(kDefaultPrinterPort);
    printer.printerUrl = optText(object, "printerUrl");
    printer.printerName = optText(object, "printerName");
    printer.kitchenId = optText(object, "kitchenId");
    // An absent list leaves the printer without categories. One element that is not a number
    // throws, and with it the whole file counts as unreadable.
    if (const Json *categories = jsonValue(object, "categoryIds")) {
        if (!categories->is_array()) {
            wrongType("categoryIds");
        }
        for (const Json &category : *categories) {
            printer.categoryIds.push_back(truncated(category, "categoryIds"));
        }
    }
    printer.widthDots = clampToInt(optWhole(object, "widthDots").value_or(kDefaultWidthDots));
    printer.active = boolOr(object, "active", true);
    if (const Json *link = jsonValue(object, "backOffice")) {
        printer.backOffice = BackOfficeLink::fromJson(*link);
    }
    return printer;
}

// fromJson reads these same keys, so a renamed or added key has to change in both. Optional fields
// become null, which fromJson takes as absent.
Json ReceiptPrinter::toJson() const
{
    Json json = Json::object();
    json["id"] = corvane::toJson(id);
    json["name"] = corvane::toJson(name);
    json["role"] = corvane::toJson(printerRoleName(role));
    json["connection"] = corvane::toJson(printerConnectionName(connection));
    json["host"] = orNull(host);
    json["port"] = port;
    json["printerUrl"] = orNull(printerUrl);
    json["printerName"] = orNull(printerName);
    json["kitchenId"] = orNull(kitchenId);
    json["categoryIds"] = categoryIds;
    json["widthDots"] = widthDots;
    json["active"] = active;
    json["backOffice"] = backOffice ? backOffice->toJson() : Json(nullptr);
    return json;
}

// Looks at the settings only and contacts no printer: true means a job can be attempted, not that
// the printer answers.
bool ReceiptPrinter::isReachable() const
{
    switch (connection) {
    case PrinterConnection::dialog:
        return true;
    case PrinterConnection::network:
        return host && !host->isEmpty();
    case PrinterConnection::system:
        return printerUrl && !printerUrl->isEmpty();
    }
    return false;
}

std::vector<ReceiptPrinter> printersForRole(const std::vector<ReceiptPrinter> &printers, PrinterRole role)
{
    // Copying in list order matters: upsert keeps a changed printer in its place, so editing one
    // does not alter the order in which jobs try them.
    std::vector<ReceiptPrinter> chosen;
    std::copy_if(printers.begin(), printers.end(), std::back_inserter(chosen), [role](const ReceiptPrinter &p) {
        return p.active && p.role == role && p.isReachable();
    });
    return chosen;
}

// Never reports a bad entry: "9101" gives 9101, while "0", "70000" and "abc" all give 9100.
int printerPortFromText(const QString &text)
{
    return validPort(parseWholeNumber(text)).value_or(kDefaultPrinterPort);
}

QString PrinterStore::filePath()
{
    return appFilePath(kPrintersFile);
}

QString PrinterStore::keptAsidePath(const QDateTime &when)
{
    return appFilePath(QStringLiteral("corvane_printers.unreadable-%1.json").arg(when.toString(QStringLiteral("yyyyMMdd-HHmmss"))));
}

namespace {

// The file's printers; none when it is missing, a failure when it cannot be read.
enum class FileRead { missing, readable, unreadable };

// Appends to the vector it is given, so callers pass an empty one. An empty JSON array is readable
// with no printers, which save may overwrite, while content that is not an array is unreadable and
// gets set aside.
FileRead readPrinters(std::vector<ReceiptPrinter> &printers)
{
    const auto content = readDeviceFile(PrinterStore::filePath());
    if (!content) {
        // No content can mean no file or a failed read. Only the existence check tells them apart,
        // and taking a failed read for a missing file would let save write over a list that is
        // still there.
        return QFile::exists(PrinterStore::filePath()) ? FileRead::unreadable : FileRead::missing;
    }
    const auto json = parseJson(*content);
    if (!json || !json->is_array()) {
        return FileRead::unreadable;
    }
    try {
        for (const Json &element : *json) {
            printers.push_back(ReceiptPrinter::fromJson(element));
        }
    } catch (const std::exception &) {
        // One bad value makes the whole file unreadable.
        printers.clear();
        return FileRead::unreadable;
    }
    return FileRead::readable;
}

} // namespace

// The FileRead result is ignored on purpose: missing and unreadable both start the till with an
// empty list, and isUnreadable answers the difference when asked.
std::vector<ReceiptPrinter> PrinterStore::load()
{
    std::vector<ReceiptPrinter> printers;
    // An unreadable file: start with no printers (the file stays until the list is changed).
    readPrinters(printers);
    return printers;
}

// Parses the complete file again on each call, down to every field, so the answer describes the
// disk now and not the moment of load.
bool PrinterStore::isUnreadable()
{
    std::vector<ReceiptPrinter> ignored;
    return readPrinters(ignored) == FileRead::unreadable;
}

void PrinterStore::save(const std::vector<ReceiptPrinter> &printers)
{
    // Has to come before the write, which replaces the file. Once the bad file is renamed and a
    // good one written, later saves find a readable file and skip this branch.
    if (isUnreadable()) {
        // The list in memory started empty because of it: keep what the cashier had.
        QString aside = keptAsidePath(QDateTime::currentDateTime());
        // The stamp resolves to seconds, so a name may be taken already. The next tries end in
        // "-2.json", "-3.json" and so on. A free name is required because QFile::rename refuses to
        // replace an existing file.
        for (int n = 2; QFile::exists(aside); ++n) {
            aside = keptAsidePath(QDateTime::currentDateTime()).replace(QStringLiteral(".json"), QStringLiteral("-%1.json").arg(n));
        }
        if (QFile::rename(filePath(), aside)) {
            Diagnostics::note(QStringLiteral("printers: the unreadable printers file was kept as %1").arg(aside));
        } else {
            Diagnostics::note(QStringLiteral("printers: the unreadable printers file could not be set aside; not overwritten"));
            // Without the rename, writing would destroy the only copy, so the change lives in
            // memory for this run and is not stored.
            return;
        }
    }
    Json list = Json::array();
    for (const ReceiptPrinter &printer : printers) {
        list.push_back(printer.toJson());
    }
    // A failed write keeps the older file; the list in memory stays what printing uses.
    writeDeviceFile(filePath(), dumpJson(list));
}

// The default does not read the file. Start-up must override it with the loaded list before
// printersProvider is first read; otherwise the till begins with no printers, and the first change
// saves that short list over a readable file.
Provider<std::optional<std::vector<ReceiptPrinter>>> initialPrintersProvider(
    [](Ref &) { return std::optional<std::vector<ReceiptPrinter>>(); }, QStringLiteral("initialPrinters"));

std::vector<ReceiptPrinter> PrintersNotifier::build()
{
    return ref().read(initialPrintersProvider).value_or(std::vector<ReceiptPrinter>{});
}

// Works on a copy of the state and hands it to commit, so listeners see one finished list. A new
// printer goes to the end and is therefore tried last within its role.
void PrintersNotifier::upsert(const ReceiptPrinter &printer)
{
    std::vector<ReceiptPrinter> next = state();
    auto it = std::find_if(next.begin(), next.end(), [&](const ReceiptPrinter &p) { return p.id == printer.id; });
    if (it != next.end()) {
        *it = printer;
    } else {
        next.push_back(printer);
    }
    commit(std::move(next));
}

// An id that matches nothing still commits, which publishes the same list and rewrites the file.
void PrintersNotifier::remove(const QString &id)
{
    std::vector<ReceiptPrinter> next;
    std::copy_if(state().begin(), state().end(), std::back_inserter(next),
                 [&](const ReceiptPrinter &p) { return p.id != id; });
    commit(std::move(next));
}

// The one path by which upsert and remove reach both state and disk. The list is published as a
// copy because the save below still needs it.
void PrintersNotifier::commit(std::vector<ReceiptPrinter> printers)
{
    // Published first, so screens and print flows see the change before the file is written.
    setState(printers);
    PrinterStore::save(printers);
}

NotifierProvider<PrintersNotifier> printersProvider(QStringLiteral("printers"));

// ---- Receipt design -------------------------------------------------------------------------

namespace {

const QString kReceiptSettingsFile = QStringLiteral("corvane_receipt_settings.json");
const QString kAutoLanguage = QStringLiteral("auto");

// One row per font. The regular column also decides isBundled, so a font with files needs that
// name filled in.
struct FontFiles {
    const char *id;
    const char *folder; // under kPackagedFontDir
    const char *regular;
    const char *bold;
};

// The till's font set, taken from the packaged Noto families with Arabic coverage: a geometric
// Kufi, a plain sans and a Naskh.
constexpr std::array<FontFiles, 5> kFontFiles{{
    {"system", "", "", ""},
    {"arial", "", "", ""},
    {"tajawal", "noto", "NotoKufiArabic-Regular.ttf", "NotoKufiArabic-Bold.ttf"},
    {"plex", "noto", "NotoSansArabic-Regular.ttf", "NotoSansArabic-Bold.ttf"},
    {"amiri", "noto", "NotoNaskhArabic-Regular.ttf", "NotoNaskhArabic-Bold.ttf"},
}};

const QString kNotoSans = QStringLiteral("noto/NotoSans-Regular.ttf");
const QString kNotoSansBold = QStringLiteral("noto/NotoSans-Bold.ttf");
const QString kDejaVuSans = QStringLiteral("dejavu/DejaVuSans.ttf");
const QString kDejaVuSansBold = QStringLiteral("dejavu/DejaVuSans-Bold.ttf");

[[noreturn]] void wrongDesignType(const char *key)
{
    // Caught in ReceiptSettingsStore::load, which then answers with the default design.
    throw std::invalid_argument(std::string("receipt settings: wrong type for \"") + key + "\"");
}

bool designBool(const Json &object, const char *key, bool fallback)
{
    const Json *value = jsonValue(object, key);
    if (!value) {
        return fallback;
    }
    if (!value->is_boolean()) {
        wrongDesignType(key);
    }
    return value->get<bool>();
}

// No type check here: whatever jsonText makes of the value is used, so these fields do not throw
// through wrongDesignType.
QString designText(const Json &object, const char *key, const QString &fallback)
{
    const Json *value = jsonValue(object, key);
    return value ? jsonText(*value) : fallback;
}

double designReal(const Json &object, const char *key, double fallback)
{
    const Json *value = jsonValue(object, key);
    if (!value) {
        return fallback;
    }
    if (!value->is_number()) {
        wrongDesignType(key);
    }
    return value->get<double>();
}

// Checks the type only. Whether the id names a known font is settled by ReceiptFont::byId.
std::optional<QString> designFontId(const Json &object, const char *key)
{
    const Json *value = jsonValue(object, key);
    if (!value) {
        return std::nullopt;
    }
    if (!value->is_string()) {
        wrongDesignType(key);
    }
    return toQString(value->get_ref<const std::string &>());
}

} // namespace

QString ReceiptFont::id() const
{
    // The enum value is the row index, so the order of ReceiptFont::Value and of kFontFiles must
    // stay the same: plex is 3, the fourth row. Reordering one alone would store a different
    // font's id.
    return QString::fromLatin1(kFontFiles[value_].id);
}

QString ReceiptFont::regularFile() const
{
    return QString::fromLatin1(kFontFiles[value_].regular);
}

QString ReceiptFont::boldFile() const
{
    return QString::fromLatin1(kFontFiles[value_].bold);
}

const std::array<ReceiptFont, 5> &ReceiptFont::all()
{
    static const std::array<ReceiptFont, 5> fonts{system, arial, tajawal, plex, amiri};
    return fonts;
}

// Exact comparison: "amiri" gives amiri, while "Amiri" falls through to plex. An unknown id is not
// an error, so it does not cost the rest of the design.
ReceiptFont ReceiptFont::byId(const std::optional<QString> &id)
{
    if (id) {
        for (ReceiptFont font : all()) {
            if (font.id() == *id) {
                return font;
            }
        }
    }
    return plex;
}

bool ReceiptFont::isBundled() const
{
    return !regularFile().isEmpty();
}

QString ReceiptFont::assetPath(bool bold) const
{
    // Checked first, or a font without files would yield the path of a folder instead of nothing.
    if (!isBundled()) {
        return {};
    }
    // For plex in bold this gives the packaged folder followed by "noto/NotoSansArabic-Bold.ttf".
    return kPackagedFontDir + QString::fromLatin1(kFontFiles[value_].folder) + QLatin1Char('/')
        + (bold ? boldFile() : regularFile());
}

QStringList ReceiptFont::systemCandidates(bool bold) const
{
    const QString noto = kPackagedFontDir + (bold ? kNotoSansBold : kNotoSans);
    const QString dejavu = kPackagedFontDir + (bold ? kDejaVuSansBold : kDejaVuSans);
    // Both fonts may use either family and differ in which comes first: arial prefers DejaVu Sans,
    // system prefers Noto Sans. The order is the preference, so keep it.
    switch (value_) {
    case arial:
        return {dejavu, noto};
    case system:
        return {noto, dejavu};
    default:
        return {};
    }
}

// Only the exact text "auto" defers to the application; any other text is returned as it stands,
// without a check that it is a known language.
QString ReceiptDesign::resolveLang(const QString &appLanguage) const
{
    return language == kAutoLanguage ? appLanguage : language;
}

double ReceiptDesign::logoHeight() const
{
    if (logoSize == QLatin1String("small")) {
        return kLogoHeightSmall;
    }
    if (logoSize == QLatin1String("large")) {
        return kLogoHeightLarge;
    }
    return kLogoHeightMedium;
}

ReceiptDesign ReceiptDesign::fromJson(const Json &object)
{
    if (!object.is_object()) {
        wrongDesignType("design");
    }
    // Each field passes its own initial value as the fallback, so the defaults stay in the struct
    // declaration alone and a file lacking newer keys still loads.
    ReceiptDesign d;
    d.taxInvoice = designBool(object, "tax_invoice", d.taxInvoice);
    d.language = designText(object, "language", d.language);
    d.font = ReceiptFont::byId(designFontId(object, "font"));
    d.bold = designBool(object, "bold", d.bold);
    d.italic = designBool(object, "italic", d.italic);
    d.textScale = designReal(object, "text_scale", d.textScale);
    d.logoSize = designText(object, "logo_size", d.logoSize);
    d.showLogo = designBool(object, "show_logo", d.showLogo);
    d.showQr = designBool(object, "show_qr", d.showQr);
    d.headerNote = designText(object, "header_note", d.headerNote);
    d.footerNote = designText(object, "footer_note", d.footerNote);
    // Absent leaves none, so the tickets follow the bill's font. An unknown id does not: with font
    // "amiri" and kitchen_font "other", the bill uses amiri and the tickets use plex.
    if (const auto kitchen = designFontId(object, "kitchen_font")) {
        d.kitchenFont = ReceiptFont::byId(kitchen);
    }
    d.kitchenBold = designBool(object, "kitchen_bold", d.kitchenBold);
    d.kitchenTextScale = designReal(object, "kitchen_text_scale", d.kitchenTextScale);
    return d;
}

// The keys must match those in fromJson, since an unmatched key is silently read as its default.
Json ReceiptDesign::toJson() const
{
    Json json = Json::object();
    json["tax_invoice"] = taxInvoice;
    json["language"] = corvane::toJson(language);
    json["font"] = corvane::toJson(font.id());
    json["bold"] = bold;
    json["italic"] = italic;
    json["text_scale"] = textScale;
    json["logo_size"] = corvane::toJson(logoSize);
    json["show_logo"] = showLogo;
    json["show_qr"] = showQr;
    json["header_note"] = corvane::toJson(headerNote);
    json["footer_note"] = corvane::toJson(footerNote);
    json["kitchen_font"] = kitchenFont ? corvane::toJson(kitchenFont->id()) : Json(nullptr);
    json["kitchen_bold"] = kitchenBold;
    json["kitchen_text_scale"] = kitchenTextScale;
    return json;
}

QString ReceiptSettingsStore::filePath()
{
    return appFilePath(kReceiptSettingsFile);
}

ReceiptDesign ReceiptSettingsStore::load()
{
    const auto content = readDeviceFile(filePath());
    if (!content) {
        return {};
    }
    const auto json = parseJson(*content);
    if (!json) {
        return {};
    }
    // One field of a wrong type discards the whole design, including the fields already read.
    try {
        return ReceiptDesign::fromJson(*json);
    } catch (const std::exception &) {
        return {};
    }
}

void ReceiptSettingsStore::save(const ReceiptDesign &design)
{
    writeDeviceFile(filePath(), dumpJson(design.toJson()));
}

ReceiptDesign ReceiptDesignNotifier::build()
{
    return ReceiptSettingsStore::load();
}

// Published before writing, as with the printers, so the new design applies in this run even if
// the file cannot be written.
void ReceiptDesignNotifier::update(const ReceiptDesign &design)
{
    setState(design);
    ReceiptSettingsStore::save(design);
}

NotifierProvider<ReceiptDesignNotifier> receiptDesignProvider(QStringLiteral("receiptDesign"));

} // namespace corvane
