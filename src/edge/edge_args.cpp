/*
 * Decides whether the process takes the edge role and on which port; the command line wins, so
 * CORVANE_EDGE is not read at all once "--edge" is present.
 */
#include "edge/edge_args.h"

#include "core/json.h"

namespace corvane {

namespace {
std::optional<qint64> portFrom(const QStringList &arguments)
{
    const qsizetype at = arguments.indexOf(QStringLiteral("--port"));
    // A trailing "--port" has no value to read: in "--edge --port" it sits at index 1, and 1 + 1
    // >= 2 yields no port.
    if (at < 0 || at + 1 >= arguments.size()) {
        return std::nullopt;
    }
    return parseWholeNumber(arguments[at + 1]);
}
} // namespace

std::optional<EdgeRequest> edgeArgs(const QStringList &arguments)
{
    if (arguments.contains(QStringLiteral("--edge"))) {
        return EdgeRequest{portFrom(arguments)};
    }
    if (!qEnvironmentVariableIsSet("CORVANE_EDGE")) {
        return std::nullopt;
    }
    const QString value = qEnvironmentVariable("CORVANE_EDGE");
    if (value.isEmpty() || value == QLatin1String("0") || value.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
        return std::nullopt;
    }
    return EdgeRequest{parseWholeNumber(value)};
}

} // namespace corvane
