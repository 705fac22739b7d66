#pragma once

// The PIN entry elements of the lock screen, the set-PIN dialog and the sign-in screen:
// the on-screen keypad with circular keys (PinPad), the hardware-key handler
// (PinKeyboardListener) and the row of four PIN dots (PinDots).

#include <QAbstractButton>
#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QGridLayout;
class QHBoxLayout;
class QVariantAnimation;

namespace corvane {

class AppLocalizations;

// The ASCII digit that a typed key's text stands for (see asciiDigit); none for anything else.
std::optional<QChar> pinDigitOf(const QString &text);

// One circular key of PinPad.
class PinKey : public QAbstractButton {
    Q_OBJECT
public:
    // `label` empty: the delete key (a backspace icon, circle only while pressed).
    PinKey(const QString &label, bool dark, QWidget *parent = nullptr);
    void setMetrics(int width, int height, int labelSize);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool dark_;
    int width_ = 74;
    int height_ = 64;
    int labelSize_ = 24;
};

// Keys 1 2 3 / 4 5 6 / 7 8 9 / (empty) 0 delete. Rows follow the reading direction. Keys never
// take the keyboard focus, so typing keeps working after a tap.
class PinPad : public QWidget {
    Q_OBJECT
public:
    struct Metrics {
        int keyWidth;
        int keyHeight;
        int horizontalGap; // on each side of a key
        int verticalGap;   // above and below each row
        int labelSize;     // key labels and the delete icon
    };

    PinPad(std::function<void(QString)> onDigit, std::function<void()> onDelete, bool dark, Metrics metrics,
           QWidget *parent = nullptr);

    void setMetrics(Metrics metrics);
    const Metrics &metrics() const { return metrics_; }
    // "0" to "9", or "delete".
    PinKey *key(const QString &name) const;
    // The delete key's label for assistive technology.
    void retranslate(const AppLocalizations &l10n);

private:
    Metrics metrics_;
    QGridLayout *grid_;
    QWidget *blank_;
};

// The light keypad of the PIN dialogs.
inline constexpr PinPad::Metrics kDialogPinPad{74, 64, 6, 5, 24};

// Wraps a child and turns hardware keys into PIN entry. It takes the keyboard focus when
// shown and reacts to key presses and their auto-repeat: Backspace deletes; Enter (also the
// keypad's) submits when a submit action is given and the listener itself holds the focus;
// a typed ASCII or Arabic-Indic digit enters that digit. Other keys pass on to the parent.
class PinKeyboardListener : public QWidget {
    Q_OBJECT
public:
    PinKeyboardListener(std::function<void(QString)> onDigit, std::function<void()> onDelete,
                        std::function<void()> onSubmit, QWidget *child, QWidget *parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    // While it has the keyboard, a navy ring around the PIN's dots shows where typing goes.
    void paintEvent(QPaintEvent *event) override;

private:
    std::function<void(QString)> onDigit_;
    std::function<void()> onDelete_;
    std::function<void()> onSubmit_;
};

// Four dots: the first n filled, the others hollow rings. The dots are named "pin-dot-0" to
// "pin-dot-3". For assistive technology the row reads "PIN", "n/4".
class PinDots : public QWidget {
    Q_OBJECT
public:
    struct Style {
        int size;
        int spacing;
        QColor filled;
        QColor ring;
        QColor errorRing;
        int fadeMs = 0; // how long a dot takes to fill or empty
        bool ringWhenFilled = false;
    };
    static constexpr int kLength = 4;

    explicit PinDots(Style style, QWidget *parent = nullptr);

    void setCount(int count);
    int count() const { return count_; }
    void setError(bool error);
    bool hasError() const { return error_; }
    // Moves the row sideways by sin(3πt)·7·(1−t) for t from 0 to 1 over 260 ms.
    void shake();
    bool isShaking() const;

private:
    void place(qreal offset);

    Style style_;
    int count_ = 0;
    bool error_ = false;
    QHBoxLayout *row_;
    QVariantAnimation *shake_;
};

} // namespace corvane
