/*
 * Holds the table of navigation entries and cuts it down to what a permission set admits.
 * navSections() lists the sections in a fixed order; each entry carries a builder that makes its
 * screen only when called, and may carry a permission key. filterNavSections() compares those keys
 * with the set and returns a new list, leaving its input as it was. The entries are shared and
 * constant, so the filtered list points at the same objects as the full one.
 */
#include "ui/shell/nav_registry.h"

#include "data/admin/resource_registry.h"
#include "ui/admin/dashboard_screen.h"
#include "ui/admin/resource_list_screen.h"
#include "ui/backup/backup_screen.h"
#include "ui/catalog/catalog_screen.h"
#include "ui/catalog/categories_screen.h"
#include "ui/display/customer_display_screen.h"
#include "ui/expenses/expenses_screen.h"
#include "ui/orders/orders_view.h"
#include "ui/printing/printer_settings_screen.h"
#include "ui/printing/receipt_designer_screen.h"
#include "ui/register/pos_screen.h"
#include "ui/settings/settings_screen.h"
#include "ui/shell/about_screen.h"
#include "ui/shell/home_screen.h"
#include "ui/suppliers/suppliers_screen.h"
#include "ui/sync/conflicts_screen.h"

#include <stdexcept>

namespace corvane {

namespace {

// A generic back-office resource: its list screen, admitted by admin.<endpoint>.index. The
// definition is built once with the registry and shared by every screen that shows it.
NavItemPtr resource(const QString &endpoint, const QString &title, const QString &icon)
{
    // An endpoint without a definition throws here, so a misspelt one in the table fails as soon
    // as navSections() is called, not when its page is first opened.
    std::optional<ResourceDef> found = adminResource(endpoint);
    if (!found) {
        throw std::logic_error("no resource definition for " + endpoint.toStdString());
    }
    // The builder captures this pointer, which keeps the definition alive after the function
    // returns, for as long as a copy of the builder exists. The screen's constructor is given the
    // definition itself, not the pointer.
    auto def = std::make_shared<const ResourceDef>(std::move(*found));
    return std::make_shared<const NavItem>(NavItem{
        title, icon,
        [def](ProviderContainer &container, QWidget *parent) -> QWidget * {
            return new ResourceListScreen(container, *def, parent);
        },
        false, permissionKey(endpoint, QStringLiteral("index"))});
}

} // namespace

// Each call makes new entries, so the items of two calls are different objects even under equal
// titles. Code that compares item pointers has to stay with the result of one call or with lists
// filtered from it.
std::vector<NavSection> navSections()
{
    using S = QString;
    std::vector<NavSection> sections;
    // NavItem is filled by position: title, icon, builder, flag, permission. Home has no
    // permission key, so no permission set can filter it out.
    sections.push_back({S("Home"),
                        {std::make_shared<const NavItem>(NavItem{
                            S("Home"), S("grid_view_rounded"),
                            [](ProviderContainer &container, QWidget *parent) -> QWidget * {
                                return new HomeScreen(container, parent);
                            },
                            true, std::nullopt})}});
    // The register's key comes from a constant that "Customer display" uses as well, so the filter
    // keeps or drops the two together.
    sections.push_back({S("Sell"),
                        {std::make_shared<const NavItem>(NavItem{
                             S("Register"), S("point_of_sale"),
                             [](ProviderContainer &container, QWidget *parent) -> QWidget * {
                                 return new PosScreen(container, parent);
                             },
                             false, S(kPosPermission)}),
                         std::make_shared<const NavItem>(NavItem{
                             S("Orders"), S("receipt_long"),
                             [](ProviderContainer &container, QWidget *parent) -> QWidget * {
                                 return new OrdersView(container, parent);
                             },
                             false, S("admin.orders.index")})}});
    // "Products" and "Categories" are also the targets of home tiles, which find them by title: a
    // new title here needs the same change to navTitle in homeTiles(), or the tile loses its
    // entry. The remaining entries use the generic list screen.
    sections.push_back({S("Catalog"),
                        {std::make_shared<const NavItem>(NavItem{
                             S("Products"), S("inventory_2"),
                             [](ProviderContainer &container, QWidget *parent) -> QWidget * {
                                 return new CatalogScreen(container, parent);
                             },
                             false, S("admin.products.index")}),
                         std::make_shared<const NavItem>(NavItem{
                             S("Categories"), S("category"),
                             [](ProviderContainer &container, QWidget *parent) -> QWidget * {
                                 return new CategoriesScreen(container, parent);
                             },
                             false, S("admin.categories.index")}),
                         resource(S("menus"), S("Menus"), S("menu_book")),
                         resource(S("options"), S("Options"), S("tune")),
                         resource(S("units"), S("Units"), S("straighten")),
                         resource(S("taxes"), S("Taxes"), S("percent"))}});
    // For the generic entries the endpoint, not the title, selects both the definition and the
    // permission key, so it must be spelt as the registry has it, hyphen included:
    // "stock-movements", not "Stock movements".
    sections.push_back({S("Inventory"),
                        {resource(S("ingredients"), S("Ingredients"), S("egg_alt")),
                         resource(S("stock-movements"), S("Stock movements"), S("swap_vert")),
                         std::make_shared<const NavItem>(NavItem{
                             S("Suppliers"), S("local_shipping"),
                             [](ProviderContainer &container, QWidget *parent) -> QWidget * {
                                 return new SuppliersScreen(container, parent);
                             },
                             false, S("admin.suppliers.index")})}});
    // With a single entry, the whole section disappears for a permission set that lacks
    // admin.expenses.index.
    sections.push_back({S("Finance"),
                        {std::make_shared<const NavItem>(NavItem{
                            S("Expenses"), S("payments"),
                            [](ProviderContainer &container, QWidget *parent) -> QWidget * {
                                return new ExpensesScreen(container, parent);
                            },
                            false, S("admin.expenses.index")})}});
    // Each entry is admitted by the index key of its own endpoint, so a set that admits only the
    // vouchers still shows this section, with "Vouchers" alone in it.
    sections.push_back({S("Customers & loyalty"),
                        {resource(S("customers"), S("Customers"), S("people")),
                         resource(S("loyalty-programs"), S("Loyalty programs"), S("card_membership")),
                         resource(S("loyalty-tiers"), S("Loyalty tiers"), S("workspace_premium")),
                         resource(S("loyalty-rewards"), S("Loyalty rewards"), S("redeem")),
                         resource(S("loyalty-promotions"), S("Loyalty promotions"), S("celebration")),
                         resource(S("gift-cards"), S("Gift cards"), S("card_giftcard")),
                         resource(S("gift-card-batches"), S("Gift card batches"), S("style")),
                         resource(S("vouchers"), S("Vouchers"), S("confirmation_num")),
                         resource(S("discounts"), S("Discounts"), S("local_offer"))}});
    sections.push_back({S("Admin"),
                        {resource(S("users"), S("Users"), S("badge")),
                         resource(S("roles"), S("Roles"), S("admin_panel_settings")),
                         resource(S("branches"), S("Branches"), S("store")),
                         resource(S("floors"), S("Floors"), S("layers")),
                         resource(S("zones"), S("Zones"), S("grid_view")),
                         resource(S("tables"), S("Tables"), S("table_restaurant")),
                         resource(S("currency-rates"), S("Currency rates"), S("currency_exchange")),
                         resource(S("printers"), S("Printers (back office)"), S("print")),
                         resource(S("print-agents"), S("Print agents"), S("dns"))}});
    // The trailing dot is part of the key's meaning: it turns the key into a prefix for
    // filterNavSections(). Without it the entry would need a permission of exactly that name.
    sections.push_back({S("Insights"),
                        {std::make_shared<const NavItem>(NavItem{
                            S("Dashboard"), S("dashboard"),
                            [](ProviderContainer &container, QWidget *parent) -> QWidget * {
                                return new DashboardScreen(container, parent);
                            },
                            false, S("admin.dashboards.")})}});
    sections.push_back(
        {S("This device"),
         {std::make_shared<const NavItem>(NavItem{
              S("Printer setup"), S("print_outlined"),
              [](ProviderContainer &container, QWidget *parent) -> QWidget * {
                  // This page and "Printers (back office)" under "Admin" are different screens for
                  // the same subject: this one has a screen of its own, that one shows the generic
                  // list of the "printers" endpoint.
                  return new PrinterSettingsScreen(container, parent);
              },
              false, S("admin.printers.index")}),
          std::make_shared<const NavItem>(NavItem{S("Receipt design"), S("receipt_long"),
                                                  [](ProviderContainer &container, QWidget *parent) -> QWidget * {
                                                      return new ReceiptDesignerScreen(container, parent);
                                                  },
                                                  false, S("admin.settings.edit")}),
          std::make_shared<const NavItem>(NavItem{S("Backup"), S("save_alt"),
                                                  [](ProviderContainer &container, QWidget *parent) -> QWidget * {
                                                      // The key is the same as that of "Receipt design"
                                                      // above and "Settings" below, so the filter keeps or
                                                      // drops all three together.
                                                      return new BackupScreen(container, parent);
                                                  },
                                                  false, S("admin.settings.edit")}),
          std::make_shared<const NavItem>(NavItem{S("Customer display"), S("tv"),
                                                  [](ProviderContainer &container, QWidget *parent) -> QWidget * {
                                                      return new CustomerDisplayScreen(container, std::nullopt,
                                                                                       /*showOpenButton=*/true, parent);
                                                  },
                                                  false, S(kPosPermission)})}});
    sections.push_back({S("Settings"),
                        {std::make_shared<const NavItem>(NavItem{
                             S("Settings"), S("settings_outlined"),
                             [](ProviderContainer &container, QWidget *parent) -> QWidget * {
                                 return new SettingsScreen(container, parent);
                             },
                             false, S("admin.settings.edit")}),
                         std::make_shared<const NavItem>(NavItem{
                             S("About"), S("info_outline"),
                             [](ProviderContainer &container, QWidget *parent) -> QWidget * {
                                 // Without a permission key, "About" passes the filter for any
                                 // set, so the "Settings" section remains even when its first
                                 // entry is dropped.
                                 return new AboutScreen(container, parent);
                             },
                             false, std::nullopt})}});
    // Admitted by the right to edit products, not by an index key like most lists: a set with
    // admin.products.index alone shows "Products" but not "Conflicts".
    sections.push_back({S("Sync"),
                        {std::make_shared<const NavItem>(NavItem{
                            S("Conflicts"), S("error_outline"),
                            [](ProviderContainer &container, QWidget *parent) -> QWidget * {
                                return new ConflictsScreen(container, parent);
                            },
                            false, S("admin.products.edit")})}});
    return sections;
}

std::vector<NavSection> filterNavSections(const std::vector<NavSection> &sections, const PermissionSet &permissions)
{
    // An absent set and an empty set are different cases. Without a set every section comes back
    // unfiltered; with an empty one only the entries without a key remain, which in the table
    // above are "Home" and "About".
    if (!permissions) {
        return sections;
    }
    const auto admits = [&permissions](const NavItem &item) {
        if (!item.permission) {
            return true;
        }
        const QString &key = *item.permission;
        // A prefix cannot be found with contains(), so the set is scanned until one permission
        // starts with the key. For "admin.dashboards." a permission such as
        // "admin.dashboards.sales" is enough, while "admin.dashboards" without the dot is not.
        if (key.endsWith(QLatin1Char('.'))) {
            for (const QString &permission : *permissions) {
                if (permission.startsWith(key)) {
                    return true;
                }
            }
            return false;
        }
        // An ordinary key must be in the set in full; holding a longer or shorter permission does
        // not admit the entry.
        return permissions->contains(key);
    };
    std::vector<NavSection> result;
    for (const NavSection &section : sections) {
        // Starts with the title and no entries, then takes the admitted ones in their old order,
        // so filtering never rearranges a section.
        NavSection kept{section.title, {}};
        for (const NavItemPtr &item : section.items) {
            if (admits(*item)) {
                // Copies the shared pointer, not the entry, so an item found in the filtered list
                // is the same object as in the full list.
                kept.items.push_back(item);
            }
        }
        // A section left without entries is dropped with its title, so callers never get an empty
        // one from this path. The move is harmless because kept is made anew for the next section.
        if (!kept.items.empty()) {
            result.push_back(std::move(kept));
        }
    }
    return result;
}

} // namespace corvane
