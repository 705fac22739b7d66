/*
 * Publishes print failures as state whose rising count makes even a repeated notice a change.
 */
#include "data/printing/print_failures.h"

namespace corvane {

NotifierProvider<PrintFailuresNotifier> printFailuresProvider(QStringLiteral("printFailures"));

void PrintFailuresNotifier::report(const QString &notice)
{
    setState(PrintFailureReport{state().count + 1, notice});
}

} // namespace corvane
