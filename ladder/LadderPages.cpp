// The pages' common parts and the standings. Every page is built from
// escaped parts inside ZOLTWebHtml's frame; the menu shows what the visitor
// may do, and every form carries its CSRF token.
#include <algorithm>
#include <ctime>
#include <mutex>

#include "Ladder.h"
#include "LadderPages.h"
#include "ZOLTWebHtml.h"
#include "ZOLTWebSecrets.h"

namespace ZOLTLadder {

using ZOLTWebHtml::Attribute;
using ZOLTWebHtml::Text;

namespace {

// The decoded length of a UTF-8 sequence that starts with `lead`, 0 for a byte that starts none.
size_t SequenceLength(unsigned char lead) {
    // Bytes 0x80 to 0xBF only continue a sequence, 0xC0 and 0xC1 could only start an overlong form
    // of an ASCII character, and 0xF5 upwards would pass U+10FFFF, so all of them fall through to
    // 0.
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// Steps from lead byte to lead byte, checking that each is followed by its number of 10xxxxxx
// bytes. Empty text passes.
bool IsUtf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const size_t n = SequenceLength(static_cast<unsigned char>(text[i]));
        // A length of 0 has to end the walk here, or i would never advance. The size test keeps
        // the loop below inside the text: a three-byte lead with only one byte after it is
        // refused.
        if (n == 0 || i + n > text.size()) return false;
        for (size_t k = 1; k < n; k++)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

std::string Menu(const VisitorRc& visitor) {
    std::string menu = "<nav class=\"menu\"><a href=\"/\">Standings</a>";
    if (visitor.signedIn) {
        menu += " <a href=\"/submit\">Submit</a> <a href=\"/tokens\">API tokens</a>";
        if (IsAdmin(visitor)) menu += " <a href=\"/admin\">Admin</a>";
        // Logging out is a POST form rather than a link, so that it can carry the CSRF token.
        menu += " <form class=\"inline\" method=\"post\" action=\"/logout\">" + CsrfField(visitor) +
                "<button type=\"submit\">Log out " + Text(visitor.entrant.name) + "</button></form>";
    } else {
        menu += " <a href=\"/login\">Log in</a> <a href=\"/register\">Register</a>";
    }
    return menu + "</nav>\n";
}

constexpr size_t CROSSTABLE_TEAMS = 20; // on the standings page; /crosstable has every team

// The fit's index of each standings row (the fit's size: none).
std::vector<size_t> FitIndex(const std::vector<ZOLTStore::StandingRc>& standings, const LeagueFitRc& fit) {
    // The result runs parallel to the standings. The binary search relies on Refit leaving
    // fit.teams sorted and without duplicates. With teams 3, 7 and 9, team 7 gets index 1, while
    // team 8 lands on 9, does not match and gets 3, the mark for none.
    std::vector<size_t> index;
    for (const ZOLTStore::StandingRc& s : standings) {
        const auto at = std::lower_bound(fit.teams.begin(), fit.teams.end(), s.team);
        index.push_back(at != fit.teams.end() && *at == s.team ? size_t(at - fit.teams.begin()) : fit.teams.size());
    }
    return index;
}

// The fit of the standings' teams, by rating.
std::string FitTable(const std::vector<ZOLTStore::StandingRc>& standings, const LeagueFitRc& fit,
                     const std::vector<size_t>& index) {
    // n is both the matrix's side and the mark for none, so "below n" means the team has a rating.
    // An empty result tells ShowStandings to leave out the crosstable as well.
    const size_t n = fit.teams.size();
    std::vector<size_t> rows; // standings rows with a fitted rating
    for (size_t r = 0; r < standings.size(); r++)
        if (index[r] < n) rows.push_back(r);
    if (rows.empty()) return std::string();
    // Stable, so teams with equal ratings keep their order in the standings.
    std::stable_sort(rows.begin(), rows.end(),
                     [&](size_t a, size_t b) { return fit.rating[index[a]] > fit.rating[index[b]]; });
    // Adds the team's row (its wins) and its column (its losses): 3 wins and 2 losses against one
    // opponent count as 5. Opponents that are not in the standings count too.
    auto gamesOf = [&](size_t i) {
        uint64_t games = 0;
        for (size_t j = 0; j < n; j++) games += fit.wins[i * n + j] + fit.wins[j * n + i];
        return games;
    };
    const std::string over = fit.games == 1 ? "the one game" : "all " + std::to_string(fit.games) + " games";
    std::string out =
        "<h2>Bradley&ndash;Terry fit</h2>\n<p>Over " + over +
        " with a result, every version of a team counted for the team: the rating on the Elo "
        "scale, mean 0, with its 95 % interval.</p>\n<table id=\"fit\"><thead><tr>"
        "<th>#</th><th>Team</th><th>Rating</th><th>95 % interval</th><th>Games</th></tr></thead><tbody>\n";
    // The place by fitted rating, which can differ from the place in the standings.
    int rank = 0;
    for (size_t r : rows) {
        const size_t i = index[r];
        out += "<tr><td>" + std::to_string(++rank) + "</td><td>" + Text(standings[r].teamName) + "</td><td>" +
               Fixed(fit.rating[i], 0) + "</td><td>" + Fixed(fit.rating[i] - fit.halfWidth[i], 0) + " to " +
               Fixed(fit.rating[i] + fit.halfWidth[i], 0) + "</td><td>" + std::to_string(gamesOf(i)) + "</td></tr>\n";
    }
    return out + "</tbody></table>\n";
}

// The crosstable of the first `teams` of the standings, in their order.
std::string Crosstable(const std::vector<ZOLTStore::StandingRc>& standings, const LeagueFitRc& fit,
                       const std::vector<size_t>& index, size_t teams) {
    // The clamp lets a caller ask for more teams than there are; the rows and columns are places
    // in the standings, not indexes of the fit.
    const size_t n = fit.teams.size(), shown = std::min(teams, standings.size());
    std::string out = "<table id=\"crosstable\"><thead><tr><th>#</th><th>Team</th>";
    for (size_t r = 0; r < shown; r++)
        out += "<th title=\"" + Attribute(standings[r].teamName) + "\">" + std::to_string(r + 1) + "</th>";
    out += "</tr></thead><tbody>\n";
    for (size_t r = 0; r < shown; r++) {
        out += "<tr><td>" + std::to_string(r + 1) + "</td><td>" + Text(standings[r].teamName) + "</td>";
        for (size_t c = 0; c < shown; c++) {
            const size_t i = index[r], j = index[c];
            // Both indexes must be tested before the matrix is read, since the mark for none lies
            // past its end. A team without a fitted rating thus gets dashes all along its row and
            // column.
            const uint32_t won = i < n && j < n ? fit.wins[i * n + j] : 0;
            const uint32_t games = i < n && j < n ? won + fit.wins[j * n + i] : 0;
            // Catching zero games here also keeps the division below from dividing by zero.
            if (r == c || games == 0) {
                out += "<td>&ndash;</td>";
                continue;
            }
            // Ten shades from red (lost all) through white (even) to green (won all).
            const double rate = double(won) / games;
            // Adding 0.5 before the cut rounds to the nearest tenth, so the classes run from heat0
            // to heat10. One win in 3 games gives heat3 and shows 33; 3 in 4 gives heat8 and shows
            // 75.
            out += "<td class=\"heat" + std::to_string(int(rate * 10 + 0.5)) + "\" title=\"" + std::to_string(won) +
                   " of " + std::to_string(games) + "\">" + Fixed(100 * rate, 0) + "</td>";
        }
        out += "</tr>\n";
    }
    return out + "</tbody></table>\n";
}

const char* const CROSSTABLE_WORDS = "The row team's win rate against the column team over all their games with a "
                                     "result (in the cell's title); the teams by their place in the standings.";

// The lock is held for the read alone. LeagueFit may call Refit, which takes storeLock itself, and
// a std::mutex locked twice by one thread would deadlock, so no caller may hold it across both.
bool ReadStandings(LadderRc& ladder, std::vector<ZOLTStore::StandingRc>& standings) {
    std::lock_guard<std::mutex> hold(ladder.storeLock);
    return ZOLTStore::Standings(ladder.store, standings);
}

void ShowStandings(LadderRc& ladder, const RequestRc& request, ResponseRc& response) {
    const VisitorRc visitor = VisitorOf(ladder, request);
    std::vector<ZOLTStore::StandingRc> standings;
    if (!ReadStandings(ladder, standings))
        return ShowRefusal(ladder, visitor, response, 500, "The standings cannot be read just now.");
    std::string body = "<table id=\"standings\" data-live=\"/api/standings\"><thead><tr><th>#</th><th>Team</th>"
                       "<th>Entrant</th><th>Rating</th><th>Ordinal</th><th>Games</th><th>Win rate</th>"
                       "<th>Last version</th></tr></thead><tbody>\n";
    int rank = 0;
    for (const ZOLTStore::StandingRc& s : standings) {
        rank++;
        // The ordinal is mu less three sigma, so an uncertain rating ranks lower: 25 with sigma 2
        // gives 19.0. The 100.0 makes the win rate's division a floating one, and a team without
        // games gets a dash instead of a division by zero.
        body += "<tr><td>" + std::to_string(rank) + "</td><td><a href=\"/team/" + std::to_string(s.team) + "\">" +
                Text(s.teamName) + "</a></td><td>" + Text(s.entrantName) + "</td><td>" + Fixed(s.mu, 1) + " &plusmn; " +
                Fixed(s.sigma, 1) + "</td><td>" + Fixed(s.mu - 3 * s.sigma, 1) + "</td><td>" + std::to_string(s.games) +
                "</td><td>" + (s.games == 0 ? std::string("&ndash;") : Fixed(100.0 * s.wins / s.games, 0) + " %") +
                "</td><td>v" + std::to_string(s.lastNumber) + " " + Text(ZOLTStore::StatusName(s.lastStatus)) +
                "</td></tr>\n";
    }
    body += "</tbody></table>\n";
    if (standings.empty()) body += "<p id=\"no-teams\">No team has qualified yet.</p>\n";
    // The shared pointer keeps this fit alive if a Refit replaces it while the page is being
    // built. LeagueFit gives an empty fit rather than null when none can be made. The fit is read
    // apart from the standings, so the two may cover slightly different games.
    const std::shared_ptr<const LeagueFitRc> fit = LeagueFit(ladder);
    const std::vector<size_t> index = FitIndex(standings, *fit);
    const std::string fitted = FitTable(standings, *fit, index);
    if (!fitted.empty()) {
        body += fitted + "<h2>Crosstable</h2>\n<p>" + CROSSTABLE_WORDS;
        if (standings.size() > CROSSTABLE_TEAMS)
            body += " The first " + std::to_string(CROSSTABLE_TEAMS) +
                    " teams; <a href=\"/crosstable\">the whole crosstable</a> has every one.";
        body += "</p>\n" + Crosstable(standings, *fit, index, CROSSTABLE_TEAMS);
    }
    ShowPage(ladder, visitor, response, "Standings", body);
}

void ShowCrosstable(LadderRc& ladder, const RequestRc& request, ResponseRc& response) {
    const VisitorRc visitor = VisitorOf(ladder, request);
    std::vector<ZOLTStore::StandingRc> standings;
    if (!ReadStandings(ladder, standings))
        return ShowRefusal(ladder, visitor, response, 500, "The standings cannot be read just now.");
    const std::shared_ptr<const LeagueFitRc> fit = LeagueFit(ladder);
    ShowPage(ladder, visitor, response, "Crosstable",
             std::string("<p>") + CROSSTABLE_WORDS + "</p>\n" +
                 Crosstable(standings, *fit, FitIndex(standings, *fit), standings.size()));
}

} // namespace

int64_t Now() { return int64_t(std::time(nullptr)); }

// Browsers accept the __Host- prefix only on a Secure cookie, so it has to go when secureCookies
// is off. Changing that setting renames both cookies, and visitors then have to log in again.
std::string SessionCookieName(const LadderRc& ladder) {
    return ladder.settings.secureCookies ? "__Host-zolt_session" : "zolt_session";
}
std::string FormCookieName(const LadderRc& ladder) {
    return ladder.settings.secureCookies ? "__Host-zolt_form" : "zolt_form";
}

// Tries the session cookie, then the form cookie, then makes a new key. formKey is set on every
// path, so that forms shown before login, such as the login form itself, can carry a CSRF token.
// Takes storeLock, so the caller must not hold it.
VisitorRc VisitorOf(LadderRc& ladder, const RequestRc& request) {
    VisitorRc visitor;
    const std::string cookies = ZOLTWebServer::HeaderOf(request, "Cookie");
    const std::string token = ZOLTWebSecrets::CookieOf(cookies, SessionCookieName(ladder));
    // Checking the token's form first spares the lock and the lookup when the cookie is missing or
    // malformed.
    if (ZOLTWebSecrets::IsToken(token)) {
        std::lock_guard<std::mutex> hold(ladder.storeLock);
        ZOLTStore::SessionRc session;
        // The session is looked up by the token's hash, not by the token. Disabling an entrant
        // takes effect at the next request, even with a session still in the store.
        if (ZOLTStore::FindSession(ladder.store, ZOLTWebSecrets::TokenHash(token), Now(), session) &&
            ZOLTStore::FindEntrant(ladder.store, session.entrant, visitor.entrant) && !visitor.entrant.disabled) {
            visitor.signedIn = true;
            visitor.formKey = token;
            return visitor;
        }
        // FindEntrant may have filled in a disabled entrant; a visitor who is not signed in must
        // not carry one.
        visitor.entrant = ZOLTStore::EntrantRc();
    }
    const std::string formToken = ZOLTWebSecrets::CookieOf(cookies, FormCookieName(ladder));
    if (ZOLTWebSecrets::IsToken(formToken)) {
        visitor.formKey = formToken;
    } else {
        // newFormCookie tells ShowPage to send the cookie and IsFormFromVisitor to refuse this
        // request's form.
        visitor.formKey = ZOLTWebSecrets::NewToken();
        visitor.newFormCookie = visitor.formKey;
    }
    return visitor;
}

bool IsFormFromVisitor(const VisitorRc& visitor, const FieldsAr& form) {
    // A key made for this answer was never in a page: no form can carry its token yet.
    if (!visitor.newFormCookie.empty()) return false;
    // The key is the session token once signed in and the form cookie before that, so a form
    // opened before logging in no longer passes afterwards.
    return ZOLTWebSecrets::IsCsrfToken(visitor.formKey, ZOLTWebServer::FieldOf(form, "csrf"));
}

// The page gets the token made from formKey, never formKey itself, which is the session token of a
// signed-in visitor.
std::string CsrfField(const VisitorRc& visitor) {
    return "<input type=\"hidden\" name=\"csrf\" value=\"" + Attribute(ZOLTWebSecrets::CsrfToken(visitor.formKey)) +
           "\">";
}

bool IsAdmin(const VisitorRc& visitor) { return visitor.signedIn && visitor.entrant.admin; }

// The title is escaped here, but the body goes in as it is: callers must escape whatever they put
// into it. The status is left alone.
void ShowPage(LadderRc& ladder, const VisitorRc& visitor, ResponseRc& response, const std::string& title,
              const std::string& body) {
    ZOLTWebHtml::PageRc page;
    page.title = title + " - ZOLT ladder";
    page.body = "<link rel=\"stylesheet\" href=\"/ladder.css\">\n" + Menu(visitor) + "<h1>" + Text(title) + "</h1>\n" +
                body + "\n<script src=\"/ladder.js\" defer></script>";
    response.body = ZOLTWebHtml::Page(page);
    response.contentType = "text/html; charset=utf-8";
    // The page holds this visitor's menu and CSRF tokens, so no cache may keep it for later or for
    // someone else.
    response.headers.emplace_back("Cache-Control", "no-store");
    // Without this cookie the visitor's next request would get yet another key, and the forms on
    // this page would be refused.
    if (!visitor.newFormCookie.empty()) {
        const std::string cookie =
            ZOLTWebSecrets::SessionCookie(FormCookieName(ladder), visitor.newFormCookie,
                                          std::chrono::seconds(SESSION_SECONDS), ladder.settings.secureCookies);
        if (!cookie.empty()) response.headers.emplace_back("Set-Cookie", cookie);
    }
}

void ShowRefusal(LadderRc& ladder, const VisitorRc& visitor, ResponseRc& response, int status,
                 const std::string& message) {
    // The first match wins: 503 gives "Something went wrong", while 400 or 409 falls through to
    // "Refused".
    const char* title = status == 403   ? "Not allowed"
                        : status == 404 ? "Not found"
                        : status == 401 ? "Not signed in"
                        : status == 429 ? "Too many tries"
                        : status >= 500 ? "Something went wrong"
                                        : "Refused";
    ShowPage(ladder, visitor, response, title, "<p class=\"refusal\" id=\"refusal\">" + Text(message) + "</p>");
    response.status = status;
}

// A 303 makes the browser fetch the location with GET, so reloading the page it lands on does not
// send the form again.
void SeeOther(ResponseRc& response, const std::string& location) {
    response.status = 303;
    response.headers.emplace_back("Location", location);
    response.body.clear();
}

bool IsId(const std::string& text, int64_t& id) {
    // Eighteen digits always fit in 64 bits, so stoll cannot throw. Signs and spaces are refused,
    // leading zeros are not: "007" gives 7. For "0" the result is false although id has been
    // written.
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    id = std::stoll(text);
    return id > 0;
}

// The limit counts bytes, not characters: an accented letter can take two.
bool IsName(const std::string& name) {
    if (name.empty() || name.size() > NAME_BYTES || !IsUtf8(name)) return false;
    bool blank = true;
    // The bytes must be unsigned: as signed chars, those of 0x80 and above would be negative and
    // fail the control character test, refusing every name beyond ASCII.
    for (const unsigned char c : name) {
        if (c < 0x20 || c == 0x7f) return false;
        if (c != ' ') blank = false;
    }
    return !blank;
}

std::string Fixed(double value, int decimals) {
    // snprintf cuts a number that would not fit in the buffer instead of writing past it.
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string DateText(int64_t seconds) {
    const std::time_t t = std::time_t(seconds);
    std::tm utc{};
    // gmtime_r fills the caller's own struct, where gmtime would share one between threads. The
    // text is in UTC without saying so: 0 gives "1970-01-01 00:00".
    gmtime_r(&t, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &utc);
    return text;
}

// Goes from the version to its team to the team's entrant under one lock, so that no other holder
// of the lock can change the store between the two lookups. On FALSE, entrant is left untouched.
bool OwnerOfVersion(LadderRc& ladder, int64_t version, int64_t& entrant) {
    std::lock_guard<std::mutex> hold(ladder.storeLock);
    ZOLTStore::VersionRc v;
    ZOLTStore::TeamRc team;
    if (!ZOLTStore::FindVersion(ladder.store, version, v) || !ZOLTStore::FindTeam(ladder.store, v.team, team))
        return false;
    entrant = team.entrant;
    return true;
}

void AddStandingsRoutes(ZOLTWebServer::ServerRc& server, LadderRc& ladder) {
    // The handlers keep a reference to the ladder, so it must outlive the server's use of them.
    ZOLTWebServer::Route(
        server, ZOLTWebServer::METHOD_GET, "/",
        [&ladder](const RequestRc& request, ResponseRc& response) { ShowStandings(ladder, request, response); });
    ZOLTWebServer::Route(
        server, ZOLTWebServer::METHOD_GET, "/crosstable",
        [&ladder](const RequestRc& request, ResponseRc& response) { ShowCrosstable(ladder, request, response); });
}

// Each area adds its own routes; a new area is not served until its call stands here.
void AddRoutes(ZOLTWebServer::ServerRc& server, LadderRc& ladder) {
    ZOLTWebHtml::RouteStylesheet(server);
    AddStandingsRoutes(server, ladder);
    AddAccountRoutes(server, ladder);
    AddSubmitRoutes(server, ladder);
    AddGameRoutes(server, ladder);
    AddAdminRoutes(server, ladder);
    AddApiRoutes(server, ladder);
}

} // namespace ZOLTLadder
