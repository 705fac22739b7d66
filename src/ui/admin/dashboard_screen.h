#pragma once

// The back office's overview: five cards with the number of the restaurant's orders, products,
// customers, ingredients and users, and the 8 latest orders. Every figure is the `total` the
// cloud reports on the first page of that resource's list (resourcePageProvider), so the screen
// computes nothing; each card and the recent orders load and fail on their own, and they are
// read again only when the paged reader is invalidated (a generic record written) or by the
// recent orders' Retry. The content of the navigation's "Dashboard" entry.

#include <QWidget>

namespace corvane {

class ProviderContainer;

class DashboardScreen : public QWidget {
    Q_OBJECT
public:
    explicit DashboardScreen(ProviderContainer &container, QWidget *parent = nullptr);
};

// The number of recent orders the dashboard lists.
inline constexpr int kDashboardRecentOrders = 8;

} // namespace corvane
