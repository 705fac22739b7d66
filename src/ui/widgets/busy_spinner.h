#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

namespace corvane {

// A small turning arc that shows work under way; it turns only while visible.
class BusySpinner : public QWidget {
    Q_OBJECT
public:
    explicit BusySpinner(int size, QColor colour, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QColor colour_;
    QVariantAnimation *turn_;
    qreal angle_ = 0;
};

} // namespace corvane
