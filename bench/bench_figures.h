#pragma once

// Small helpers the benchmarks share: reading a numeric option and taking percentiles.

#include <QStringList>

#include <algorithm>
#include <vector>

namespace corvane::bench {

// The whole number after `name` among the arguments, or `fallback`.
inline int argValue(const QStringList &args, const QString &name, int fallback)
{
    const qsizetype at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args[at + 1].toInt() : fallback;
}

// The p-th percentile (0..1) of the values; 0 for none.
inline double percentile(std::vector<double> values, double p)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

} // namespace corvane::bench
