#pragma once

// Where the register session gate and the session chip stand in the shell. The register
// engine and its session lookup come later; until then the register state never counts as
// loaded, so the gate shows its child and the chip shows nothing.

#include <QWidget>

namespace corvane {

class ProviderContainer;

// Wraps a register screen; shows the closed-register screen instead while the register has no
// open session (once the register state exists), else the child.
class PosSessionGate : public QWidget {
    Q_OBJECT
public:
    PosSessionGate(ProviderContainer &container, QWidget *child, QWidget *parent = nullptr);
    QWidget *child() const { return child_; }

private:
    QWidget *child_;
};

// The register session chip of the top bar: nothing until the register state has loaded.
class PosSessionIndicator : public QWidget {
    Q_OBJECT
public:
    explicit PosSessionIndicator(ProviderContainer &container, QWidget *parent = nullptr);
};

} // namespace corvane
