#pragma once

// The sample restaurant: a route set for the fake cloud that serves one whole restaurant
// company, the restaurant code "demo". The sample cloud executable (tools/sample_cloud) serves
// it to people who want to try the till; tests can run the till against it end to end.
//
// What it serves: a sign-in for the accounts of accounts() and each account's role (accounts/me:
// the manager may do everything, the cashier the selling side), two branches, the same 42
// products for the product pull as on the menu, generated photos, the tables of each branch on
// their floors, the branch details, the application settings with a logo (its name and money
// decimals as the back office's settings hold them), the six sections of the back office's
// settings with their option lists (support/fake_settings_cloud.h: a saved change reads back),
// six notifications of several kinds (four unread), the expenses with their form meta and
// payments (support/fake_expenses_cloud.h), the suppliers with their purchases and purchase
// payments (support/fake_suppliers_cloud.h), the back office's generic resources
// (support/fake_admin_cloud.h, seeded with its sample records), and the central cloud's version
// check (no newer build).
//
// The register side is a register cloud (support/fake_register_cloud.h) that the sample seeds
// through its seeding calls, never by answering its routes itself: the branches, one register
// per branch with its session already open, the menu (42 products in 6 categories, one of them
// with two sub-categories, with options and photos; prices as money maps), customers, delivery
// zones, discounts and the rest of the configuration (waiters, countries, cash movement
// directions and reasons, order types, branches). It serves the configuration, carts, orders
// and rounds, payments, the order map the bill prints, and cash movements. The pushes of sales,
// customers and cash movements made offline (sync/orders, sync/customers, sync/cash-movements)
// are accepted, each once by its uuid. A branch_id the restaurant does not have is answered 404.
// The customer display's cart viewer (support/fake_display_cloud.h) streams those carts and
// lists three promotion slides, without a token, as the real viewer does.
//
// An edge server of a branch (support/fake_edge_cloud.h) reads the branch's tables, the
// printers, products and categories with a signed-in token, and with the branch's edge token
// the menu, the waiters, the open register sessions and the order on a table; the orders and
// rounds it pushes are taken once each by their uuid and join the branch's order lists.
// The catalogue (support/fake_products_cloud.h) holds the same 42 products for the back office's
// product editor (show, create, update, delete, its form metadata, the menus, photo uploads) and
// for the product pull: a product saved in the editor comes back in the next pull and goes on
// the register's menu at its new price; a deleted or unavailable one leaves the menu.
//
// The waiters of waiters() sign in like the accounts, and their operations through an edge (sign-out,
// tables, orders, payments, the dialogs' data and previews, support/fake_staff_cloud.h) are served
// with their own token.
//
// Every request but the sign-in, the application settings, the version check, the photos and
// the stored media files
// needs the bearer token of a sign-in.
//
// Everything lives in memory; a new SampleRestaurant starts clean. The routes share the
// restaurant's state, so they keep working when the SampleRestaurant object is gone. A token
// depends on the account only, so a till that saved a sign-in keeps it across restarts.

#include "support/fake_cloud.h"

#include <QString>

#include <memory>
#include <vector>

namespace corvane::test {

struct SampleAccount {
    QString identifier;
    QString password;
    QString name;
};

// A waiter's account: signs in on the tablets of an edge server. The user id is the waiter's id
// in the register configuration's waiters.
struct SampleWaiter {
    QString identifier;
    QString password;
    QString name;
    qint64 userId = 0;
    qint64 branchId = 0;
};

class SampleRestaurant {
public:
    static constexpr const char *kTenant = "demo";

    // Builds the data and paints the photos and the logo (needs a QGuiApplication).
    SampleRestaurant();
    ~SampleRestaurant();

    // Adds the routes to the cloud. Photo addresses name the cloud's origin.
    void serveOn(FakeCloud &cloud) const;

    // Makes `cloud` word the labels of its own records (statuses, order types, payment methods
    // and sources, option and price types) in Arabic when a request asks for it
    // (X-Corvane-Locale "ar"), as a tenant cloud does; names the restaurant gave stay as given.
    static void wordLabelsInTheRequestedLanguage(FakeCloud &cloud);

    static std::vector<SampleAccount> accounts();
    // The waiters, one of each branch; their sign-in answers carry the user with its id, branch
    // and role (permissions as objects), as an edge expects.
    static std::vector<SampleWaiter> waiters();
    // The token a sign-in of the account gives.
    static QString tokenFor(const QString &identifier);
    // The edge token of the branch's edge server installation (edge/... routes).
    static QString edgeTokenFor(qint64 branchId);
    // branch.json of an edge server of the branch served by `cloud`: the manager's token as its
    // cloud token, the branch's edge token and first register, the cloud's tenant root template.
    static QByteArray edgeBranchConfig(const FakeCloud &cloud, qint64 branchId);

    // Sizes of the sample, for the banner and for tests.
    int productCount() const;
    int categoryCount() const;
    int branchCount() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace corvane::test
