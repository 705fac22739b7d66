#pragma once

#include <QString>
#include <QWidget>

namespace corvane {

class ProviderContainer;

// The customer display's window for one cart: the customer display screen, without its button
// that opens another window.
class CustomerDisplayWindow : public QWidget {
    Q_OBJECT
public:
    CustomerDisplayWindow(ProviderContainer &container, const QString &cartId, QWidget *parent = nullptr);
    QString cartId() const { return cartId_; }

private:
    QString cartId_;
};

} // namespace corvane
