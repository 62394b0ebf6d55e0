// The secrets on libsodium: Argon2id (crypto_pwhash_str), randombytes_buf,
// SHA-256 for the stored form of a token, HMAC-SHA-512/256 (crypto_auth)
// for the CSRF tokens, sodium_memcmp for every comparison of secrets.
#include "ZOLTWebSecrets.h"

#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace ZOLTWebSecrets {

namespace {

// The CSRF key: made once per process, never written anywhere.
unsigned char gCsrfKey[crypto_auth_KEYBYTES];

// Threads that arrive during the first call wait in call_once until the key is filled, so no CSRF
// token is made under a key still all zero.
void Ready() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Only a negative result is a failure: libsodium returns 1 when it was already
        // initialised.
        if (sodium_init() < 0) {
            std::fputs("zolt: libsodium cannot start (no source of randomness)\n", stderr);
            std::abort();
        }
        crypto_auth_keygen(gCsrfKey);
    });
}

// The library's encoded length counts the closing NUL: 32 bytes need 44 characters, and 43 remain
// after the resize.
std::string Base64(const unsigned char* bytes, size_t size) {
    std::string text(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
    sodium_bin2base64(&text[0], text.size(), bytes, size, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    text.resize(text.size() - 1); // its NUL
    return text;
}

bool IsTokenChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// A cookie's name: an HTTP token, none of the separators.
bool IsCookieName(const std::string& name) {
    if (name.empty()) return false;
    for (const unsigned char c : name) {
        if (c <= 0x20 || c >= 0x7f || std::string("()<>@,;:\\\"/[]?={}").find(char(c)) != std::string::npos)
            return false;
    }
    return true;
}

// Name and value go in unescaped, so callers must check them first: a ';' in either would start an
// attribute of its own.
std::string CookieLine(const std::string& name, const std::string& value, long long maxAge, bool secure) {
    return name + "=" + value + "; Max-Age=" + std::to_string(maxAge) + "; Path=/; HttpOnly; SameSite=Strict" +
           (secure ? "; Secure" : "");
}

} // namespace

HashCostRc InteractiveCost() { return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE}; }
HashCostRc MinimumCost() { return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN}; }

// Each call draws a new salt, so the same password gives a different string every time; check it
// with IsPassword, not by comparing hashes. A caller must treat "" as a failure and not store it.
std::string HashPassword(const std::string& password, const HashCostRc& cost) {
    Ready();
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(hash, password.data(), password.size(), cost.operations, cost.memory,
                              crypto_pwhash_ALG_ARGON2ID13) != 0)
        return "";
    return hash;
}

bool IsPassword(const std::string& password, const std::string& hash) {
    Ready();
    // The library reads the hash up to its NUL: one inside it would cut it short.
    if (hash.empty() || hash.size() >= crypto_pwhash_STRBYTES || hash.find('\0') != std::string::npos) return false;
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

// The library returns 0 for matching costs, 1 for others and -1 for a string it cannot read, so a
// malformed hash also answers true.
bool NeedsRehash(const std::string& hash, const HashCostRc& cost) {
    Ready();
    if (hash.find('\0') != std::string::npos) return true;
    return crypto_pwhash_str_needs_rehash(hash.c_str(), cost.operations, cost.memory) != 0;
}

std::string NewToken() {
    Ready();
    unsigned char bytes[TOKEN_BYTES];
    randombytes_buf(bytes, sizeof bytes);
    std::string token = Base64(bytes, sizeof bytes);
    // Clears the raw bytes from the stack; unlike a plain memset, this call is not optimised away.
    sodium_memzero(bytes, sizeof bytes);
    return token;
}

// There is no salt, so one token always gives the same 64 hex digits and can be looked up by them.
// A fast hash is enough here because a token carries 256 random bits, unlike a password.
std::string TokenHash(const std::string& token) {
    Ready();
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(token.data()), token.size());
    char hex[2 * sizeof digest + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

// Checks the form only; it does not tell whether the token was ever given out.
bool IsToken(const std::string& text) {
    if (text.size() != TOKEN_CHARS) return false;
    for (const char c : text) {
        if (!IsTokenChar(c)) return false;
    }
    return true;
}

// The lengths are compared first because sodium_memcmp reads a.size() bytes from both texts.
bool IsSame(const std::string& a, const std::string& b) {
    Ready();
    // Only the lengths may be told apart by the time taken: a token's length is no secret.
    return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string SessionCookie(const std::string& name, const std::string& token, std::chrono::seconds maxAge, bool secure) {
    // A Max-Age of zero or less would make the browser drop the cookie at once, so it is refused
    // here; EndedSessionCookie uses just that.
    if (!IsCookieName(name) || !IsToken(token) || maxAge.count() <= 0) return "";
    return CookieLine(name, token, maxAge.count(), secure);
}

// The browser replaces a cookie of the same name and path, so name must be the one given to
// SessionCookie; CookieLine writes the same Path for both.
std::string EndedSessionCookie(const std::string& name, bool secure) {
    if (!IsCookieName(name)) return "";
    return CookieLine(name, "", 0, secure);
}

// Goes through the header piece by piece between semicolons, and the first cookie of that name
// wins. In "a=1; sid=xyz" the second piece starts at 4, its name at 5 and its '=' at 8, so "sid"
// gives "xyz".
std::string CookieOf(const std::string& cookieHeader, const std::string& name) {
    size_t start = 0;
    while (start < cookieHeader.size()) {
        size_t end = cookieHeader.find(';', start);
        if (end == std::string::npos) end = cookieHeader.size();
        size_t first = cookieHeader.find_first_not_of(' ', start);
        // For an empty piece first lies at or past end, and the piece is skipped.
        if (first < end) {
            const size_t equals = cookieHeader.find('=', first);
            // The '=' is searched for in the whole rest of the header; one at or past end belongs
            // to a later cookie, so this piece has no value.
            if (equals < end && cookieHeader.compare(first, equals - first, name) == 0 && equals - first == name.size())
                return cookieHeader.substr(equals + 1, end - equals - 1);
        }
        start = end + 1;
    }
    return "";
}

// The same session token gives the same CSRF token for as long as the process runs, so several
// open forms of one session all stay valid.
std::string CsrfToken(const std::string& sessionToken) {
    Ready();
    if (sessionToken.empty()) return "";
    unsigned char tag[crypto_auth_BYTES];
    crypto_auth(tag, reinterpret_cast<const unsigned char*>(sessionToken.data()), sessionToken.size(), gCsrfKey);
    return Base64(tag, sizeof tag);
}

bool IsCsrfToken(const std::string& sessionToken, const std::string& csrfToken) {
    // CsrfToken gives "" for an empty session, which would equal an empty form field; the test up
    // front keeps two missing values from matching.
    if (sessionToken.empty() || csrfToken.empty()) return false;
    return IsSame(CsrfToken(sessionToken), csrfToken);
}

} // namespace ZOLTWebSecrets
