#pragma once

#include <QFrame>

class QLabel;
class QPushButton;

namespace corvane {

class ProviderContainer;

// What "Reconnect" does: manual offline off when it is on, a sync run started (not awaited),
// the register engine built again.
void reconnectRegister(ProviderContainer &container);

// The amber bar above the register while it sells offline: cloud-off icon, the offline text,
// the queued badge (count of local orders waiting for the push, from 1 on) and "Reconnect".
class OfflineModeBanner : public QFrame {
    Q_OBJECT
public:
    explicit OfflineModeBanner(ProviderContainer &container, QWidget *parent = nullptr);

private:
    void refresh();

    ProviderContainer &container_;
    QLabel *text_;
    QLabel *badge_;
    QPushButton *reconnect_;
};

} // namespace corvane
