#pragma once

#include <QAbstractButton>
#include <QString>

namespace corvane {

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

} // namespace corvane
