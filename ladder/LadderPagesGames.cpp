// A team's page, a game's replay page and the camps' logs. A team's page is
// public; a log is its own entrant's alone, as a team's standard error may
// say what it thinks.
#include <algorithm>
#include <mutex>

#include "Ladder.h"
#include "LadderPages.h"
#include "ReplayPage.h"
#include "ZOLTWebHtml.h"
#include "ZOLTWebSecrets.h"

namespace ZOLTLadder {

using ZOLTWebHtml::Attribute;
using ZOLTWebHtml::Text;

namespace {

// Bounds the failed games listed on a team's page as well, as these are picked from the same
// recent games.
constexpr uint32_t RECENT_GAMES = 20;

// Takes three bytes at a time as 24 bits and writes them as four digits of 6 bits, with '=' where
// the input ran out. The one byte "M" (0x4D) gives 19 and 16, so "TQ==". A SHA-256 of 32 bytes
// gives 44 characters, the last one '='.
std::string Base64(const std::string& bytes) {
    static const char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // Through unsigned char, as a signed char of 0x80 or more would be widened with ones, and
        // those would overwrite the bits of the bytes before it.
        uint32_t n = uint32_t(static_cast<unsigned char>(bytes[i])) << 16;
        if (i + 1 < bytes.size()) n |= uint32_t(static_cast<unsigned char>(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size()) n |= uint32_t(static_cast<unsigned char>(bytes[i + 2]));
        out += ALPHABET[(n >> 18) & 63];
        out += ALPHABET[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? ALPHABET[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? ALPHABET[n & 63] : '=';
    }
    return out;
}

// The CSP source of an inline block: its SHA-256 in base64.
std::string HashSource(const std::string& content) {
    // TokenHash gives hexadecimal digits, but the policy needs the base64 of the raw bytes, so
    // each pair of digits becomes one byte first: "4d" becomes 77.
    const std::string hex = ZOLTWebSecrets::TokenHash(content);
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    // The single quotes belong to the policy's syntax; without them the browser would not read
    // this as a hash.
    return "'sha256-" + Base64(bytes) + "'";
}

// The hashes of the page's blocks that open with exactly `open` (a script
// with a type of data is not run, and opens otherwise).
std::string InlineHashes(const std::string& page, const std::string& open, const std::string& close) {
    std::string sources;
    for (size_t at = page.find(open); at != std::string::npos; at = page.find(open, at)) {
        // The hash covers exactly the text between the tags, white space and line breaks included,
        // because that is what the browser hashes. One character more or less and the block is not
        // run.
        const size_t start = at + open.size(), end = page.find(close, start);
        // A block that is never closed ends the search; the hashes found so far are kept.
        if (end == std::string::npos) break;
        // Each source brings its own leading space, so the result can follow "script-src" or
        // another source directly, and is empty when there is no block.
        sources += " " + HashSource(page.substr(start, end - start));
        // The search goes on from the closing tag, so an opening tag written inside a block's text
        // is not taken for a block of its own.
        at = end;
    }
    return sources;
}

// The replay page carries its script and style inline: the policy allows
// those blocks by their hashes and nothing else of the kind.
std::string ReplayPolicy(const std::string& page) {
    // Scripts have no 'self', so script files are refused even from this server, and only the
    // hashed blocks run; styles may come from either. With no script block found the list is
    // empty, which allows none.
    return "default-src 'self'; script-src" + InlineHashes(page, "<script>", "</script>") + "; style-src 'self'" +
           InlineHashes(page, "<style>", "</style>") +
           "; img-src 'self' data: blob:; frame-ancestors 'none'; form-action 'self'; base-uri 'none'";
}

std::string TeamLink(int64_t id, const std::string& name) {
    return "<a href=\"/team/" + std::to_string(id) + "\">" + Text(name) + "</a>";
}

// The ratings over time, mu and mu - 3 sigma after each game, as an inline plot.
std::string RatingPlot(const std::vector<ZOLTStore::RatingPointRc>& history) {
    // One point has no line to draw, and x below would divide by zero.
    if (history.size() < 2) return "<p>Not enough games for a plot yet.</p>\n";
    // The range runs from the lowest mu - 3 sigma to the highest mu, which holds both curves, as
    // the lower one does not rise above mu while sigma is not negative.
    double low = history[0].mu - 3 * history[0].sigma, high = history[0].mu;
    for (const ZOLTStore::RatingPointRc& p : history) {
        low = std::min(low, p.mu - 3 * p.sigma);
        high = std::max(high, p.mu);
    }
    // Keeps the range at least 1 wide, so that a flat history does not divide by zero in y.
    if (high - low < 1) high = low + 1;
    // These must agree with the viewBox and the rect written out in the markup below.
    const double width = 600, height = 200, pad = 20;
    // Spreads the games evenly, whatever time lay between them: three points stand at 20, 300 and
    // 580.
    const auto x = [&](size_t i) { return pad + (width - 2 * pad) * double(i) / double(history.size() - 1); };
    // Upside down, as SVG counts y from the top: low lands at 180 and high at 20. With a range of
    // 10 to 30, a rating of 20 lands at 100.
    const auto y = [&](double v) { return height - pad - (height - 2 * pad) * (v - low) / (high - low); };
    std::string mu, ordinal;
    for (size_t i = 0; i < history.size(); i++) {
        mu += Fixed(x(i), 1) + "," + Fixed(y(history[i].mu), 1) + " ";
        ordinal += Fixed(x(i), 1) + "," + Fixed(y(history[i].mu - 3 * history[i].sigma), 1) + " ";
    }
    return "<svg id=\"rating-plot\" class=\"plot\" viewBox=\"0 0 600 200\" role=\"img\" "
           "aria-label=\"rating after each game\"><rect x=\"0\" y=\"0\" width=\"600\" height=\"200\" "
           "fill=\"#fff\" stroke=\"#ccc\"/><polyline fill=\"none\" stroke=\"#0b57d0\" stroke-width=\"2\" points=\"" +
           mu + "\"/><polyline fill=\"none\" stroke=\"#b3261e\" stroke-width=\"2\" points=\"" + ordinal +
           "\"/><text x=\"24\" y=\"16\" font-size=\"12\">" + Fixed(high, 1) +
           "</text><text x=\"24\" y=\"196\" font-size=\"12\">" + Fixed(low, 1) +
           "</text></svg>\n<p class=\"legend\"><span class=\"mu\">mu</span> and <span class=\"ordinal\">mu "
           "&minus; 3 sigma</span> after each game</p>\n";
}

std::string GameRow(const ZOLTStore::GameLineRc& line) {
    const ZOLTStore::GameRc& g = line.game;
    // The store's winner is 0 for white and 1 for black; any other value, as for a game without a
    // result, shows as none.
    const std::string winner = g.winner == 0 ? "white" : g.winner == 1 ? "black" : "none";
    return "<tr><td><a href=\"/game/" + std::to_string(g.id) + "\">" + std::to_string(g.id) + "</a></td><td>" +
           Text(line.whiteTeam) + " v" + std::to_string(line.whiteNumber) + "</td><td>" + Text(line.blackTeam) + " v" +
           std::to_string(line.blackNumber) + "</td><td>" + std::to_string(g.whitePoints) + " : " +
           std::to_string(g.blackPoints) + "</td><td>" + winner + "</td><td>" + Text(g.arena) + "</td><td>" +
           Text(g.failure) + "</td></tr>\n";
}

// Reads all it shows in one go under the lock and builds the page afterwards, so other threads do
// not wait for the markup. Names, reasons and failures pass through Text, as they are not markup.
void ShowTeam(LadderRc& ladder, const RequestRc& request, ResponseRc& response) {
    const VisitorRc visitor = VisitorOf(ladder, request);
    int64_t id = 0;
    ZOLTStore::TeamPageRc page;
    bool found;
    {
        std::lock_guard<std::mutex> hold(ladder.storeLock);
        // The route lets through digits of any length; IsId makes the number, and a refusal by it
        // ends in the same 404 as an unknown team.
        found = IsId(request.matches.at(1), id) && ZOLTStore::TeamPage(ladder.store, id, RECENT_GAMES, page);
    }
    if (!found) return ShowRefusal(ladder, visitor, response, 404, "There is no such team.");
    // signedIn is tested before the entrant's id, so a visitor who is not signed in does not match
    // by the id in an unfilled record. The flag decides on the links to the version pages; the
    // rest of the page is the same for all.
    const bool own = IsAdmin(visitor) || (visitor.signedIn && visitor.entrant.id == page.team.entrant);
    std::string body = "<p>By " + Text(page.entrantName) + (page.team.disabled ? " (disabled)" : "") + "</p>\n";
    body += "<h2>Versions</h2>\n<table id=\"versions\" data-live=\"/api/team/" + std::to_string(id) + "\"" +
            (own ? " data-own=\"1\"" : "") +
            "><thead><tr><th>Version</th><th>Status</th><th>Rating</th><th>Games</th><th>Wins</th>"
            "<th>Uploaded</th></tr></thead><tbody>\n";
    for (const ZOLTStore::VersionRc& v : page.versions) {
        const std::string number = "v" + std::to_string(v.number);
        body += "<tr><td>" + (own ? "<a href=\"/version/" + std::to_string(v.id) + "\">" + number + "</a>" : number) +
                "</td><td>" + Text(ZOLTStore::StatusName(v.status)) + "</td><td>" + Fixed(v.mu, 1) + " &plusmn; " +
                Fixed(v.sigma, 1) + "</td><td>" + std::to_string(v.games) + "</td><td>" + std::to_string(v.wins) +
                "</td><td>" + DateText(v.created) + "</td></tr>\n";
    }
    body += "</tbody></table>\n<h2>Rating</h2>\n" + RatingPlot(page.history);
    body += "<h2>Recent games</h2>\n<table id=\"recent\"><thead><tr><th>Game</th><th>White</th><th>Black</th>"
            "<th>Points</th><th>Winner</th><th>Arena</th><th>Failure</th></tr></thead><tbody>\n";
    for (const ZOLTStore::GameLineRc& line : page.recent) body += GameRow(line);
    body += "</tbody></table>\n<h2>Head to head</h2>\n<table id=\"head-to-head\"><thead><tr><th>Against</th>"
            "<th>Games</th><th>Won</th><th>Lost</th></tr></thead><tbody>\n";
    for (const ZOLTStore::HeadToHeadRc& h : page.headToHead)
        body += "<tr><td>" + TeamLink(h.team, h.name) + "</td><td>" + std::to_string(h.games) + "</td><td>" +
                std::to_string(h.wins) + "</td><td>" + std::to_string(h.losses) + "</td></tr>\n";
    body += "</tbody></table>\n<h2>Failures</h2>\n<ul id=\"failures\">\n";
    bool failures = false;
    // The list joins two sources: versions refused, with the reason, and recent games that ended
    // with a failure. The flag is shared by both loops, so "None." appears only when neither added
    // a line.
    for (const ZOLTStore::VersionRc& v : page.versions) {
        if (v.status != ZOLTStore::REFUSED) continue;
        failures = true;
        body += "<li>v" + std::to_string(v.number) + " refused: " + Text(v.reason) + "</li>\n";
    }
    for (const ZOLTStore::GameLineRc& line : page.recent) {
        if (line.game.failure.empty()) continue;
        failures = true;
        body += "<li>game <a href=\"/game/" + std::to_string(line.game.id) + "\">" + std::to_string(line.game.id) +
                "</a>: " + Text(line.game.failure) + "</li>\n";
    }
    if (!failures) body += "<li>None.</li>\n";
    body += "</ul>\n";
    ShowPage(ladder, visitor, response, page.team.name, body);
}

// Open to everyone, so the visitor is looked up only when a refusal page has to be shown.
void ShowGame(LadderRc& ladder, const RequestRc& request, ResponseRc& response) {
    int64_t id = 0;
    std::string replay;
    bool found;
    {
        std::lock_guard<std::mutex> hold(ladder.storeLock);
        ZOLTStore::GameRc game;
        // A game that exists but has no replay to read, such as one still queued, is answered with
        // the same 404 as an unknown game.
        found = IsId(request.matches.at(1), id) && ZOLTStore::FindGame(ladder.store, id, game) &&
                ZOLTStore::Replay(ladder.store, id, replay);
    }
    if (!found)
        return ShowRefusal(ladder, VisitorOf(ladder, request), response, 404, "There is no replay of such a game.");
    response.body = ReplayPage::MakePage(replay);
    response.contentType = "text/html; charset=utf-8";
    // The policy is made from the finished body. Changing the body after this line would leave the
    // hashes wrong, and the browser would block the page's own script and style.
    response.headers.emplace_back("Content-Security-Policy", ReplayPolicy(response.body));
}

// Finds the game, then the owner of the version on the side asked for, and reads the logs only
// once the visitor is known to be that owner or an admin.
void ShowLog(LadderRc& ladder, const RequestRc& request, ResponseRc& response) {
    const VisitorRc visitor = VisitorOf(ladder, request);
    int64_t id = 0;
    ZOLTStore::GameRc game;
    bool found;
    {
        std::lock_guard<std::mutex> hold(ladder.storeLock);
        found = IsId(request.matches.at(1), id) && ZOLTStore::FindGame(ladder.store, id, game);
    }
    if (!found) return ShowRefusal(ladder, visitor, response, 404, "There is no such game.");
    // The route's pattern admits only "white" or "black", so anything else here means black.
    const bool white = request.matches.at(2) == "white";
    int64_t owner = 0;
    // A log belongs to the entrant of that side's version: the opponent in the same game may not
    // read it.
    if (!OwnerOfVersion(ladder, white ? game.white : game.black, owner))
        return ShowRefusal(ladder, visitor, response, 404, "There is no such game.");
    if (!IsAdmin(visitor) && !(visitor.signedIn && visitor.entrant.id == owner))
        return ShowRefusal(ladder, visitor, response, 403, "That log is another entrant's team's.");
    std::string whiteLog, blackLog;
    {
        std::lock_guard<std::mutex> hold(ladder.storeLock);
        // The store hands out both sides' logs together; only the one whose owner was checked may
        // go into the response.
        if (!ZOLTStore::Logs(ladder.store, id, whiteLog, blackLog))
            return ShowRefusal(ladder, visitor, response, 404, "No log was kept of that game.");
    }
    // Plain text, so that tags a team's program printed show as characters and are not read as
    // markup.
    response.contentType = "text/plain; charset=utf-8";
    response.body = white ? whiteLog : blackLog;
    // The answer depends on who asks, so no cache may keep a copy that another visitor could be
    // given.
    response.headers.emplace_back("Cache-Control", "no-store");
}

} // namespace

void AddGameRoutes(ZOLTWebServer::ServerRc& server, LadderRc& ladder) {
    using ZOLTWebServer::METHOD_GET;
    using ZOLTWebServer::Route;
    // The groups in the patterns are what the handlers read by position: matches.at(1) is the id,
    // and in the log's route matches.at(2) is the side.
    Route(server, METHOD_GET, R"(/team/(\d+))",
          [&ladder](const RequestRc& request, ResponseRc& response) { ShowTeam(ladder, request, response); });
    Route(server, METHOD_GET, R"(/game/(\d+))",
          [&ladder](const RequestRc& request, ResponseRc& response) { ShowGame(ladder, request, response); });
    Route(server, METHOD_GET, R"(/game/(\d+)/log/(white|black))",
          [&ladder](const RequestRc& request, ResponseRc& response) { ShowLog(ladder, request, response); });
}

} // namespace ZOLTLadder
