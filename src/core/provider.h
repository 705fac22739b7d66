#pragma once

// The state container of a role: providers are global descriptors; a ProviderContainer creates
// their values lazily, rebuilds a value when something it watches changes, notifies its
// listeners, drops auto-disposed values when nobody listens any more, and can be built with
// overrides. Everything here runs on the thread that owns the container (the UI thread).
//
// Kinds of provider:
//   Provider<T>               a value computed by a build function (may watch others)
//   NotifierProvider<N>       a Notifier<S> object whose build() gives the first state and
//                             whose mutators publish new states with setState()
//   AsyncNotifierProvider<N>  the same with an asynchronous build, state AsyncValue<S>; every
//                             build gets a fresh notifier object from the factory
//   FutureProvider<T>         an asynchronous build function, state AsyncValue<T>
//   Family<K, P>              a provider per key value (ordered by K's operator<)
//
// A change travels in two steps: everything that depends on it is marked, then the marked
// values that somebody listens to are rebuilt, each after the values it watches (a value is
// rebuilt at most once per change and only when something it watches really changed), and
// then every changed value notifies its listeners once. Failures of a rebuild or a listener
// are caught one by one and written to the diagnostics log under the provider's name.
//
// Asynchronous builds: `watch` only before the first co_await (later it throws). A build keeps
// its value (and notifier object) alive until it ends; once the value is disposed every Ref
// operation throws. A build superseded by a newer one publishes nothing: its result, its
// notifier's setState and its watch are ignored. Keep coroutine lambdas free of captures: a
// non-coroutine lambda that captures may call a coroutine function that takes everything by
// value.

#include "core/async_value.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <concepts>
#include <coroutine>
#include <functional>
#include <map>
#include <memory>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace corvane {

class ProviderContainer;
class Ref;
class ProviderBase;

namespace detail {

class ElementBase;

// Equality where the type has it; values without it always count as changed.
template <class T>
bool sameValue(const T &a, const T &b)
{
    if constexpr (std::equality_comparable<T>) {
        return a == b;
    } else {
        return false;
    }
}

// A listener as the element stores it: called with pointers to the previous and the next value.
using ErasedListener = std::function<void(const void *previous, const void *next)>;

// Listeners are written as `callback(next)` or `callback(previous, next)`.
template <class V, class F>
ErasedListener eraseListener(F callback)
{
    if constexpr (std::is_invocable_v<F &, const V &, const V &>) {
        return [callback = std::move(callback)](const void *previous, const void *next) mutable {
            callback(*static_cast<const V *>(previous), *static_cast<const V *>(next));
        };
    } else {
        static_assert(std::is_invocable_v<F &, const V &>, "a listener takes (next) or (previous, next)");
        return [callback = std::move(callback)](const void *, const void *next) mutable {
            callback(*static_cast<const V *>(next));
        };
    }
}

} // namespace detail

// A listener registration that does not own it: cancel() ends it early; copies are cheap.
class SubscriptionHandle {
public:
    SubscriptionHandle() = default;
    SubscriptionHandle(std::weak_ptr<detail::ElementBase> element, quint64 id)
        : element_(std::move(element)), id_(id) {}

    void cancel();
    bool active() const;

private:
    std::weak_ptr<detail::ElementBase> element_;
    quint64 id_ = 0;
};

// A listener registration that cancels itself when destroyed.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(SubscriptionHandle handle) : handle_(std::move(handle)) {}
    Subscription(Subscription &&other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Subscription &operator=(Subscription &&other) noexcept;
    Subscription(const Subscription &) = delete;
    Subscription &operator=(const Subscription &) = delete;
    ~Subscription() { cancel(); }

    void cancel() { std::exchange(handle_, {}).cancel(); }
    bool active() const { return handle_.active(); }
    const SubscriptionHandle &handle() const { return handle_; }

private:
    SubscriptionHandle handle_;
};

// What a build function and a notifier see of the container. A Ref belongs to one value (and,
// for asynchronous builds, to one build); every operation throws once that value is disposed.
class Ref {
public:
    Ref(detail::ElementBase *owner, quint64 generation) : owner_(owner), generation_(generation) {}
    Ref(const Ref &) = delete;
    Ref &operator=(const Ref &) = delete;

    // Reads `provider` and rebuilds this value when it changes. Only while this value builds
    // (for an asynchronous build: before its first co_await); anywhere else it throws.
    template <class P>
    auto watch(const P &provider) -> typename P::Value;
    template <class P>
    auto read(const P &provider) -> typename P::Value;
    template <class P>
    auto notifier(const P &provider) -> typename P::NotifierType &;
    // Calls `callback(next)` or `callback(previous, next)` on every change of `provider` until
    // this value is rebuilt or disposed.
    template <class P, class F>
    SubscriptionHandle listen(const P &provider, F callback, bool fireImmediately = false);
    void onDispose(std::function<void()> callback);
    // Rebuilds this value (at once while something listens to it).
    void invalidateSelf();
    void invalidate(const ProviderBase &provider);
    ProviderContainer &container() const;

private:
    friend class detail::ElementBase;
    detail::ElementBase &live() const;

    detail::ElementBase *owner_;
    quint64 generation_;
};

namespace detail {

// One provider's live value inside one container.
class ElementBase : public std::enable_shared_from_this<ElementBase> {
public:
    ElementBase(ProviderContainer &container, const ProviderBase &provider);
    virtual ~ElementBase();
    ElementBase(const ElementBase &) = delete;
    ElementBase &operator=(const ElementBase &) = delete;

    // Not to be used once the element is disposed (the container may be gone).
    ProviderContainer &container() const { return *container_; }
    const ProviderBase &provider() const { return *provider_; }
    // The provider's name for messages and the log.
    QString displayName() const;
    quint64 serial() const { return serial_; }
    Ref &ref() { return ref_; }

    bool hasListeners() const { return !dependents_.empty() || listenerCount_ > 0 || pins_ > 0; }
    bool isDisposed() const { return disposed_; }
    bool isBuilding() const { return building_; }
    quint64 generation() const { return generation_; }
    // Brings the value up to date; throws when disposed or when the value is being built.
    void ensureBuilt();
    // Marks the value for a rebuild (at once while somebody listens to it).
    void invalidate(bool flush = true);
    void dispose();

    void addDependency(const std::shared_ptr<ElementBase> &dependency);
    quint64 addListener(ErasedListener listener, QObject *context);
    void removeListener(quint64 id);
    void callListener(quint64 id, const void *previous, const void *next);
    void addInnerSubscription(Subscription subscription);
    void addDisposer(std::function<void()> callback);
    void pin() { ++pins_; }
    void unpin();

    // Coroutines waiting for an asynchronous value to settle.
    void addWaiter(std::coroutine_handle<> handle) { waiters_.push_back(handle); }
    void resumeWaiters();
    virtual bool isSettled() const { return true; }

    // Container bookkeeping.
    void refreshIfMarked();
    void notifyListeners();
    void scheduleDisposeCheck();
    void disposeCheckDone() { disposeCheckQueued_ = false; }
    // The dependents, newest first (for teardown).
    std::vector<std::shared_ptr<ElementBase>> dependentsNewestFirst() const;
    void logFailure(const std::exception_ptr &error, const char *what) const;

protected:
    // Builds the value; true when it differs from the previous one.
    virtual bool performBuild() = 0;
    // Calls the listeners with the previous and the current value; a subclass whose value is
    // missing (a failed build) logs the failure instead.
    virtual void dispatchChange() = 0;
    // Called once when the value is disposed.
    virtual void releaseValue() {}
    // Whether a previous value must be kept for the listeners of the coming notification.
    bool wantsPrevious() const { return listenerCount_ > 0 && !notifyQueued_; }
    // The value was replaced from outside a build (setState, an asynchronous result).
    void changedOutsideBuild();
    void callListeners(const void *previous, const void *next);

private:
    enum class Mark : quint8 { clean, check, dirty };
    void rebuild();
    void endNotifying();
    void markCheck();
    void markDirty();
    void valueChanged();
    void tearDownBuildState();
    void dropDependency(ElementBase &dependency);

    struct ListenerEntry {
        quint64 id;
        ErasedListener call;
        QMetaObject::Connection contextConnection;
        bool active = true;
    };
    struct Edge {
        ElementBase *dependent;
        quint64 build;
    };

    ProviderContainer *container_;
    const ProviderBase *provider_;
    QString name_;
    quint64 serial_;
    Ref ref_;
    Mark mark_ = Mark::dirty;
    bool autoDispose_;
    bool building_ = false;
    bool disposed_ = false;
    bool rebuildAfterBuild_ = false;
    bool notifyQueued_ = false;
    bool disposeCheckQueued_ = false;
    int pins_ = 0;
    quint64 generation_ = 0;
    quint64 buildCount_ = 0;
    quint64 valueSerial_ = 0;
    std::vector<std::shared_ptr<ElementBase>> watching_;
    // Keyed by the dependent's serial: a stable order that does not follow heap addresses.
    std::map<quint64, Edge> dependents_;
    std::vector<std::unique_ptr<ListenerEntry>> listeners_;
    std::size_t listenerCount_ = 0;
    int notifying_ = 0;
    quint64 nextListenerId_ = 1;
    std::vector<Subscription> innerSubscriptions_;
    std::vector<std::function<void()>> disposers_;
    std::vector<std::coroutine_handle<>> waiters_;

    friend class corvane::Ref;
};

} // namespace detail

class ProviderBase {
public:
    explicit ProviderBase(bool autoDispose, QString name = {})
        : autoDispose_(autoDispose), name_(std::move(name)) {}
    virtual ~ProviderBase() = default;
    ProviderBase(const ProviderBase &) = delete;
    ProviderBase &operator=(const ProviderBase &) = delete;

    bool autoDispose() const { return autoDispose_; }
    const QString &name() const { return name_; }
    // The family this provider belongs to, when it is a family member.
    const ProviderBase *family() const { return family_; }
    void setFamily(const ProviderBase *family) { family_ = family; }
    virtual bool isFamily() const { return false; }

    virtual std::shared_ptr<detail::ElementBase> createElement(ProviderContainer &container) const = 0;

protected:
    // A family hears when the last value of one of its members is gone.
    virtual void memberReleased(const ProviderBase &) const {}

private:
    friend class detail::ElementBase;
    bool autoDispose_;
    QString name_;
    const ProviderBase *family_ = nullptr;
    mutable int liveElements_ = 0;
};

// A replacement of one provider's (or one whole family's) build, given to a container.
struct Override {
    const ProviderBase *target = nullptr;
    std::function<std::shared_ptr<detail::ElementBase>(ProviderContainer &, const ProviderBase &)> factory;
};

class ProviderContainer {
public:
    explicit ProviderContainer(std::vector<Override> overrides = {});
    // Disposes every value, dependents before what they depend on.
    ~ProviderContainer();
    ProviderContainer(const ProviderContainer &) = delete;
    ProviderContainer &operator=(const ProviderContainer &) = delete;

    template <class P>
    auto read(const P &provider) -> typename P::Value
    {
        auto element = elementFor(provider);
        return static_cast<typename P::ElementType &>(*element).currentValue();
    }

    template <class P>
    auto notifier(const P &provider) -> typename P::NotifierType &
    {
        auto element = elementFor(provider);
        return static_cast<typename P::ElementType &>(*element).notifierObject();
    }

    // Calls `callback` on every change while `context` lives; returns the current value.
    template <class P, class F>
    auto watch(const P &provider, QObject *context, F callback) -> typename P::Value
    {
        listen(provider, context, std::move(callback));
        return read(provider);
    }

    // Calls `callback(next)` or `callback(previous, next)` on every change until `context` is
    // destroyed or the returned handle is cancelled.
    template <class P, class F>
    SubscriptionHandle listen(const P &provider, QObject *context, F callback, bool fireImmediately = false)
    {
        return addListener(provider, context, std::move(callback), fireImmediately);
    }

    // Calls `callback(next)` or `callback(previous, next)` on every change until the returned
    // subscription is dropped.
    template <class P, class F>
    Subscription subscribe(const P &provider, F callback, bool fireImmediately = false)
    {
        return Subscription(addListener(provider, nullptr, std::move(callback), fireImmediately));
    }

    // Waits until an asynchronous provider has settled and gives its value (or throws its error).
    template <class P>
    auto future(const P &provider) -> QCoro::Task<typename P::DataType>
    {
        auto element = elementFor(provider);
        element->ensureBuilt();
        element->pin();
        struct Unpin {
            std::shared_ptr<detail::ElementBase> e;
            ~Unpin() { e->unpin(); }
        } unpin{element};
        while (!element->isSettled()) {
            co_await SettleAwaiter{element.get()};
            if (element->isDisposed()) {
                throw std::runtime_error("provider disposed while awaited");
            }
        }
        auto settled = static_cast<typename P::ElementType &>(*element).currentValue();
        if (settled.hasError()) {
            std::rethrow_exception(settled.errorPtr());
        }
        co_return settled.value();
    }

    // Rebuilds the value on its next read, or at once when something listens to it. For a
    // family: every member that has a value in this container.
    void invalidate(const ProviderBase &provider);
    // Whether the provider currently holds a live value in this container.
    bool exists(const ProviderBase &provider) const;

    std::shared_ptr<detail::ElementBase> elementFor(const ProviderBase &provider);
    // Lives exactly as long as the container is usable: a QPointer on it tells a coroutine that
    // holds the container across an await whether it may touch it again (null once the
    // container's destruction has begun).
    QObject *guard() const { return guard_.get(); }
    bool isDestroying() const { return destroying_; }

    // Element bookkeeping.
    void forget(const ProviderBase &provider, const detail::ElementBase *element);
    quint64 nextSerial() { return ++serials_; }
    void queueRefresh(const std::shared_ptr<detail::ElementBase> &element) { toRefresh_.push_back(element); }
    void queueNotify(const std::shared_ptr<detail::ElementBase> &element) { toNotify_.push_back(element); }
    // Rebuilds the queued values and notifies the changed ones (not re-entered).
    void flush();
    void queueDisposeCheck(std::weak_ptr<detail::ElementBase> element);

private:
    struct SettleAwaiter {
        detail::ElementBase *element;
        bool await_ready() const { return element->isSettled(); }
        void await_suspend(std::coroutine_handle<> handle) { element->addWaiter(handle); }
        void await_resume() const {}
    };

    template <class P, class F>
    SubscriptionHandle addListener(const P &provider, QObject *context, F callback, bool fireImmediately)
    {
        using V = typename P::Value;
        auto element = elementFor(provider);
        element->ensureBuilt(); // listening starts the value (and an asynchronous build)
        const quint64 id = element->addListener(detail::eraseListener<V>(std::move(callback)), context);
        SubscriptionHandle handle(element, id);
        if (fireImmediately) {
            const V current = static_cast<typename P::ElementType &>(*element).currentValue();
            element->callListener(id, &current, &current);
        }
        return handle;
    }
    void runDisposeChecks();
    void disposeWithDependents(detail::ElementBase &element);

    std::map<const ProviderBase *, Override> overrides_;
    std::unordered_map<const ProviderBase *, std::shared_ptr<detail::ElementBase>> elements_;
    quint64 serials_ = 0;
    std::vector<std::shared_ptr<detail::ElementBase>> toRefresh_;
    std::vector<std::shared_ptr<detail::ElementBase>> toNotify_;
    bool flushing_ = false;
    std::vector<std::weak_ptr<detail::ElementBase>> disposeChecks_;
    bool disposeCheckScheduled_ = false;
    std::unique_ptr<QObject> guard_;
    bool destroying_ = false;
};

// ---------------------------------------------------------------------------------------------
// Every kind of provider keeps one "recipe" (a build function or a notifier factory) from which
// its element is made; an override is the same element made from another recipe.

namespace detail {
template <class E, class R>
class RecipeProvider : public ProviderBase {
public:
    using ElementType = E;
    using Recipe = R;

    RecipeProvider(Recipe recipe, QString name, bool autoDispose)
        : ProviderBase(autoDispose, std::move(name)), recipe_(std::move(recipe)) {}

    std::shared_ptr<ElementBase> createElement(ProviderContainer &c) const override
    {
        return std::make_shared<E>(c, *this, recipe_);
    }
    Override overrideWith(Recipe recipe) const
    {
        return Override{this, [recipe](ProviderContainer &c, const ProviderBase &p) {
                            return std::static_pointer_cast<ElementBase>(std::make_shared<E>(c, p, recipe));
                        }};
    }

private:
    Recipe recipe_;
};
} // namespace detail

// ---------------------------------------------------------------------------------------------
// Provider<T>

template <class T>
class Provider;

namespace detail {

template <class T>
class ValueElement : public ElementBase {
public:
    using BuildFn = std::function<T(Ref &)>;
    ValueElement(ProviderContainer &c, const ProviderBase &p, BuildFn build)
        : ElementBase(c, p), build_(std::move(build)) {}

    T currentValue()
    {
        ensureBuilt();
        if (error_) {
            std::rethrow_exception(error_);
        }
        return *value_;
    }

protected:
    bool performBuild() override
    {
        std::optional<T> next;
        std::exception_ptr error;
        try {
            next.emplace(build_(ref()));
        } catch (...) {
            error = std::current_exception();
        }
        const bool changed = error || error_ || !value_ || !sameValue(*value_, *next);
        if (changed && value_ && !error_ && wantsPrevious()) {
            previous_ = std::move(value_);
        }
        error_ = error;
        if (next) {
            value_ = std::move(next);
        } else {
            value_.reset();
        }
        return changed;
    }
    void dispatchChange() override
    {
        std::optional<T> previous = std::exchange(previous_, std::nullopt);
        if (error_) {
            logFailure(error_, "build failed");
            return;
        }
        callListeners(previous ? &*previous : &*value_, &*value_);
    }

private:
    BuildFn build_;
    std::optional<T> value_;
    std::optional<T> previous_;
    std::exception_ptr error_;
};

} // namespace detail

template <class T>
class Provider : public detail::RecipeProvider<detail::ValueElement<T>, std::function<T(Ref &)>> {
public:
    using Value = T;
    using BuildFn = std::function<T(Ref &)>;

    explicit Provider(BuildFn build, QString name = {}, bool autoDispose = false)
        : detail::RecipeProvider<detail::ValueElement<T>, BuildFn>(std::move(build), std::move(name), autoDispose) {}

    Override overrideWithValue(T value) const
    {
        return this->overrideWith([value](Ref &) { return value; });
    }
};

// ---------------------------------------------------------------------------------------------
// Notifier<S>

namespace detail {
template <class S>
class NotifierElementBase;
template <class N>
class NotifierElement;
}

template <class S>
class Notifier : public std::enable_shared_from_this<Notifier<S>> {
public:
    using State = S;
    virtual ~Notifier() = default;

    virtual S build() = 0;

    const S &state() const { return state_; }
    // Publishes a new state (and clears a failed build's error); listeners hear of it unless
    // it equals the current one.
    void setState(S next);
    // Keeps this notifier alive across the awaits of an asynchronous mutator.
    std::shared_ptr<void> keepAlive() { return this->shared_from_this(); }
    // False once the container that held this notifier dropped it.
    bool isMounted() const { return element_ != nullptr; }

protected:
    Ref &ref() const;

private:
    template <class>
    friend class detail::NotifierElementBase;
    template <class>
    friend class detail::NotifierElement;
    detail::NotifierElementBase<S> *element_ = nullptr;
    S state_{};
};

namespace detail {

template <class S>
class NotifierElementBase : public ElementBase {
public:
    using ElementBase::ElementBase;
    virtual Notifier<S> &base() = 0;

    S currentValue()
    {
        ensureBuilt();
        if (error_) {
            std::rethrow_exception(error_);
        }
        return base().state_;
    }

    void publish(S next)
    {
        if (isDisposed()) {
            return;
        }
        S &state = base().state_;
        if (isBuilding()) {
            state = std::move(next);
            return;
        }
        if (!error_ && sameValue(state, next)) {
            return;
        }
        if (!error_ && wantsPrevious()) {
            previous_ = std::move(state);
        }
        state = std::move(next);
        error_ = nullptr;
        changedOutsideBuild();
    }

protected:
    bool performBuild() override
    {
        S &state = base().state_;
        try {
            S next = base().build();
            const bool same = built_ && !error_ && sameValue(state, next);
            if (!same && built_ && !error_ && wantsPrevious()) {
                previous_ = std::move(state);
            }
            state = std::move(next);
            error_ = nullptr;
            built_ = true;
            return !same;
        } catch (...) {
            error_ = std::current_exception();
            return true;
        }
    }
    void dispatchChange() override
    {
        std::optional<S> previous = std::exchange(previous_, std::nullopt);
        if (error_) {
            logFailure(error_, "build failed");
            return;
        }
        const S &state = base().state_;
        callListeners(previous ? &*previous : &state, &state);
    }
    void releaseValue() override { base().element_ = nullptr; }

    std::exception_ptr error_;
    std::optional<S> previous_;
    bool built_ = false;
};

template <class N>
class NotifierElement : public NotifierElementBase<typename N::State> {
public:
    using Factory = std::function<std::shared_ptr<N>()>;
    NotifierElement(ProviderContainer &c, const ProviderBase &p, const Factory &factory)
        : NotifierElementBase<typename N::State>(c, p), notifier_(factory())
    {
        static_cast<Notifier<typename N::State> &>(*notifier_).element_ = this;
    }
    Notifier<typename N::State> &base() override { return *notifier_; }
    N &notifierObject()
    {
        this->ensureBuilt();
        return *notifier_;
    }

private:
    std::shared_ptr<N> notifier_;
};

} // namespace detail

template <class S>
void Notifier<S>::setState(S next)
{
    if (element_) {
        element_->publish(std::move(next));
    } else {
        state_ = std::move(next);
    }
}

template <class S>
Ref &Notifier<S>::ref() const
{
    if (!element_) {
        throw std::logic_error("notifier used after its container dropped it");
    }
    return element_->ref();
}

template <class N>
class NotifierProvider : public detail::RecipeProvider<detail::NotifierElement<N>, std::function<std::shared_ptr<N>()>> {
public:
    using NotifierType = N;
    using Value = typename N::State;
    using Factory = std::function<std::shared_ptr<N>()>;

    explicit NotifierProvider(QString name = {}, bool autoDispose = false,
                              Factory factory = [] { return std::make_shared<N>(); })
        : detail::RecipeProvider<detail::NotifierElement<N>, Factory>(std::move(factory), std::move(name), autoDispose) {}
};

// ---------------------------------------------------------------------------------------------
// Asynchronous providers: AsyncNotifier<T> and FutureProvider<T>

namespace detail {

template <class T>
class AsyncElementBase : public ElementBase {
public:
    using ElementBase::ElementBase;
    AsyncValue<T> currentValue()
    {
        ensureBuilt();
        return state_;
    }
    bool isSettled() const override { return !state_.isLoading(); }

    void publish(AsyncValue<T> next)
    {
        if (isDisposed()) {
            return;
        }
        if (isBuilding()) {
            state_ = std::move(next);
            return;
        }
        if (wantsPrevious()) {
            previous_ = std::move(state_);
        }
        state_ = std::move(next);
        changedOutsideBuild();
        if (!state_.isLoading()) {
            resumeWaiters();
        }
    }
    const AsyncValue<T> &state() const { return state_; }

protected:
    // Starts one asynchronous build of the current generation; a newer build makes its result
    // void. `keep` (the build's Ref or notifier object) and this element live until the build
    // ends. A build that throws before its first suspension settles as an error like one that
    // fails later.
    bool startAsync(const std::function<QCoro::Task<T>()> &start, std::shared_ptr<void> keep)
    {
        if (wantsPrevious()) {
            previous_ = state_;
        }
        state_ = AsyncValue<T>::reloading(state_);
        std::optional<QCoro::Task<T>> task;
        try {
            task.emplace(start());
        } catch (...) {
            state_ = AsyncValue<T>::errorAfter(state_, std::current_exception());
            return true;
        }
        finish(std::static_pointer_cast<AsyncElementBase<T>>(this->shared_from_this()), std::move(*task),
               this->generation(), std::move(keep));
        return true;
    }
    void dispatchChange() override
    {
        std::optional<AsyncValue<T>> previous = std::exchange(previous_, std::nullopt);
        callListeners(previous ? &*previous : &state_, &state_);
    }

private:
    static QCoro::Task<> finish(std::shared_ptr<AsyncElementBase<T>> self, QCoro::Task<T> task, quint64 generation,
                                std::shared_ptr<void> keep)
    {
        std::optional<T> value;
        std::exception_ptr error;
        try {
            value = co_await std::move(task);
        } catch (...) {
            error = std::current_exception();
        }
        if (self->isDisposed() || self->generation() != generation) {
            co_return;
        }
        if (error) {
            self->publish(AsyncValue<T>::errorAfter(self->state_, error));
        } else {
            self->publish(AsyncValue<T>::data(std::move(*value)));
        }
        keep.reset();
    }

    AsyncValue<T> state_;
    std::optional<AsyncValue<T>> previous_;
};

template <class T>
class FutureElement : public AsyncElementBase<T> {
public:
    using BuildFn = std::function<QCoro::Task<T>(Ref &)>;
    FutureElement(ProviderContainer &c, const ProviderBase &p, BuildFn build)
        : AsyncElementBase<T>(c, p), build_(std::move(build)) {}

protected:
    bool performBuild() override
    {
        auto ref = std::make_shared<Ref>(this, this->generation());
        return this->startAsync([this, &ref]() -> QCoro::Task<T> { return build_(*ref); }, ref);
    }

private:
    BuildFn build_;
};

} // namespace detail

template <class T>
class FutureProvider : public detail::RecipeProvider<detail::FutureElement<T>, std::function<QCoro::Task<T>(Ref &)>> {
public:
    using DataType = T;
    using Value = AsyncValue<T>;
    using BuildFn = std::function<QCoro::Task<T>(Ref &)>;

    explicit FutureProvider(BuildFn build, QString name = {}, bool autoDispose = false)
        : detail::RecipeProvider<detail::FutureElement<T>, BuildFn>(std::move(build), std::move(name), autoDispose) {}
};

template <class T>
class AsyncNotifier;

namespace detail {

template <class N>
class AsyncNotifierElement : public AsyncElementBase<typename N::DataType> {
public:
    using DataType = typename N::DataType;
    using Factory = std::function<std::shared_ptr<N>()>;
    AsyncNotifierElement(ProviderContainer &c, const ProviderBase &p, Factory factory)
        : AsyncElementBase<DataType>(c, p), factory_(std::move(factory)) {}
    // The notifier object of the latest build.
    N &notifierObject()
    {
        this->ensureBuilt();
        if (!notifier_) {
            throw std::logic_error("provider " + this->displayName().toStdString() + " has no notifier");
        }
        return *notifier_;
    }

protected:
    bool performBuild() override
    {
        std::shared_ptr<N> next;
        try {
            next = factory_();
        } catch (...) {
            // Settles as the build's error, like a build that throws.
            auto error = std::current_exception();
            return this->startAsync([error]() -> QCoro::Task<DataType> { std::rethrow_exception(error); }, nullptr);
        }
        auto &base = static_cast<AsyncNotifier<DataType> &>(*next);
        base.element_ = std::static_pointer_cast<AsyncElementBase<DataType>>(this->shared_from_this());
        base.generation_ = this->generation();
        base.ref_ = std::make_shared<Ref>(this, this->generation());
        notifier_ = next;
        return this->startAsync([&next]() { return next->build(); }, next);
    }

private:
    Factory factory_;
    std::shared_ptr<N> notifier_;
};

} // namespace detail

template <class T>
class AsyncNotifier : public std::enable_shared_from_this<AsyncNotifier<T>> {
public:
    using DataType = T;
    virtual ~AsyncNotifier() = default;
    virtual QCoro::Task<T> build() = 0;

    AsyncValue<T> state() const
    {
        auto element = element_.lock();
        return element ? element->state() : AsyncValue<T>();
    }
    // The published value read in place, without a copy; none while loading, after a failure or
    // once disposed. Valid until the next publish: read it, never keep it across a wait.
    const T *liveValue() const
    {
        auto element = element_.lock();
        return element ? element->state().valueOrNull() : nullptr;
    }
    // Publishes a new state; ignored once this object's build was superseded or the value
    // was disposed.
    void setState(AsyncValue<T> next)
    {
        if (isMounted()) {
            element_.lock()->publish(std::move(next));
        }
    }
    std::shared_ptr<void> keepAlive() { return this->shared_from_this(); }
    // False once the value was disposed or rebuilt (a newer object took this one's place).
    bool isMounted() const
    {
        auto element = element_.lock();
        return element && !element->isDisposed() && element->generation() == generation_;
    }

protected:
    Ref &ref() const
    {
        if (!ref_ || element_.expired()) {
            throw std::logic_error("notifier used outside the life of its value");
        }
        return *ref_;
    }

private:
    template <class>
    friend class detail::AsyncNotifierElement;
    std::weak_ptr<detail::AsyncElementBase<T>> element_;
    quint64 generation_ = 0;
    std::shared_ptr<Ref> ref_;
};

template <class N>
class AsyncNotifierProvider
    : public detail::RecipeProvider<detail::AsyncNotifierElement<N>, std::function<std::shared_ptr<N>()>> {
public:
    using NotifierType = N;
    using DataType = typename N::DataType;
    using Value = AsyncValue<DataType>;
    using Factory = std::function<std::shared_ptr<N>()>;

    explicit AsyncNotifierProvider(QString name = {}, bool autoDispose = false,
                                   Factory factory = [] { return std::make_shared<N>(); })
        : detail::RecipeProvider<detail::AsyncNotifierElement<N>, Factory>(std::move(factory), std::move(name),
                                                                             autoDispose) {}
};

// ---------------------------------------------------------------------------------------------
// Family<K, P>: one provider per key. A member is made on first use; an auto-dispose member is
// dropped again once no container holds its value, so take `family(key)` afresh rather than
// keeping the reference across event-loop turns.

template <class K, class P>
class Family : public ProviderBase {
public:
    using Maker = std::function<std::unique_ptr<P>(const K &)>;
    using Recipe = typename P::Recipe;

    explicit Family(Maker maker, QString name = {}) : ProviderBase(false, std::move(name)), maker_(std::move(maker)) {}

    const P &operator()(const K &key) const
    {
        auto it = members_.find(key);
        if (it == members_.end()) {
            auto member = maker_(key);
            member->setFamily(this);
            it = members_.emplace(key, std::move(member)).first;
            keys_.emplace(it->second.get(), it);
        }
        return *it->second;
    }

    // Replaces the build of every member with the recipe made for its key.
    Override overrideWith(std::function<Recipe(const K &)> recipeFor) const
    {
        return Override{this, [this, recipeFor](ProviderContainer &c, const ProviderBase &member) {
                            const auto &typed = static_cast<const P &>(member);
                            return std::static_pointer_cast<detail::ElementBase>(
                                std::make_shared<typename P::ElementType>(c, typed, recipeFor(keyOf(typed))));
                        }};
    }

    bool isFamily() const override { return true; }
    // How many members exist (values held by some container, or made and never read).
    std::size_t memberCount() const { return members_.size(); }

    std::shared_ptr<detail::ElementBase> createElement(ProviderContainer &) const override
    {
        throw std::logic_error("a family has no value of its own");
    }

protected:
    void memberReleased(const ProviderBase &member) const override
    {
        if (!member.autoDispose()) {
            return;
        }
        auto found = keys_.find(&member);
        if (found != keys_.end()) {
            auto it = found->second;
            keys_.erase(found);
            members_.erase(it);
        }
    }

private:
    using Members = std::map<K, std::unique_ptr<P>>;
    const K &keyOf(const P &member) const
    {
        auto found = keys_.find(&member);
        if (found == keys_.end()) {
            throw std::logic_error("not a member of this family");
        }
        return found->second->first;
    }

    Maker maker_;
    mutable Members members_;
    mutable std::unordered_map<const ProviderBase *, typename Members::iterator> keys_;
};

// ---------------------------------------------------------------------------------------------
// Ref templates

template <class P>
auto Ref::watch(const P &provider) -> typename P::Value
{
    auto &owner = live();
    if (!owner.isBuilding() || owner.generation() != generation_) {
        throw std::logic_error("watch of " + provider.name().toStdString() + " from " +
                               owner.displayName().toStdString() +
                               " outside its build (after an await, in a mutator or in a superseded build)");
    }
    auto element = owner.container().elementFor(provider);
    // Brought up to date before the edge exists, so that its rebuild does not mark this build
    // stale; a failed build still counts as watched.
    element->ensureBuilt();
    owner.addDependency(element);
    return static_cast<typename P::ElementType &>(*element).currentValue();
}

template <class P>
auto Ref::read(const P &provider) -> typename P::Value
{
    return live().container().read(provider);
}

template <class P>
auto Ref::notifier(const P &provider) -> typename P::NotifierType &
{
    return live().container().notifier(provider);
}

template <class P, class F>
SubscriptionHandle Ref::listen(const P &provider, F callback, bool fireImmediately)
{
    auto &owner = live();
    Subscription subscription = owner.container().subscribe(provider, std::move(callback), fireImmediately);
    SubscriptionHandle handle = subscription.handle();
    owner.addInnerSubscription(std::move(subscription));
    return handle;
}

} // namespace corvane
