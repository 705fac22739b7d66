#pragma once

// The branch picker: one card per branch of the tenant; tapping a card selects that branch,
// and the root gate moves on to the first download. No other action (no back, no refresh).
// Shown, the first card has the keyboard (Enter picks it; Tab goes to the next).

#include "core/json.h"

#include <QWidget>

#include <vector>

class QLabel;
class QVBoxLayout;

namespace corvane {

class AppLocalizations;
class ProviderContainer;

class BranchPickerScreen : public QWidget {
    Q_OBJECT
public:
    BranchPickerScreen(ProviderContainer &container, std::vector<Json> branches, QWidget *parent = nullptr);

    // Selects the branch of the card at `index` (the tap). A branch whose id is not a whole
    // number cannot be selected: nothing changes.
    void pick(int index);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void retranslate(const AppLocalizations &l10n);

    ProviderContainer &container_;
    std::vector<Json> branches_;
    QLabel *title_ = nullptr;
    QLabel *line_ = nullptr;
    std::vector<QLabel *> names_;
};

} // namespace corvane
