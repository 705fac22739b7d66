#pragma once

// The centred message of a back-office board when it has nothing to list (none yet, none found,
// a failed read): an icon, a bold title, a grey body and an optional button, filled for an action
// that makes something and flat for one that undoes a filter. Its pieces are named after the
// board ("<prefix>_title", "<prefix>_text", "<prefix>_button").

#include <QColor>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

namespace corvane {

class MessagePane : public QWidget {
    Q_OBJECT
public:
    MessagePane(const QString &prefix, QWidget *parent);

    // Shows the message; an empty `buttonText` hides the button.
    void set(const QString &icon, const QColor &iconColour, const QString &title, const QString &body, const QString &buttonText,
             bool filledButton);
    QPushButton *button() const { return button_; }

private:
    QLabel *icon_;
    QLabel *title_;
    QLabel *text_;
    QPushButton *button_;
};

} // namespace corvane
