#pragma once

// The update banner: a full-width strip above the shell's content that tells the cashier about a
// newer build and, for a mandatory one, how long the till keeps selling. It follows
// updateDecisionProvider and takes no space for the statuses unknown and upToDate. A click
// anywhere on it opens the update details dialog, which only informs (the till installs
// nothing itself).

#include "data/updates/update_models.h"
#include "ui/widgets/dialog_frame.h"

#include <QColor>
#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QLabel;
class QVariantAnimation;

namespace corvane {

class AppLocalizations;
class ProviderContainer;

// The remaining grace of a decision in words: "<whole hours> hours", or "less than an hour"
// below one hour or without a grace end. Counted from the decision's time, not from now.
QString updateRemainingText(const UpdateGateDecision &decision, const AppLocalizations &l10n);

class UpdateBanner : public QWidget {
    Q_OBJECT
public:
    UpdateBanner(ProviderContainer &container, QWidget *parent = nullptr);

    // What the strip shows (empty while hidden).
    QString titleText() const;
    QString detailText() const;
    QColor backgroundColour() const { return target_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void render();

    ProviderContainer &container_;
    UpdateGateDecision decision_;
    QLabel *icon_;
    QLabel *title_;
    QLabel *detail_;
    QLabel *chevron_;
    QColor shown_;
    QColor target_;
    QVariantAnimation *fade_;
};

class UpdateDetailsDialog : public DialogFrame {
    Q_OBJECT
public:
    UpdateDetailsDialog(const UpdateGateDecision &decision, const AppLocalizations &l10n, QWidget *parent = nullptr);
};

// Reads the decision once, opens the dialog and returns when it is closed.
QCoro::Task<> showUpdateDetailsDialog(ProviderContainer &container, QPointer<QWidget> parent);

} // namespace corvane
