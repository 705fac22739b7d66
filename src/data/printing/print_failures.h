#pragma once

// Print failures the till announces. Documents printed without anybody waiting for them (bills,
// kitchen tickets) report their failure here in words; the till's window shows every report on
// red with its messenger.

#include "core/provider.h"

#include <QString>

namespace corvane {

struct PrintFailureReport {
    // How many failures were reported in this container; 0 before the first.
    int count = 0;
    // The latest failure's notice, in the words shown to the cashier.
    QString notice;
    bool operator==(const PrintFailureReport &) const = default;
};

class PrintFailuresNotifier : public Notifier<PrintFailureReport> {
public:
    PrintFailureReport build() override { return {}; }
    // Publishes a failure; the same notice twice is two reports.
    void report(const QString &notice);
};
extern NotifierProvider<PrintFailuresNotifier> printFailuresProvider;

} // namespace corvane
