#pragma once

// What the register session views read: the part of the engine's state that tells whether a
// session is open (the gate and the chip rebuild only when it changes), the form meta of the
// open-session form, the open session's record, and the closing preview of a session. They
// stand beside the engine because they follow its state.

#include "core/json.h"
#include "core/provider.h"

#include <QString>

#include <optional>

namespace corvane {

struct PosSessionView {
    // A register state is available (also while the engine rebuilds).
    bool loaded = false;
    // The state is offline (false without a state).
    bool offline = false;
    // The engine's last lookup of the register's session succeeded (false without a state).
    bool resolved = false;
    // The open session's id, when there is one.
    std::optional<Json> sessionId;

    bool hasSession() const { return sessionId.has_value(); }
    // The register screen gives way to the closed-register page: online, looked up, no session.
    bool blocksSelling() const { return loaded && !offline && resolved && !sessionId; }
    bool operator==(const PosSessionView &) const = default;
};

// The session fields of the engine's latest state.
extern Provider<PosSessionView> posSessionViewProvider;

// GET pos/sessions/form/meta for the configuration's branch_id (passed only when it is a whole
// number); refetched when that changes. Any failure gives an empty map. Auto-disposed.
extern FutureProvider<Json> posSessionFormMetaProvider;

// The open session's record (PosController::sessionDetail), fetched again when the session id
// changes; none without a session or when it cannot be read. Never fails. Auto-disposed.
extern FutureProvider<std::optional<Json>> posSessionDetailProvider;

// The closing preview of a session, keyed by the session id as text; an answer that is not a
// map gives an empty map; a failed request is the provider's error. Auto-disposed.
extern Family<QString, FutureProvider<Json>> posClosingPreviewProvider;

} // namespace corvane
