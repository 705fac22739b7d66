#pragma once

// The products that the product pull marked as conflicts: rows that were waiting to be pushed
// when a newer version came from the cloud. Each row shows the price on this till beside the
// cloud's price and settles the conflict either way ("Keep mine", "Use server"). The content of
// the "Conflicts" entry of the navigation; it holds no state of its own and follows
// productConflictsProvider.

#include "data/local/rows.h"

#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace corvane {

class AppLocalizations;
class ProviderContainer;

// The cloud's price of a conflict, with two decimals: the "price" of the stored cloud record, as
// a number or a text that reads as one; "—" without a record, for a record that is not a JSON
// map, and for a price that is missing, null or not a number.
QString conflictServerPriceText(const std::optional<QString> &conflictData);

// One product in conflict: its name, both prices, and the two resolutions.
class ConflictTile : public QWidget {
    Q_OBJECT
public:
    ConflictTile(ProviderContainer &container, const Product &product, const AppLocalizations &l10n,
                 QWidget *parent = nullptr);

    const Product &product() const { return product_; }
    QString nameText() const;
    QString localPriceText() const;
    QString serverPriceText() const;

private:
    ProviderContainer &container_;
    Product product_;
    QLabel *name_;
    QLabel *localPrice_;
    QLabel *serverPrice_;
    QPushButton *keepMine_;
    QPushButton *useServer_;
};

class ConflictsScreen : public QWidget {
    Q_OBJECT
public:
    explicit ConflictsScreen(ProviderContainer &container, QWidget *parent = nullptr);

    // "loading", "error", "empty" or "list".
    QString state() const;
    QString messageText() const;
    QList<ConflictTile *> tiles() const;

private:
    void render();

    ProviderContainer &container_;
    QStackedWidget *pages_;
    QWidget *loading_;
    QLabel *message_;
    QWidget *list_;
    QVBoxLayout *listLayout_;
    QList<ConflictTile *> tiles_;
};

} // namespace corvane
