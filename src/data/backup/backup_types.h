#pragma once

// The values of a backup: its stages with their labels and progress fractions, the progress
// event, the finished backup and the one failure type. Labels and messages are English phrases
// that the screen looks up in the text table.

#include "core/async_value.h"

#include <QString>

#include <optional>

namespace corvane {

enum class BackupStage {
    preparing,
    snapshot,
    packaging,
    saving,
    done,
};

QString backupStageLabel(BackupStage stage);
double backupStageFraction(BackupStage stage);

struct BackupProgress {
    BackupStage stage = BackupStage::preparing;
    bool operator==(const BackupProgress &) const = default;
};

struct BackupResult {
    // Where the archive was saved.
    QString path;
    // The saved file's size.
    qint64 bytes = 0;
    // True when the user chose the place in a save dialog; false for the documents folder.
    bool picked = false;
    // Rows counted before the snapshot; -1 when counting failed.
    qint64 orders = -1;
    qint64 customers = -1;

    // "1.0 MB" from 1048576 bytes on (mebibytes, one decimal), "<n> B" below 1024, else
    // kibibytes without decimals and " KB".
    QString readableSize() const;
    bool operator==(const BackupResult &) const = default;
};

class BackupException : public Error {
public:
    explicit BackupException(QString message, std::optional<QString> detail = std::nullopt)
        : Error(std::move(message)), detail_(std::move(detail))
    {
    }
    const std::optional<QString> &detail() const { return detail_; }
    // The message alone, or the message, ": " and the detail.
    QString toString() const;
    QString text() const override { return toString(); }

private:
    std::optional<QString> detail_;
};

// The messages of BackupException.
namespace backup_messages {
inline constexpr const char *kNoDatabase = "There is no database on this device to back up yet";
inline constexpr const char *kCannotReadDatabase = "Could not read the database file";
inline constexpr const char *kTooLarge = "The database is too large to back up to a single file";
inline constexpr const char *kCannotSave = "Could not save the backup to that location";
inline constexpr const char *kCannotCreate = "Could not create the backup";
} // namespace backup_messages

} // namespace corvane
