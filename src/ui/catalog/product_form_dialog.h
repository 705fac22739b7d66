#pragma once

// The product editor: one product of the tenant's cloud catalogue, made or changed whole. It
// edits the names and descriptions in both languages, the SKU, availability, categories and
// taxes, the price with an optional scheduled special price, one photo, the options with their
// values, the recipe and the period in which the product shows as new. Save sends the whole
// product in one request, then waits for a sync run so that the till's product list (and the
// register's menu) have the change before the editor closes. Closing with changes asks first.
//
// The editor opens empty (a new product) or with the product's id and its record as the cloud
// showed it; an id without a record is refused at save, so an existing product is never written
// from empty inputs.
//
// A write on the product seen landed later (a save left open, or one sent from an editor left
// meanwhile: recordLandedProvider) makes the editor read the product again: untouched, it shows
// the product as it is now; edited, it keeps what was typed, says the product changed in the
// cloud and asks before its save replaces it. A product's save that is done while something else
// was typed meanwhile leaves the editor open with that typing unsaved (a new product's closes).

#include "core/json.h"
#include "data/admin/record_book.h"
#include "ui/catalog/product_form_model.h"
#include "ui/widgets/dialog_frame.h"
#include "ui/widgets/focus_keeper.h"
#include "ui/widgets/unsaved_changes_dialog.h"

#include <qcoro/qcorotask.h>

#include <QPointer>

#include <functional>
#include <optional>
#include <vector>

class QBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace corvane {

class AppLocalizations;
class ProviderContainer;

class ProductFormDialog : public DialogFrame {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 940;
    static constexpr int kMaxHeight = 720;
    // The body lays pairs of controls side by side from this width on.
    static constexpr int kWideBody = 640;
    static constexpr int kRevealMs = 220;

    // `productId` and `record` are both absent for a new product.
    ProductFormDialog(ProviderContainer &container, std::optional<Json> productId, std::optional<Json> record,
                      QWidget *parent);

    // Escape, a tap outside and the close button ask before leaving with changes.
    void reject() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    // Enter in a one-line input goes on to the next control, as the inputs' "next" action.
    void keyPressEvent(QKeyEvent *event) override;
    // Tab and Shift+Tab walk the form in the order it reads (top to bottom, each line from its
    // start), rows added since it opened included, then the footer, then the header.
    bool focusNextPrevChild(bool next) override;

private:
    QCoro::Task<> load();
    QCoro::Task<> saveProduct(bool again = false);
    // A write on the product was seen landed: it is read again and followRecord decides.
    void recordLanded();
    // This editor's create found made (`made`, the product): the editor holds it from now on,
    // its next save an update of it measured against it as made.
    void holdProduct(const Json &made);
    // Follows the writes on the product held (productId_) from the book and the landings.
    void followHeldProduct();
    QCoro::Task<> readLandedProduct();
    // The product as read after a landing (none when it could not be read).
    void followRecord(const std::optional<Json> &record);
    // Asks first, then saves over a product that changed in the cloud since it was read.
    QCoro::Task<> saveOverChangedProduct();
    // A save of the product is done with `sent`: whether the editor stays open because
    // something else was typed meanwhile (then unsaved).
    bool keepsTypedAfterSave(const ProductFormValues &sent);
    QCoro::Task<> pickImage();
    void save();
    void requestClose();
    // The save's answer was lost and the product is being read back.
    void showSaveChecking();
    void closeEditor(bool saved);

    // `takeFocus`: the English name takes the keyboard (not when the body is made anew in place).
    void buildBody(bool takeFocus = true);
    // The body made anew with values_ where the user was: its scroll and the keyboard's control.
    void rebuildInPlace();
    QWidget *generalSection(QWidget *parent);
    QWidget *mediaSection(QWidget *parent);
    QWidget *pricingSection(QWidget *parent);
    QWidget *optionsSection(QWidget *parent);
    QWidget *recipeSection(QWidget *parent);
    QWidget *additionalSection(QWidget *parent);
    void rebuildOptions();
    void rebuildRecipe();
    void refreshPhoto();
    QWidget *optionCard(int index, QWidget *parent);
    QWidget *valueLine(int option, int value, QWidget *parent);
    QWidget *recipeLine(int index, QWidget *parent);
    // Two or three controls side by side when the body is wide, else stacked.
    QWidget *pair(const QList<QWidget *> &children, QWidget *parent);
    void applyWidth(int width);
    void reveal(QWidget *input);
    void setError(const QString &text);
    // The banner as a neutral notice (a check under way), not as an error.
    void setNotice(const QString &text);
    void setFieldError(QLineEdit *input, QLabel *message, const QString &text);
    void refreshFooter();
    // A save or delete of this product sent from elsewhere (an editor or list left meanwhile)
    // and still settling: the editor says it is checking and does not save.
    void renderInFlight();
    std::vector<Json> metaList(const char *key) const;

    ProviderContainer &container_;
    std::optional<Json> productId_;
    // This editor's create whose outcome stayed unknown: the next save looks for the product it
    // made and holds it (what was typed since then goes as an update of it).
    std::optional<SentCreate> sentCreate_;
    bool heldElsewhere_ = false;
    std::optional<Json> record_;
    ProductFormValues values_;
    QString pristine_;
    // The product as last read or saved (pristine_ is its fingerprint).
    ProductFormValues loaded_;
    std::optional<qint64> menuId_;
    Json meta_ = Json::object();
    bool loading_ = true;
    bool saving_ = false;
    // The save's answer was lost and it is being read back, or the cloud has answered and the
    // pull goes on: the editor may be closed.
    bool checkingSave_ = false;
    // The product is read again after a landing: no save goes meanwhile.
    bool following_ = false;
    // The product changed in the cloud while it was edited here: the next save asks first.
    bool changedUnder_ = false;
    bool uploading_ = false;
    bool wide_ = true;
    LeaveGuard leaveGuard_;

    QStackedWidget *bodyPages_ = nullptr;
    QScrollArea *scroll_ = nullptr;
    QWidget *sections_ = nullptr;
    QVBoxLayout *optionsLayout_ = nullptr;
    QWidget *optionsBox_ = nullptr;
    // A control of a box made anew hands the keyboard to the same control of the new one.
    FocusKeeper optionsFocus_;
    FocusKeeper saveFocus_;
    FocusKeeper recipeFocus_;
    QVBoxLayout *recipeLayout_ = nullptr;
    QWidget *recipeBox_ = nullptr;
    QWidget *mediaBox_ = nullptr;
    QWidget *errorBanner_ = nullptr;
    QLabel *errorText_ = nullptr;
    QLabel *bannerIcon_ = nullptr;
    QPushButton *close_ = nullptr;
    QPushButton *cancel_ = nullptr;
    QPushButton *save_ = nullptr;
    QLineEdit *nameEn_ = nullptr;
    QLabel *nameError_ = nullptr;
    QLineEdit *price_ = nullptr;
    QLabel *priceError_ = nullptr;
    std::vector<QPointer<QBoxLayout>> pairs_;
    // The option value whose price a save refused (option, value), kept across rebuilds.
    std::optional<std::pair<int, int>> valueError_;
};

// Opens the editor over `parent`'s window and waits until it closes: true after a save.
QCoro::Task<bool> showProductForm(ProviderContainer &container, QWidget *parent, std::optional<Json> productId,
                                  std::optional<Json> record);

// Asks over `page` whenever it is shown and an older save of a product named by `which` (its
// path, or "products/") landed over a later one (askWhenOlderSaveLands); on yes the later values
// are saved through the book again and pulled into the till.
void offerToSaveLaterProductValuesAgain(ProviderContainer &container, QWidget *page, QString which);

// A cloud failure as the catalogue and the editor show it: its text form with the first
// "ApiException" removed.
QString catalogFailureText(const std::exception_ptr &failure);
// What the editor shows for a failed save: a failure of the link in words (a save the cloud did
// not confirm, a cloud that could not be reached), any other as catalogFailureText.
QString productSaveFailureText(const std::exception_ptr &failure, const AppLocalizations &l10n);

} // namespace corvane
