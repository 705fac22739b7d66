/*
 * Neither widget reads the container it is given: the gate lays its child out edge to edge without
 * a condition, and the indicator is fixed at zero size.
 */
#include "ui/shell/session_slots.h"

#include <QVBoxLayout>

namespace corvane {

PosSessionGate::PosSessionGate(ProviderContainer &, QWidget *child, QWidget *parent) : QWidget(parent), child_(child)
{
    setObjectName(QStringLiteral("pos_session_gate"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
}

PosSessionIndicator::PosSessionIndicator(ProviderContainer &, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("pos_session_indicator"));
    setFixedSize(0, 0);
}

} // namespace corvane
