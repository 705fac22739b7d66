#pragma once

// How the till asks for a customer display and how a starting process learns that it is one.
// The till hands the request over three ways at once: the child's arguments, the child's
// environment value CORVANE_CUSTOMER_DISPLAY and the request file "customer_display_request"
// in the application-support folder (stamp|cart id|tenant code|language).

#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

struct DisplayRequest {
    QString cartId;
    std::optional<QString> locale;
    std::optional<QString> tenantSlug;

    bool operator==(const DisplayRequest &) const = default;
};

// A request file is honoured only this long after it was written.
inline constexpr qint64 kDisplayRequestWindowMs = 30000;
inline constexpr const char *kDisplayRequestFile = "customer_display_request";
inline constexpr const char *kDisplayEnvVariable = "CORVANE_CUSTOMER_DISPLAY";

// From the process arguments (without the executable), else from CORVANE_CUSTOMER_DISPLAY.
// A tenant code that is not a valid code counts as none. Never fails.
std::optional<DisplayRequest> customerDisplayArgs(const QStringList &arguments);

// Reads and deletes the request file; honoured only when 0..30000 ms old. Never fails.
std::optional<DisplayRequest> readCustomerDisplayRequest();

// A display that took its request from its arguments or environment deletes a request file
// left for the same cart, so the next plain start is a till again.
void discardDisplayRequestFor(const QString &cartId);

// Writes the request file, then starts this executable (or `program`) again as the display.
// False when the process could not be started. The till keeps no handle of the child; `pid`,
// when given, receives its process id.
bool openCustomerDisplayWindow(const QString &cartId, const QString &locale, const std::optional<QString> &tenantSlug,
                               const QString &program = QString(), qint64 *pid = nullptr);

} // namespace corvane
