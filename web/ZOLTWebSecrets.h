// ZOLTWebSecrets: the accounts' secrets. Passwords are kept as Argon2id
// hashes (a string that carries its own salt and costs); sessions, forms and
// API clients get random tokens, of which the store keeps only a hash; a
// form's CSRF token is a keyed hash of its session's token under a key made
// when the process starts, so it needs no storage and dies with the process
// (a form left open across a restart is refused once, and sent again from a
// fresh page). Comparisons of secrets take a time that does not depend on
// where they differ. Nothing here logs or keeps a secret.
//
// Every procedure readies libsodium itself (once, from any thread); a process
// where it cannot start (no source of randomness) ends with a message.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace ZOLTWebSecrets {

constexpr size_t TOKEN_BYTES = 32; // a token's randomness
constexpr size_t TOKEN_CHARS = 43; // its URL-safe base64 text, without padding
constexpr size_t TOKEN_HASH_CHARS = 64; // a token's SHA-256, in hex

// What a password's hash costs: libsodium's operations and memory limits.
struct HashCostRc {
    unsigned long long operations;
    size_t memory; // bytes
};
HashCostRc InteractiveCost(); // libsodium's interactive limits: the service's default
HashCostRc MinimumCost(); // the lowest libsodium takes: for tests only

// ZOLTWebSecrets.cpp
// The password's Argon2id hash string; "" when the hash cannot be made (the
// memory limit not available).
std::string HashPassword(const std::string& password, const HashCostRc& cost);
bool IsPassword(const std::string& password, const std::string& hash); // false for a malformed hash
bool NeedsRehash(const std::string& hash,
                 const HashCostRc& cost); // made at other costs: hash it again at the next login

std::string NewToken(); // TOKEN_BYTES random bytes, URL-safe base64
std::string TokenHash(const std::string& token); // what the store keeps of a token
bool IsToken(const std::string& text); // has a token's length and alphabet
bool IsSame(const std::string& a, const std::string& b); // constant time for texts of one length

// The value of a Set-Cookie header for a session: HttpOnly, SameSite=Strict,
// Path=/, Max-Age, and Secure when the site is served over HTTPS. "" when
// the name or the token is not fit for a cookie. Behind HTTPS a name that
// starts with __Host- also keeps the cookie from any other host's setting.
std::string SessionCookie(const std::string& name, const std::string& token, std::chrono::seconds maxAge, bool secure);
std::string EndedSessionCookie(const std::string& name, bool secure); // the browser forgets the session
// A cookie's value in a Cookie header, or "".
std::string CookieOf(const std::string& cookieHeader, const std::string& name);

std::string CsrfToken(const std::string& sessionToken); // for the session's forms
bool IsCsrfToken(const std::string& sessionToken, const std::string& csrfToken); // false when either is missing

} // namespace ZOLTWebSecrets
