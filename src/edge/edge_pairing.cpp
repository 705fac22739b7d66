/*
 * Holds at most one pairing code at a time, minted by issue() and spent by redeem(), which checks
 * presence, then expiry, then equality, and clears the code on a match or once it has expired.
 */
#include "edge/edge_pairing.h"

#include "core/clock.h"
#include "edge/edge_devices.h"

#include <QRandomGenerator>

#include <cstring>

namespace corvane {

EdgePairingCode EdgePairing::issue()
{
    current_ = EdgePairingCode{mintCode(), Clock::now().toUTC().addSecs(lifetimeSeconds_)};
    return *current_;
}

bool EdgePairing::redeem(const QString &code)
{
    if (!current_) {
        return false;
    }
    if (!current_->isValidAt(Clock::now())) {
        current_.reset();
        return false;
    }
    // A mismatch leaves the code current, so a mistyped entry can still be followed by the right
    // one until expiry.
    if (!EdgeDeviceStore::constantTimeEquals(current_->code, code)) {
        return false;
    }
    current_.reset();
    return true;
}

QString EdgePairing::mintCode()
{
    // kAlphabet has 32 characters (I, O, 0 and 1 are absent), so the index below runs from 0 to
    // 31.
    const qsizetype alphabetSize = qsizetype(std::strlen(kAlphabet));
    QString code;
    for (int i = 0; i < kCodeLength; ++i) {
        code.append(QLatin1Char(kAlphabet[QRandomGenerator::system()->bounded(int(alphabetSize))]));
    }
    return code;
}

Json EdgePairingPayload::toJson() const
{
    return Json{{"v", 1},
                {"host", host.toStdString()},
                {"port", port},
                {"pin", pin.toStdString()},
                {"code", code.toStdString()},
                {"edge_id", edgeId.toStdString()}};
}

QString EdgePairingPayload::encode() const
{
    return QString::fromUtf8(dumpJson(toJson()));
}

} // namespace corvane
