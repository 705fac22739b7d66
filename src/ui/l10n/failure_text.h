#pragma once

// The one wording of a failure for the user, in the window's language. A cloud failure is told
// plainly: the cloud's own message when a refusal carried one, else what happened (no
// connection, the cloud failing) or the till's own finding; a write whose outcome is
// unknown says it may have been recorded. Transport wording (time-outs, socket errors) and the
// technical form of a failure never reach the user.

#include <QString>

#include <exception>

namespace corvane {

QString cloudFailureText(const std::exception_ptr &error);

// Text-table keys.
inline constexpr const char *kNoConnectionMessage = "Could not reach the cloud. Check the connection and try again.";
inline constexpr const char *kCloudFailedMessage = "The cloud could not do this right now. Try again in a moment.";

} // namespace corvane
