/*
 * Remembers the selected branch's id in a device file and publishes it to the program through a
 * notifier. Selecting or clearing changes both.
 */
#include "data/branch/branch_store.h"

#include "core/json.h"
#include "core/paths.h"

namespace corvane {

namespace {
const QString kBranchFile = QStringLiteral("corvane_branch");
}

QString BranchStore::filePath()
{
    return appFilePath(kBranchFile);
}

// Gives none when there is no content to read; otherwise the text is parsed back from the decimal
// form save() writes.
std::optional<qint64> BranchStore::load()
{
    const auto content = readDeviceFile(filePath());
    if (!content) {
        return std::nullopt;
    }
    return parseWholeNumber(QString::fromUtf8(*content));
}

void BranchStore::save(qint64 id)
{
    writeDeviceFile(filePath(), QByteArray::number(id));
}

void BranchStore::clear()
{
    removeDeviceFile(filePath());
}

Provider<std::optional<qint64>> initialSelectedBranchProvider([](Ref &) { return std::optional<qint64>(); },
                                                              QStringLiteral("initialSelectedBranch"));

std::optional<qint64> SelectedBranchNotifier::build()
{
    // The starting state comes from this provider, not from the file; its default is no branch.
    return ref().read(initialSelectedBranchProvider);
}

void SelectedBranchNotifier::select(qint64 id)
{
    // The file goes first: if writing it throws, the state keeps the previous branch.
    BranchStore::save(id);
    setState(id);
}

void SelectedBranchNotifier::clear()
{
    BranchStore::clear();
    setState(std::nullopt);
}

NotifierProvider<SelectedBranchNotifier> selectedBranchProvider(QStringLiteral("selectedBranch"));

} // namespace corvane
