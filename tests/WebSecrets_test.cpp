// The accounts' secrets: Argon2id hashes of passwords (at libsodium's
// lowest costs, so that the tests stay quick), random tokens and their
// stored hashes, the CSRF tokens of sessions, and the session cookie.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ZOLTWebSecrets.h"

using namespace ZOLTWebSecrets;

namespace {

// Exercises the functions for passwords, tokens, CSRF and cookies directly, with no server or
// store. Each test first takes a value that must be accepted, then near misses that must be
// refused: a character changed, cut or added, or a NUL in the middle. Fresh random tokens feed the
// later tests, so these compare values with each other or with text built from the token instead
// of with fixed constants. Refusals show as false from the checks and as an empty string from the
// cookie builders.
TEST(WebSecretsPasswords, AHashVerifiesItsPasswordAndNoOther) {
    const HashCostRc cost = MinimumCost();
    const std::string password = "correct horse battery staple";
    const std::string hash = HashPassword(password, cost);
    ASSERT_EQ(hash.rfind("$argon2id$", 0), 0u) << hash;
    EXPECT_EQ(hash.find(password), std::string::npos);
    EXPECT_TRUE(IsPassword(password, hash));
    // The last entry is the 28-character password followed by a NUL and an "x", 30 bytes in all. A
    // comparison that stopped at the NUL would take it for the password.
    for (const std::string& other :
         std::vector<std::string>{"", "correct horse battery stapl", "Correct horse battery staple",
                                  "correct horse battery staple ", std::string("correct horse battery staple\0x", 30)})
        EXPECT_FALSE(IsPassword(other, hash)) << other;
    // Salted: the same password hashes differently each time, and each verifies.
    const std::string again = HashPassword(password, cost);
    EXPECT_NE(again, hash);
    EXPECT_TRUE(IsPassword(password, again));
    // A password of any bytes, the empty one included.
    for (const std::string& odd :
         std::vector<std::string>{std::string(), std::string("\0\xff\n", 3), std::string(1000, 'p')})
        EXPECT_TRUE(IsPassword(odd, HashPassword(odd, cost))) << odd.size();
}

TEST(WebSecretsPasswords, AMalformedHashVerifiesNothing) {
    const std::string hash = HashPassword("secret", MinimumCost());
    std::string altered = hash;
    // The replacement has to differ from what stands there, so an 'A' turns into 'B' and anything
    // else into 'A'. The length and the leading fields stay intact, which leaves the altered
    // character as the sole reason to refuse.
    altered[altered.size() - 2] = altered[altered.size() - 2] == 'A' ? 'B' : 'A';
    // The valid hash followed by a NUL and "x" would verify if it were read as a C string. The 200
    // dollar signs are longer than the 128 bytes libsodium sets aside for a stored hash.
    for (const std::string& bad :
         std::vector<std::string>{std::string(), std::string("secret"), hash.substr(0, hash.size() - 5), altered,
                                  hash + std::string(1, '\0') + "x", std::string(200, '$')})
        EXPECT_FALSE(IsPassword("secret", bad)) << bad;
}

TEST(WebSecretsPasswords, AHashAtOtherCostsNeedsRehashing) {
    // The costs are read back from the hash text itself. Text that cannot be read as a hash counts
    // as needing a rehash, not as an error.
    const std::string hash = HashPassword("secret", MinimumCost());
    EXPECT_FALSE(NeedsRehash(hash, MinimumCost()));
    EXPECT_TRUE(NeedsRehash(hash, InteractiveCost()));
    EXPECT_TRUE(NeedsRehash("not a hash", MinimumCost()));
}

TEST(WebSecretsTokens, TokensAreUniqueUrlSafeAndOfTheirLength) {
    // Collects the tokens so far; insert reports false in its second field when the token was
    // already there.
    std::set<std::string> seen;
    for (int i = 0; i < 2000; i++) {
        const std::string token = NewToken();
        ASSERT_EQ(token.size(), TOKEN_CHARS);
        ASSERT_TRUE(IsToken(token)) << token;
        ASSERT_EQ(token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                  std::string::npos);
        ASSERT_TRUE(seen.insert(token).second) << "a token twice: " << token;
    }
    // One character short, one too long, and two of the right length with a foreign last
    // character: "=" is base64 padding and ";" would end a cookie's value.
    for (const std::string& bad :
         std::vector<std::string>{std::string(), std::string(TOKEN_CHARS - 1, 'a'), std::string(TOKEN_CHARS + 1, 'a'),
                                  std::string(TOKEN_CHARS - 1, 'a') + "=", std::string(TOKEN_CHARS - 1, 'a') + ";"})
        EXPECT_FALSE(IsToken(bad)) << bad;
}

TEST(WebSecretsTokens, ATokensHashIsFixedHexAndHidesIt) {
    const std::string token = NewToken();
    const std::string hash = TokenHash(token);
    EXPECT_EQ(hash.size(), TOKEN_HASH_CHARS);
    EXPECT_EQ(hash.find_first_not_of("0123456789abcdef"), std::string::npos);
    // Unlike a password hash this one has no salt, since a lookup by hash needs the same result
    // each time.
    EXPECT_EQ(TokenHash(token), hash); // the store finds a token by its hash
    EXPECT_NE(TokenHash(NewToken()), hash);
    EXPECT_EQ(hash.find(token), std::string::npos);
    // SHA-256 of "abc", the known value.
    EXPECT_EQ(TokenHash("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(WebSecretsTokens, IsSameComparesWholeTexts) {
    struct CaseRc {
        std::string a, b;
        bool same;
    };
    // The cases with NULs give their length of 3, as the literal alone would end at the NUL and
    // leave two equal strings "a". The pairs "abc" and "abcd" run in both orders, so a comparison
    // over just the shorter length fails whichever side is longer.
    const CaseRc cases[] = {
        {"", "", true},
        {"abc", "abc", true},
        {"abc", "abd", false},
        {"abc", "abcd", false},
        {"abcd", "abc", false},
        {"", "a", false},
        {std::string("a\0b", 3), std::string("a\0c", 3), false},
    };
    for (const CaseRc& c : cases) EXPECT_EQ(IsSame(c.a, c.b), c.same) << c.a << " / " << c.b;
}

TEST(WebSecretsCsrf, TheCheckTakesOnlyTheSessionsOwnToken) {
    const std::string session = NewToken();
    const std::string other = NewToken();
    // The token follows from the session token alone, so the same session yields it again without
    // anything being stored here.
    const std::string csrf = CsrfToken(session);
    EXPECT_FALSE(csrf.empty());
    EXPECT_EQ(csrf.find(session), std::string::npos);
    EXPECT_EQ(CsrfToken(session), csrf); // the same for all the session's forms
    EXPECT_TRUE(IsCsrfToken(session, csrf));
    std::string altered = csrf;
    // Swaps the first character for one that is sure to differ, keeping the length.
    altered[0] = altered[0] == 'A' ? 'B' : 'A';
    struct CaseRc {
        const char* what;
        std::string session, csrf;
    };
    // The "neither" case matters because CsrfToken of an empty session is itself empty: a plain
    // comparison would find "" equal to "" and accept a request with no session at all.
    // IsCsrfToken therefore has to refuse the empty session on its own.
    const CaseRc refused[] = {
        {"no token sent", session, ""},
        {"no session", "", csrf},
        {"neither", "", ""},
        {"another session's token", session, CsrfToken(other)},
        {"this token for another session", other, csrf},
        {"an altered token", session, altered},
        {"the session token itself", session, session},
        {"a token cut short", session, csrf.substr(0, csrf.size() - 1)},
    };
    for (const CaseRc& c : refused) EXPECT_FALSE(IsCsrfToken(c.session, c.csrf)) << c.what;
    EXPECT_EQ(CsrfToken(""), "");
}

TEST(WebSecretsCookies, TheSessionCookieCarriesItsAttributes) {
    const std::string token = NewToken();
    struct CaseRc {
        bool secure;
        std::string line;
    };
    // One hour comes out as Max-Age=3600, and the secure flag adds nothing but the trailing ";
    // Secure".
    const CaseRc cases[] = {
        {false, "sid=" + token + "; Max-Age=3600; Path=/; HttpOnly; SameSite=Strict"},
        {true, "sid=" + token + "; Max-Age=3600; Path=/; HttpOnly; SameSite=Strict; Secure"},
    };
    for (const CaseRc& c : cases) EXPECT_EQ(SessionCookie("sid", token, std::chrono::hours(1), c.secure), c.line);
    // Max-Age=0 tells the browser to drop the cookie. Name and path must match those of the cookie
    // being ended, or the browser would keep the old one.
    EXPECT_EQ(EndedSessionCookie("sid", true), "sid=; Max-Age=0; Path=/; HttpOnly; SameSite=Strict; Secure");
    // Nothing that could add an attribute or another header.
    for (const std::string& name : std::vector<std::string>{"", "s id", "s;id", "s=id", "s\r\nid"})
        EXPECT_EQ(SessionCookie(name, token, std::chrono::hours(1), true), "") << name;
    for (const std::string& bad :
         std::vector<std::string>{std::string("x; Domain=evil"), token + "\r\n", std::string()})
        EXPECT_EQ(SessionCookie("sid", bad, std::chrono::hours(1), true), "") << bad;
    // A lifetime of zero is refused here, since Max-Age=0 would end the cookie; EndedSessionCookie
    // is the way to do that.
    EXPECT_EQ(SessionCookie("sid", token, std::chrono::seconds(0), true), "");
}

TEST(WebSecretsCookies, ACookieIsReadByItsWholeName) {
    struct CaseRc {
        std::string header, name, value;
    };
    // "xsid" and "sidx" contain the name without being it, so a plain substring search would
    // return "bad". The space after ";" is optional. A missing cookie and one with an empty value
    // both read as "", so a caller cannot tell them apart.
    const CaseRc cases[] = {
        {"sid=abc", "sid", "abc"},
        {"a=1; sid=abc; b=2", "sid", "abc"},
        {"xsid=bad; sid=good", "sid", "good"},
        {"sidx=bad", "sid", ""},
        {"a=1;sid=abc", "sid", "abc"},
        {"sid=", "sid", ""},
        {"", "sid", ""},
        {"sid", "sid", ""},
    };
    for (const CaseRc& c : cases) EXPECT_EQ(CookieOf(c.header, c.name), c.value) << c.header;
}

} // namespace
