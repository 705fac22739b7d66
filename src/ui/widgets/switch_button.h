#pragma once

#include <QAbstractButton>

namespace corvane {

// An on/off switch: a rounded track with a white thumb, orange when on, grey when off. The thumb
// stands at the trailing end when on (the left end in Arabic). Checkable; Tab gives it the focus
// and Space toggles it.
class SwitchButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kDefaultWidth = 60;
    static constexpr int kDefaultHeight = 48;

    explicit SwitchButton(QWidget *parent = nullptr, int width = kDefaultWidth, int height = kDefaultHeight);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace corvane
