#pragma once

// A piece of the till's window that code away from the window reaches through the state
// container (the messenger, the navigator). The window installs its own when it is made; a
// container without a window has none. Tests install theirs in their own container.

#include "core/provider.h"

#include <QPointer>

namespace corvane {

template <class W>
class WidgetSlot : public Notifier<QPointer<W>> {
public:
    QPointer<W> build() override { return {}; }
    void install(W *widget) { this->setState(QPointer<W>(widget)); }
};

} // namespace corvane
