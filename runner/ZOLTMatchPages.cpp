// ZOLTMatch: the kept games' viewer pages. Beside each replay file written,
// game-N.json, stands its page game-N.html (ReplayPage), which opens the
// folder's one viewer, written before the batch's games; the web report links
// each kept game's page, in the groups of the printed report: failed games
// first, then the lost ones (in a league, each team's under its name).
//
// A link is the page's path relative to the report's folder, so that the
// report and the pages can be moved or copied together; every character of a
// path but letters, digits and "-._~/" is percent-encoded, so that no folder
// name can end the attribute or turn the link into another scheme.
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "ReplayPage.h"
#include "ZOLTMatch.h"
#include "ZOLTMatchInternal.h"

namespace ZOLTMatch {

using namespace ZOLTInterface;

namespace {

std::string PercentEncoded(const std::string& path) {
    static const char* const HEX = "0123456789ABCDEF";
    std::string out;
    for (char ch : path) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~' || c == '/') {
            out += ch;
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
    }
    return out;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::vector<std::string> Components(const std::string& absolute) {
    std::vector<std::string> parts;
    size_t from = 0;
    while (from < absolute.size()) {
        size_t to = absolute.find('/', from);
        if (to == std::string::npos) to = absolute.size();
        if (to > from) parts.push_back(absolute.substr(from, to - from));
        from = to + 1;
    }
    return parts;
}

// The page's address from the report: relative to the report's folder when
// both folders exist, else the path as given.
std::string PageHref(const std::string& reportPath, const std::string& pagesFolder, const std::string& fileName) {
    std::string target = pagesFolder + "/" + fileName;
    char report[PATH_MAX], pages[PATH_MAX];
    if (realpath(FolderOf(reportPath).c_str(), report) != nullptr && realpath(pagesFolder.c_str(), pages) != nullptr) {
        const std::vector<std::string> from = Components(report), to = Components(pages);
        size_t common = 0;
        while (common < from.size() && common < to.size() && from[common] == to[common]) common++;
        target.clear();
        for (size_t i = common; i < from.size(); i++) target += "../";
        for (size_t i = common; i < to.size(); i++) target += to[i] + "/";
        target += fileName;
    }
    return PercentEncoded(target);
}

// "game 7 on big: WHITE The XK Simples 12, BLACK XKMoveInDirs 31", and the failure.
std::string GameLine(const BatchRc& batch, const GameResultRc& r) {
    const std::string white = batch.names[r.swapped ? r.team2 : r.team1];
    const std::string black = batch.names[r.swapped ? r.team1 : r.team2];
    std::string line = "game " + std::to_string(r.game);
    if (r.arena < batch.arenaNames.size()) line += " on " + batch.arenaNames[r.arena];
    line += ": WHITE " + white + " " + std::to_string(r.points[WHITE]) + ", BLACK " + black + " " +
            std::to_string(r.points[BLACK]);
    if (r.failed) line += "; " + (r.description.empty() ? std::string("failed") : r.description);
    return line;
}

} // namespace

std::string ReplayPageFileName(uint32_t game) { return "game-" + std::to_string(game) + ".html"; }

void ReplayWritten(const OptionsRc&, const std::string& path, const std::string& document) {
    const size_t dot = path.rfind(".json");
    const std::string page = (dot == std::string::npos ? path : path.substr(0, dot)) + ".html";
    std::string error;
    if (!ReplayPage::WriteFolderPage(page, document, error)) {
        std::fprintf(stderr, "zolt-match: %s\n", error.c_str());
        std::remove(page.c_str());
    }
}

bool WriteReplayViewer(const OptionsRc& options, std::string& error) {
    if (ReplayPage::WriteViewer(options.replays, error)) return true;
    error = "--replays " + options.replays + ": " + error;
    return false;
}

std::string HtmlReplayLinks(const OptionsRc& options, const BatchRc& batch, const std::vector<GameResultRc>& results) {
    return HtmlReplayLinks(options, batch, TallyOf(options, batch, results));
}

std::string HtmlReplayLinks(const OptionsRc& options, const BatchRc& batch, const TallyRc& tally) {
    const std::vector<GameResultRc>& results = tally.kept;
    std::string out =
        "<h2 id=\"kept-games\">Kept games</h2>\n<p>Each page shows its game turn by turn and move by move, "
        "in any browser, offline.</p>\n";
    const std::vector<KeptGroupRc> groups = KeptGames(options, batch, results);
    for (const KeptGroupRc& group : groups) {
        out += "<h3>" + HtmlText(group.title) + "</h3>\n<ul class=\"replays\">\n";
        for (uint32_t game : group.games) {
            const GameResultRc* r = nullptr;
            for (const GameResultRc& result : results)
                if (result.game == game) r = &result;
            out += "<li><a href=\"" + PageHref(options.html, options.replays, ReplayPageFileName(game)) + "\">" +
                   HtmlText(r != nullptr ? GameLine(batch, *r) : "game " + std::to_string(game)) + "</a></li>\n";
        }
        out += "</ul>\n";
    }
    if (groups.empty()) out += "<p>No game was kept.</p>\n";
    return out;
}

} // namespace ZOLTMatch
