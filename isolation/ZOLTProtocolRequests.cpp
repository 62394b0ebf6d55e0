// The services a team program asks for during a call, carried out as the
// engine's team services: the generator, the game's counts, mines,
// comments and the console's writers.
#include <cmath>

#include "Console.h"
#include "StandardLib.h"
#include "ZOLTProtocolTeamsInternal.h"

namespace ZOLTProtocolTeams {

using namespace ZOLTInterface;

namespace {

constexpr uint32_t MAX_WIDTH = 100; // widths and precisions of the console writers

// ORDER REQUESTS
enum RequestEn : uint32_t {
    // The values index REQUESTS, so a new request goes at the same place in both lists and needs
    // its case in Serve.
    RANDOM_CARD,
    GET_TURN_NBR,
    GET_POINTS,
    GET_GAME_MODE,
    PUT_MINE,
    GIVE_COMMENT,
    WR_STR,
    WR_CHAR,
    WR_CARD,
    WR_INT,
    WR_REAL,
    WR_LN,
    WR_OBJECT_EN,
    WR_PL_TYPE_EN,
    WR_EL_EN_CHAR,
    WR_PL_TYPE_EN_CHAR,
    WR_DIR_EN,
    WR_CAMP_EN,
    WR_POS_RC,
    WR_PL,
    WR_PROP_RC,
    WR_NOT_IN_ARENA_ERROR,
    WR_OUT_OF_ARENA_ERROR,
    // It sizes the table and must stay last. A row too few would still compile and leave a null
    // name, which FindRequest would then compare.
    NBR_REQUESTS
};

// An initializer_list does not own its elements; those of the table last because it is a constant
// of the whole program. A RequestRc copied out of a local one would point at elements that are
// gone.
struct RequestRc {
    const char* name; // the message's "t"
    std::initializer_list<const char*> fields;
};

// clang-format off
// ORDER REQUESTS
const RequestRc REQUESTS[NBR_REQUESTS] = {
    // name                   fields
    {"RandomCard",            {"min", "max"}},
    {"GetTurnNbr",            {}},
    {"GetPoints",             {"camp"}},
    {"GetGameMode",           {}},
    {"PutMine",               {"pos"}},
    {"GiveComment",           {"text", "more"}},
    {"WrStr",                 {"text"}},
    {"WrChar",                {"char"}},
    {"WrCard",                {"value", "width"}},
    {"WrInt",                 {"value", "width"}},
    {"WrReal",                {"value", "precision", "width"}},
    {"WrLn",                  {}},
    {"WrObjectEn",            {"what"}},
    {"WrPlTypeEn",            {"what"}},
    {"WrElEnChar",            {"what"}},
    {"WrPlTypeEnChar",        {"what", "camp"}},
    {"WrDirEn",               {"dir"}},
    {"WrCampEn",              {"camp"}},
    {"WrPosRc",               {"pos"}},
    {"WrPl",                  {"prop"}},
    {"WrPropRc",              {"prop"}},
    {"WrNotInArenaError",     {"service", "pos"}},
    {"WrOutOfArenaError",     {"pos", "dir"}},
};
// clang-format on

std::string ValueLine(const Json& value) { return "{\"t\":\"value\",\"value\":" + value.dump() + "}\n"; }

constexpr size_t MAX_COMMENT = 64u << 20; // bytes of a comment given in parts

} // namespace

// The caller must test for -1 before it calls Serve, which uses the number as an index unchecked.
int32_t FindRequest(const std::string& name) {
    for (uint32_t r = 0; r < NBR_REQUESTS; r++)
        if (name == REQUESTS[r].name) return int32_t(r);
    return -1;
}

std::string Serve(int32_t request, const Json& m, std::string& comment) {
    // Unknown fields are refused before anything is carried out. The values too are read before
    // each service is called, so a faulty request throws without having had an effect.
    OnlyFields(m, REQUESTS[request].fields);
    switch (RequestEn(request)) {
    case RANDOM_CARD: {
        const uint32_t min = CardOf(Field(m, "min"), "min");
        const uint32_t max = CardOf(Field(m, "max"), "max");
        return ValueLine(StandardLib::RandomCard(min, max));
    }
    case GET_TURN_NBR:
        return ValueLine(GetTurnNbr());
    case GET_POINTS:
        return ValueLine(GetPoints(CampOf(Field(m, "camp"), "camp")));
    case GET_GAME_MODE:
        return ValueLine(ModeJson(GetGameMode()));
    case PUT_MINE:
        PutMine(PosOf(Field(m, "pos"), "pos"));
        return "";
    case GIVE_COMMENT: {
        // The parts add up over several requests: "ab" with "more" true, then "c" without it,
        // gives the single comment "abc".
        comment += TextOf(Field(m, "text"), "text");
        // The limit holds for the sum of the parts and is tested at each one, so the text cannot
        // go on growing unseen. The shift turns the bytes back into 64 for the message.
        if (comment.size() > MAX_COMMENT)
            Wrong("a comment longer than " + std::to_string(MAX_COMMENT >> 20) + " MB, in its parts");
        if (m.contains("more") && BoolOf(m["more"], "more")) return "";
        GiveComment(comment.c_str());
        // Without this the next comment would start with this one's text, and Converse would
        // refuse the team's answer as coming before the comment's last part.
        comment.clear();
        return "";
    }
    case WR_STR:
        Console::WrStr(TextOf(Field(m, "text"), "text").c_str());
        return "";
    case WR_CHAR: {
        const std::string& text = TextOf(Field(m, "char"), "char");
        // The size counts UTF-8 bytes, so a letter such as é, which takes two, is refused.
        if (text.size() != 1) Wrong("char: one byte is expected, not " + Shown(Field(m, "char")));
        Console::WrChar(text[0]);
        return "";
    }
    case WR_CARD:
        Console::WrCard(CardOf(Field(m, "value"), "value"), CardOf(Field(m, "width"), "width", MAX_WIDTH));
        return "";
    case WR_INT:
        Console::WrInt(IntOf(Field(m, "value"), "value"), CardOf(Field(m, "width"), "width", MAX_WIDTH));
        return "";
    case WR_REAL: {
        const Json& value = Field(m, "value");
        // Whole numbers are accepted as well as fractions. The bound is checked on the double, and
        // 1e30 lies well within a float's range, about 3.4e38, so the narrowing below cannot
        // overflow.
        if (!value.is_number() || !std::isfinite(value.get<double>()) || std::fabs(value.get<double>()) > 1e30)
            Wrong("value: a number of at most 1e30 is expected, not " + Shown(value));
        Console::WrReal(value.get<float>(), CardOf(Field(m, "precision"), "precision", MAX_WIDTH),
                        CardOf(Field(m, "width"), "width", MAX_WIDTH));
        return "";
    }
    case WR_LN:
        Console::WrLn();
        return "";
    case WR_OBJECT_EN:
        WrObjectEn(ObjectOf(Field(m, "what"), "what"));
        return "";
    case WR_PL_TYPE_EN:
        // The name may be that of any object, not just a kind of player, unlike the plType that
        // PropOf reads.
        WrPlTypeEn(ObjectOf(Field(m, "what"), "what"));
        return "";
    case WR_EL_EN_CHAR:
        WrElEnChar(ObjectOf(Field(m, "what"), "what"));
        return "";
    case WR_PL_TYPE_EN_CHAR:
        WrPlTypeEnChar(ObjectOf(Field(m, "what"), "what"), CampOf(Field(m, "camp"), "camp"));
        return "";
    case WR_DIR_EN:
        WrDirEn(DirOf(Field(m, "dir"), "dir"));
        return "";
    case WR_CAMP_EN:
        WrCampEn(CampOf(Field(m, "camp"), "camp"));
        return "";
    case WR_POS_RC:
        WrPosRc(PosOf(Field(m, "pos"), "pos"));
        return "";
    case WR_PL:
        WrPl(PropOf(Field(m, "prop"), "prop"));
        return "";
    case WR_PROP_RC:
        WrPropRc(PropOf(Field(m, "prop"), "prop"));
        return "";
    case WR_NOT_IN_ARENA_ERROR: {
        const std::string& service = TextOf(Field(m, "service"), "service");
        // The limit is STRING_LENGTH but the message spells out 50, so a change of the constant
        // must be made in the text too.
        if (service.size() > STRING_LENGTH) Wrong("service: at most 50 bytes are expected");
        WrNotInArenaError(service.c_str(), PosOf(Field(m, "pos"), "pos"));
        return "";
    }
    case WR_OUT_OF_ARENA_ERROR:
        WrOutOfArenaError(PosOf(Field(m, "pos"), "pos"), DirOf(Field(m, "dir"), "dir"));
        return "";
    // Named in place of a default label, so that a compiler that checks switches over enums can
    // report a request left without a case.
    case NBR_REQUESTS:
        break;
    }
    // Reached only for a value that is no request, since the other cases return or throw.
    return "";
}

} // namespace ZOLTProtocolTeams
