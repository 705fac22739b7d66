#pragma once

#include "ui/l10n/app_localizations.h"

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QSvgWidget;
class QVBoxLayout;

namespace corvane {

class PinDots;
class PinPad;
class ProviderContainer;

// Covers the till while it is locked: the unlock PIN of the signed-in account opens it again
// (AppLock::unlock; the root gate then goes back to the branch gate), "Sign out" signs the
// cashier out and leads to sign-in. There is no limit on attempts and no delay between them.
class LockScreen : public QWidget {
    Q_OBJECT
public:
    explicit LockScreen(ProviderContainer &container, QWidget *parent = nullptr);

    const QString &entry() const { return entry_; }
    std::optional<QString> error() const { return error_; }
    bool isChecking() const { return checking_; }

    // The keypad's and the keyboard's actions.
    void onDigit(const QString &digit);
    void onBackspace();
    void onSubmit();
    void signOut();

    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void verify();
    void refresh();
    void retranslate(const AppLocalizations &l10n);
    void applyScale();

    ProviderContainer &container_;
    AppLocalizations l10n_;
    QString entry_;
    std::optional<QString> error_;
    bool checking_ = false;

    QWidget *block_;
    QVBoxLayout *blockLayout_;
    QSvgWidget *logo_;
    QLabel *name_;
    QLabel *lockIcon_;
    QLabel *heading_;
    QLabel *line_;
    PinDots *dots_;
    QLabel *errorLine_;
    PinPad *pad_;
    QPushButton *signOut_;
    qreal scale_ = 0;
};

} // namespace corvane
