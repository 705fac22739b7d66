#pragma once

// Protection of the secrets that edge files keep (the staff sessions' cloud tokens), in the place
// of the per-user data protection that other systems offer: a value is enciphered with
// AES-256-GCM under a key of the user who runs the edge, kept in its own owner-only file in the
// application-support folder (never in the edge folder beside the protected values). A copied or
// leaked edge file therefore shows no token; the user's key file unlocks it.
//
// A protected value is "protected:v1:" followed by Base64 of the nonce, the cipher text and the
// tag. Any other text is a plain value written before protection existed and reads as itself.

#include <QString>

#include <optional>

namespace corvane {

class EdgeProtection {
public:
    static constexpr auto kMarker = "protected:v1:";

    // The protected form of a secret; makes the user's key on first use. Throws
    // std::runtime_error when the key cannot be had or the cipher fails: a secret is never
    // written in the clear instead.
    static QString protect(const QString &secret);
    // The secret of a stored value: a protected value unlocked with the user's key (none when
    // the key is missing or the value was changed), any other text as it stands.
    static std::optional<QString> unprotect(const QString &stored);
    static bool isProtected(const QString &stored);
    // The user's key file.
    static QString keyFile();
};

} // namespace corvane
