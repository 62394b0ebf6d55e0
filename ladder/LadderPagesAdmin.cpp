// The admins' page: registration closed or opened, a team or an entrant
// disabled (the games drop it at once), a game queued to be played again.
#include <mutex>

#include "Ladder.h"
#include "LadderPages.h"
#include "ZOLTWebHtml.h"

namespace ZOLTLadder {

using ZOLTWebHtml::Text;
using ZOLTWebServer::FieldOf;

namespace {

// The rounds are counted from the round of the game itself: a game of round 2 is tried in rounds 3
// to 1002.
constexpr int64_t REPLAY_ROUNDS = 1000; // rounds tried for a game played again before giving up

// The values go into the markup as they are, so callers pass literals or text already escaped.
// CsrfField adds the token that Act checks with IsFormFromVisitor; a form built without it would
// be refused there with a 403.
std::string Form(const VisitorRc& visitor, const std::string& action, const std::string& fields,
                 const std::string& button, const std::string& id) {
    return "<form method=\"post\" action=\"" + action + "\" class=\"stack\">" + CsrfField(visitor) + fields +
           "<button type=\"submit\" id=\"" + id + "\">" + button + "</button></form>\n";
}

// Takes storeLock itself, so no caller may hold it: a std::mutex locked twice by one thread does
// not come back. An empty notice, as the GET route passes, leaves the notice paragraph out.
void ShowAdmin(LadderRc& ladder, const VisitorRc& visitor, ResponseRc& response, const std::string& notice) {
    bool open;
    {
        std::lock_guard<std::mutex> hold(ladder.storeLock);
        open = ZOLTStore::RegistrationOpen(ladder.store);
    }
    std::string body;
    // The notice may hold an entrant's name, so it is escaped here.
    if (!notice.empty()) body += "<p class=\"notice\" id=\"notice\">" + Text(notice) + "</p>\n";
    // The hidden field carries the state wanted, not a toggle: while registration is open it holds
    // "0", which Act reads as close. Sending the same old page twice therefore closes it twice and
    // never opens it again. An unticked checkbox sends no field at all, which Act reads as enable.
    body += std::string("<h2>Registration</h2>\n<p id=\"registration\">") + (open ? "open" : "closed") + "</p>\n" +
            Form(visitor, "/admin/registration",
                 std::string("<input type=\"hidden\" name=\"open\" value=\"") + (open ? "0" : "1") + "\">",
                 open ? "Close registration" : "Open registration", "registration-switch") +
            "<h2>Disable or enable</h2>\n" +
            Form(visitor, "/admin/team",
                 "<label>Team id <input name=\"id\" inputmode=\"numeric\" required></label><label><input "
                 "type=\"checkbox\" name=\"disabled\" value=\"1\" checked> disabled</label>",
                 "Set the team", "team-switch") +
            Form(visitor, "/admin/entrant",
                 "<label>Entrant's name <input name=\"name\" required></label><label><input type=\"checkbox\" "
                 "name=\"disabled\" value=\"1\" checked> disabled</label>",
                 "Set the entrant", "entrant-switch") +
            "<h2>Play a game again</h2>\n" +
            Form(visitor, "/admin/replay", "<label>Game id <input name=\"id\" inputmode=\"numeric\" required></label>",
                 "Queue it again", "replay-game");
    ShowPage(ladder, visitor, response, "Admin", body);
}

// The game's pairing queued once more, in the next round not yet played.
bool QueueAgain(LadderRc& ladder, int64_t id, int64_t& queued) {
    // Held over the whole search, so that no other holder of the lock queues a game between two
    // tries.
    std::lock_guard<std::mutex> hold(ladder.storeLock);
    ZOLTStore::GameRc game;
    if (!ZOLTStore::FindGame(ladder.store, id, game)) return false;
    for (int64_t k = 1; k <= REPLAY_ROUNDS; k++) {
        // A fresh record with just the pairing copied, so the old game's id, result and failure do
        // not come along.
        ZOLTStore::GameRc again;
        again.white = game.white;
        again.black = game.black;
        again.arena = game.arena;
        again.seed = game.seed;
        again.round = game.round + k;
        bool added = false;
        // Two different answers: FALSE from QueueGame is a failure of the store and ends the
        // search, while added left FALSE means that round gave no new game and the next is tried.
        // With rounds 1 and 2 taken, a game of round 0 is queued in round 3.
        if (!ZOLTStore::QueueGame(ladder.store, again, added)) return false;
        if (added) {
            queued = again.id;
            return true;
        }
    }
    return false;
}

// Handles every POST of the admins' page. The visitor is checked first, then the form's token, and
// only then is the store changed; the answer is the page again with a notice, or a refusal.
void Act(LadderRc& ladder, const RequestRc& request, ResponseRc& response, const std::string& what) {
    const VisitorRc visitor = VisitorOf(ladder, request);
    if (!IsAdmin(visitor)) return ShowRefusal(ladder, visitor, response, 403, "This is for the ladder's admins.");
    const FieldsAr form = ZOLTWebServer::FormOf(request);
    if (!IsFormFromVisitor(visitor, form))
        return ShowRefusal(ladder, visitor, response, 403, "The form has expired: load the page again.");
    const bool disabled = FieldOf(form, "disabled") == "1";
    // Filled by IsId, which must run before the id is used; the && chains below keep that order.
    int64_t id = 0;
    std::string notice;
    bool done = false;
    if (what == "registration") {
        const bool open = FieldOf(form, "open") == "1";
        // The lock is taken within each branch, not once for all: it must be free again when
        // ShowAdmin takes it.
        std::lock_guard<std::mutex> hold(ladder.storeLock);
        done = ZOLTStore::SetRegistrationOpen(ladder.store, open);
        notice = open ? "Registration is open." : "Registration is closed.";
    } else if (what == "team") {
        std::lock_guard<std::mutex> hold(ladder.storeLock);
        done = IsId(FieldOf(form, "id"), id) && ZOLTStore::SetTeamDisabled(ladder.store, id, disabled);
        notice = "Team " + std::to_string(id) + (disabled ? " disabled." : " enabled.");
    } else if (what == "entrant") {
        std::lock_guard<std::mutex> hold(ladder.storeLock);
        ZOLTStore::EntrantRc entrant;
        // Each step runs only if the one before it succeeded. Sessions are deleted only when
        // disabling, so that the entrant is signed out too; enabling skips that step and counts as
        // done.
        done = ZOLTStore::FindEntrantByName(ladder.store, FieldOf(form, "name"), entrant) &&
               ZOLTStore::SetEntrantDisabled(ladder.store, entrant.id, disabled) &&
               (!disabled || ZOLTStore::DeleteEntrantSessions(ladder.store, entrant.id));
        notice = entrant.name + (disabled ? " disabled." : " enabled.");
    } else {
        // The names come from the list in AddAdminRoutes, so what is left here is "replay". No
        // lock is taken, as QueueAgain takes it.
        int64_t queued = 0;
        done = IsId(FieldOf(form, "id"), id) && QueueAgain(ladder, id, queued);
        notice = "Game " + std::to_string(id) + " queued again as game " + std::to_string(queued) + ".";
    }
    // The notices above are composed before the outcome is known; on failure they are dropped
    // here.
    if (!done) return ShowRefusal(ladder, visitor, response, 404, "Nothing of that id or name was found.");
    // Wakes the planner and the waiting slots, since teams or the queue have changed. Registration
    // changes neither.
    if (what != "registration") NoteNewWork(ladder);
    ShowAdmin(ladder, visitor, response, notice);
}

} // namespace

// The handlers keep a reference to the ladder, so it must outlive the server's routes.
void AddAdminRoutes(ZOLTWebServer::ServerRc& server, LadderRc& ladder) {
    using ZOLTWebServer::METHOD_GET;
    using ZOLTWebServer::METHOD_POST;
    using ZOLTWebServer::Route;
    Route(server, METHOD_GET, "/admin", [&ladder](const RequestRc& request, ResponseRc& response) {
        const VisitorRc visitor = VisitorOf(ladder, request);
        if (!IsAdmin(visitor)) return ShowRefusal(ladder, visitor, response, 403, "This is for the ladder's admins.");
        ShowAdmin(ladder, visitor, response, "");
    });
    for (const char* what : {"registration", "team", "entrant", "replay"}) {
        const std::string name = what;
        // The name is captured by value: the handler runs long after this turn of the loop has
        // ended.
        Route(server, METHOD_POST, "/admin/" + name, [&ladder, name](const RequestRc& request, ResponseRc& response) {
            Act(ladder, request, response, name);
        });
    }
}

} // namespace ZOLTLadder
