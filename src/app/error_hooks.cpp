/*
 * Sends failures to Diagnostics by three routes: Qt's messages, exceptions leaving event delivery,
 * and std::terminate. The message route passes everything on to the handler it replaced; the
 * terminate route ends by aborting.
 */
#include "app/error_hooks.h"

#include "core/diagnostics.h"

#include <exception>

namespace corvane {

namespace {

QtMessageHandler previousHandler = nullptr;
bool hooksInstalled = false;

void toolkitMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const bool platform = QByteArray(context.category ? context.category : "").startsWith("qt.qpa");
    // Platform messages count from warning level up, others only when critical or fatal: a qt.qpa
    // warning is recorded, a default-category warning is not.
    if (platform && type != QtDebugMsg && type != QtInfoMsg) {
        Diagnostics::record(message, QString(), QStringLiteral("platform"));
    } else if ((type == QtCriticalMsg || type == QtFatalMsg) && !message.contains(QLatin1String("already pressed"))) {
        Diagnostics::record(message, QString(), QStringLiteral("tessel"));
    }
    if (previousHandler) {
        previousHandler(type, context, message);
    }
}

void logTermination()
{
    if (auto error = std::current_exception()) {
        Diagnostics::record(error, QStringLiteral("uncaught"));
    } else {
        Diagnostics::record(QStringLiteral("terminate called"), QString(), QStringLiteral("uncaught"));
    }
    // A terminate handler must not return.
    std::abort();
}

} // namespace

bool CorvaneApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        Diagnostics::record(std::current_exception(), QStringLiteral("uncaught"));
        // Qt sees the event as not handled.
        return false;
    }
}

void installToolkitErrorHooks()
{
    // A second install would store toolkitMessageHandler as its own previousHandler, and the next
    // message would recurse without end.
    if (hooksInstalled) {
        return;
    }
    hooksInstalled = true;
    previousHandler = qInstallMessageHandler(toolkitMessageHandler);
}

void installTerminateLogger()
{
    std::set_terminate(logTermination);
}

} // namespace corvane
