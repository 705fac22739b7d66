/*
 * Gives the stages of a backup their phrases and progress fractions, formats the size of the saved
 * file and builds the text of a failure. Each result depends on the given value alone.
 */
#include "data/backup/backup_types.h"

#include <cmath>

namespace corvane {

QString backupStageLabel(BackupStage stage)
{
    switch (stage) {
    case BackupStage::preparing:
        return QStringLiteral("Preparing…");
    case BackupStage::snapshot:
        return QStringLiteral("Copying the database…");
    case BackupStage::packaging:
        return QStringLiteral("Packaging the backup…");
    case BackupStage::saving:
        return QStringLiteral("Saving to the chosen location…");
    case BackupStage::done:
        return QStringLiteral("Done");
    }
    return {};
}

// The fractions rise in the order of the enumerators, from 0.05 to 1.0, so progress moves forward
// as long as stages are reported in that order.
double backupStageFraction(BackupStage stage)
{
    switch (stage) {
    case BackupStage::preparing:
        return 0.05;
    case BackupStage::snapshot:
        return 0.2;
    case BackupStage::packaging:
        return 0.6;
    case BackupStage::saving:
        return 0.85;
    case BackupStage::done:
        return 1.0;
    }
    return 0;
}

QString BackupResult::readableSize() const
{
    constexpr qint64 kKiB = 1024;
    constexpr qint64 kMiB = 1024 * 1024;
    if (bytes >= kMiB) {
        return QString::number(double(bytes) / double(kMiB), 'f', 1) + QStringLiteral(" MB");
    }
    if (bytes < kKiB) {
        return QString::number(bytes) + QStringLiteral(" B");
    }
    // Rounds to the nearest whole number: 1536 bytes are 1.5 and give "2 KB", and 1048575 bytes,
    // one below the limit above, give "1024 KB".
    return QString::number(qint64(std::round(double(bytes) / double(kKiB)))) + QStringLiteral(" KB");
}

QString BackupException::toString() const
{
    return detail_ ? message() + QStringLiteral(": ") + *detail_ : message();
}

} // namespace corvane
