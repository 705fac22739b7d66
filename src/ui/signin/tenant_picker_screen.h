#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QSvgWidget;
class QVBoxLayout;

namespace corvane {

class AppLocalizations;
class BusySpinner;
class ProviderContainer;

// The first screen of the root gate: the cashier types the restaurant code (or pastes the
// restaurant's address) and the till links itself to that tenant. No request goes to the cloud;
// once the code is stored the gate moves on to sign-in.
class TenantPickerScreen : public QWidget {
    Q_OBJECT
public:
    explicit TenantPickerScreen(ProviderContainer &container, QWidget *parent = nullptr);

    // The code that the field's text would select, when valid.
    std::optional<QString> candidate() const;
    bool isBusy() const { return busy_; }

    // Runs the continue action (also the field's return key).
    void continueWithCode();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // Text-table keys, put into words on every render so that a language switch reaches them.
    struct PickerError {
        QString titleKey;
        QString detailKey;
        bool retry = false;
    };

    void build();
    void retranslate(const AppLocalizations &l10n);
    QString t(const QString &key) const;
    void refresh();
    void updatePreview();
    void applySizes();

    ProviderContainer &container_;
    bool busy_ = false;
    std::optional<PickerError> error_;

    QFrame *card_ = nullptr;
    QWidget *languageBar_ = nullptr;
    QSvgWidget *logo_ = nullptr;
    QLabel *tagline_ = nullptr;
    QLabel *title_ = nullptr;
    QLabel *subtitle_ = nullptr;
    QLabel *fieldLabel_ = nullptr;
    QLineEdit *field_ = nullptr;
    QLabel *fieldHelp_ = nullptr;
    QWidget *preview_ = nullptr;
    QLabel *previewLabel_ = nullptr;
    QLabel *previewHost_ = nullptr;
    QLabel *continueText_ = nullptr;
    QLabel *continueIcon_ = nullptr;
    BusySpinner *continueSpinner_ = nullptr;
    QWidget *languageToggle_ = nullptr;
    QFrame *notice_ = nullptr;
    QFrame *misconfigured_ = nullptr;
    QLabel *misconfiguredTitle_ = nullptr;
    QFrame *errorBlock_ = nullptr;
    QLabel *errorTitle_ = nullptr;
    QLabel *errorDetail_ = nullptr;
    QPushButton *retry_ = nullptr;
    QPushButton *continue_ = nullptr;
    QLabel *noticeTitle_ = nullptr;
    QLabel *noticeBody_ = nullptr;
    QVBoxLayout *cardLayout_ = nullptr;
};

} // namespace corvane
