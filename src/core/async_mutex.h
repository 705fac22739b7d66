#pragma once

// A mutex for coroutines on one thread: `auto lock = co_await mutex.lock();` waits without
// blocking the event loop until every earlier holder has let go, first come first served.
// The lock is released when the returned object goes. Use it from one thread only.

#include <QTimer>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <deque>
#include <memory>

namespace corvane {

class AsyncMutex {
    struct State {
        bool locked = false;
        std::deque<std::coroutine_handle<>> waiters;
    };

public:
    // Holds the mutex until destroyed (movable, not copyable).
    class Lock {
    public:
        Lock() = default;
        explicit Lock(std::shared_ptr<State> state) : state_(std::move(state)) {}
        Lock(Lock &&other) noexcept = default;
        Lock &operator=(Lock &&other) noexcept
        {
            if (this != &other) {
                release();
                state_ = std::move(other.state_);
            }
            return *this;
        }
        Lock(const Lock &) = delete;
        Lock &operator=(const Lock &) = delete;
        ~Lock() { release(); }

        bool ownsLock() const { return state_ != nullptr; }
        // Hands the mutex to the next waiter (resumed from the event loop), or frees it.
        void release()
        {
            auto state = std::move(state_);
            state_.reset();
            if (!state) {
                return;
            }
            if (state->waiters.empty()) {
                state->locked = false;
                return;
            }
            const auto next = state->waiters.front();
            state->waiters.pop_front();
            // The mutex stays locked: ownership passes straight to the waiter.
            QTimer::singleShot(0, [next]() { next.resume(); });
        }

    private:
        std::shared_ptr<State> state_;
    };

    QCoro::Task<Lock> lock()
    {
        auto state = state_;
        if (!state->locked) {
            state->locked = true;
            co_return Lock(state);
        }
        co_await Waiter{state.get()};
        co_return Lock(state);
    }

    bool isLocked() const { return state_->locked; }

private:
    struct Waiter {
        State *state;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { state->waiters.push_back(handle); }
        void await_resume() const noexcept {}
    };

    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace corvane
