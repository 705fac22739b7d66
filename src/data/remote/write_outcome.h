#pragma once

// The one rule for a write to the cloud whose outcome is unknown.
//
// A write goes out once (ApiClient never sends it again by itself). When it fails in a way that
// leaves open whether the cloud did it (writeMayHaveArrived(): the connection closed before the
// answer, the time-out, a captive portal's page in place of the answer), the till neither
// reports a plain failure nor lets the user send it again blindly: it reads the record back,
// at once and then at every interval, until the record shows the write done or the settling
// window (counted from the send) has passed. A request held on a slow link can reach the cloud
// well after the client gave up on it, so the window is much longer than the time-out.
//
// The caller words the outcome: the value of a read-back that shows the write done goes down
// the success path; a failure rethrown at the end of the window is still unknown
// (outcomeUnknown(), the message then says it may have been recorded), also when the last
// read-back answered "not done": the request may still land after the window. The caller keeps
// its record marked for the run (the book of writes left open, open_writes.h); a retry reads the
// record first, does not send what is already done, and asks before sending again.

#include "core/json.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace corvane {

// How long the till keeps reading back a write whose outcome is unknown (from the send), and how often.
struct WriteSettling {
    int windowMs = 60000;
    int intervalMs = 3000;
    // After the window, a write left open is still looked at now and then (record_landings.h),
    // so a request that lands late shows on the screens.
    int lateWindowMs = 600000;
    int lateIntervalMs = 15000;
};

WriteSettling writeSettling();
// Tests shorten the window; none restores the default.
void setWriteSettlingForTesting(std::optional<WriteSettling> settling);

// Reads the record back: a value that shows the write done, or none while it does not show it.
// A read-back that throws counts as no answer.
using WriteReadBack = std::function<QCoro::Task<std::optional<Json>>()>;

// Sends once. Success: the answer. A failure for which writeMayHaveArrived() holds: calls
// `checking` (may be empty) and reads back (at once, then every interval) until a read-back
// shows the write done -> answers that value, or the window from the send has passed ->
// rethrows the failure with outcomeUnknown(). Any other failure is rethrown at once.
QCoro::Task<Json> sendWrite(std::function<QCoro::Task<Json>()> send, WriteReadBack readBack,
                            std::function<void()> checking = {});

// Text-table keys (English phrase keys) for the two states a screen shows around such a write.
// While the read-back runs:
inline constexpr const char *kWriteCheckingMessage = "Checking with the cloud whether it went through…";
// Under it, in a form whose own save is being checked (the check does not need the form):
inline constexpr const char *kLeaveWhileCheckingMessage = "You can leave this page: the check goes on without it.";
// When the window ended without a read-back showing it done:
inline constexpr const char *kWriteOutcomeUnknownMessage =
    "The cloud has not said whether it went through. It may have been recorded: check before trying again.";

} // namespace corvane
