/*
 * Turns back-office printer records into till printers and sends the till's own list the other
 * way. An import runs from fetch through parsing, branch filter and printability check to the
 * merge, which matches each record to a till printer or appends a new one. Every matched or added
 * printer then carries a BackOfficeLink, the baseline the next import compares against. The list
 * is read only after the fetch has finished, and no suspension lies between that read and the
 * commit. An upload goes through writeOnce, with the same parser used on the records read back to
 * tell whether they already show what was sent.
 */
#include "data/printing/printer_directory.h"

#include "core/diagnostics.h"
#include "core/task.h"
#include "data/branch/branch_store.h"
#include "data/locale/locale_store.h"
#include "data/printing/record_reading.h"
#include "data/remote/open_writes.h"
#include "data/sync/sync_controller.h"

#include <algorithm>
#include <functional>
#include <set>
#include <stdexcept>

namespace corvane {

namespace {

constexpr const char *kDirectoryRecord = "back-office printer";
const QString kFallbackName = QStringLiteral("Printer");
constexpr int kNarrowRollDots = 384;

// Any value's text form, trimmed; absent, null or blank gives none.
std::optional<QString> trimmedTextForm(const Json &record, const char *key)
{
    const Json *value = jsonValue(record, key);
    if (!value) {
        return std::nullopt;
    }
    const QString text = jsonText(*value).trimmed();
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// The nested branch object wins over the flat branch_id; the flat field is consulted only when
// there is no branch value or the object carries no id.
std::optional<qint64> branchIdOf(const Json &record)
{
    if (const Json *branch = jsonValue(record, "branch")) {
        if (!branch->is_object()) {
            records::wrongType(kDirectoryRecord, "branch", "an object");
        }
        if (const std::optional<qint64> id = records::optWhole(*branch, "id", kDirectoryRecord)) {
            return id;
        }
    }
    return records::optWhole(record, "branch_id", kDirectoryRecord);
}

// This overload makes an empty string count as no value, so a name or host blanked on the till is
// filled from the back office. For other types only an absent optional is empty: 0 and false are
// real choices and are kept.
bool isEmptyValue(const std::optional<QString> &value)
{
    return !value || value->isEmpty();
}
template <class T>
bool isEmptyValue(const std::optional<T> &value)
{
    return !value;
}

// One setting's three-way choice: the till's value unless the till left it as last imported
// (or empty), in which case the back office's value; a till value kept against a different
// back-office value is counted through `onKept`.
template <class T>
std::optional<T> pick(const std::optional<T> &local, const std::optional<T> &last, const std::optional<T> &incoming,
                      const std::function<void()> &onKept)
{
    // Equality is tested first so that agreeing values are never counted as kept. With last 9100
    // and incoming 9101, a till value of 9100 becomes 9101, while a till value of 9200 stays and
    // is counted. The count is per setting, so one printer can add several.
    if (local == incoming) {
        return local;
    }
    if ((last && last == local) || isEmptyValue(local)) {
        return incoming;
    }
    onKept();
    return local;
}

// The link takes the back office's values even where the merge kept the till's. If it stored a
// kept value instead, the next import would find last equal to local, take the setting for
// untouched and overwrite the cashier's choice.
BackOfficeLink linkOf(const BackOfficePrinter &incoming)
{
    BackOfficeLink link;
    link.id = incoming.id;
    link.name = incoming.name;
    link.role = incoming.role;
    link.host = incoming.host;
    // Narrowing from 64 bits loses nothing as long as the record has passed
    // backOfficePrinterProblem, which run() applies before merging.
    link.port = static_cast<int>(incoming.port);
    link.widthDots = incoming.widthDots;
    link.kitchenId = incoming.kitchenId;
    link.active = incoming.isActive;
    return link;
}

ReceiptPrinter asLocal(const BackOfficePrinter &incoming, const QString &id)
{
    ReceiptPrinter printer;
    printer.id = id;
    printer.name = incoming.name;
    // Cashier merely fills the field when the record has no role; the link made below still
    // records that none was given.
    printer.role = incoming.role.value_or(PrinterRole::cashier);
    printer.connection = PrinterConnection::network;
    printer.host = incoming.host;
    printer.port = static_cast<int>(incoming.port);
    printer.widthDots = incoming.widthDots;
    printer.kitchenId = incoming.kitchenId;
    // A printer without a role is imported switched off.
    printer.active = incoming.isActive && incoming.role.has_value();
    printer.backOffice = linkOf(incoming);
    return printer;
}

ReceiptPrinter merged(const ReceiptPrinter &local, const BackOfficePrinter &incoming, const std::function<void()> &onKept)
{
    const std::optional<BackOfficeLink> &last = local.backOffice;
    // Reads one member of the link as an optional, giving none when the printer was never linked.
    // Without a baseline, pick() cannot call a till value untouched, so a differing non-empty
    // value is kept.
    const auto lastOf = [&last](auto field) {
        using T = std::decay_t<decltype(*((*last).*field))>;
        return last ? (*last).*field : std::optional<T>();
    };
    ReceiptPrinter out = local;
    // Dereferencing the result of pick() relies on the incoming value being present: name, port,
    // width and active flag always are, and role is guarded by the test below. Host and kitchen
    // may be absent and stay optional.
    out.name = *pick<QString>(local.name, lastOf(&BackOfficeLink::name), incoming.name, onKept);
    if (incoming.role) {
        out.role = *pick<PrinterRole>(local.role, lastOf(&BackOfficeLink::role), incoming.role, onKept);
    }
    // Host and port are compared only for a network printer; one connected in another way keeps
    // whatever it has stored there.
    if (local.connection == PrinterConnection::network) {
        out.host = pick<QString>(local.host, lastOf(&BackOfficeLink::host), incoming.host, onKept);
        out.port = *pick<int>(local.port, lastOf(&BackOfficeLink::port), static_cast<int>(incoming.port), onKept);
    }
    out.widthDots = *pick<int>(local.widthDots, lastOf(&BackOfficeLink::widthDots), incoming.widthDots, onKept);
    out.kitchenId = pick<QString>(local.kitchenId, lastOf(&BackOfficeLink::kitchenId), incoming.kitchenId, onKept);
    // The active flag is followed only when the record has a role, so a record without one cannot
    // switch a till printer on or off.
    if (incoming.role) {
        const std::optional<bool> lastActive = last ? std::optional<bool>(last->active) : std::nullopt;
        out.active = *pick<bool>(local.active, lastActive, incoming.isActive, onKept);
    }
    // The category choice is dropped when the merge moves the printer to another kitchen, so it is
    // not carried over from the old one.
    if (out.kitchenId != local.kitchenId) {
        out.categoryIds.clear();
    }
    out.backOffice = linkOf(incoming);
    return out;
}

// Decides between updated and unchanged. The link is left out, so refreshing it alone is no
// update; categories need no test because merged() clears them only when kitchenId changes, which
// is compared.
bool sameSettings(const ReceiptPrinter &a, const ReceiptPrinter &b)
{
    return a.name == b.name && a.role == b.role && a.connection == b.connection && a.host == b.host && a.port == b.port
        && a.kitchenId == b.kitchenId && a.widthDots == b.widthDots && a.active == b.active;
}

// The position of the till printer that an incoming record updates, or -1.
int indexOf(const std::vector<ReceiptPrinter> &list, const BackOfficePrinter &incoming, const std::set<QString> &claimed)
{
    // Matches run from strongest to weakest: an existing link, then the device id, then the
    // network address. The last two accept only unlinked printers, and a match or an addition sets
    // the link, so a later record with another id cannot take the same printer that way.
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].backOffice && list[i].backOffice->id == incoming.id) {
            return int(i);
        }
    }
    if (incoming.deviceId) {
        for (size_t i = 0; i < list.size(); ++i) {
            if (!list[i].backOffice && list[i].id == *incoming.deviceId) {
                return int(i);
            }
        }
    }
    if (incoming.host && !incoming.host->isEmpty()) {
        for (size_t i = 0; i < list.size(); ++i) {
            const ReceiptPrinter &p = list[i];
            // A record without a role matches on address alone; one with a role must agree, so a
            // cashier and a kitchen printer sharing a host and port stay apart.
            if (!p.backOffice && !claimed.count(p.id) && p.connection == PrinterConnection::network && p.host == incoming.host
                && p.port == incoming.port && (!incoming.role || p.role == *incoming.role)) {
                return int(i);
            }
        }
    }
    return -1;
}

// The api is taken by value so that this coroutine's frame holds it while list(), a member
// coroutine that uses its fields, is suspended.
QCoro::Task<std::vector<BackOfficePrinter>> fetchPrinters(PrinterDirectoryApi api, std::optional<qint64> branchId)
{
    co_return co_await api.list(branchId);
}

} // namespace

QString BackOfficePrinter::nameOf(const Json *value, const QString &language)
{
    if (!value) {
        return kFallbackName;
    }
    Json resolved = *value;
    if (resolved.is_string()) {
        // A string is replaced only if it parses to a JSON object; a plain name, or text such as
        // "12", stays as it is. For {"de": "Bar", "en": "Counter"}, German gives "Bar" and French
        // falls back to "Counter".
        if (std::optional<Json> decoded = parseJson(QByteArray::fromStdString(resolved.get<std::string>()));
            decoded && decoded->is_object()) {
            resolved = std::move(*decoded);
        }
    }
    QString text;
    if (resolved.is_object() && !resolved.empty()) {
        const std::string lang = language.toStdString();
        const auto entry = resolved.contains(lang) ? resolved.find(lang) : resolved.contains("en") ? resolved.find("en") : resolved.begin();
        text = jsonText(*entry).trimmed();
    } else if (!resolved.is_null()) {
        text = jsonText(resolved).trimmed();
    }
    return text.isEmpty() ? kFallbackName : text;
}

BackOfficePrinter BackOfficePrinter::fromJson(const Json &record, const QString &language)
{
    if (!record.is_object()) {
        throw std::invalid_argument("back-office printer: the record is not an object");
    }
    BackOfficePrinter printer;
    printer.id = records::optWhole(record, "id", kDirectoryRecord).value_or(0);
    printer.name = nameOf(jsonValue(record, "name"), language);
    if (const Json *role = jsonValue(record, "role")) {
        // A role that is not a string, such as a number, is never parsed as a role, but its text
        // still marks it as unknown, so the record is skipped rather than imported as having no
        // role.
        const QString name = role->is_string() ? toQString(role->get_ref<const std::string &>()) : jsonText(*role);
        printer.role = role->is_string() ? tryParsePrinterRole(name) : std::nullopt;
        // A blank role is no role; any other name the till does not know is an unknown role.
        printer.unknownRole = !printer.role && !name.trimmed().isEmpty();
    }
    printer.host = trimmedTextForm(record, "host");
    printer.port = records::optWhole(record, "port", kDirectoryRecord).value_or(kDefaultPrinterPort);
    const Json *paper = jsonValue(record, "paper_size");
    // Only the beginning of the text counts: "58mm" gives 384 dots, while "80mm" or no paper size
    // gives the default width.
    printer.widthDots = paper && jsonText(*paper).startsWith(QLatin1String("58")) ? kNarrowRollDots : kDefaultWidthDots;
    printer.kitchenId = trimmedTextForm(record, "kitchen_id");
    printer.deviceId = trimmedTextForm(record, "device_id");
    printer.branchId = branchIdOf(record);
    // Without the field the printer stays active. If it holds a value, only true or the number 1
    // means active; the text "1" switches it off.
    if (const Json *active = jsonFind(record, "is_active")) {
        printer.isActive = (active->is_boolean() && active->get<bool>()) || (active->is_number() && active->get<double>() == 1.0);
    }
    return printer;
}

QString BackOfficePrinter::localId() const
{
    return deviceId && !deviceId->isEmpty() ? *deviceId : QStringLiteral("bo-") + QString::number(id);
}

// Only the first problem found is reported. A missing role is not one: such a record goes on to
// the merge, which adds it switched off or leaves the matched printer's role and active flag
// alone.
std::optional<QString> backOfficePrinterProblem(const BackOfficePrinter &printer)
{
    if (printer.port < kMinPrinterPort || printer.port > kMaxPrinterPort) {
        return QStringLiteral("port %1 is outside 1..65535").arg(printer.port);
    }
    if (!printer.host) {
        return QStringLiteral("no host");
    }
    if (printer.unknownRole) {
        return QStringLiteral("unknown role");
    }
    return std::nullopt;
}

namespace {

// One page of the back office's printers, of a branch when one is given.
Json printersQuery(std::optional<qint64> branchId)
{
    Json query = Json::object();
    query["per_page"] = kPrinterDirectoryPageSize;
    if (branchId) {
        query["branch_id"] = *branchId;
    }
    return query;
}

} // namespace

QCoro::Task<std::vector<BackOfficePrinter>> PrinterDirectoryApi::list(std::optional<qint64> branchId) const
{
    auto request = client_.list(QStringLiteral("printers"), printersQuery(branchId));
    const Page page = co_await std::move(request);
    std::vector<BackOfficePrinter> printers;
    for (const Json &item : page.items) {
        // One unreadable record throws here and fails the whole list, so an import never works
        // from part of a page.
        printers.push_back(BackOfficePrinter::fromJson(item, language_));
    }
    co_return printers;
}

QCoro::Task<Json> PrinterDirectoryApi::sync(Json body) const
{
    auto request = client_.post(QStringLiteral("printers/sync"), std::move(body));
    const Json answer = co_await std::move(request);
    co_return answer;
}

QCoro::Task<Json> PrinterDirectoryApi::readRecords(std::optional<qint64> branchId) const
{
    auto request = client_.readPage(QStringLiteral("printers"), printersQuery(branchId));
    const Page page = co_await std::move(request);
    // The records are handed on undecoded, so one the till cannot parse does not fail the reading;
    // printersSyncShows() decodes them one by one.
    co_return Json(page.items);
}

QString branchPrintersPath(qint64 branchId)
{
    return QStringLiteral("printers/branch/") + QString::number(branchId);
}

bool printersSyncShows(const Json &records, const Json &sent, const QString &language)
{
    const Json *branch = jsonFind(sent, "branch_id");
    const Json *printers = jsonFind(sent, "printers");
    if (!records.is_array() || !branch || !printers || !printers->is_array()) {
        return false;
    }
    const std::optional<qint64> branchId = jsonWhole(*branch);
    std::vector<BackOfficePrinter> held;
    for (const Json &record : records) {
        try {
            held.push_back(BackOfficePrinter::fromJson(record, language));
        } catch (const std::exception &) {
            // A record the till cannot read shows nothing.
        }
    }
    // Brings both sides to one form, so a null host in the upload equals a blank or missing one in
    // the record.
    const auto blankless = [](const std::optional<QString> &text) {
        return text && !text->trimmed().isEmpty() ? std::optional<QString>(text->trimmed()) : std::nullopt;
    };
    // Every uploaded printer needs a record agreeing on all the compared fields at once. Extra
    // records do no harm, and an empty upload counts as shown. The connection kind is sent but not
    // compared.
    return std::all_of(printers->begin(), printers->end(), [&](const Json &printer) {
        const QString deviceId = jsonTextOf(printer, "device_id");
        const std::optional<QString> host = blankless(jsonOptString(printer, "host"));
        return std::any_of(held.begin(), held.end(), [&](const BackOfficePrinter &record) {
            return record.deviceId == deviceId && (!record.branchId || record.branchId == branchId)
                   && record.name == jsonTextOf(printer, "name").trimmed() && blankless(record.host) == host
                   && record.port == jsonWhole(printer.value("port", Json())).value_or(-1)
                   && record.widthDots == jsonWhole(printer.value("width_dots", Json())).value_or(-1)
                   && record.role && printerRoleName(*record.role) == jsonTextOf(printer, "role")
                   && record.isActive == (printer.value("active", Json(true)) == Json(true));
        });
    });
}

QCoro::Task<> syncPrintersOnce(ProviderContainer *container, qint64 branchId, std::vector<ReceiptPrinter> printers,
                               std::function<void()> checking, bool again)
{
    const PrinterDirectoryApi api = container->read(printerDirectoryApiProvider);
    const QString language = api.language();
    BookedWrite write;
    write.paths = {branchPrintersPath(branchId)};
    write.kind = QStringLiteral("sync");
    // The body must be built before the send callback below, which copies it from here; the write
    // itself is moved away afterwards.
    write.sent = printersSyncBody(branchId, printers);
    // The callbacks capture copies, not references, so they do not depend on this function's
    // locals. Reading asks for the same branch the upload names.
    write.read = [api, branchId]() { return api.readRecords(branchId); };
    // Sending the list again is harmless: the back office matches printers by their device id.
    write.shows = [language](const WriteReading &reading) -> std::optional<Json> {
        return printersSyncShows(reading.now, reading.sent, language) ? std::optional<Json>(reading.now) : std::nullopt;
    };
    write.send = [api, body = write.sent](Json) { return api.sync(body); };
    auto writing = writeOnce(container, std::move(write), std::move(checking), again);
    co_await std::move(writing);
}

Json printersSyncBody(qint64 branchId, const std::vector<ReceiptPrinter> &printers)
{
    // printersSyncShows() looks these keys up again by name, so a renamed or dropped key has to
    // change in both places, or a finished upload would no longer be recognised.
    Json list = Json::array();
    for (const ReceiptPrinter &printer : printers) {
        Json entry = Json::object();
        entry["device_id"] = toJson(printer.id);
        entry["name"] = toJson(printer.name);
        entry["connection"] = toJson(printerConnectionName(printer.connection));
        entry["host"] = printer.host ? toJson(*printer.host) : Json(nullptr);
        entry["port"] = printer.port;
        entry["width_dots"] = printer.widthDots;
        entry["role"] = toJson(printerRoleName(printer.role));
        entry["active"] = printer.active;
        list.push_back(std::move(entry));
    }
    Json body = Json::object();
    body["branch_id"] = branchId;
    body["printers"] = std::move(list);
    return body;
}

Provider<PrinterDirectoryApi> printerDirectoryApiProvider(
    [](Ref &ref) { return PrinterDirectoryApi(ref.watch(apiClientProvider), ref.watch(localeProvider)); },
    QStringLiteral("printerDirectoryApi"));

std::vector<BackOfficePrinter> backOfficePrintersForBranch(const std::vector<BackOfficePrinter> &printers,
                                                           std::optional<qint64> branchId)
{
    if (!branchId) {
        return printers;
    }
    std::vector<BackOfficePrinter> kept;
    std::copy_if(printers.begin(), printers.end(), std::back_inserter(kept),
                 [&](const BackOfficePrinter &p) { return !p.branchId || *p.branchId == *branchId; });
    return kept;
}

std::pair<std::vector<ReceiptPrinter>, PrinterImportReport>
mergeBackOfficePrinters(const std::vector<ReceiptPrinter> &local, const std::vector<BackOfficePrinter> &incoming, int otherBranch)
{
    std::vector<ReceiptPrinter> list = local;
    std::set<QString> claimed;
    PrinterImportReport report;
    const std::function<void()> onKept = [&report] { ++report.kept; };
    // Records are merged one after another into the growing list, so a later record can match a
    // printer added earlier in the loop. Two records with the same id give one added printer,
    // which the second then updates or leaves unchanged.
    for (const BackOfficePrinter &printer : incoming) {
        if (!printer.role) {
            ++report.noRole;
        }
        const int at = indexOf(list, printer, claimed);
        if (at < 0) {
            const QString deviceId = printer.deviceId.value_or(QString());
            // The device id can be taken even though nothing matched, when its till printer is
            // linked to a different record. If "p1" is linked to record 7 and record 12 also names
            // "p1", the new printer gets the id "bo-12".
            const bool taken = std::any_of(list.begin(), list.end(), [&](const ReceiptPrinter &p) { return p.id == printer.localId(); });
            const QString id = !deviceId.isEmpty() && !taken ? deviceId : QStringLiteral("bo-") + QString::number(printer.id);
            list.push_back(asLocal(printer, id));
            claimed.insert(id);
            ++report.added;
            continue;
        }
        const ReceiptPrinter before = list[size_t(at)];
        ReceiptPrinter after = merged(before, printer, onKept);
        claimed.insert(before.id);
        if (sameSettings(before, after)) {
            ++report.unchanged;
        } else {
            ++report.updated;
        }
        // The merged printer is stored even when counted as unchanged, so the returned list
        // carries its refreshed link.
        list[size_t(at)] = std::move(after);
    }
    // This counts the records handed to the merge, after the branch filter and the printability
    // check, not the size of the page fetched.
    report.fetched = int(incoming.size());
    report.otherBranch = otherBranch;
    report.localOnly = int(std::count_if(list.begin(), list.end(),
                                         [&](const ReceiptPrinter &p) { return !claimed.count(p.id) && !p.backOffice; }));
    return {std::move(list), report};
}

QCoro::Task<PrinterImportReport> PrinterImportNotifier::run()
{
    if (state().running) {
        co_return state().report.value_or(PrinterImportReport{});
    }
    // Taken before the first suspension and held until the coroutine ends, to keep the notifier
    // alive while the fetch is pending.
    auto keep = keepAlive();
    const std::optional<PrinterImportReport> previous = state().report;
    // The previous report stays in the state during the run, and a failed fetch puts it back
    // unchanged.
    setState(PrinterImportState{true, previous});
    ProviderContainer &container = ref().container();

    std::vector<BackOfficePrinter> fetched;
    std::exception_ptr failure;
    std::optional<qint64> branchId;
    // The provider reads sit inside the try as well, so a failure before the request starts also
    // clears the running flag; left set, it would make every later run return at once.
    try {
        branchId = container.read(selectedBranchProvider);
        auto request = fetchPrinters(container.read(printerDirectoryApiProvider), branchId);
        fetched = co_await std::move(request);
    } catch (...) {
        failure = std::current_exception();
    }
    // The notifier may have been disposed of during the fetch. Its state must not be touched then,
    // so the run ends here without merging, passing on a failure if there was one.
    if (!isMounted()) {
        if (failure) {
            std::rethrow_exception(failure);
        }
        co_return PrinterImportReport{};
    }
    if (failure) {
        setState(PrinterImportState{false, previous});
        std::rethrow_exception(failure);
    }

    // The branch filter is applied again to the answer, although the query already names the
    // branch. The difference in size becomes otherBranch: 10 fetched and 8 left gives 2.
    const std::vector<BackOfficePrinter> forBranch = backOfficePrintersForBranch(fetched, branchId);
    std::vector<BackOfficePrinter> usable;
    for (const BackOfficePrinter &printer : forBranch) {
        if (const std::optional<QString> problem = backOfficePrinterProblem(printer)) {
            Diagnostics::note(QStringLiteral("printer import: back-office printer %1 (%2) skipped: %3")
                                  .arg(printer.id)
                                  .arg(printer.name, *problem));
            continue;
        }
        usable.push_back(printer);
    }
    // Read, merged and published in one step after the fetch, so an edit made meanwhile is
    // part of the merge.
    auto [list, report] = mergeBackOfficePrinters(container.read(printersProvider), usable, int(fetched.size() - forBranch.size()));
    if (report.added > 0 || report.updated > 0) {
        // The list is committed before the state reports the run as finished, so whoever reacts to
        // the report finds the new list in place.
        container.notifier(printersProvider).commit(std::move(list));
    }
    setState(PrinterImportState{false, report});
    co_return report;
}

NotifierProvider<PrinterImportNotifier> printerImportProvider(QStringLiteral("printerImport"));

namespace {

// The import's report is for the printer screen; after a sync run only its failure is logged.
QCoro::Task<> importPrinters(QCoro::Task<PrinterImportReport> run)
{
    // The task is a by-value parameter, so this frame owns the import until it completes; its
    // report is dropped here.
    co_await std::move(run);
}

} // namespace

Provider<bool> printerImportAfterSyncProvider(
    [](Ref &ref) {
        ProviderContainer *container = &ref.container();
        // The provider exists for this listener; its value of true carries nothing. A sync that
        // succeeds while an import is running starts no second fetch, because run() then returns
        // at once.
        ref.listen(syncSuccessesProvider, [container](const quint64 &) {
            try {
                runDetached(importPrinters(container->notifier(printerImportProvider).run()),
                            QStringLiteral("printer-import"));
            } catch (...) {
            }
        });
        return true;
    },
    QStringLiteral("printerImportAfterSync"));

} // namespace corvane
