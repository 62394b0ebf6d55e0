// ReplayEvents: the replay's events, kept as records until the part they
// belong to closes, and written then, one writer for each kind.
//
// They wait because a few are completed by later calls: a kill learns the
// victim's home cell from its jump, scattered apples land one by one, a
// mine's explosion learns its blown walls and their receiver.
#include "ReplayWriter.h"

namespace ZOLTReplay {

namespace {

// Starts with a comma, so it can only follow another field.
void PutCause(bool mine) {
    if (mine)
        gOut.Put(",\"cause\":\"mine\"");
    else
        gOut.Put(",\"cause\":\"refused\"");
}

// The commas between fields are part of the literals here and in the other writers, so a field
// that is added or moved has to bring its own.
void Birth(const EventRc& e) {
    gOut.Put("{\"type\":\"birth\",\"serial\":");
    gOut.Card(e.who.serial);
    gOut.Put(",\"camp\":");
    PutName(CAMP_NAMES[e.who.camp]);
    gOut.Put(",\"kind\":");
    PutName(OBJECT_NAMES[e.who.kind]);
    gOut.Put(",\"id\":");
    gOut.Card(e.who.id);
    gOut.Put(",\"pos\":");
    P(e.pos);
}

void ElementBirth(const EventRc& e) {
    gOut.Put("{\"type\":\"elementBirth\",\"el\":");
    PutName(OBJECT_NAMES[e.el]);
    gOut.Put(",\"pos\":");
    P(e.pos);
}

// The record's number is a count of apples whose sense depends on the kind: the apples field here
// and in ApplesHome, those lost in ApplesScattered.
void AppleTaken(const EventRc& e) {
    gOut.Put("{\"type\":\"appleTaken\",\"pos\":");
    P(e.pos);
    gOut.Put(",\"apples\":");
    gOut.Card(e.number);
}

void ApplesHome(const EventRc& e) {
    gOut.Put("{\"type\":\"applesHome\",\"pos\":");
    P(e.pos);
    gOut.Put(",\"apples\":");
    gOut.Card(e.number);
    gOut.Put(",\"points\":");
    // The points aren't kept in the record but worked out here from the count.
    gOut.Card(e.number * ZOLTEngine::POINTS_PER_APPLE);
}

void BonusTaken(const EventRc& e) {
    gOut.Put("{\"type\":\"bonusTaken\",\"pos\":");
    P(e.pos);
}

void MineLaid(const EventRc& e) {
    gOut.Put("{\"type\":\"mineLaid\",\"pos\":");
    P(e.pos);
    // The flag is shared by several kinds: here it tells a random mine, in Kill that a player did
    // it, and in the two random wall events that a mine was the cause.
    if (e.flag)
        gOut.Put(",\"random\":true");
    else
        gOut.Put(",\"random\":false");
}

void MineNotLaid(const EventRc&) { gOut.Put("{\"type\":\"mineNotLaid\""); }

void Kill(const EventRc& e) {
    gOut.Put("{\"type\":\"kill\",\"pos\":");
    P(e.pos);
    if (e.flag) {
        gOut.Put(",\"by\":\"PLAYER\",\"killer\":");
        PlayerRef(e.killer);
    } else {
        gOut.Put(",\"by\":\"MINE\",\"killer\":null");
    }
    gOut.Put(",\"victim\":");
    PlayerRef(e.who);
    gOut.Put(",\"home\":");
    // The home cell comes from a later call than the kill itself; a victim that got none by the
    // time the part closes is written with null.
    if (e.hasHome)
        P(e.home);
    else
        gOut.Put("null");
}

void ApplesScattered(const EventRc& e) {
    gOut.Put("{\"type\":\"applesScattered\",\"from\":");
    P(e.pos);
    gOut.Put(",\"to\":[");
    for (size_t i = 0; i < e.to.size(); i++) {
        // The list has no fixed length, so room is asked for again at each cell; the one request
        // in Event can't cover them all.
        gOut.Room(ITEM_ROOM);
        if (i > 0) gOut.Put(',');
        P(e.to[i]);
    }
    gOut.Put("],\"lost\":");
    gOut.Card(e.number);
}

void MineExploded(const EventRc& e) {
    gOut.Put("{\"type\":\"mineExploded\",\"pos\":");
    P(e.pos);
    gOut.Put(",\"walls\":[");
    // The sides are a bit mask, and the first one set may be any of the four, so the loop variable
    // can't tell whether a comma is due. With the bits of UP and LEFT set, two names and one comma
    // are written; with none, an empty array.
    bool first = true;
    for (uint32_t d = UP; d <= LEFT; d++)
        if (e.sides & (1u << d)) {
            if (!first) gOut.Put(',');
            first = false;
            PutName(SIDE_NAMES[d]);
        }
    gOut.Put("],\"camp\":");
    Camp(e.camp);
    gOut.Put(",\"receiver\":");
    // Serial 0 means that nobody receives the walls, so no player who can receive them may have
    // it.
    if (e.receiver != 0)
        gOut.Card(e.receiver);
    else
        gOut.Put("null");
}

void WallPut(const EventRc& e) {
    gOut.Put("{\"type\":\"wallPut\",\"pos\":");
    P(e.pos);
    gOut.Put(",\"side\":");
    // A single direction used as an index, unlike the mask of sides in MineExploded.
    PutName(SIDE_NAMES[e.side]);
    gOut.Put(",\"camp\":");
    Camp(e.camp);
}

void RandomWall(const EventRc& e) {
    gOut.Put("{\"type\":\"randomWall\",\"pos\":");
    P(e.pos);
    gOut.Put(",\"side\":");
    PutName(SIDE_NAMES[e.side]);
    gOut.Put(",\"camp\":");
    Camp(e.camp);
    PutCause(e.flag);
}

void NoRandomWall(const EventRc& e) {
    gOut.Put("{\"type\":\"noRandomWall\",\"camp\":");
    Camp(e.camp);
    PutCause(e.flag);
}

void Comment(const EventRc& e) {
    gOut.Put("{\"type\":\"comment\",\"camp\":");
    Camp(e.camp);
    gOut.Put(",\"text\":");
    S(e.text);
}

void Failure(const EventRc& e) {
    // The comma stands here because FailureFields begins with its first key.
    gOut.Put("{\"type\":\"failure\",");
    FailureFields(e);
}

// Each writes its event's fields after the opening brace, the closing one left to Event.
using EventWriterProc = void (*)(const EventRc& e);
// ORDER EventEn
constexpr EventWriterProc EVENT_WRITERS[NBR_EVENT_KINDS] = {
    nullptr, // EV_OTHER
    Birth, // EV_BIRTH
    ElementBirth, // EV_ELEMENT_BIRTH
    AppleTaken, // EV_APPLE_TAKEN
    ApplesHome, // EV_APPLES_HOME
    BonusTaken, // EV_BONUS_TAKEN
    MineLaid, // EV_MINE_LAID
    MineNotLaid, // EV_MINE_NOT_LAID
    Kill, // EV_KILL
    ApplesScattered, // EV_APPLES_SCATTERED
    MineExploded, // EV_MINE_EXPLODED
    WallPut, // EV_WALL_PUT
    RandomWall, // EV_RANDOM_WALL
    NoRandomWall, // EV_NO_RANDOM_WALL
    Comment, // EV_COMMENT
    Failure, // EV_FAILURE
};
static_assert(sizeof EVENT_WRITERS / sizeof EVENT_WRITERS[0] == NBR_EVENT_KINDS, "a writer for every kind");

// The type picks the writer from the table without a check. EV_OTHER has no writer there, so an
// event of that type must never be in the list when it is written.
void Event(const EventRc& e) {
    gOut.Room(ITEM_ROOM);
    EVENT_WRITERS[e.type](e);
    gOut.Put('}');
}

} // namespace

// Searches from the newest back, so that a later call completes the latest event of its kind. The
// loop tests i before lowering it, which lets the unsigned index reach 0 and stop. Null when there
// is none; the pointer holds only while the list is left unchanged.
EventRc* LastEvent(EventEn type) {
    for (size_t i = gRec.events.size(); i-- > 0;)
        if (gRec.events[i].type == type) return &gRec.events[i];
    return nullptr;
}

// Writes the events in the order they were recorded; with none, an empty array.
void Events() {
    gOut.Room(ITEM_ROOM);
    gOut.Put('[');
    for (size_t i = 0; i < gRec.events.size(); i++) {
        if (i > 0) gOut.Put(',');
        Event(gRec.events[i]);
    }
    gOut.Put(']');
    // Emptied so that the next part starts afresh and no event is written twice. From here on
    // LastEvent can't find these events, so whatever completes them has to come before.
    gRec.events.clear();
}

// Writes neither brace nor a leading comma, so the caller has to open and close the object around
// it.
void FailureFields(const EventRc& e) {
    gOut.Put("\"camp\":");
    Camp(e.camp);
    gOut.Put(",\"team\":");
    // Only these two camps index the team names; a failure of any other camp has null for its
    // team.
    if (e.camp == WHITE || e.camp == BLACK)
        S(ZOLTEngine::gTeamNames[e.camp]);
    else
        gOut.Put("null");
    gOut.Put(",\"player\":");
    if (e.hasPlayer)
        PlayerRef(e.who);
    else
        gOut.Put("null");
    gOut.Put(",\"turn\":");
    gOut.Card(e.turn);
    gOut.Put(",\"message\":");
    S(e.text);
}

} // namespace ZOLTReplay
