#pragma once

// The screen the customer sees: the register's cart as the cloud streams it (the basket), a
// welcome with promotion slides while the cart is empty, or a prompt for the register code while
// it has no cart id or the till no tenant. The display process shows it as its whole window; the
// till shows it from its navigation (with a button that opens it in a window of its own) and
// when no second process could be started (for the engine's cart, without that button).
//
// Views by object name: "cd_prompt", "cd_idle", "cd_basket"; in the basket the lines are
// "cd_line_<id>" (property "highlighted") and the total "cd_total_value".

#include "core/json.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QGridLayout;
class QPushButton;

namespace corvane {

class ProviderContainer;

// How long the views take to cross-fade, and a basket line's highlight.
inline constexpr int kDisplayViewFadeMs = 350;
inline constexpr int kDisplayHighlightMs = 2000;
inline constexpr int kDisplaySlideMs = 6000;
inline constexpr int kDisplaySlideFadeMs = 400;

class CustomerDisplayScreen : public QWidget {
    Q_OBJECT
public:
    // Without `cartId` the screen takes the register engine's cart id once, when it is made.
    CustomerDisplayScreen(ProviderContainer &container, std::optional<QString> cartId, bool showOpenButton,
                          QWidget *parent = nullptr);
    ~CustomerDisplayScreen() override;

    // The cart id in use (the prompt changes it).
    QString cartId() const { return cartId_; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    enum class View { none, prompt, idle, basket };
    void choose();
    void showSnapshot(const std::optional<Json> &snapshot);
    void switchTo(View view, QWidget *widget);
    void submitCode(const QString &code);
    void openSecondWindow();
    void placeOpenButton();
    void retranslate();

    ProviderContainer &container_;
    // A screen that fills a window of its own puts that window in full screen when first shown
    // and gives it back its former state when the screen goes.
    QPointer<QWidget> fullScreenWindow_;
    Qt::WindowStates windowStateBefore_;
    bool fullScreenAsked_ = false;
    QString cartId_;
    bool showOpenButton_;
    QGridLayout *stack_;
    View view_ = View::none;
    QPointer<QWidget> current_;
    QPointer<QObject> feedScope_;
    QString watching_; // the root and cart id the feed was made for
    QPushButton *openButton_ = nullptr;
};

} // namespace corvane
