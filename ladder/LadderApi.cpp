// The JSON the live pages poll (the standings, a team), and the pages' own
// script and style. Texts go out as JSON strings and the script puts them
// in as text, never as markup.
#include <nlohmann/json.hpp>

#include <mutex>

#include "Ladder.h"
#include "LadderPages.h"

namespace LadderPageSources {
// The arrays are declared without a length, so sizeof cannot be used on them here and the sizes
// come as constants of their own.
extern const unsigned char LADDER_JS[];
extern const size_t LADDER_JS_SIZE;
extern const unsigned char LADDER_CSS[];
extern const size_t LADDER_CSS_SIZE;
} // namespace LadderPageSources

namespace ZOLTLadder {

namespace {

std::string Dump(const nlohmann::json& json) {
    // Every "<" escaped, as a JSON text may end up inside a page.
    const std::string text = json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::string out;
    for (const char c : text) out += c == '<' ? std::string("\\u003c") : std::string(1, c);
    return out;
}

// The pages poll these answers, so no-store keeps a browser from showing old standings out of its
// cache.
void Answer(ResponseRc& response, int status, const std::string& body) {
    response.status = status;
    response.contentType = "application/json";
    response.body = body + "\n";
    response.headers.emplace_back("Cache-Control", "no-store");
}

// The bytes are copied into a string once, by their size and not up to a zero byte, and the
// handler keeps that copy. The type is kept as a bare pointer, so it must be a literal or
// something else that outlives the server. A browser may go on using its copy for an hour after a
// new version is served.
void RouteSource(ZOLTWebServer::ServerRc& server, const std::string& path, const char* type, const unsigned char* bytes,
                 size_t size) {
    const std::string text(reinterpret_cast<const char*>(bytes), size);
    ZOLTWebServer::Route(server, ZOLTWebServer::METHOD_GET, path, [text, type](const RequestRc&, ResponseRc& response) {
        response.contentType = type;
        response.body = text;
        response.headers.emplace_back("Cache-Control", "max-age=3600");
    });
}

} // namespace

// The rows are copied under storeLock and turned into JSON after it is released. The ordinal is
// the rating less three times its uncertainty: mu 25 and sigma 8 give 25 - 24 = 1, so a team with
// few certain results shows low even when its mu is high.
std::string StandingsJson(LadderRc& ladder) {
    std::vector<ZOLTStore::StandingRc> standings;
    {
        std::lock_guard<std::mutex> hold(ladder.storeLock);
        ZOLTStore::Standings(ladder.store, standings);
    }
    nlohmann::json list = nlohmann::json::array();
    for (const ZOLTStore::StandingRc& s : standings)
        list.push_back({{"team", s.team},
                        {"name", s.teamName},
                        {"entrant", s.entrantName},
                        {"version", s.number},
                        {"mu", s.mu},
                        {"sigma", s.sigma},
                        {"ordinal", s.mu - 3 * s.sigma},
                        {"games", s.games},
                        {"wins", s.wins},
                        {"lastVersion", s.lastNumber},
                        {"lastStatus", ZOLTStore::StatusName(s.lastStatus)}});
    // The counter is read after the lock is released, so it may already count a game that the list
    // does not show yet.
    return Dump({{"gamesFinished", ladder.gamesFinished.load()}, {"standings", list}});
}

// Returns false and leaves json as it was when the store gives no page for the team; the route
// turns that into a 404. As in StandingsJson, the lock covers the store call and not the building
// of the JSON.
bool TeamJson(LadderRc& ladder, int64_t team, std::string& json) {
    ZOLTStore::TeamPageRc page;
    {
        std::lock_guard<std::mutex> hold(ladder.storeLock);
        if (!ZOLTStore::TeamPage(ladder.store, team, 20, page, false)) return false;
    }
    nlohmann::json versions = nlohmann::json::array(), recent = nlohmann::json::array();
    for (const ZOLTStore::VersionRc& v : page.versions)
        versions.push_back({{"id", v.id},
                            {"number", v.number},
                            {"status", ZOLTStore::StatusName(v.status)},
                            {"reason", v.reason},
                            {"mu", v.mu},
                            {"sigma", v.sigma},
                            {"games", v.games},
                            {"wins", v.wins},
                            {"created", v.created}});
    // The winner's number becomes a word: 0 is "white", 1 is "black", and any other value is
    // "none", so a game without a winner needs no case of its own in the script.
    for (const ZOLTStore::GameLineRc& line : page.recent)
        recent.push_back({{"game", line.game.id},
                          {"white", line.whiteTeam},
                          {"whiteVersion", line.whiteNumber},
                          {"black", line.blackTeam},
                          {"blackVersion", line.blackNumber},
                          {"whitePoints", line.game.whitePoints},
                          {"blackPoints", line.game.blackPoints},
                          {"winner", line.game.winner == 0   ? "white"
                                     : line.game.winner == 1 ? "black"
                                                             : "none"},
                          {"arena", line.game.arena},
                          {"failure", line.game.failure}});
    json = Dump({{"team", page.team.id},
                 {"name", page.team.name},
                 {"entrant", page.entrantName},
                 {"disabled", page.team.disabled},
                 {"gamesFinished", ladder.gamesFinished.load()},
                 {"versions", versions},
                 {"recent", recent}});
    return true;
}

void AddApiRoutes(ZOLTWebServer::ServerRc& server, LadderRc& ladder) {
    using ZOLTWebServer::METHOD_GET;
    using ZOLTWebServer::Route;
    Route(server, METHOD_GET, "/api/standings",
          [&ladder](const RequestRc&, ResponseRc& response) { Answer(response, 200, StandingsJson(ladder)); });
    // The pattern lets digits through but does not limit how many, so the number can still be too
    // large for an int64_t; IsId decides that.
    Route(server, METHOD_GET, R"(/api/team/(\d+))", [&ladder](const RequestRc& request, ResponseRc& response) {
        int64_t id = 0;
        std::string json;
        // IsId must come first, as it fills the id that TeamJson looks up. A bad number and an
        // unknown team get the same 404.
        if (!IsId(request.matches.at(1), id) || !TeamJson(ladder, id, json))
            return Answer(response, 404, "{\"error\":\"no such team\"}");
        Answer(response, 200, json);
    });
    // Browsers ask for it of every site: nothing, rather than a 404 on every page.
    Route(server, METHOD_GET, "/favicon.ico", [](const RequestRc&, ResponseRc& response) {
        // 204 says there is no content, and the day's cache time spares the server from being
        // asked again on each page.
        response.status = 204;
        response.headers.emplace_back("Cache-Control", "max-age=86400");
    });
    RouteSource(server, "/ladder.js", "text/javascript; charset=utf-8", LadderPageSources::LADDER_JS,
                LadderPageSources::LADDER_JS_SIZE);
    RouteSource(server, "/ladder.css", "text/css; charset=utf-8", LadderPageSources::LADDER_CSS,
                LadderPageSources::LADDER_CSS_SIZE);
}

} // namespace ZOLTLadder
