#pragma once

#include <QApplication>

namespace corvane {

// The application object of every role. It is the error zone: an exception that escapes an
// event handler is logged as "uncaught" and the process goes on.
class CorvaneApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override;
};

// Routes Qt's own error reports into the log: platform-layer reports (qt.qpa.*) as "platform",
// the toolkit's other critical reports as "tessel", except a key reported as "already pressed"
// (keyboard state out of step), which is dropped. Earlier handlers still see every message.
void installToolkitErrorHooks();

// Logs an exception that would end the process ("uncaught") before it ends.
void installTerminateLogger();

} // namespace corvane
