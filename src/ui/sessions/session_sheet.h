#pragma once

// The session sheet: the cashier's window on the register session, rising from the bottom when
// the session chip is tapped. Offline, or when the session could not be looked up, it says so;
// with a session open it shows the session's figures, its expected cash and "Close session";
// without one, the open-session form.

#include "core/provider.h"
#include "ui/widgets/dialog_frame.h"

#include <qcoro/qcorotask.h>

#include <QString>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace corvane {

class OpenSessionForm;

class SessionSheet : public DialogFrame {
    Q_OBJECT
public:
    SessionSheet(ProviderContainer &container, QWidget *parent = nullptr);

private:
    void render();
    void renderDetail(QVBoxLayout *layout);
    void clearBody();

    ProviderContainer &container_;
    QLabel *padlock_;
    QLabel *title_;
    QScrollArea *scroll_;
    QWidget *body_;
    QString shownCase_;
    OpenSessionForm *form_ = nullptr;
    QString previewKey_;
    SubscriptionHandle previewWatch_;
};

// Opens the sheet over `anchor`'s window; first, when the register is online with an empty
// cart, asks the engine to look the session up again (without waiting). Ends when it closes.
QCoro::Task<> showPosSessionSheet(QWidget *anchor, ProviderContainer *container);

} // namespace corvane
