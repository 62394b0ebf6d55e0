// Accounts: registering, logging in and out, and API tokens. A password is
// hashed outside storeLock (it takes the settings' time and memory on
// purpose); failed logins are slowed per name and per address, and a try
// that must wait is answered 429 without the password being looked at.
#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

#include "Ladder.h"
#include "LadderPages.h"
#include "ZOLTWebHtml.h"
#include "ZOLTWebSecrets.h"
#include "ZOLTWebThrottle.h"

namespace ZOLTLadder {

using ZOLTWebHtml::Attribute;
using ZOLTWebHtml::Text;
using ZOLTWebServer::FieldOf;
using ZOLTWebServer::FormOf;

namespace {

using ThrottlePt = std::shared_ptr<ZOLTWebThrottle::ThrottleRc>;

// After a refusal the visitor's own text comes back in this field, inside a quoted attribute.
// Attribute escapes it, or a quote in the name would end the value early.
std::string NameField(const std::string& name) {
    return "<label>Name <input name=\"name\" required maxlength=\"64\" autocomplete=\"username\" value=\"" +
           Attribute(name) + "\"></label>\n";
}

// An empty problem leaves the refusal paragraph out, as on the first visit. After a refusal the
// name is filled in again, the passwords are not. The function takes no status, so Register sets
// 400 or 409 once the page is made. The lengths in the form are hints to the browser; Register
// checks them again.
void ShowRegister(LadderRc& ladder, const VisitorRc& visitor, ResponseRc& response, const std::string& name,
                  const std::string& problem) {
    std::string body;
    if (!problem.empty()) body += "<p class=\"refusal\" id=\"refusal\">" + Text(problem) + "</p>\n";
    body += "<form method=\"post\" action=\"/register\" class=\"stack\">" + CsrfField(visitor) + NameField(name) +
            "<label>Password <input type=\"password\" name=\"password\" required minlength=\"8\" "
            "autocomplete=\"new-password\"></label>\n<label>Password again <input type=\"password\" "
            "name=\"again\" required minlength=\"8\" autocomplete=\"new-password\"></label>\n"
            "<button type=\"submit\" id=\"register\">Register</button></form>\n";
    ShowPage(ladder, visitor, response, "Register", body);
}

// Unlike the register form this one names no shortest password: Login answers a password of the
// wrong length with the same words as a wrong one.
void ShowLogin(LadderRc& ladder, const VisitorRc& visitor, ResponseRc& response, const std::string& name,
               const std::string& problem) {
    std::string body;
    if (!problem.empty()) body += "<p class=\"refusal\" id=\"refusal\">" + Text(problem) + "</p>\n";
    body += "<form method=\"post\" action=\"/login\" class=\"stack\">" + CsrfField(visitor) + NameField(name) +
            "<label>Password <input type=\"password\" name=\"password\" required "
            "autocomplete=\"current-password\"></label>\n"
            "<button type=\"submit\" id=\"login\">Log in</button></form>\n";
    ShowPage(ladder, visitor, response, "Log in", body);
}

// A fresh session for the entrant, its cookie on the answer.
bool StartSession(LadderRc& ladder, int64_t entrant, ResponseRc& response) {
    // The token's text goes to the browser in the cookie while the store gets its hash, so the
    // sessions table does not hold what a browser has to present.
    const std::string token = ZOLTWebSecrets::NewToken();
    ZOLTStore::SessionRc session;
    session.tokenHash = ZOLTWebSecrets::TokenHash(token);
    session.entrant = entrant;
    // The stored session and the cookie below are given the same span, so neither is meant to
    // outlive the other.
    session.expires = Now() + SESSION_SECONDS;
    {
        // The session is saved before the cookie is added. On failure the answer is left
        // untouched, and the caller can still turn it into a refusal that carries no cookie for a
        // session that does not exist.
        std::lock_guard<std::mutex> hold(ladder.storeLock);
        if (!ZOLTStore::CreateSession(ladder.store, session)) return false;
    }
    response.headers.emplace_back("Set-Cookie", ZOLTWebSecrets::SessionCookie(SessionCookieName(ladder), token,
                                                                              std::chrono::seconds(SESSION_SECONDS),
                                                                              ladder.settings.secureCookies));
    return true;
}

// The checks run from cheap to costly: the form, whether registration is open, the fields, then
// the hash, with the store asked to create the entrant last. storeLock is taken for short blocks
// around the store calls and is free while the password is hashed.
void Register(LadderRc& ladder, const RequestRc& request, ResponseRc& response) {
    const VisitorRc visitor = VisitorOf(ladder, request);
    const FieldsAr form = FormOf(request);
    if (!IsFormFromVisitor(visitor, form))
        return ShowRefusal(ladder, visitor, response, 403, "The form has expired: load the page again.");
    bool open;
    {
        // The answer is copied out so that the lock is gone before a page is made. A closed ladder
        // refuses here, before it spends any hashing on the request.
        std::lock_guard<std::mutex> hold(ladder.storeLock);
        open = ZOLTStore::RegistrationOpen(ladder.store);
    }
    if (!open) return ShowRefusal(ladder, visitor, response, 403, "Registration is closed.");
    const std::string name = FieldOf(form, "name"), password = FieldOf(form, "password");
    // The first rule broken gives the message: a password of 5 characters that also differs from
    // its repeat is told about its length.
    std::string problem;
    if (!IsName(name))
        problem = "A name is 1 to 64 characters, without control characters.";
    else if (password.size() < PASSWORD_MIN || password.size() > PASSWORD_MAX)
        problem = "A password is 8 to 1024 characters.";
    else if (password != FieldOf(form, "again"))
        problem = "The two passwords differ.";
    // The same form is shown again with the name kept, and the status is set afterwards because
    // ShowRegister has no parameter for it.
    if (!problem.empty()) {
        ShowRegister(ladder, visitor, response, name, problem);
        response.status = 400;
        return;
    }
    ZOLTStore::EntrantRc entrant;
    entrant.name = name;
    entrant.passwordHash = ZOLTWebSecrets::HashPassword(password, ladder.settings.passwordCost);
    // An empty hash means that hashing failed. It must not reach the store as if it were a
    // password's hash, so the visitor is asked to try again.
    if (entrant.passwordHash.empty())
        return ShowRefusal(ladder, visitor, response, 503, "The server is busy: try again in a moment.");
    bool created;
    {
        // The name is not looked up first: the outcome of CreateEntrant decides. A separate
        // look-up under its own lock would leave a gap in which another request could register the
        // same name.
        std::lock_guard<std::mutex> hold(ladder.storeLock);
        created = ZOLTStore::CreateEntrant(ladder.store, entrant);
    }
    if (!created) {
        ShowRegister(ladder, visitor, response, name, "That name is taken.");
        response.status = 409;
        return;
    }
    // Nothing here sets entrant.id, so this counts on CreateEntrant having filled it in. If the
    // session fails the account exists all the same, which is why the message says to log in and
    // not to register again.
    if (!StartSession(ladder, entrant.id, response))
        return ShowRefusal(ladder, visitor, response, 500, "The session could not be started: log in.");
    SeeOther(response, "/submit");
}

// The order matters: the form's check comes first, so an expired form is not counted as a failed
// login; then the throttle, which can refuse before any hashing; then the look-up, the password
// check and the session. The throttle is shared by all login requests and told of the outcome
// through Failed or Succeeded.
void Login(LadderRc& ladder, ZOLTWebThrottle::ThrottleRc& throttle, const RequestRc& request, ResponseRc& response) {
    const VisitorRc visitor = VisitorOf(ladder, request);
    const FieldsAr form = FormOf(request);
    if (!IsFormFromVisitor(visitor, form))
        return ShowRefusal(ladder, visitor, response, 403, "The form has expired: load the page again.");
    const std::string name = FieldOf(form, "name"), password = FieldOf(form, "password");
    std::string key = name; // the throttle's: one record a name, whatever its case
    // "Ann" and "ANN" both become "ann", so changing the case of a name does not give a fresh
    // count of tries. The parameter is an unsigned char because std::tolower is undefined for
    // negative values, which a plain char above 127 may be.
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    // One reading of the clock serves both Delay and Failed, so a failure is dated from when the
    // try arrived and not from when its hash was done.
    const auto now = ZOLTWebThrottle::ClockRc::now();
    const std::chrono::milliseconds delay = ZOLTWebThrottle::Delay(throttle, key, request.remoteAddress, now);
    if (delay.count() > 0) {
        ShowRefusal(ladder, visitor, response, 429, "Too many failed logins: wait a little and try again.");
        // The header goes on after ShowRefusal has made the answer, and tells a client how long
        // the delay found above still lasts.
        response.headers.emplace_back("Retry-After", ZOLTWebThrottle::RetryAfter(delay));
        return;
    }
    ZOLTStore::EntrantRc entrant;
    bool found;
    {
        std::lock_guard<std::mutex> hold(ladder.storeLock);
        // A password over the limit is treated as an unknown name without a look-up, so it is not
        // compared with any stored hash. The substr below keeps the work bounded too: of 5000
        // characters, 1024 are hashed.
        found = password.size() <= PASSWORD_MAX && ZOLTStore::FindEntrantByName(ladder.store, name, entrant);
    }
    // An unknown name takes the time a known one does, so that the answer's
    // time does not tell which names are taken.
    if (!found) ZOLTWebSecrets::HashPassword(password.substr(0, PASSWORD_MAX), ladder.settings.passwordCost);
    // The order of the tests matters. With no entrant found there is no hash to compare, and the
    // first test stops the rest. A disabled account is tested last, after the password has been
    // checked, so it takes as long as an enabled one and gets the same message.
    if (!found || !ZOLTWebSecrets::IsPassword(password, entrant.passwordHash) || entrant.disabled) {
        // The failure is recorded for the lowered name and for the address, the same pair that
        // Delay was asked about.
        ZOLTWebThrottle::Failed(throttle, key, request.remoteAddress, now);
        ShowLogin(ladder, visitor, response, name, "That name and password do not match an account in use.");
        response.status = 403;
        return;
    }
    // This comes before the session is made: the password was right, even if StartSession then
    // fails.
    ZOLTWebThrottle::Succeeded(throttle, key);
    // A changed passwordCost reaches old accounts here, as they log in, because this is where the
    // plain password is at hand. The new hash is made before the lock is taken. If hashing fails
    // the old hash stays and the login goes on.
    if (ZOLTWebSecrets::NeedsRehash(entrant.passwordHash, ladder.settings.passwordCost)) {
        const std::string hash = ZOLTWebSecrets::HashPassword(password, ladder.settings.passwordCost);
        std::lock_guard<std::mutex> hold(ladder.storeLock);
        if (!hash.empty()) ZOLTStore::SetPasswordHash(ladder.store, entrant.id, hash);
    }
    if (!StartSession(ladder, entrant.id, response))
        return ShowRefusal(ladder, visitor, response, 500, "The session could not be started: try again.");
    SeeOther(response, "/submit");
}

// The form is checked here too, so that another site cannot log a visitor out. Someone who is not
// signed in gets the same answer, with the cookie ended and no session to delete.
void Logout(LadderRc& ladder, const RequestRc& request, ResponseRc& response) {
    const VisitorRc visitor = VisitorOf(ladder, request);
    if (!IsFormFromVisitor(visitor, FormOf(request)))
        return ShowRefusal(ladder, visitor, response, 403, "The form has expired: load the page again.");
    if (visitor.signedIn) {
        std::lock_guard<std::mutex> hold(ladder.storeLock);
        // StartSession stored TokenHash of the cookie's token, so the session is found by hashing
        // in the same way. This counts on formKey being that token for a signed-in visitor.
        ZOLTStore::DeleteSession(ladder.store, ZOLTWebSecrets::TokenHash(visitor.formKey));
    }
    // The cookie is ended under the name and the secure setting it was made with, as a browser
    // would otherwise not match it to the one it holds.
    response.headers.emplace_back(
        "Set-Cookie", ZOLTWebSecrets::EndedSessionCookie(SessionCookieName(ladder), ladder.settings.secureCookies));
    SeeOther(response, "/");
}

// The entrant's tokens; `created` is a new token's text, shown this once.
void ShowTokens(LadderRc& ladder, const VisitorRc& visitor, ResponseRc& response, const std::string& created) {
    // The list is copied out under the lock and the page is built from the copy, so a long list
    // does not keep other requests from the store.
    std::vector<ZOLTStore::TokenRc> tokens;
    {
        std::lock_guard<std::mutex> hold(ladder.storeLock);
        ZOLTStore::ListTokens(ladder.store, visitor.entrant.id, tokens);
    }
    std::string body;
    // Tokens passes the text right after making a token, and an empty string when the page is just
    // looked at.
    if (!created.empty())
        body += "<p>Your new token, shown this once (keep it in a file for <code>zolt-ladder submit</code>):</p>\n"
                "<pre id=\"new-token\">" +
                Text(created) + "</pre>\n";
    body += "<table id=\"tokens\"><thead><tr><th>Label</th><th>Made</th><th></th></tr></thead><tbody>\n";
    // Every row has a small form of its own, with its own CSRF field: deleting changes the store,
    // so it goes by POST and not by a link.
    for (const ZOLTStore::TokenRc& t : tokens) {
        body += "<tr><td>" + Text(t.label) + "</td><td>" + DateText(t.created) +
                "</td><td><form class=\"inline\" method=\"post\" action=\"/tokens/delete\">" + CsrfField(visitor) +
                "<input type=\"hidden\" name=\"id\" value=\"" + std::to_string(t.id) +
                "\"><button type=\"submit\">Delete</button></form></td></tr>\n";
    }
    body += "</tbody></table>\n<h2>A new token</h2>\n<form method=\"post\" action=\"/tokens\" class=\"stack\">" +
            CsrfField(visitor) +
            "<label>Label <input name=\"label\" maxlength=\"64\" required></label>\n"
            "<button type=\"submit\" id=\"make-token\">Make a token</button></form>\n";
    ShowPage(ladder, visitor, response, "API tokens", body);
}

// One handler for three routes: GET lists, POST makes a token, and POST with remove deletes one. A
// visitor who is not signed in is sent to the login page on GET but refused on POST, since the
// posted form would be lost in a redirect.
void Tokens(LadderRc& ladder, const RequestRc& request, ResponseRc& response, bool remove) {
    const VisitorRc visitor = VisitorOf(ladder, request);
    if (request.method == ZOLTWebServer::METHOD_GET) {
        if (!visitor.signedIn) return SeeOther(response, "/login");
        return ShowTokens(ladder, visitor, response, "");
    }
    if (!visitor.signedIn) return ShowRefusal(ladder, visitor, response, 403, "Log in to manage your tokens.");
    const FieldsAr form = FormOf(request);
    if (!IsFormFromVisitor(visitor, form))
        return ShowRefusal(ladder, visitor, response, 403, "The form has expired: load the page again.");
    if (remove) {
        int64_t id = 0;
        bool removed;
        {
            std::lock_guard<std::mutex> hold(ladder.storeLock);
            // IsId runs first and fills id, so DeleteToken is not called with a number that failed
            // to parse. The entrant's own id goes along with the token's, because the posted id
            // can be any number the client likes.
            removed = IsId(FieldOf(form, "id"), id) && ZOLTStore::DeleteToken(ladder.store, visitor.entrant.id, id);
        }
        if (!removed) return ShowRefusal(ladder, visitor, response, 403, "That is not one of your tokens.");
        // The redirect makes the browser load the list with GET, so reloading the page does not
        // post the deletion again.
        return SeeOther(response, "/tokens");
    }
    const std::string label = FieldOf(form, "label");
    if (!IsName(label)) return ShowRefusal(ladder, visitor, response, 400, "A label is 1 to 64 characters.");
    // As with sessions, the store gets the hash and the text exists in this request alone.
    const std::string token = ZOLTWebSecrets::NewToken();
    ZOLTStore::TokenRc record;
    record.tokenHash = ZOLTWebSecrets::TokenHash(token);
    record.entrant = visitor.entrant.id;
    record.label = label;
    bool made;
    {
        std::lock_guard<std::mutex> hold(ladder.storeLock);
        made = ZOLTStore::CreateToken(ladder.store, record);
    }
    if (!made) return ShowRefusal(ladder, visitor, response, 500, "The token could not be saved.");
    // The page is answered directly and not by a redirect: after a redirect the token's text would
    // be gone, and the store has no copy to show.
    ShowTokens(ladder, visitor, response, token);
}

} // namespace

// The handlers keep a reference to ladder, so it must outlive the server that holds the routes.
void AddAccountRoutes(ZOLTWebServer::ServerRc& server, LadderRc& ladder) {
    using ZOLTWebServer::METHOD_GET;
    using ZOLTWebServer::METHOD_POST;
    using ZOLTWebServer::Route;
    // The throttle's owner is changed from the pointer Make returns to a shared one, with
    // ThrottleEnd to free it. The login handler captures a copy, which keeps the throttle and its
    // counts alive after this function has returned.
    const ThrottlePt throttle(ZOLTWebThrottle::Make(ZOLTWebThrottle::SettingsRc()).release(),
                              ZOLTWebThrottle::ThrottleEnd());
    Route(server, METHOD_GET, "/register", [&ladder](const RequestRc& request, ResponseRc& response) {
        const VisitorRc visitor = VisitorOf(ladder, request);
        // Asked again in Register when the form is posted, as registration may close while someone
        // is filling it in.
        bool open;
        {
            std::lock_guard<std::mutex> hold(ladder.storeLock);
            open = ZOLTStore::RegistrationOpen(ladder.store);
        }
        if (!open) return ShowRefusal(ladder, visitor, response, 403, "Registration is closed.");
        ShowRegister(ladder, visitor, response, "", "");
    });
    Route(server, METHOD_POST, "/register",
          [&ladder](const RequestRc& request, ResponseRc& response) { Register(ladder, request, response); });
    Route(server, METHOD_GET, "/login", [&ladder](const RequestRc& request, ResponseRc& response) {
        ShowLogin(ladder, VisitorOf(ladder, request), response, "", "");
    });
    Route(server, METHOD_POST, "/login", [&ladder, throttle](const RequestRc& request, ResponseRc& response) {
        Login(ladder, *throttle, request, response);
    });
    Route(server, METHOD_POST, "/logout",
          [&ladder](const RequestRc& request, ResponseRc& response) { Logout(ladder, request, response); });
    Route(server, METHOD_GET, "/tokens",
          [&ladder](const RequestRc& request, ResponseRc& response) { Tokens(ladder, request, response, false); });
    // The flag is false for both GET and POST on this path; Tokens tells them apart by the
    // request's method.
    Route(server, METHOD_POST, "/tokens",
          [&ladder](const RequestRc& request, ResponseRc& response) { Tokens(ladder, request, response, false); });
    Route(server, METHOD_POST, "/tokens/delete",
          [&ladder](const RequestRc& request, ResponseRc& response) { Tokens(ladder, request, response, true); });
}

} // namespace ZOLTLadder
