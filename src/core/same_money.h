#pragma once

// One rule for "the same amount of money", wherever the till tells whether an amount the cloud
// gives back is the one it sent (a payment, a cash movement, a save's price, a due that dropped).

#include <cmath>

namespace corvane {

// Amounts closer than this are one amount: far below the smallest unit any currency is given in
// (a thousandth), far above the error of a double on sums of such amounts.
inline constexpr double kSameMoneySlack = 0.00005;

inline bool sameMoney(double a, double b)
{
    return std::abs(a - b) < kSameMoneySlack;
}

} // namespace corvane
