#pragma once

#include <QAbstractButton>
#include <QPixmap>
#include <QString>

class QPainter;

namespace corvane {

// A product tile: picture (the cached photo of `photoUrl`, else a placeholder), name and price.
// The menu style shows the name bold on up to two lines and an "Options" badge when asked; the
// offline style shows one line of name and a grey price.
class ProductTile : public QAbstractButton {
    Q_OBJECT
public:
    enum class Look { Menu, Offline };
    ProductTile(Look look, QString name, QString price, QString photoUrl, bool hasOptions, QWidget *parent = nullptr);

    const QString &name() const { return name_; }
    const QString &price() const { return price_; }
    bool hasOptionsBadge() const { return hasOptions_; }
    // The badge's word (translated by the owner).
    void setBadgeText(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Look look_;
    QString name_;
    QString price_;
    QString badge_;
    bool hasOptions_;
    QPixmap photo_;
};

// Paints `text` in `rect` on at most `maxLines` lines, the last cut with an ellipsis; answers
// the height used.
int drawElidedLines(QPainter &painter, const QRect &rect, const QString &text, int maxLines, Qt::Alignment align);

} // namespace corvane
