// The call of a player's behaviour procedure, and the check and the release
// of the move list that it returns.
//
// Team code runs inside a guard with a time limit, so that a failure it
// raises, a memory fault, a stack overflow or a call that never returns all
// become a Failure. The innermost catch that sees a failure prints its report
// (naming the team and the player), marks it reported by setting gPlNow to
// none, and passes it on; a failure is never survived.
//
// A move list is walked with a record of the links met so far: a circular
// list is caught at the first link that points back, and every walk is a
// loop, so a list of any length is safe for the stack.
//
// Blame: while team code runs, and while the engine frees a team's move
// list, the failure module's blame note names the camp; the catch that
// reports a failure puts that camp into it, and the ends that no catch sees
// report through WrTeamFaultReport.
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Failure.h"
#include "ZOLTEngine.h"

namespace ZOLTEngine {

namespace {

constexpr uint32_t FIRST_LINKS = 64; // links kept in a plain array before the hash map is used
constexpr uint32_t BEHAVIOUR_REPORT_DASHES = 80;
constexpr uint32_t MOVE_LL_REPORT_DASHES = 59;
constexpr uint32_t TEAM_PROC_REPORT_DASHES = 80;

// The links after the first FIRST_LINKS of a long list.
struct LaterLinksRc {
    std::vector<MoveRc*> links; // in list order
    std::unordered_map<const MoveRc*, uint32_t> numbers; // their numbers
};

// The links of a move list met so far, numbered from 1. A list of a few
// links, the usual kind, needs nothing but the array.
struct LinkRecordRc {
    MoveRc* firstLinks[FIRST_LINKS]; // links 1..FIRST_LINKS, in list order
    std::unique_ptr<LaterLinksRc> later; // the links after them, made when needed
    uint32_t nbrLinks = 0; // links recorded
};

bool gCircularListFound = false; // the last CheckMoveLL found a list that points back into itself
volatile uint32_t gLinkNow = 0; // the link being checked or freed; read after a fault cut the walk short

uint32_t LaterLinkNumber(const LinkRecordRc& record, const MoveRc* link) {
    const auto found = record.later->numbers.find(link);
    return found == record.later->numbers.end() ? 0 : found->second;
}

// The number of `link` in the record, or 0 when it has not been met.
inline uint32_t LinkNumber(const LinkRecordRc& record, const MoveRc* link) {
    const uint32_t nbrFirst = record.nbrLinks < FIRST_LINKS ? record.nbrLinks : FIRST_LINKS;
    for (uint32_t i = 0; i < nbrFirst; i++)
        if (record.firstLinks[i] == link) return i + 1;
    return record.later == nullptr ? 0 : LaterLinkNumber(record, link);
}

void RecordLaterLink(LinkRecordRc& record, MoveRc* link, uint32_t number) {
    if (record.later == nullptr) record.later = std::make_unique<LaterLinksRc>();
    record.later->links.push_back(link);
    record.later->numbers.emplace(link, number);
}

inline void RecordLink(LinkRecordRc& record, MoveRc* link) {
    const uint32_t number = ++record.nbrLinks;
    if (number <= FIRST_LINKS)
        record.firstLinks[number - 1] = link;
    else
        RecordLaterLink(record, link, number);
}

inline MoveRc* LinkAt(const LinkRecordRc& record, uint32_t number) {
    return number <= FIRST_LINKS ? record.firstLinks[number - 1] : record.later->links[number - FIRST_LINKS - 1];
}

// Kind, camp and position of the current player, then an empty line.
void WrPlayerLines() {
    WrStr(" type of the player is : ");
    WrObjectEn(gPlNow->prop.plType);
    WrLn();
    WrStr(" player of team        : ");
    WrCampEn(gPlNow->prop.camp);
    WrLn();
    WrStr(" player's position is  : ");
    WrPosRc(gPlNow->prop.pos);
    WrLn();
    WrLn();
}

void WrBehaviourReport(const StringAr& teamName) {
    WrStr("The ZOLTEngine has detected an error in a behaviour procedure of ");
    WrStr(teamName);
    WrStr("!");
    WrLn();
    WrDashes(BEHAVIOUR_REPORT_DASHES);
    WrStr(" The error occured during the move of the following player:");
    WrLn();
    WrPlayerLines();
    WrStr(" Dump of the all the properties of the player:");
    WrLn();
    WrPropRc(gPlNow->prop);
    WrLn();
    Failure::WrHeaderLine();
}

// The report of a fault in a move list; `whose` is the end of its third line,
// which tells the check's report from the release's.
void WrMoveLLReport(const char* whose, uint32_t ctr) {
    WrStr("The ZOLTEngine has detected an error in a move Linked List!");
    WrLn();
    WrDashes(MOVE_LL_REPORT_DASHES);
    WrStr(" The error occured in the move LL (output) of ");
    WrStr(whose);
    WrLn();
    WrPlayerLines();
    WrStr(" The error occured in link ");
    WrCard(ctr, 0);
    WrStr(". Check the LL you created!");
    WrLn();
    WrStr(" Does the last link ends with a NIL in its .next field?");
    WrLn();
    Failure::WrHeaderLine();
}

// "ERROR for <player>  in its output moveLL: " and what follows.
void WrMoveLLError(const char* what, uint32_t ctr, const char* end) {
    WrStr("ERROR for ");
    if (gPlNow != nullptr) WrPl(gPlNow->prop);
    WrStr(" in its output moveLL: ");
    WrStr(what);
    WrCard(ctr, 0);
    WrStr(end);
    WrLn();
}

void CheckLink(const MoveRc& link, uint32_t ctr) {
    if (link.dir > LEFT) WrMoveLLError("field dir of link ", ctr, " is > MAX(DirEn)!");
    if (link.putWall && link.putWallDir > LEFT) WrMoveLLError("field putWallDir of link ", ctr, " is > MAX(DirEn)!");
    if (ctr > MAX_MOVE_LINKS) {
        WrMoveLLError("the LL contains more than ", ctr, " links!");
        WrStr("Check that it is not a circular LL or just too big?");
        WrLn();
    }
}

[[noreturn]] void RaiseCircular(uint32_t ctr, uint32_t earlier) {
    gCircularListFound = true;
    Failure::Raise("circular move list: link " + std::to_string(ctr) + " points back to link " +
                   std::to_string(earlier));
}

void DisposeViewLL(ViewLL view) {
    while (view != nullptr) {
        ViewRc* const next = view->next; // saved: the entry is freed now
        delete view;
        view = next;
    }
}

} // namespace

MoveLL CallPlBehaviour(BehaviourProc plBehaviourProc, PropRc prop, ViewLL view, const TeamNamesAr& teamNames) {
    MoveLL moves = nullptr;
    gCircularListFound = false;
    try {
        if (gMode.playInteractively[prop.camp][KindIndex(prop.plType)]) {
            // Steered from the keyboard: nobody else would free the view.
            DisposeViewLL(view);
            return nullptr;
        }
        Failure::BlameTeam(prop.camp, Failure::IN_BEHAVIOUR);
        if (plBehaviourProc == nullptr) Failure::Raise("empty procedure called: the behaviour procedure");
        auto call = [&moves, plBehaviourProc, prop, view] {
            moves = plBehaviourProc(prop, view);
            CheckMoveLL(moves);
        };
        Failure::Guarded(call, true, "the behaviour procedure");
        Failure::BlameEngine();
        return moves;
    } catch (...) {
        Failure::Error failure = Failure::Current();
        if (failure.blamedCamp == Failure::NO_CAMP) failure.blamedCamp = Failure::gBlame->camp;
        Failure::BlameEngine();
        if (gCircularListFound) {
            // Its links are all sound, and the engine owns them.
            try {
                DisposeMoveLL(moves, 1);
            } catch (...) {
            }
        }
        if (gPlNow != nullptr) {
            WrBehaviourReport(teamNames[gPlNow->prop.camp]);
            gPlNow = nullptr;
            failure.headerPrinted = true;
        }
        throw failure;
    }
}

void CheckMoveLL(MoveLL moves) {
    LinkRecordRc record;
    gLinkNow = 0;
    try {
        auto walk = [&record, moves] {
            for (MoveRc* link = moves; link != nullptr; link = link->next) {
                const uint32_t earlier = LinkNumber(record, link);
                if (earlier != 0) RaiseCircular(gLinkNow, earlier);
                const uint32_t ctr = gLinkNow + 1;
                gLinkNow = ctr;
                RecordLink(record, link);
                CheckLink(*link, ctr);
            }
        };
        Failure::Guarded(walk, false, "the move list check");
    } catch (...) {
        Failure::Error failure = Failure::Current();
        if (failure.blamedCamp == Failure::NO_CAMP) failure.blamedCamp = Failure::gBlame->camp;
        if (gPlNow != nullptr) {
            WrMoveLLReport("the following player:", gLinkNow);
            gPlNow = nullptr;
            failure.headerPrinted = true;
        }
        throw failure;
    }
}

void DisposeMoveLL(MoveLL move, uint32_t ctr) {
    LinkRecordRc record;
    gLinkNow = ctr;
    try {
        auto release = [&record, move, ctr] {
            // Every link is met first, so that a circular list ends where it
            // points back; then they are freed, the last one first.
            for (MoveRc* link = move; link != nullptr; link = link->next) {
                if (LinkNumber(record, link) != 0) break;
                gLinkNow = ctr + record.nbrLinks;
                RecordLink(record, link);
            }
            for (uint32_t number = record.nbrLinks; number >= 1; number--) {
                gLinkNow = ctr + number - 1;
                delete LinkAt(record, number);
            }
        };
        Failure::Guarded(release, false, "the move list release");
    } catch (...) {
        Failure::Error failure = Failure::Current();
        if (failure.blamedCamp == Failure::NO_CAMP) failure.blamedCamp = Failure::gBlame->camp;
        if (gPlNow != nullptr) {
            WrMoveLLReport("player:", gLinkNow);
            gPlNow = nullptr;
            failure.headerPrinted = true;
        }
        throw failure;
    }
}

void RaiseBadMoveLink(MoveLL moves, uint32_t ctr, const char* what, uint32_t value) {
    const CampEn camp = gPlNow->prop.camp;
    WrMoveLLReport("the following player:", ctr);
    gPlNow = nullptr;
    // The list is the engine's: freed before the failure leaves the move.
    try {
        DisposeMoveLL(moves, 1);
    } catch (...) {
    }
    Failure::Error failure(std::string(what) + " " + std::to_string(value) + " of link " + std::to_string(ctr) +
                           " of the move list is no direction");
    failure.headerPrinted = true;
    failure.blamedCamp = camp;
    throw failure;
}

void WrTeamProcReport(const char* what, const StringAr& teamName) {
    WrStr("The ZOLTEngine has detected an error in the ");
    WrStr(what);
    WrStr(" team procedure of ");
    WrStr(teamName);
    WrStr("!");
    WrLn();
    WrDashes(TEAM_PROC_REPORT_DASHES);
    Failure::WrHeaderLine();
}

void WrTeamFaultReport() {
    const int32_t camp = Failure::gBlame->camp;
    if (camp != WHITE && camp != BLACK) {
        Failure::WrHeaderLine();
        return;
    }
    switch (Failure::gBlame->phase) {
    case Failure::IN_INIT_TEAM: WrTeamProcReport("init", gTeamNames[camp]); return;
    case Failure::IN_END_TEAM: WrTeamProcReport("end", gTeamNames[camp]); return;
    case Failure::IN_BEHAVIOUR:
        if (gPlNow != nullptr) return WrBehaviourReport(gTeamNames[camp]);
        break;
    case Failure::IN_MOVE_LIST:
        if (gPlNow != nullptr) return WrMoveLLReport("player:", gLinkNow);
        break;
    default: break;
    }
    Failure::WrHeaderLine();
}

} // namespace ZOLTEngine
