/*
 * Keeps a graph of lazily built values current. A change marks the values that depend on it and
 * queues those with listeners or pins; the container's flush() then rebuilds the queued values and
 * afterwards notifies listeners, repeating until both queues are empty. Edges are stored on both
 * sides: watching_ owns the dependencies, while dependents_ holds raw pointers back, so disposal
 * has to undo both. Auto-disposed values without listeners are dropped from a zero timer, not at
 * the moment the last listener leaves.
 */
#include "core/provider.h"

#include "core/diagnostics.h"

#include <QTimer>

#include <algorithm>

namespace corvane {

// Throws the stored exception again so that the catch clauses can sort it by type. A null pointer
// has to be handled first, because rethrowing one is undefined.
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

// --- Subscriptions ---------------------------------------------------------------------------

void SubscriptionHandle::cancel()
{
    // Id 0 means no registration; elements number their listeners from 1. Clearing the id below
    // makes a second cancel() do nothing.
    if (id_ == 0) {
        return;
    }
    if (auto element = element_.lock()) {
        element->removeListener(id_);
    }
    id_ = 0;
    element_.reset();
}

bool SubscriptionHandle::active() const
{
    auto element = element_.lock();
    return id_ != 0 && element && !element->isDisposed();
}

Subscription &Subscription::operator=(Subscription &&other) noexcept
{
    // Without this test a self-move would cancel the very registration it should keep.
    if (this != &other) {
        cancel();
        handle_ = std::exchange(other.handle_, {});
    }
    return *this;
}

// --- Ref -------------------------------------------------------------------------------------

detail::ElementBase &Ref::live() const
{
    // Only disposal is detected here. The owner is a raw pointer, so the element itself must still
    // be in memory whenever its Ref is used.
    if (owner_->isDisposed()) {
        throw std::logic_error("provider " + owner_->displayName().toStdString() +
                               " is disposed; its Ref can no longer be used");
    }
    return *owner_;
}

void Ref::onDispose(std::function<void()> callback)
{
    live().addDisposer(std::move(callback));
}

void Ref::invalidateSelf()
{
    live().invalidate();
}

void Ref::invalidate(const ProviderBase &provider)
{
    live().container().invalidate(provider);
}

ProviderContainer &Ref::container() const
{
    return live().container();
}

// --- ElementBase -----------------------------------------------------------------------------

namespace detail {

// The serial comes from the container's counter, so a lower one means created earlier. It does not
// mean built earlier: a dependency first read during a build gets a higher serial than the value
// that reads it.
ElementBase::ElementBase(ProviderContainer &container, const ProviderBase &provider)
    : container_(&container),
      provider_(&provider),
      name_(provider.name()),
      serial_(container.nextSerial()),
      ref_(this, 0),
      autoDispose_(provider.autoDispose())
{
    ++provider.liveElements_;
}

ElementBase::~ElementBase()
{
    // The count spans all containers. The family may delete an auto-dispose member inside
    // memberReleased, so provider_ must not be touched after that call.
    if (--provider_->liveElements_ == 0 && provider_->family()) {
        provider_->family()->memberReleased(*provider_);
    }
}

QString ElementBase::displayName() const
{
    return name_.isEmpty() ? QStringLiteral("(unnamed provider)") : name_;
}

void ElementBase::logFailure(const std::exception_ptr &error, const char *what) const
{
    Diagnostics::record(error, QStringLiteral("provider %1: %2").arg(displayName(), QLatin1String(what)));
}

// Works from three marks: clean returns at once, dirty rebuilds, and check first brings the
// watched values up to date. Say C watches B and B watches A: invalidating A makes A dirty and B
// and C check. If A's rebuild gives an equal value, nobody marks B dirty, so B and then C become
// clean again without building.
void ElementBase::ensureBuilt()
{
    if (disposed_) {
        throw std::logic_error("provider " + displayName().toStdString() + " read after it was disposed");
    }
    if (building_) {
        throw std::logic_error("provider " + displayName().toStdString() +
                               " read while it builds (a provider that depends on itself?)");
    }
    if (mark_ == Mark::clean) {
        return;
    }
    if (mark_ == Mark::check) {
        // Rebuild only when something watched really changed: a changed dependency marks this
        // value dirty while it is brought up to date.
        for (std::size_t i = 0; i < watching_.size() && mark_ == Mark::check; ++i) {
            // The copy keeps the dependency alive while its build runs foreign code.
            auto dependency = watching_[i];
            try {
                dependency->ensureBuilt();
            } catch (...) {
                mark_ = Mark::dirty; // the rebuild meets the failure and keeps it
            }
        }
        if (mark_ == Mark::check) {
            mark_ = Mark::clean;
            return;
        }
    }
    rebuild();
}

// Runs one build in a fixed order: clean up after the last build, build, drop edges no longer
// used, mark dependents, wake waiters, then honour a rebuild requested meanwhile.
void ElementBase::rebuild()
{
    auto keep = shared_from_this();
    tearDownBuildState();
    // Set after the teardown, so an invalidation made by an onDispose callback is absorbed by the
    // build about to run.
    mark_ = Mark::clean;
    building_ = true;
    // The two counters differ: generation_ also advances on disposal and tells asynchronous
    // results that they are out of date, while buildCount_ stamps the dependency edges.
    ++generation_;
    ++buildCount_;
    ref_.generation_ = generation_;
    // The old edges stay registered with the dependencies during the build, so one that is watched
    // again does not lose its last listener in between.
    auto previousWatching = std::move(watching_);
    watching_.clear();
    // Drops the dependencies the new build no longer watches.
    auto prune = [this, &previousWatching]() {
        for (auto &dependency : previousWatching) {
            auto edge = dependency->dependents_.find(serial_);
            // An edge with an older stamp was not watched again. If build 1 watched A and B and
            // build 2 only A, A's edge now carries 2 and B's still 1, so B is dropped.
            if (edge != dependency->dependents_.end() && edge->second.build != buildCount_) {
                dropDependency(*dependency);
            }
        }
    };
    bool changed = true;
    try {
        changed = performBuild();
    } catch (...) {
        building_ = false;
        prune();
        throw;
    }
    building_ = false;
    prune();
    // Dependents are marked before the waiters resume, so a resumed coroutine that reads one of
    // them gets an updated value.
    if (changed) {
        valueChanged();
    }
    if (isSettled() && !waiters_.empty()) {
        resumeWaiters();
    }
    if (rebuildAfterBuild_) {
        rebuildAfterBuild_ = false;
        invalidate();
    }
}

void ElementBase::dropDependency(ElementBase &dependency)
{
    dependency.dependents_.erase(serial_);
    if (!dependency.hasListeners()) {
        dependency.scheduleDisposeCheck();
    }
}

// Marking runs no foreign code and leaves dependents_ unchanged, which is what makes this loop
// over the map valid. Rebuilds and listener calls wait for flush().
void ElementBase::valueChanged()
{
    ++valueSerial_;
    for (auto &[serial, edge] : dependents_) {
        ElementBase &dependent = *edge.dependent;
        if (dependent.building_) {
            // A dependent that read this value earlier in its running build builds again after
            // it; one that has not read it yet will read the new value.
            if (edge.build == dependent.buildCount_) {
                dependent.rebuildAfterBuild_ = true;
            }
            continue;
        }
        dependent.markDirty();
    }
    // Further changes before the notification share one queue entry. A state going 1, 2, 3 during
    // a running flush reaches a listener as previous 1 and next 3, since wantsPrevious() is false
    // once queued.
    if (listenerCount_ > 0 && !notifyQueued_) {
        notifyQueued_ = true;
        container_->queueNotify(shared_from_this());
    }
}

void ElementBase::changedOutsideBuild()
{
    valueChanged();
    container_->flush();
}

void ElementBase::markCheck()
{
    // An already marked value has passed the mark on, so the walk ends here and shared dependents
    // are not visited repeatedly. For a value being built, valueChanged() decides by the edge
    // stamp whether it must build again.
    if (mark_ != Mark::clean || building_) {
        return;
    }
    mark_ = Mark::check;
    // Values without direct listeners or pins are not queued; they are brought up to date when
    // read, or through a queued value that watches them.
    if (listenerCount_ > 0 || pins_ > 0) {
        container_->queueRefresh(shared_from_this());
    }
    for (auto &[serial, edge] : dependents_) {
        edge.dependent->markCheck();
    }
}

void ElementBase::markDirty()
{
    const Mark was = mark_;
    mark_ = Mark::dirty;
    if (was != Mark::clean) {
        return; // already queued and its dependents marked
    }
    if (listenerCount_ > 0 || pins_ > 0) {
        container_->queueRefresh(shared_from_this());
    }
    for (auto &[serial, edge] : dependents_) {
        edge.dependent->markCheck();
    }
}

void ElementBase::invalidate(bool flush)
{
    if (disposed_) {
        return;
    }
    // A running build cannot be restarted, so the request is kept and rebuild() carries it out at
    // its end.
    if (building_) {
        rebuildAfterBuild_ = true;
        return;
    }
    markDirty();
    if (flush) {
        container_->flush();
    }
}

void ElementBase::refreshIfMarked()
{
    // A queued value may already have been rebuilt as the dependency of an earlier one in the
    // batch.
    if (disposed_ || building_ || mark_ == Mark::clean) {
        return;
    }
    try {
        ensureBuilt();
    } catch (...) {
        logFailure(std::current_exception(), "rebuild failed");
    }
}

void ElementBase::notifyListeners()
{
    // Cleared before the calls, so that a change made by a listener can queue a new notification.
    notifyQueued_ = false;
    if (disposed_ || listenerCount_ == 0) {
        return;
    }
    dispatchChange();
}

void ElementBase::callListeners(const void *previous, const void *next)
{
    const quint64 serial = valueSerial_;
    const std::size_t count = listeners_.size();
    ++notifying_;
    // A listener may add or cancel listeners (newcomers hear the next change) or change this
    // value again (the rest then hear the newer change instead).
    for (std::size_t i = 0; i < count && !disposed_ && valueSerial_ == serial; ++i) {
        // This reference survives additions to the vector because entries are allocated
        // separately, and nothing is erased while notifying_ is above zero.
        ListenerEntry &entry = *listeners_[i];
        if (!entry.active) {
            continue;
        }
        try {
            entry.call(previous, next);
        } catch (...) {
            logFailure(std::current_exception(), "listener failed");
        }
    }
    endNotifying();
}

void ElementBase::endNotifying()
{
    // Calls can nest, so only the outermost one removes cancelled entries. A size that differs
    // from the active count shows that there are some.
    if (--notifying_ == 0 && listeners_.size() != listenerCount_) {
        std::erase_if(listeners_, [](const auto &entry) { return !entry->active; });
    }
}

void ElementBase::tearDownBuildState()
{
    if (!disposers_.empty()) {
        // Moved out first, so a callback that registers another disposer does not alter the list
        // being walked. A failing callback is logged and the rest still run.
        auto disposers = std::move(disposers_);
        disposers_.clear();
        for (auto &callback : disposers) {
            try {
                callback();
            } catch (...) {
                logFailure(std::current_exception(), "onDispose failed");
            }
        }
    }
    innerSubscriptions_.clear();
}

// Detaches the value from its container, dependencies, listeners and dependents; a repeated call
// does nothing. During the teardown callbacks the value already counts as disposed, so its Ref
// operations throw there, unlike in a rebuild.
void ElementBase::dispose()
{
    if (disposed_) {
        return;
    }
    // forget() may release the container's reference, which could be the last one.
    auto keep = shared_from_this();
    disposed_ = true;
    ++generation_;
    container_->forget(*provider_, this);
    tearDownBuildState();
    auto watching = std::move(watching_);
    watching_.clear();
    for (auto &dependency : watching) {
        dropDependency(*dependency);
    }
    releaseValue();
    for (auto &entry : listeners_) {
        entry->active = false;
        QObject::disconnect(entry->contextConnection);
    }
    listenerCount_ = 0;
    // During a notification the entries are only inactive; endNotifying() removes them once no
    // caller holds a reference to one.
    if (notifying_ == 0) {
        listeners_.clear();
    }
    auto dependents = std::move(dependents_);
    dependents_.clear();
    if (!container_->isDestroying()) {
        // The container has already forgotten this element, so a dependent that rebuilds here and
        // watches the same provider gets a new element.
        for (auto &[serial, edge] : dependents) {
            edge.dependent->invalidate();
        }
    }
    // Waiters resume last and find isDisposed() true, which makes future() throw instead of
    // waiting forever.
    resumeWaiters();
}

// Records the edge on both sides. An edge left from an earlier build gets the current stamp, which
// saves it from pruning, and the dependency goes back into watching_, which rebuild() emptied.
void ElementBase::addDependency(const std::shared_ptr<ElementBase> &dependency)
{
    if (dependency.get() == this) {
        throw std::logic_error("provider " + displayName().toStdString() + " watches itself");
    }
    auto [edge, inserted] = dependency->dependents_.try_emplace(serial_, Edge{this, buildCount_});
    if (!inserted) {
        if (edge->second.build == buildCount_) {
            return; // watched twice in one build
        }
        edge->second.build = buildCount_;
    }
    watching_.push_back(dependency);
}

quint64 ElementBase::addListener(ErasedListener listener, QObject *context)
{
    const quint64 id = nextListenerId_++;
    auto entry = std::make_unique<ListenerEntry>(ListenerEntry{id, std::move(listener), {}, true});
    if (context) {
        // The connection holds the element weakly so it does not prolong its life, and it uses the
        // container's guard as receiver, so it ends when the container's teardown begins.
        std::weak_ptr<ElementBase> weak = shared_from_this();
        entry->contextConnection = QObject::connect(context, &QObject::destroyed, container_->guard(), [weak, id]() {
            if (auto element = weak.lock()) {
                element->removeListener(id);
            }
        });
    }
    listeners_.push_back(std::move(entry));
    ++listenerCount_;
    return id;
}

void ElementBase::removeListener(quint64 id)
{
    if (disposed_) {
        return;
    }
    auto found = std::find_if(listeners_.begin(), listeners_.end(),
                              [id](const auto &entry) { return entry->id == id && entry->active; });
    if (found == listeners_.end()) {
        return;
    }
    (*found)->active = false;
    QObject::disconnect((*found)->contextConnection);
    --listenerCount_;
    // callListeners() walks by index, so erasing during a notification would shift entries under
    // it.
    if (notifying_ == 0) {
        listeners_.erase(found);
    }
    if (!hasListeners()) {
        scheduleDisposeCheck();
    }
}

// Delivers a value to one listener, as for fireImmediately. Unlike callListeners(), it lets the
// listener's exception through to the caller.
void ElementBase::callListener(quint64 id, const void *previous, const void *next)
{
    auto found = std::find_if(listeners_.begin(), listeners_.end(),
                              [id](const auto &entry) { return entry->id == id && entry->active; });
    if (found != listeners_.end()) {
        ListenerEntry &entry = **found;
        ++notifying_;
        try {
            entry.call(previous, next);
        } catch (...) {
            endNotifying();
            throw;
        }
        endNotifying();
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
    // A resumed coroutine may wait again if the value is loading once more; it then joins the new
    // list and is not resumed twice in this loop.
    auto waiters = std::move(waiters_);
    waiters_.clear();
    for (auto handle : waiters) {
        handle.resume();
    }
}

void ElementBase::scheduleDisposeCheck()
{
    if (disposed_ || !autoDispose_ || disposeCheckQueued_ || container_->isDestroying()) {
        return;
    }
    disposeCheckQueued_ = true;
    container_->queueDisposeCheck(weak_from_this());
}

// The map is ordered by serial, so walking it backwards gives the newest first. The shared
// pointers keep the dependents alive while the caller disposes them.
std::vector<std::shared_ptr<ElementBase>> ElementBase::dependentsNewestFirst() const
{
    std::vector<std::shared_ptr<ElementBase>> result;
    result.reserve(dependents_.size());
    for (auto it = dependents_.rbegin(); it != dependents_.rend(); ++it) {
        result.push_back(it->second.dependent->shared_from_this());
    }
    return result;
}

} // namespace detail

// --- ProviderContainer -----------------------------------------------------------------------

ProviderContainer::ProviderContainer(std::vector<Override> overrides) : guard_(std::make_unique<QObject>())
{
    for (auto &o : overrides) {
        // When two overrides name the same target, the later one wins.
        overrides_[o.target] = std::move(o);
    }
}

ProviderContainer::~ProviderContainer()
{
    destroying_ = true;
    // The guard goes first: work resumed by the teardown itself (a future() waiter woken by a
    // disposal) already sees the container gone.
    guard_.reset();
    std::vector<std::shared_ptr<detail::ElementBase>> all;
    all.reserve(elements_.size());
    for (auto &[provider, element] : elements_) {
        all.push_back(element);
    }
    // Serial order alone is not enough, because a dependency can be newer than its dependent;
    // disposeWithDependents() therefore goes through the dependents first.
    std::sort(all.begin(), all.end(), [](const auto &a, const auto &b) { return a->serial() > b->serial(); });
    for (auto &element : all) {
        disposeWithDependents(*element);
    }
    toRefresh_.clear();
    toNotify_.clear();
    elements_.clear();
}

void ProviderContainer::disposeWithDependents(detail::ElementBase &element)
{
    if (element.isDisposed()) {
        return;
    }
    for (auto &dependent : element.dependentsNewestFirst()) {
        disposeWithDependents(*dependent);
    }
    element.dispose();
}

// Creates the element on first use without building it. An override of the provider itself takes
// precedence over one of its family.
std::shared_ptr<detail::ElementBase> ProviderContainer::elementFor(const ProviderBase &provider)
{
    if (destroying_) {
        throw std::logic_error("provider " + provider.name().toStdString() + " read while its container is destroyed");
    }
    auto found = elements_.find(&provider);
    if (found != elements_.end()) {
        return found->second;
    }
    if (provider.isFamily()) {
        throw std::logic_error("a family has no value of its own");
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
    if (provider.autoDispose()) {
        // A value that is read but never listened to must also be dropped, so the check is queued
        // at creation.
        element->scheduleDisposeCheck();
    }
    return element;
}

void ProviderContainer::invalidate(const ProviderBase &provider)
{
    if (destroying_) {
        return;
    }
    if (provider.isFamily()) {
        // Collected first, because rebuilds can add elements to the map. All members are marked
        // before the single flush, so a value watching several of them rebuilds once.
        std::vector<std::shared_ptr<detail::ElementBase>> members;
        for (auto &[p, element] : elements_) {
            if (p->family() == &provider) {
                members.push_back(element);
            }
        }
        std::sort(members.begin(), members.end(),
                  [](const auto &a, const auto &b) { return a->serial() < b->serial(); });
        for (auto &member : members) {
            member->invalidate(/*flush=*/false);
        }
        flush();
        return;
    }
    auto found = elements_.find(&provider);
    if (found != elements_.end()) {
        auto element = found->second;
        element->invalidate();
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
    // The provider may already have a newer element, which must not be removed in place of the old
    // one.
    if (found != elements_.end() && found->second.get() == element) {
        elements_.erase(found);
    }
}

// A nested call returns at once, and the running loop picks up what was queued. Rebuilds finish
// before each round of notifications, so listeners do not run between the rebuilds of one batch.
void ProviderContainer::flush()
{
    if (flushing_ || destroying_) {
        return;
    }
    flushing_ = true;
    // Resets the flag even when an exception leaves the loop; otherwise later flushes would do
    // nothing.
    struct EndFlush {
        bool &flushing;
        ~EndFlush() { flushing = false; }
    } endFlush{flushing_};
    while (!toRefresh_.empty() || !toNotify_.empty()) {
        // Rebuild: each marked value after what it watches, oldest first among the listened.
        while (!toRefresh_.empty()) {
            auto batch = std::move(toRefresh_);
            toRefresh_.clear();
            std::sort(batch.begin(), batch.end(),
                      [](const auto &a, const auto &b) { return a->serial() < b->serial(); });
            for (auto &element : batch) {
                element->refreshIfMarked();
            }
        }
        // Notify: each changed value once, in the order the changes happened.
        auto batch = std::move(toNotify_);
        toNotify_.clear();
        for (auto &element : batch) {
            element->notifyListeners();
        }
    }
}

void ProviderContainer::queueDisposeCheck(std::weak_ptr<detail::ElementBase> element)
{
    if (destroying_) {
        return;
    }
    disposeChecks_.push_back(std::move(element));
    if (!disposeCheckScheduled_) {
        disposeCheckScheduled_ = true;
        // Waiting for the event loop lets a new listener arrive before the value is dropped. With
        // the guard as context, the timer cannot fire once the container's teardown has begun.
        QTimer::singleShot(0, guard_.get(), [this]() { runDisposeChecks(); });
    }
}

void ProviderContainer::runDisposeChecks()
{
    disposeCheckScheduled_ = false;
    // Disposing a value can leave its dependencies without listeners and queue their checks, so
    // the loop handles whole chains in one pass.
    while (!disposeChecks_.empty()) {
        auto batch = std::move(disposeChecks_);
        disposeChecks_.clear();
        for (auto &weak : batch) {
            auto element = weak.lock();
            if (!element) {
                continue;
            }
            // Cleared before the test, so a value that is kept now can be queued again when it
            // next loses its listeners.
            element->disposeCheckDone();
            if (!element->isDisposed() && !element->hasListeners()) {
                element->dispose();
            }
        }
    }
}

} // namespace corvane
