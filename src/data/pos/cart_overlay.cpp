// Online taps as optimistic lines laid over the cloud cart, and the drain that sends them.

#include "data/pos/pos_engine.h"

#include "core/diagnostics.h"
#include "core/task.h"
#include "data/pos/offline_cart_engine.h"
#include "data/register/pos_api.h"

#include <QTimer>

#include <algorithm>

namespace corvane {

using namespace pos_internal;

namespace pos_internal {

// --- optimistic lines -------------------------------------------------------------------------

bool isPending(const Engine &e, const QString &lineId)
{
    if (!e->overlay) {
        return false;
    }
    const auto &lines = e->overlay->lines;
    return std::any_of(lines.begin(), lines.end(), [&](const OfflineLine &line) { return line.id == lineId; });
}

QString serverId(const Engine &e, const QString &lineId)
{
    const auto found = e->serverLineIds.find(lineId);
    return found != e->serverLineIds.end() ? found->second : lineId;
}

// The last cloud line of the product with exactly that choice of options.
std::optional<QString> lastServerItemFor(const Engine &e, qint64 productId, const QString &optionsKey)
{
    if (!e->serverCart) {
        return std::nullopt;
    }
    const Json *items = jsonFind(*e->serverCart, "items");
    if (!items || !items->is_array()) {
        return std::nullopt;
    }
    for (auto it = items->rbegin(); it != items->rend(); ++it) {
        const Json *itemId = nested(*it, "item", "id");
        if (!itemId || jsonWhole(*itemId) != productId) {
            continue;
        }
        if (cloudOptionsKey(*it) != optionsKey) {
            continue;
        }
        const Json *id = jsonValue(*it, "id");
        if (id) {
            return jsonText(*id);
        }
    }
    return std::nullopt;
}

void cancelFlushTimer(const Engine &e)
{
    if (e->flushTimer) {
        e->flushTimer->stop();
    }
}

void resetOverlay(const Engine &e)
{
    cancelFlushTimer(e);
    if (e->overlay) {
        e->overlay->clear();
    }
    e->serverLineIds.clear();
    ++e->overlayGeneration;
    // A drain in flight sends nothing more and publishes nothing; later flushes start anew.
    e->drain.reset();
}

std::shared_ptr<DrainRun> flush(const Engine &e);

void scheduleFlush(const Engine &e)
{
    if (!e->flushTimer) {
        e->flushTimer = std::make_unique<QTimer>();
        e->flushTimer->setSingleShot(true);
        std::weak_ptr<PosEngine> weak = e;
        QObject::connect(e->flushTimer.get(), &QTimer::timeout, [weak]() {
            if (auto engine = weak.lock()) {
                flush(engine);
            }
        });
    }
    e->flushTimer->start(PosController::kFlushDelayMs);
}

struct Group {
    qint64 productId = 0;
    Json options;
    QString optionsKey;
    qint64 qty = 0;
};

QCoro::Task<> drainLines(Engine e, std::shared_ptr<DrainRun> run)
{
    const quint64 generation = e->overlayGeneration;
    const QString cartId = e->cartId;
    // An answer that comes after the cart's sale ended (an order made while a tap was out) may
    // hold that sale's cart: it is not the next sale's.
    const quint64 sale = saleOf(e, cartId);
    const auto stale = [&]() {
        return e->disposed || e->overlayGeneration != generation || e->cartId != cartId || saleOf(e, cartId) != sale;
    };
    cancelFlushTimer(e);
    std::optional<ApiException> refused;
    // The group out now, in the book of writes left open.
    quint64 sending = 0;
    std::exception_ptr failure;
    try {
        // A cart left unconfirmed by a failed change, or with a change left open, is read
        // first: the taps go out only over the cart the cloud holds.
        auto confirming = confirmCart(e);
        if (!co_await std::move(confirming) && !stale() && e->overlay) {
            e->overlay->lines.clear();
            publishUnconfirmed(e);
        }
        while (!stale() && e->overlay && !e->overlay->lines.empty()) {
            const std::vector<OfflineLine> snapshot = e->overlay->lines;
            std::vector<Group> groups;
            std::map<QString, std::size_t> index;
            for (const OfflineLine &line : snapshot) {
                const QString optionsKey = optionsKeyOf(line.options);
                const QString key = QString::number(line.productId) + QLatin1Char('|') + optionsKey;
                const auto found = index.find(key);
                if (found == index.end()) {
                    index.emplace(key, groups.size());
                    groups.push_back(Group{line.productId, line.options, optionsKey, line.qty});
                } else {
                    groups[found->second].qty += line.qty;
                }
            }
            for (const Group &group : groups) {
                const Json options = group.options.is_object() && !group.options.empty() ? group.options : Json();
                sending = changeSent(e, CartChangeSent::addLine(group.productId, group.options, group.qty));
                auto adding = posApi(e).addItem(cartId, group.productId, group.qty, options);
                Json answer = co_await std::move(adding);
                if (e->disposed) {
                    break;
                }
                answer = cartOfAnswer(std::move(answer));
                cartChangeAnswered(writesBook(e), std::exchange(sending, 0), &answer);
                if (stale()) {
                    break;
                }
                takeCloudCart(e, std::move(answer));
                if (const auto target = lastServerItemFor(e, group.productId, group.optionsKey)) {
                    for (const OfflineLine &line : snapshot) {
                        if (line.productId == group.productId && optionsKeyOf(line.options) == group.optionsKey) {
                            e->serverLineIds[line.id] = *target;
                        }
                    }
                }
            }
            if (stale()) {
                break;
            }
            std::erase_if(e->overlay->lines, [&](const OfflineLine &line) {
                return std::any_of(snapshot.begin(), snapshot.end(), [&](const OfflineLine &s) { return s.id == line.id; });
            });
            publishMerged(e);
        }
    } catch (const ApiException &exception) {
        refused = exception;
    } catch (...) {
        failure = std::current_exception();
    }
    if (sending && !e->disposed && !refused) {
        cartChangeDropped(writesBook(e), std::exchange(sending, 0));
    }
    if (refused && !e->disposed && stale() && sending) {
        // The cart moved on meanwhile: the book still learns what became of the addition.
        auto showing = showCloudCartAfter(e, cartId, *refused, std::exchange(sending, 0));
        co_await std::move(showing);
    }
    if (refused && !stale()) {
        // What was not sent is dropped with what failed; the cloud's cart, read again, shows
        // whether the failed addition was made after all.
        if (e->overlay) {
            e->overlay->lines.clear();
        }
        try {
            auto showing = showCloudCartAfter(e, cartId, *refused, std::exchange(sending, 0));
            co_await std::move(showing);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    run->finished = true;
    run->error = failure;
    if (!e->disposed && e->drain == run) {
        e->drain.reset();
    }
    if (failure && run->waiters.empty()) {
        Diagnostics::record(failure, QStringLiteral("pos-flush"));
    }
    const auto waiters = std::exchange(run->waiters, {});
    for (const auto handle : waiters) {
        handle.resume();
    }
}

std::shared_ptr<DrainRun> flush(const Engine &e)
{
    if (e->drain) {
        return e->drain;
    }
    auto run = std::make_shared<DrainRun>();
    e->drain = run;
    runDetached(drainLines(e, run), QStringLiteral("pos-flush"));
    return run;
}

// The awaiter is a named local: GCC 12 mishandles a temporary awaiter that owns something.
QCoro::Task<> awaitFlush(Engine e)
{
    DrainAwaiter drain{flush(e)};
    co_await drain;
}

QCoro::Task<> flushFully(Engine e)
{
    while (!e->disposed && e->overlay && !e->overlay->lines.empty()) {
        DrainAwaiter drain{flush(e)};
        co_await drain;
    }
}

QCoro::Task<> editPending(Engine e, QString lineId, LocalEdit local, CloudEdit cloud, EditAsks asks)
{
    if (!e->overlay) {
        co_return;
    }
    const auto &lines = e->overlay->lines;
    const auto line = std::find_if(lines.begin(), lines.end(), [&](const OfflineLine &l) { return l.id == lineId; });
    if (line == lines.end()) {
        co_return;
    }
    const qint64 productId = line->productId;
    const QString optionsKey = optionsKeyOf(line->options);
    local(*e->overlay, lineId);
    publishMerged(e);
    auto flushing = flushFully(e);
    co_await std::move(flushing);
    if (e->disposed) {
        co_return;
    }
    const auto target = lastServerItemFor(e, productId, optionsKey);
    if (!target) {
        co_return;
    }
    const QString targetId = *target;
    auto running = runCart(e, asks(targetId), [cloud, targetId](const PosApi &api, const QString &cartId) {
        return cloud(api, cartId, targetId);
    });
    co_await std::move(running);
}

} // namespace pos_internal

} // namespace corvane
