#pragma once

// The branch the till works in: stored in "corvane_branch", published by
// selectedBranchProvider. None means the till works without a branch.

#include "core/provider.h"

#include <QString>

#include <optional>

namespace corvane {

class BranchStore {
public:
    static QString filePath();
    // The stored id (trimmed, decimal); none when missing, unreadable or not a whole number.
    static std::optional<qint64> load();
    static void save(qint64 id);
    static void clear();
};

// The branch read at start; none by default.
extern Provider<std::optional<qint64>> initialSelectedBranchProvider;

class SelectedBranchNotifier : public Notifier<std::optional<qint64>> {
public:
    std::optional<qint64> build() override;
    // Saves, then publishes. Never fails.
    void select(qint64 id);
    // Deletes the file, then publishes none. Never fails.
    void clear();
};

extern NotifierProvider<SelectedBranchNotifier> selectedBranchProvider;

} // namespace corvane
