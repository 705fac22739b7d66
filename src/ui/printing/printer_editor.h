#pragma once

// The full page on which one printer of the till is added or changed: name, role, connection,
// network address and port, paper width, the system printer, the kitchen station and the active
// flag, with a test print of the printer as the form describes it. It writes nothing itself: it
// closes with the printer the form describes (Save) or with none (back while clean, or
// "Discard changes"); the caller stores what it gets. Leaving with unsaved changes asks first.

#include "data/printing/print_service.h"
#include "data/printing/printer_config.h"
#include "ui/widgets/focus_keeper.h"
#include "ui/widgets/unsaved_changes_dialog.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

class QBoxLayout;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace corvane {

class AppLocalizations;
class ProviderContainer;

class PrinterEditor : public QWidget {
    Q_OBJECT
public:
    PrinterEditor(ProviderContainer &container, std::optional<ReceiptPrinter> printer, QWidget *parent = nullptr);

    // The printer the form describes now: a blank name gives "Printer", a port that is not one
    // gives 9100; the kitchen station and categories only for a kitchen printer.
    ReceiptPrinter current() const;
    bool isDirty() const;
    // A back gesture: closes at once while the form is clean, else asks.
    void requestLeave();
    // Closes with the current printer (never refused).
    void save();
    // The result once closed: the printer (saved) or none.
    std::optional<ReceiptPrinter> result() const { return result_; }
    bool isClosed() const { return closed_; }
    // Gives the keyboard to the name, the form's first field.
    void focusFirstField();

signals:
    // Once, when the page closes (not when it is destroyed without closing).
    void closed();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void close(std::optional<ReceiptPrinter> result);
    void render();
    void renderKitchens();
    void renderSystemPrinters();
    void recheckDirty();
    void selectKitchen(const QString &id);
    QCoro::Task<> loadSystemPrinters();
    QCoro::Task<> test();

    ProviderContainer &container_;
    std::optional<ReceiptPrinter> original_;
    QString id_;
    PrinterRole role_ = PrinterRole::cashier;
    PrinterConnection connection_ = PrinterConnection::network;
    std::optional<QString> printerUrl_;
    std::optional<QString> printerName_;
    std::optional<QString> kitchenId_;
    std::vector<qint64> kitchenCats_;
    int widthDots_ = kDefaultWidthDots;
    std::vector<SystemPrinter> systemPrinters_;
    bool testing_ = false;
    // The keyboard of "Test print", off while a test prints, comes back to it afterwards.
    FocusKeeper testFocus_;
    bool watchingKitchens_ = false;
    bool dirty_ = false;
    QString pristine_;
    LeaveGuard leave_;
    bool closed_ = false;
    std::optional<ReceiptPrinter> result_;

    QLabel *title_;
    QToolButton *back_;
    QPushButton *saveButton_;
    QLineEdit *name_;
    QLineEdit *host_;
    QLineEdit *port_;
    QCheckBox *active_;
    QPushButton *testButton_;
    QWidget *networkBox_;
    QWidget *systemBox_;
    QWidget *kitchenBox_;
    QComboBox *systemCombo_;
    QLabel *noSystemPrinters_;
    QWidget *kitchenPicker_;
    QBoxLayout *kitchenPickerLayout_;
    std::vector<std::pair<QPushButton *, std::function<bool()>>> chips_;
};

// Pushes the editor over the window's pages (or shows it as a window of its own without a
// navigator) and yields what it closed with.
QCoro::Task<std::optional<ReceiptPrinter>> editPrinter(ProviderContainer &container, QWidget *screen,
                                                       std::optional<ReceiptPrinter> printer);

} // namespace corvane
