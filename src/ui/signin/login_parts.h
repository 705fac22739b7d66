#pragma once

// The building blocks of the sign-in screen: the tenant logo, the restaurant chip, the
// saved-account tile, the PIN stage's keypad, the quick-PIN dialog and the remove-account
// question.

#include "ui/l10n/app_localizations.h"

#include <QAbstractButton>
#include <QByteArray>
#include <QDialog>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QGraphicsOpacityEffect;
class QGridLayout;
class QLabel;
class QPropertyAnimation;
class QStackedLayout;
class QToolButton;

namespace corvane {

class PinDots;
class PinPad;
class ProviderContainer;

// What the tenant logo shows for the settings value "logo_data_base64".
struct TenantLogoSource {
    enum class Kind { productLogo, svg, bitmap };
    Kind kind = Kind::productLogo;
    QByteArray bytes; // the decoded picture (svg, bitmap)

    bool operator==(const TenantLogoSource &) const = default;
};

// Plain Base64 or a "data:" address (only what follows its last "," is decoded). Empty text or
// text that is not Base64 gives the product logo; "data:image/svg..." gives an SVG picture;
// anything else a bitmap (which the logo replaces by the product logo when it cannot be read).
TenantLogoSource tenantLogoSource(const QString &logoData);

// The tenant's logo, 72 logical pixels high, or the product logo.
class TenantLogo : public QWidget {
    Q_OBJECT
public:
    explicit TenantLogo(QWidget *parent = nullptr);
    void setLogoData(const QString &logoData);
    // Whether the product logo is shown.
    bool showsProductLogo() const { return productLogo_; }

private:
    void showProductLogo();

    QStackedLayout *stack_;
    QWidget *svg_ = nullptr;
    QLabel *bitmap_ = nullptr;
    bool productLogo_ = true;
};

// A chip with a shop icon, the tenant code (one line, cut with an ellipsis) and an up-down
// arrow.
class RestaurantChip : public QAbstractButton {
    Q_OBJECT
public:
    explicit RestaurantChip(QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// One saved account: avatar, identifier and hint, and a remove button.
class AccountCard : public QAbstractButton {
    Q_OBJECT
public:
    enum class Shape { flat, upright };

    AccountCard(const QString &identifier, Shape shape, bool selected, QWidget *parent = nullptr);

    const QString &identifier() const { return identifier_; }
    // The hint under the identifier (empty: none).
    void setHint(const QString &hint);
    // The remove button, or none on a selected tile.
    QToolButton *removeButton() const { return remove_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The avatar's letter: the identifier's first character upper-cased, "?" when empty.
    static QString avatarLetter(const QString &identifier);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QString identifier_;
    QString hint_;
    Shape shape_;
    bool selected_;
    QToolButton *remove_ = nullptr;
};

// The PIN stage's keypad: 1 2 3 / 4 5 6 / 7 8 9 / backspace 0 enter. Keys never take the
// keyboard focus. While dimmed it fades to 45 % and ignores every tap.
class PosKeypad : public QWidget {
    Q_OBJECT
public:
    PosKeypad(std::function<void(QString)> onDigit, std::function<void()> onBackspace, std::function<void()> onEnter,
              QWidget *parent = nullptr);

    void setCompact(bool compact);
    void setEnterEnabled(bool enabled);
    void setDimmed(bool dimmed);
    bool isDimmed() const { return dimmed_; }
    void retranslate(const AppLocalizations &l10n);
    // "0" to "9", "backspace" or "enter".
    QAbstractButton *key(const QString &name) const;

private:
    bool dimmed_ = false;
    bool compact_ = false;
    QGraphicsOpacityEffect *opacity_;
    QPropertyAnimation *fade_;
    QGridLayout *grid_;
};

// "Set a PIN for quick sign-in", then "Confirm your PIN". Two equal entries close the dialog
// with the PIN; two different ones show "PINs don’t match — try again" and start over. "Skip",
// Escape or closing the window give no PIN.
class QuickPinDialog : public QDialog {
    Q_OBJECT
public:
    explicit QuickPinDialog(ProviderContainer &container, QWidget *parent = nullptr);

    std::optional<QString> pin() const { return pin_; }
    const QString &entry() const { return entry_; }
    std::optional<QString> error() const { return error_; }

    void onDigit(const QString &digit);
    void onBackspace();

private:
    void refresh();

    AppLocalizations l10n_;
    QString entry_;
    std::optional<QString> first_;
    std::optional<QString> error_;
    std::optional<QString> pin_;
    QLabel *title_;
    PinDots *dots_;
    QLabel *errorLine_;
};

// Opens the quick-PIN dialog; gives the PIN, or none when it was skipped or dismissed.
QCoro::Task<std::optional<QString>> askQuickPin(ProviderContainer &container, QWidget *parent);

// "Remove this account?": true on Remove, false on Cancel, none when dismissed.
QCoro::Task<std::optional<bool>> confirmRemoveAccount(ProviderContainer &container, QWidget *parent);

} // namespace corvane
