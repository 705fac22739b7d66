#pragma once

// The register engine's state: one immutable value published after every change of the open
// cart, the register configuration, the register and session, or the order being edited.

#include "core/json.h"

#include <QString>

#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {

// Everything of a state but its cart. A new part of the state goes here, not into PosState: a
// change of the cart copies these parts and never the cart it replaces.
struct PosStateParts {
    // The register configuration: the cloud's answer online, the cached copy offline, an empty
    // map offline without a cache. Shared by every state of one build (never null); a change
    // of it (a customer added) publishes a state with a new map.
    std::shared_ptr<const Json> config = std::make_shared<const Json>(Json::object());
    // The text of the last failed cart change; none when the last change succeeded.
    std::optional<QString> error;
    // The failure behind `error` when there is one: screens word it in the till's language
    // (the common failure wording) rather than showing the client's own text.
    std::exception_ptr errorCause;
    // True when the state was built from the register caches.
    bool offline = false;
    // The order being edited, as the caller gave it (number or text), its reference and, for
    // each of its lines when the edit began, line id to quantity.
    std::optional<Json> editingOrderId;
    std::optional<QString> editingReferenceNo;
    std::optional<std::map<QString, qint64>> editBaseline;
    // The till's register and its open session (each a whole number or numeric text).
    std::optional<Json> registerId;
    std::optional<Json> sessionId;
    // True when the session lookup ran to its end: then no sessionId means no open session.
    bool sessionResolved = false;

    bool operator==(const PosStateParts &other) const;
};

struct PosState : PosStateParts {
    // The cart as screens see it, in the cart map's shape (see offline_cart_engine.h): online
    // the cloud cart with the lines not yet sent laid over it, offline the till's own cart.
    Json cart = Json::object();

    const Json &configMap() const { return *config; }

    // A copy with the cart replaced when given and the error set to `error` (none clears it),
    // its cause to `cause`.
    PosState copyWith(std::optional<Json> newCart = std::nullopt, std::optional<QString> newError = std::nullopt,
                      std::exception_ptr cause = nullptr) const &;
    // The same from a state that is not kept: its parts move instead of being copied.
    PosState copyWith(std::optional<Json> newCart = std::nullopt, std::optional<QString> newError = std::nullopt,
                      std::exception_ptr cause = nullptr) &&;
    // A copy with the register and session replaced and the lookup counted as done; the error
    // stays.
    PosState withSession(std::optional<Json> newRegisterId, std::optional<Json> newSessionId) const;

    // The cart's items as maps (empty when absent).
    std::vector<Json> items() const;
    // The cart's customer when it is a map.
    std::optional<Json> customer() const;
    std::vector<Json> taxes() const;
    std::optional<Json> discount() const;
    // The sum of the items' qty (whole part; absent counts 0).
    qint64 itemCount() const;
    // The `formatted` text of the cart's money map under `key`; empty when there is none.
    QString fmt(const char *key) const;
    // The configuration's value under `key` as a list of maps (empty when absent).
    std::vector<Json> configList(const char *key) const;

    bool operator==(const PosState &other) const;
};

} // namespace corvane
