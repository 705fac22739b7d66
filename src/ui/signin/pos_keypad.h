#pragma once

#include "ui/l10n/app_localizations.h"

#include <QWidget>

#include <functional>

class QAbstractButton;
class QGraphicsOpacityEffect;
class QGridLayout;
class QPropertyAnimation;

namespace corvane {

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

} // namespace corvane
