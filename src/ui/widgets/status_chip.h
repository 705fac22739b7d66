#pragma once

#include <QColor>
#include <QLabel>

namespace corvane {

// A small status label of the back office's lists and pages: the label in its colour, 11 px
// semi-bold, on the colour at 12 % with a one-pixel border at 40 % and rounded corners.
class StatusChip : public QLabel {
    Q_OBJECT
public:
    StatusChip(const QString &label, const QColor &colour, QWidget *parent = nullptr);
    void set(const QString &label, const QColor &colour);
    QColor colour() const { return colour_; }

private:
    QColor colour_;
};

} // namespace corvane
