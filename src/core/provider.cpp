#include "core/provider.h"

#include <QTimer>

#include <algorithm>

namespace corvane {

QString describeException(const std::exception_ptr &error)
{
    if (!error) {
        return {};
    }
    try {
        std::rethrow_exception(error);
    } catch (const Error &e) {
        return e.text();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// --- Subscription ----------------------------------------------------------------------------

Subscription::Subscription(std::weak_ptr<detail::ElementBase> element, quint64 id)
    : element_(std::move(element)), id_(id)
{
}

Subscription::Subscription(Subscription &&other) noexcept
    : element_(std::move(other.element_)), id_(std::exchange(other.id_, 0))
{
}

Subscription &Subscription::operator=(Subscription &&other) noexcept
{
    if (this != &other) {
        cancel();
        element_ = std::move(other.element_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

Subscription::~Subscription()
{
    cancel();
}

void Subscription::cancel()
{
    if (id_ == 0) {
        return;
    }
    if (auto element = element_.lock()) {
        element->removeListener(id_);
    }
    id_ = 0;
    element_.reset();
}

bool Subscription::active() const
{
    auto element = element_.lock();
    return id_ != 0 && element && !element->isDisposed();
}

// --- Ref -------------------------------------------------------------------------------------

void Ref::onDispose(std::function<void()> callback)
{
    owner_->addDisposer(std::move(callback));
}

void Ref::invalidateSelf()
{
    owner_->markNeedsRebuild();
}

void Ref::invalidate(const ProviderBase &provider)
{
    container().invalidate(provider);
}

ProviderContainer &Ref::container() const
{
    return owner_->container();
}

// --- ElementBase -----------------------------------------------------------------------------

namespace detail {

ElementBase::ElementBase(ProviderContainer &container, const ProviderBase &provider)
    : container_(&container), provider_(&provider), ref_(this)
{
}

void ElementBase::ensureBuilt()
{
    if (disposed_) {
        throw std::logic_error("provider read after it was disposed");
    }
    if (!dirty_) {
        return;
    }
    if (building_) {
        throw std::logic_error("circular dependency between providers: " + provider_->name().toStdString());
    }
    auto keep = shared_from_this();
    building_ = true;
    dirty_ = false;
    performBuild();
    building_ = false;
    if (rebuildAfterBuild_) {
        rebuildAfterBuild_ = false;
        markNeedsRebuild();
    }
}

void ElementBase::markNeedsRebuild()
{
    if (disposed_) {
        return;
    }
    if (building_) {
        rebuildAfterBuild_ = true;
        return;
    }
    if (dirty_) {
        return;
    }
    auto keep = shared_from_this();
    tearDownBuildState();
    dirty_ = true;
    if (!hasListeners()) {
        return;
    }
    building_ = true;
    dirty_ = false;
    const bool changed = performBuild();
    building_ = false;
    if (changed) {
        notifyChanged();
    }
    if (rebuildAfterBuild_) {
        rebuildAfterBuild_ = false;
        markNeedsRebuild();
    }
}

void ElementBase::notifyChanged()
{
    auto keep = shared_from_this();
    const std::vector<ElementBase *> dependents(dependents_.begin(), dependents_.end());
    for (ElementBase *dependent : dependents) {
        if (dependents_.count(dependent)) {
            dependent->markNeedsRebuild();
        }
    }
    auto listeners = listeners_;
    for (auto &[id, callback] : listeners) {
        if (disposed_) {
            break;
        }
        if (listeners_.count(id)) {
            callback();
        }
    }
}

void ElementBase::tearDownBuildState()
{
    auto disposers = std::move(disposers_);
    disposers_.clear();
    for (auto &callback : disposers) {
        callback();
    }
    innerSubscriptions_.clear();
    auto watching = std::move(watching_);
    watching_.clear();
    for (auto &dependency : watching) {
        dependency->dependents_.erase(this);
        if (!dependency->hasListeners()) {
            dependency->scheduleDisposeCheck();
        }
    }
}

void ElementBase::dispose()
{
    if (disposed_) {
        return;
    }
    auto keep = shared_from_this();
    disposed_ = true;
    ++generation_;
    container_->forget(*provider_, this);
    tearDownBuildState();
    releaseValue();
    listeners_.clear();
    const std::vector<ElementBase *> dependents(dependents_.begin(), dependents_.end());
    dependents_.clear();
    if (!container_->isDestroying()) {
        for (ElementBase *dependent : dependents) {
            dependent->markNeedsRebuild();
        }
    }
    resumeWaiters();
}

void ElementBase::addDependency(const std::shared_ptr<ElementBase> &dependency)
{
    if (dependency.get() == this) {
        throw std::logic_error("a provider cannot watch itself");
    }
    if (std::find(watching_.begin(), watching_.end(), dependency) == watching_.end()) {
        watching_.push_back(dependency);
    }
    dependency->dependents_.insert(this);
}

quint64 ElementBase::addListener(std::function<void()> callback)
{
    const quint64 id = nextListenerId_++;
    listeners_.emplace(id, std::move(callback));
    return id;
}

void ElementBase::removeListener(quint64 id)
{
    listeners_.erase(id);
    if (!hasListeners()) {
        scheduleDisposeCheck();
    }
}

void ElementBase::addInnerSubscription(Subscription subscription)
{
    innerSubscriptions_.push_back(std::move(subscription));
}

void ElementBase::addDisposer(std::function<void()> callback)
{
    disposers_.push_back(std::move(callback));
}

void ElementBase::unpin()
{
    --pins_;
    if (!hasListeners()) {
        scheduleDisposeCheck();
    }
}

void ElementBase::resumeWaiters()
{
    auto waiters = std::move(waiters_);
    waiters_.clear();
    for (auto handle : waiters) {
        handle.resume();
    }
}

void ElementBase::scheduleDisposeCheck()
{
    if (disposed_ || !provider_->autoDispose() || container_->isDestroying()) {
        return;
    }
    std::weak_ptr<ElementBase> weak = shared_from_this();
    QTimer::singleShot(0, container_->guard(), [weak]() {
        auto element = weak.lock();
        if (element && !element->disposed_ && !element->hasListeners()) {
            element->dispose();
        }
    });
}

} // namespace detail

// --- ProviderContainer -----------------------------------------------------------------------

ProviderContainer::ProviderContainer(std::vector<Override> overrides) : guard_(std::make_unique<QObject>())
{
    for (auto &o : overrides) {
        overrides_[o.target] = std::move(o);
    }
}

ProviderContainer::~ProviderContainer()
{
    destroying_ = true;
    // Newest first: values made later usually depend on values made earlier.
    for (auto it = creationOrder_.rbegin(); it != creationOrder_.rend(); ++it) {
        auto found = elements_.find(*it);
        if (found != elements_.end()) {
            auto element = found->second;
            element->dispose();
        }
    }
    elements_.clear();
}

std::shared_ptr<detail::ElementBase> ProviderContainer::elementFor(const ProviderBase &provider)
{
    if (destroying_) {
        throw std::logic_error("container is being destroyed");
    }
    auto found = elements_.find(&provider);
    if (found != elements_.end()) {
        return found->second;
    }
    std::shared_ptr<detail::ElementBase> element;
    auto o = overrides_.find(&provider);
    if (o == overrides_.end() && provider.family()) {
        o = overrides_.find(provider.family());
    }
    if (o != overrides_.end()) {
        element = o->second.factory(*this, provider);
    } else {
        element = provider.createElement(*this);
    }
    elements_.emplace(&provider, element);
    creationOrder_.erase(std::remove(creationOrder_.begin(), creationOrder_.end(), &provider), creationOrder_.end());
    creationOrder_.push_back(&provider);
    if (provider.autoDispose()) {
        element->scheduleDisposeCheck();
    }
    return element;
}

void ProviderContainer::invalidate(const ProviderBase &provider)
{
    auto found = elements_.find(&provider);
    if (found != elements_.end()) {
        auto element = found->second;
        element->markNeedsRebuild();
    }
}

bool ProviderContainer::exists(const ProviderBase &provider) const
{
    return elements_.count(&provider) > 0;
}

void ProviderContainer::forget(const ProviderBase &provider, const detail::ElementBase *element)
{
    if (destroying_) {
        return;
    }
    auto found = elements_.find(&provider);
    if (found != elements_.end() && found->second.get() == element) {
        elements_.erase(found);
    }
}

} // namespace corvane
