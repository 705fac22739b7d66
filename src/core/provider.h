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
//   AsyncNotifierProvider<N>  the same with an asynchronous build, state AsyncValue<S>
//   FutureProvider<T>         an asynchronous build function, state AsyncValue<T>
//   Family<K, P>              a provider per key value (ordered by K's operator<)
//
// Asynchronous builds: watch what you need before the first co_await (the Ref belongs to the
// value and may be gone by the time the build resumes), and keep coroutine lambdas free of
// captures: a non-coroutine lambda that captures may call a coroutine function that takes
// everything by value.

#include "core/async_value.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <concepts>
#include <functional>
#include <map>
#include <memory>
#include <set>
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

} // namespace detail

// A listener registration. Cancels itself when destroyed unless released.
class Subscription {
public:
    Subscription() = default;
    Subscription(std::weak_ptr<detail::ElementBase> element, quint64 id);
    Subscription(Subscription &&other) noexcept;
    Subscription &operator=(Subscription &&other) noexcept;
    Subscription(const Subscription &) = delete;
    Subscription &operator=(const Subscription &) = delete;
    ~Subscription();

    void cancel();
    bool active() const;

private:
    std::weak_ptr<detail::ElementBase> element_;
    quint64 id_ = 0;
};

// What a build function and a notifier see of the container.
class Ref {
public:
    explicit Ref(detail::ElementBase *owner) : owner_(owner) {}

    template <class P>
    auto watch(const P &provider) -> typename P::Value;
    template <class P>
    auto read(const P &provider) -> typename P::Value;
    template <class P>
    auto notifier(const P &provider) -> typename P::NotifierType &;
    // Calls `callback(previous, next)` on every change of `provider` while this value lives.
    template <class P>
    void listen(const P &provider,
                std::function<void(const typename P::Value &)> callback,
                bool fireImmediately = false);
    void onDispose(std::function<void()> callback);
    // Rebuilds this value (at once while something listens to it).
    void invalidateSelf();
    void invalidate(const ProviderBase &provider);
    ProviderContainer &container() const;

private:
    detail::ElementBase *owner_;
};

namespace detail {

// One provider's live value inside one container.
class ElementBase : public std::enable_shared_from_this<ElementBase> {
public:
    ElementBase(ProviderContainer &container, const ProviderBase &provider);
    virtual ~ElementBase() = default;

    ProviderContainer &container() const { return *container_; }
    const ProviderBase &provider() const { return *provider_; }
    Ref &ref() { return ref_; }

    bool hasListeners() const { return !dependents_.empty() || !listeners_.empty() || pins_ > 0; }
    bool isDisposed() const { return disposed_; }
    // Builds the value when it is missing or stale.
    void ensureBuilt();
    // A watched provider changed: drop the value and rebuild at once while anyone listens.
    void markNeedsRebuild();
    void dispose();

    void addDependency(const std::shared_ptr<ElementBase> &dependency);
    quint64 addListener(std::function<void()> callback);
    void removeListener(quint64 id);
    void addInnerSubscription(Subscription subscription);
    void addDisposer(std::function<void()> callback);
    void pin() { ++pins_; }
    void unpin();

    // Called by subclasses after the value changed.
    void notifyChanged();
    // Coroutines waiting for an asynchronous value to settle.
    void addWaiter(std::coroutine_handle<> handle) { waiters_.push_back(handle); }
    void resumeWaiters();
    virtual bool isSettled() const { return true; }

protected:
    // Builds the value; true when it differs from the previous one.
    virtual bool performBuild() = 0;
    // Called when the value is dropped (before a rebuild or on disposal).
    virtual void releaseValue() {}
    bool isBuilding() const { return building_; }

    int generation_ = 0;

private:
    void tearDownBuildState();

public:
    void scheduleDisposeCheck();

private:

    ProviderContainer *container_;
    const ProviderBase *provider_;
    Ref ref_;
    bool dirty_ = true;
    bool building_ = false;
    bool disposed_ = false;
    bool rebuildAfterBuild_ = false;
    int pins_ = 0;
    std::vector<std::shared_ptr<ElementBase>> watching_;
    std::set<ElementBase *> dependents_;
    std::map<quint64, std::function<void()>> listeners_;
    quint64 nextListenerId_ = 1;
    std::vector<Subscription> innerSubscriptions_;
    std::vector<std::function<void()>> disposers_;
    std::vector<std::coroutine_handle<>> waiters_;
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

    virtual std::shared_ptr<detail::ElementBase> createElement(ProviderContainer &container) const = 0;

private:
    bool autoDispose_;
    QString name_;
    const ProviderBase *family_ = nullptr;
};

// A replacement of one provider's (or one whole family's) build, given to a container.
struct Override {
    const ProviderBase *target = nullptr;
    std::function<std::shared_ptr<detail::ElementBase>(ProviderContainer &, const ProviderBase &)> factory;
};

class ProviderContainer {
public:
    explicit ProviderContainer(std::vector<Override> overrides = {});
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

    // Calls `callback(value)` on every change while `context` lives; returns the current value.
    template <class P>
    auto watch(const P &provider, QObject *context, std::function<void(const typename P::Value &)> callback)
        -> typename P::Value
    {
        listen(provider, context, std::move(callback));
        return read(provider);
    }

    // Calls `callback(value)` on every change while `context` lives.
    template <class P>
    void listen(const P &provider, QObject *context,
                std::function<void(const typename P::Value &)> callback, bool fireImmediately = false)
    {
        auto subscription = std::make_shared<Subscription>(subscribe(provider, std::move(callback), fireImmediately));
        // The subscription lives in the connection until the context (or this container) goes.
        QObject::connect(context, &QObject::destroyed, guard(), [subscription]() { subscription->cancel(); });
    }

    // Calls `callback(value)` on every change until the returned subscription is dropped.
    template <class P>
    Subscription subscribe(const P &provider, std::function<void(const typename P::Value &)> callback,
                           bool fireImmediately = false)
    {
        auto element = elementFor(provider);
        element->ensureBuilt(); // listening starts the value (and an asynchronous build)
        std::weak_ptr<detail::ElementBase> weak = element;
        const quint64 id = element->addListener([weak, callback]() {
            if (auto e = weak.lock()) {
                callback(static_cast<typename P::ElementType &>(*e).currentValue());
            }
        });
        Subscription subscription(element, id);
        if (fireImmediately) {
            callback(static_cast<typename P::ElementType &>(*element).currentValue());
        }
        return subscription;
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

    // Drops the value; rebuilds it at once when something listens to it.
    void invalidate(const ProviderBase &provider);
    // Whether the provider currently holds a live value in this container.
    bool exists(const ProviderBase &provider) const;

    std::shared_ptr<detail::ElementBase> elementFor(const ProviderBase &provider);
    QObject *guard() const { return guard_.get(); }
    bool isDestroying() const { return destroying_; }
    void forget(const ProviderBase &provider, const detail::ElementBase *element);

private:
    struct SettleAwaiter {
        detail::ElementBase *element;
        bool await_ready() const { return element->isSettled(); }
        void await_suspend(std::coroutine_handle<> handle) { element->addWaiter(handle); }
        void await_resume() const {}
    };

    std::map<const ProviderBase *, Override> overrides_;
    std::map<const ProviderBase *, std::shared_ptr<detail::ElementBase>> elements_;
    std::vector<const ProviderBase *> creationOrder_;
    std::unique_ptr<QObject> guard_;
    bool destroying_ = false;
};

// ---------------------------------------------------------------------------------------------
// Every kind of provider keeps one "recipe" (a build function or a notifier factory) from which
// its element is made; an override is the same element made from another recipe.

namespace detail {
template <class E, class Recipe>
class RecipeProvider : public ProviderBase {
public:
    using ElementType = E;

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
        std::optional<T> previous = std::move(value_);
        value_.reset();
        error_ = nullptr;
        try {
            value_ = build_(ref());
        } catch (...) {
            error_ = std::current_exception();
        }
        return !previous || !value_ || !sameValue(*previous, *value_);
    }

private:
    BuildFn build_;
    std::optional<T> value_;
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
    // Publishes a new state; listeners hear of it unless it equals the current one.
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
        if (isBuilding()) {
            base().state_ = std::move(next);
            return;
        }
        const bool same = sameValue(base().state_, next);
        base().state_ = std::move(next);
        if (!same) {
            notifyChanged();
        }
    }

protected:
    bool performBuild() override
    {
        const bool hadError = static_cast<bool>(error_);
        error_ = nullptr;
        try {
            S next = base().build();
            const bool same = built_ && !hadError && sameValue(base().state_, next);
            base().state_ = std::move(next);
            built_ = true;
            return !same;
        } catch (...) {
            error_ = std::current_exception();
            return true;
        }
    }
    void releaseValue() override
    {
        if (isDisposed()) {
            base().element_ = nullptr;
        }
    }

    std::exception_ptr error_;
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
        state_ = std::move(next);
        if (!isBuilding()) {
            notifyChanged();
        }
        if (!state_.isLoading()) {
            resumeWaiters();
        }
    }
    const AsyncValue<T> &state() const { return state_; }

protected:
    // Starts one asynchronous build; a newer build makes the older result void. A build that
    // throws before its first suspension settles as an error like one that fails later.
    void startAsync(const std::function<QCoro::Task<T>()> &start)
    {
        const int generation = ++generation_;
        state_ = AsyncValue<T>::reloading(state_);
        std::optional<QCoro::Task<T>> task;
        try {
            task.emplace(start());
        } catch (...) {
            state_ = AsyncValue<T>::errorAfter(state_, std::current_exception());
            resumeWaiters();
            return;
        }
        finish(std::static_pointer_cast<AsyncElementBase<T>>(this->shared_from_this()), std::move(*task),
               generation);
    }

private:
    static QCoro::Task<> finish(std::weak_ptr<AsyncElementBase<T>> weak, QCoro::Task<T> task, int generation)
    {
        std::optional<T> value;
        std::exception_ptr error;
        try {
            value = co_await std::move(task);
        } catch (...) {
            error = std::current_exception();
        }
        auto self = weak.lock();
        if (!self || self->isDisposed() || self->generation_ != generation) {
            co_return;
        }
        if (error) {
            self->publish(AsyncValue<T>::errorAfter(self->state_, error));
        } else {
            self->publish(AsyncValue<T>::data(std::move(*value)));
        }
    }

    AsyncValue<T> state_;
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
        this->startAsync([this]() -> QCoro::Task<T> { return build_(this->ref()); });
        return true;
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
    using Factory = std::function<std::shared_ptr<N>()>;
    AsyncNotifierElement(ProviderContainer &c, const ProviderBase &p, const Factory &factory)
        : AsyncElementBase<typename N::DataType>(c, p), notifier_(factory())
    {
        static_cast<AsyncNotifier<typename N::DataType> &>(*notifier_).element_ = this;
    }
    N &notifierObject()
    {
        this->ensureBuilt();
        return *notifier_;
    }

protected:
    bool performBuild() override
    {
        this->startAsync([this]() -> QCoro::Task<typename N::DataType> { return notifier_->build(); });
        return true;
    }
    void releaseValue() override
    {
        if (this->isDisposed()) {
            static_cast<AsyncNotifier<typename N::DataType> &>(*notifier_).element_ = nullptr;
        }
    }

private:
    std::shared_ptr<N> notifier_;
};

} // namespace detail

template <class T>
class AsyncNotifier : public std::enable_shared_from_this<AsyncNotifier<T>> {
public:
    using DataType = T;
    virtual ~AsyncNotifier() = default;
    virtual QCoro::Task<T> build() = 0;

    AsyncValue<T> state() const { return element_ ? element_->state() : AsyncValue<T>(); }
    void setState(AsyncValue<T> next)
    {
        if (element_) {
            element_->publish(std::move(next));
        }
    }
    std::shared_ptr<void> keepAlive() { return this->shared_from_this(); }
    bool isMounted() const { return element_ != nullptr; }

protected:
    Ref &ref() const
    {
        if (!element_) {
            throw std::logic_error("notifier used after its container dropped it");
        }
        return element_->ref();
    }

private:
    template <class>
    friend class detail::AsyncNotifierElement;
    detail::AsyncElementBase<T> *element_ = nullptr;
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
// Family<K, P>: one provider per key. Members are made on first use and live as long as the
// family (process-wide); their values live in containers like any other provider's.

template <class K, class P>
class Family : public ProviderBase {
public:
    using Maker = std::function<std::unique_ptr<P>(const K &)>;

    explicit Family(Maker maker, QString name = {}) : ProviderBase(false, std::move(name)), maker_(std::move(maker)) {}

    const P &operator()(const K &key) const
    {
        auto it = members_.find(key);
        if (it == members_.end()) {
            auto member = maker_(key);
            member->setFamily(this);
            it = members_.emplace(key, std::move(member)).first;
        }
        return *it->second;
    }

    // Replaces the build of every member: `makeElement(container, member, key)`.
    Override overrideWith(std::function<std::shared_ptr<detail::ElementBase>(ProviderContainer &, const P &, const K &)>
                              makeElement) const
    {
        return Override{this, [this, makeElement](ProviderContainer &c, const ProviderBase &member) {
                            const auto &typed = static_cast<const P &>(member);
                            return makeElement(c, typed, keyOf(typed));
                        }};
    }

    std::shared_ptr<detail::ElementBase> createElement(ProviderContainer &) const override
    {
        throw std::logic_error("a family has no value of its own");
    }

private:
    const K &keyOf(const P &member) const
    {
        for (const auto &[key, value] : members_) {
            if (value.get() == &member) {
                return key;
            }
        }
        throw std::logic_error("not a member of this family");
    }

    Maker maker_;
    mutable std::map<K, std::unique_ptr<P>> members_;
};

// ---------------------------------------------------------------------------------------------
// Ref templates

template <class P>
auto Ref::watch(const P &provider) -> typename P::Value
{
    auto element = container().elementFor(provider);
    owner_->addDependency(element);
    return static_cast<typename P::ElementType &>(*element).currentValue();
}

template <class P>
auto Ref::read(const P &provider) -> typename P::Value
{
    return container().read(provider);
}

template <class P>
auto Ref::notifier(const P &provider) -> typename P::NotifierType &
{
    return container().notifier(provider);
}

template <class P>
void Ref::listen(const P &provider, std::function<void(const typename P::Value &)> callback, bool fireImmediately)
{
    owner_->addInnerSubscription(container().subscribe(provider, std::move(callback), fireImmediately));
}

} // namespace corvane
