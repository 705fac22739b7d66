#pragma once

// A reactive query: runs its query on the database worker at once and again after every
// committed change to the tables it watches, and hands each result to its listener on the
// thread that owns the database (the UI thread). Changes that arrive while a query is running
// are folded into one more run, so the last result always reflects the last commit.
//
//   Watch<int> count = repository.watchPendingPushCount();
//   count.listen([](const int &n) { ... }, [](std::exception_ptr e) { ... });
//
// Dropping (or cancelling) the Watch stops it; no callback runs after that.

#include "core/diagnostics.h"
#include "data/local/app_database.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

template <class T>
class Watch {
public:
    using Query = std::function<T(SqlSession &)>;
    using OnData = std::function<void(const T &)>;
    using OnError = std::function<void(std::exception_ptr)>;

    Watch() = default;
    Watch(std::shared_ptr<AppDatabase> database, TableMask tables, Query query)
        : state_(std::make_shared<State>())
    {
        state_->database = std::move(database);
        state_->tables = tables;
        state_->query = std::move(query);
    }
    Watch(Watch &&) noexcept = default;
    Watch &operator=(Watch &&other) noexcept
    {
        if (this != &other) {
            cancel();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    Watch(const Watch &) = delete;
    Watch &operator=(const Watch &) = delete;
    ~Watch() { cancel(); }

    // Starts the watch: the first result comes as soon as the query has run.
    void listen(OnData onData, OnError onError = {})
    {
        if (!state_ || state_->started) {
            return;
        }
        state_->started = true;
        state_->onData = std::move(onData);
        state_->onError = std::move(onError);
        state_->guard = std::make_unique<QObject>();
        std::weak_ptr<State> weak = state_;
        QObject::connect(state_->database.get(), &AppDatabase::tablesChanged, state_->guard.get(),
                         [weak](quint32 tables) {
                             auto state = weak.lock();
                             if (state && (tables & state->tables)) {
                                 refresh(state);
                             }
                         });
        refresh(state_);
    }

    void cancel()
    {
        if (!state_) {
            return;
        }
        state_->cancelled = true;
        state_->guard.reset();
        state_->onData = nullptr;
        state_->onError = nullptr;
        state_.reset();
    }

    bool isActive() const { return state_ && state_->started && !state_->cancelled; }

private:
    struct State {
        std::shared_ptr<AppDatabase> database;
        TableMask tables = 0;
        Query query;
        OnData onData;
        OnError onError;
        std::unique_ptr<QObject> guard;
        bool started = false;
        bool cancelled = false;
        bool running = false;
        bool dirty = false;
    };

    static void refresh(const std::shared_ptr<State> &state)
    {
        if (state->running) {
            state->dirty = true;
            return;
        }
        state->running = true;
        loop(state);
    }

    // Runs the query until no change arrived during the last run.
    static QCoro::Task<> loop(std::shared_ptr<State> state)
    {
        do {
            state->dirty = false;
            std::optional<T> value;
            std::exception_ptr error;
            try {
                auto query = state->database->run(state->query);
                T result = co_await std::move(query);
                value.emplace(std::move(result));
            } catch (...) {
                error = std::current_exception();
            }
            if (state->cancelled) {
                break;
            }
            try {
                if (error) {
                    if (state->onError) {
                        state->onError(error);
                    }
                } else if (state->onData) {
                    state->onData(*value);
                }
            } catch (...) {
                Diagnostics::record(std::current_exception(), QStringLiteral("database-watch"));
            }
        } while (state->dirty && !state->cancelled);
        state->running = false;
    }

    std::shared_ptr<State> state_;
};

} // namespace corvane
