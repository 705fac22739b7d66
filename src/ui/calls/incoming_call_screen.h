#pragma once

// The incoming-call card: who is calling, and one tap to start a delivery, pick-up or dine-in
// order for them on the register (an unknown caller first gets a small new-customer form when
// the order type needs a customer), or to dismiss the call. IncomingCallOverlay lays it over
// the whole window while a call is pending and the till is not locked.
//
// A newer call that replaces the pending one while the card is open changes what the card
// shows (header, phone, customer) but keeps what the cashier has typed. Finishing an order
// clears the pending call only while it is still the call the card acted on.
//
// The customer the form creates is made once, through the same door and question as the
// customer editor's (createAndAttachCustomer): a step that fails after it (its attach, the
// order type) keeps the card with the failure shown, and a second press finds the caller among
// the register's customers (the engine put them first), or looks for what the card's own create
// made after a lost answer, or takes the customer the cloud holds with the number, and attaches
// them instead of creating another; a create that may still land and is not seen is asked about
// ("A create sent at … Create another?") before another goes.

#include "core/json.h"
#include "core/provider.h"
#include "data/calls/incoming_call.h"
#include "data/customers/customers.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <exception>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedLayout;
class QToolButton;

namespace corvane {

class AppLocalizations;
class BusySpinner;
class DialogFrame;

class IncomingCallScreen : public QWidget {
    Q_OBJECT
public:
    // An order type of the card: its value, its label (a text-table key) and its icon.
    struct OrderType {
        const char *type;
        const char *label;
        const char *icon;
        bool needsCustomer;
    };
    static const std::vector<OrderType> &orderTypes();

    IncomingCallScreen(ProviderContainer &container, IncomingCall call, QWidget *parent = nullptr);

    const IncomingCall &call() const { return call_; }
    // Shows a newer call; the card's state stays.
    void setCall(IncomingCall call);
    // The caller's customer: the relay's match, else a match by phone among the register's
    // customers as they are now.
    std::optional<Json> customer() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    friend struct IncomingCallActions;

    void chooseType(const QString &type);
    void createAndStart();
    void startOrder(QString type, std::optional<qint64> customerId, QString name);
    void failed(const std::exception_ptr &error, bool message);
    void succeeded(quint64 serial);
    void refresh();
    void retranslate(const AppLocalizations &l10n);
    QWidget *buildCallView();
    QWidget *buildForm();

    ProviderContainer &container_;
    IncomingCall call_;
    bool busy_ = false;
    bool formShown_ = false;
    std::optional<QString> pendingType_;
    // A failure's own text, or a text-table key when errorIsKey_.
    std::optional<QString> error_;
    bool errorIsKey_ = false;
    // The card's customer create whose outcome stayed unknown (createAndAttachCustomer).
    CustomerMemory createSent_ = std::make_shared<std::optional<SentCustomer>>();

    QStackedLayout *views_ = nullptr;
    QLabel *headerIcon_ = nullptr;
    QLabel *headerTitle_ = nullptr;
    QLabel *phone_ = nullptr;
    QWidget *knownBox_ = nullptr;
    QLabel *customerName_ = nullptr;
    QWidget *customerPhoneRow_ = nullptr;
    QLabel *customerPhone_ = nullptr;
    QWidget *customerAddressRow_ = nullptr;
    QLabel *customerAddress_ = nullptr;
    QWidget *unknownBox_ = nullptr;
    QLabel *unknownText_ = nullptr;
    QLabel *startOrder_ = nullptr;
    std::vector<QPushButton *> typeButtons_;
    QPushButton *dismiss_ = nullptr;

    QToolButton *back_ = nullptr;
    QLabel *formTitle_ = nullptr;
    QLabel *nameLabel_ = nullptr;
    QLineEdit *name_ = nullptr;
    QLabel *phoneLabel_ = nullptr;
    QLineEdit *formPhone_ = nullptr;
    QLabel *addressLabel_ = nullptr;
    QLineEdit *address_ = nullptr;
    QLabel *errorLabel_ = nullptr;
    QPushButton *create_ = nullptr;
    BusySpinner *createSpinner_ = nullptr;
};

// Lays the incoming-call card over `window` while a call is pending and the till is not
// locked; a newer call is shown on the open card.
class IncomingCallOverlay : public QObject {
    Q_OBJECT
public:
    static constexpr int kCardMaxWidth = 460;

    IncomingCallOverlay(ProviderContainer &container, QWidget *window);
    ~IncomingCallOverlay() override;

    // The open card, or null.
    IncomingCallScreen *screen() const { return screen_; }

protected:
    // Escape on the card is its Dismiss button.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void update();

    ProviderContainer &container_;
    QWidget *window_;
    QPointer<DialogFrame> dialog_;
    QPointer<IncomingCallScreen> screen_;
};

} // namespace corvane
