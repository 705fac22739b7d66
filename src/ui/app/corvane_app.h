#pragma once

#include "core/provider.h"

#include <QPointer>
#include <QWidget>

#include <optional>

namespace corvane {

class Messenger;
class Navigator;
class ProviderContainer;

// The till's root view: the window with its page stack, floating messages and the root gate,
// which decides from a handful of shared values which screen the till shows (tenant picker,
// sign-in, lock, branch choice, first download, shell). No screen leads on by itself: each
// changes a shared value and the gate, recomputed on every change, shows what follows.
class CorvaneApp : public QWidget {
    Q_OBJECT
public:
    enum class Home { TenantPicker, Login, Lock, Branch };

    explicit CorvaneApp(ProviderContainer &container, QWidget *parent = nullptr);
    ~CorvaneApp() override;

    Home home() const { return home_; }
    Navigator *navigator() const { return navigator_; }

private:
    void recompute();

    ProviderContainer &container_;
    Navigator *navigator_;
    Messenger *messenger_;
    Home home_ = Home::TenantPicker;
    bool hasHome_ = false;
};

// What the root gate does when a sync run ends unauthorized: the sign-in token goes at once (the
// gate then shows sign-in) and the stored branch is cleared, so that the branch is asked again
// after the next sign-in. The signed-in identifier stays.
void returnToSignInAfterUnauthorizedSync(ProviderContainer &container);

// The branch step: the stored branch, or the tenant's branch list (two or more: the picker),
// then the first-download step.
class BranchGate : public QWidget {
    Q_OBJECT
public:
    explicit BranchGate(ProviderContainer &container, QWidget *parent = nullptr);

private:
    void recompute();
    void show(QWidget *content);

    ProviderContainer &container_;
    Subscription branches_;
    QPointer<QWidget> content_;
    QString contentKey_;
};

// The first-download step for one branch: the download screen until the tenant's first full
// download for that branch is done, then the shell.
class DownloadGate : public QWidget {
    Q_OBJECT
public:
    DownloadGate(ProviderContainer &container, std::optional<qint64> branchId, QWidget *parent = nullptr);

private:
    void recompute();
    void show(QWidget *content, const QString &key);

    ProviderContainer &container_;
    std::optional<qint64> branchId_;
    QPointer<QWidget> content_;
    QString contentKey_;
};

} // namespace corvane
