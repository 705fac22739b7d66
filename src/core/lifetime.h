#pragma once

// Lifetimes of asynchronous work. No coroutine touches an object after that object is gone: a
// coroutine that holds `this`, a raw pointer or a reference across a co_await checks, right
// after each await, that what it holds still lives, and ends without touching anything when it
// does not. The forms of the check, all equally valid:
//
//   QPointer<T>            a QObject owner (a widget, a server, a socket)
//   QPointer<QObject>      on ProviderContainer::guard(): the container and its values
//   std::weak_ptr<T>       a shared owner (an engine, a notifier through weak_from_this)
//   LifeToken / LifeWatch  an owner that is neither: it holds the token as a member, its work
//                          holds a watch taken from it
//   Alive                  several of the above at once:
//
//       Alive alive(this, container);      // a QObject, the container, ...
//       const Json answer = co_await api.post(path, body);
//       if (!alive) {
//           co_return;                     // touch nothing: not this, not the container
//       }
//
// A watch or an Alive says whether its owners still live; it never keeps them alive. An
// asynchronous mutator of a notifier pins its object with keepAlive() and checks isMounted()
// (an Alive given the notifier checks both) before it publishes or reads the container again.

#include <QObject>
#include <QPointer>

#include <concepts>
#include <functional>
#include <memory>
#include <vector>

namespace corvane {

class ProviderContainer;

// What a coroutine keeps of a LifeToken: whether its owner still lives.
class LifeWatch {
public:
    LifeWatch() = default;
    bool alive() const { return !flag_.expired(); }
    explicit operator bool() const { return alive(); }

private:
    friend class LifeToken;
    explicit LifeWatch(std::weak_ptr<const void> flag) : flag_(std::move(flag)) {}
    std::weak_ptr<const void> flag_;
};

// Held as a member by an owner that is not a QObject nor shared: its watches turn false when
// the owner (and so the token) is destroyed, or earlier at end(). A copied or moved owner is
// another owner: it gets a fresh token, and watches of the original follow the original.
class LifeToken {
public:
    LifeToken() : flag_(std::make_shared<char>()) {}
    LifeToken(const LifeToken &) : LifeToken() {}
    LifeToken &operator=(const LifeToken &) { return *this; }
    ~LifeToken() = default;

    LifeWatch watch() const { return LifeWatch(flag_); }
    // Ends every watch now: for an owner whose destructor tears down before its members go.
    void end() { flag_.reset(); }
    bool ended() const { return flag_ == nullptr; }

private:
    std::shared_ptr<const char> flag_;
};

// Several owners checked at once; true while every one of them lives. A null QObject owner
// counts as gone.
class Alive {
public:
    Alive() = default;
    template <class... Owners>
    explicit Alive(const Owners &...owners)
    {
        (add(owners), ...);
    }

    Alive &add(const QObject *object)
    {
        objects_.emplace_back(object);
        return *this;
    }
    Alive &add(const ProviderContainer &container);
    Alive &add(const ProviderContainer *container);
    Alive &add(const LifeToken &token) { return add(token.watch()); }
    Alive &add(LifeWatch watch)
    {
        watches_.push_back(std::move(watch));
        return *this;
    }
    template <class T>
    Alive &add(const std::shared_ptr<T> &shared)
    {
        return add(std::weak_ptr<T>(shared));
    }
    template <class T>
    Alive &add(const std::weak_ptr<T> &weak)
    {
        checks_.emplace_back([weak]() { return !weak.expired(); });
        return *this;
    }
    // A notifier (Notifier<S> or AsyncNotifier<T>): alive while its value is mounted.
    template <class N>
        requires requires(const N &n) {
            n.isMounted();
            n.weak_from_this();
        }
    Alive &add(const N &notifier)
    {
        checks_.emplace_back([weak = notifier.weak_from_this()]() {
            auto held = weak.lock();
            return held && held->isMounted();
        });
        return *this;
    }

    bool alive() const;
    explicit operator bool() const { return alive(); }

private:
    std::vector<QPointer<const QObject>> objects_;
    std::vector<LifeWatch> watches_;
    std::vector<std::function<bool()>> checks_;
};

} // namespace corvane
