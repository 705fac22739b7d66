#pragma once

#include <QAbstractButton>
#include <QString>

class QToolButton;

namespace corvane {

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

} // namespace corvane
