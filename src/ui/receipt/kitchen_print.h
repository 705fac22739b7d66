#pragma once

// Sending an order to the kitchen: each kitchen printer prints a ticket with the lines its
// station prepares. Which lines a printer takes is decided by menu categories: the back office's
// stations name categories and, optionally, their printer (a till printer by id, or a back-office
// printer record); a till printer may also carry categories of its own. A printer with no
// categories takes every line when no printer is routed, else the lines no routed printer takes.
// A line that names no product (an order's line beyond the cart shown) goes to the kitchen as
// the menu product of its name, else on every printer's ticket, marked so.
//
// Every printer's ticket stands alone: a ticket that cannot be built or printed is logged under
// "print to <name> (<host>)" and announced to the cashier naming the printer, and the other
// printers still print. When every kitchen printer is routed, lines that none of them claims are
// announced (and logged) too, since no ticket carries them as its own.

#include "core/json.h"
#include "core/provider.h"
#include "data/printing/kitchen.h"
#include "data/printing/printer_config.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <map>
#include <optional>
#include <vector>

namespace corvane {

class AppLocalizations;

// The stations of the last successful fetch by printKitchenTickets in this run; memory only.
class KitchensCacheNotifier : public Notifier<std::vector<Kitchen>> {
public:
    std::vector<Kitchen> build() override { return {}; }
    void store(std::vector<Kitchen> kitchens) { setState(std::move(kitchens)); }
};
extern NotifierProvider<KitchensCacheNotifier> kitchensCacheProvider;

// The routing tables of one order: the stations' categories by station, by till printer and by
// back-office printer, and the menu's categories by product.
class KitchenRouter {
public:
    // Throws std::invalid_argument for a menu product whose `id` is present but not a number or
    // whose `category_ids` is not a list of numbers.
    KitchenRouter(const std::vector<Kitchen> &kitchens, const std::vector<Json> &menuProducts,
                  const std::vector<ReceiptPrinter> &printers);

    // The categories a printer prints: those of the stations that name it by id, else by its
    // back-office record, else of the station it serves, else its own. The first of these that
    // exists decides, even when its list is empty.
    std::vector<qint64> routingFor(const ReceiptPrinter &printer) const;
    // At least one kitchen printer has categories.
    bool anyRouted() const { return anyRouted_; }
    // Every kitchen printer has categories (no printer takes the lines nobody claims).
    bool allRouted() const { return allRouted_; }
    // Whether the line's product is in one of the categories. When a printer is routed, throws
    // std::invalid_argument for a line whose `item` is not an object or whose product id is not a
    // number.
    bool claimed(const Json &line, const std::vector<qint64> &categories) const;
    // Whether the line goes on this printer's ticket.
    bool takes(const ReceiptPrinter &printer, const Json &line) const;
    // The lines, in order, that go on this printer's ticket.
    std::vector<Json> linesFor(const ReceiptPrinter &printer, const std::vector<Json> &lines) const;
    // The lines that no printer's categories claim; only meaningful when every printer is routed.
    // A line marked for every station (placed()) is on every ticket and is not among them.
    std::vector<Json> unclaimed(const std::vector<Json> &lines) const;
    // The lines, each with the product it goes to the kitchen as: a line that names no product
    // (a line of the order beyond the cart shown, as the order's record gives it) takes the menu
    // product its name names (in any language either gives); when none does and some printer
    // is routed, it is marked (kEveryStationKey) and goes on every kitchen printer's ticket:
    // never on none.
    std::vector<Json> placed(std::vector<Json> lines) const;

private:
    bool claimedByAnyRoute(const Json &line) const;
    static bool forEveryStation(const Json &line);

    std::map<QString, std::vector<qint64>> byStation_;
    std::map<QString, std::vector<qint64>> byDevice_;
    std::map<qint64, std::vector<qint64>> byBackOffice_;
    std::map<qint64, std::vector<qint64>> byProduct_;
    // The menu's products by name, in menu order: (its name, its id).
    std::vector<std::pair<Json, qint64>> named_;
    std::map<QString, std::vector<qint64>> routing_;
    bool anyRouted_ = false;
    bool allRouted_ = false;
};

// The notice for a kitchen ticket that did not print.
QString kitchenTicketFailedNotice(const ReceiptPrinter &printer, const AppLocalizations &l10n);
// The notice for lines no kitchen ticket carries ("2 × Falafel, 1 × Tea").
QString unroutedLinesNotice(const std::vector<Json> &lines, const QString &language, const AppLocalizations &l10n);

// Prints one ticket per kitchen printer with the lines of its station, one printer after
// another in list order. `lines` are cart lines (for an edited order only the added quantities);
// `menuProducts` the register menu's products; `orderNumber` the short number of the last
// submit; `typeLabel` the order type's label; `subtitle` the order's id or reference; `table` the
// table's name. Does nothing without kitchen printers or lines. Only a menu product of a wrong
// form fails the call; every printer's own failure is logged and announced.
QCoro::Task<> printKitchenTickets(ProviderContainer *container, bool addition, std::vector<Json> lines,
                                  std::vector<Json> menuProducts, std::optional<QString> orderNumber, QString typeLabel,
                                  QString subtitle, std::optional<QString> table);

} // namespace corvane
