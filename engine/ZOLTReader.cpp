// The checked entry of a game: PlayZOLT reads the arena description and the
// two teams, reports every fault it finds (one console line each, naming the
// text row and column), and hands a valid game to the engine.
//
// The scan always runs to its end so that one run shows every fault. Nothing
// of the engine is touched before the game is accepted except the arena size,
// which the home-cell tests read. The arena text is never read outside its
// 22 x 42 characters: a size outside 1..10 x 1..20 is a fault of its own and
// the text is then not scanned.
#include <cstring>

#include "Failure.h"
#include "ZOLTEngine.h"

namespace ZOLTInterface {

namespace {

constexpr char CELL_CHARS[] = "EXHGexghbma "; // in the order the fault line shows them

// What a text position may hold, by its kind; every game's arena text is
// checked, so a character is looked up rather than searched for.
enum TextPosEn : uint8_t {
    POST, // even row, even column: '+'
    OUTER_ROW_SIDE, // even row, odd column, first or last row: '-'
    INNER_ROW_SIDE, // even row, odd column, inside: '-' or ' '
    OUTER_COL_SIDE, // odd row, even column, first or last column: '|'
    INNER_COL_SIDE, // odd row, even column, inside: '|' or ' '
    CELL_POS, // odd row, odd column: one of CELL_CHARS
    NBR_TEXT_POS
};

struct CharTableRc {
    bool accepts[NBR_TEXT_POS][256]; // by TextPosEn, then the character as unsigned char
};

constexpr CharTableRc MakeCharTable() {
    CharTableRc table{};
    table.accepts[POST][uint8_t('+')] = true;
    table.accepts[OUTER_ROW_SIDE][uint8_t('-')] = true;
    table.accepts[INNER_ROW_SIDE][uint8_t('-')] = true;
    table.accepts[INNER_ROW_SIDE][uint8_t(' ')] = true;
    table.accepts[OUTER_COL_SIDE][uint8_t('|')] = true;
    table.accepts[INNER_COL_SIDE][uint8_t('|')] = true;
    table.accepts[INNER_COL_SIDE][uint8_t(' ')] = true;
    for (const char* c = CELL_CHARS; *c != '\0'; c++) table.accepts[CELL_POS][uint8_t(*c)] = true;
    return table;
}

constexpr CharTableRc CHAR_TABLE = MakeCharTable();

// The kind of text position (row, col) in a text of lastRow + 1 rows and lastCol + 1 columns.
inline TextPosEn KindOfTextPos(uint32_t row, uint32_t col, uint32_t lastRow, uint32_t lastCol) {
    if (row % 2 == 0) {
        if (col % 2 == 0) return POST;
        return row == 0 || row == lastRow ? OUTER_ROW_SIDE : INNER_ROW_SIDE;
    }
    if (col % 2 != 0) return CELL_POS;
    return col == 0 || col == lastCol ? OUTER_COL_SIDE : INNER_COL_SIDE;
}

// The last arena text whose every position the table accepted at once, with
// its size: a program that plays game after game on one arena has its text
// scanned at the first game only. A text whose cells hold players or
// elements always takes the whole check.
struct AcceptedArenaRc {
    bool known;
    uint32_t height, width;
    char arena[ARENA_TEXT_ROWS][ARENA_TEXT_COLS];
};
AcceptedArenaRc gAccepted{};

bool WasAccepted(const GameConfRc& conf) {
    if (!gAccepted.known || conf.plElFromInput || conf.arenaHeight != gAccepted.height ||
        conf.arenaWidth != gAccepted.width)
        return false;
    for (uint32_t row = 0; row <= 2 * conf.arenaHeight; row++)
        if (std::memcmp(conf.arena[row], gAccepted.arena[row], 2 * conf.arenaWidth + 1) != 0) return false;
    return true;
}

void NoteAccepted(const GameConfRc& conf) {
    gAccepted.known = true;
    gAccepted.height = conf.arenaHeight;
    gAccepted.width = conf.arenaWidth;
    for (uint32_t row = 0; row <= 2 * conf.arenaHeight; row++)
        std::memcpy(gAccepted.arena[row], conf.arena[row], 2 * conf.arenaWidth + 1);
}

// The state of one check.
struct ReaderRc {
    GameConfRc conf;
    TeamRc teams[NBR_CAMPS];
    uint32_t row, col; // the text position being checked
    bool error;
    uint32_t nbrPl[NBR_CAMPS][NBR_PL_KINDS]; // players read per camp and kind
};

// Starts a fault line at the reader's text position.
void WrFaultStart(ReaderRc& reader) {
    reader.error = true;
    WrStr("Error reading arena at row ");
    WrCard(reader.row, 0);
    WrStr(", col ");
    WrCard(reader.col, 0);
}

void ExpectChar(ReaderRc& reader, char expected) {
    if (reader.conf.arena[reader.row][reader.col] == expected) return;
    WrFaultStart(reader);
    WrStr(": expected a '");
    WrChar(expected);
    WrStr("'");
    WrLn();
}

void ExpectChar(ReaderRc& reader, char expected1, char expected2) {
    const char c = reader.conf.arena[reader.row][reader.col];
    if (c == expected1 || c == expected2) return;
    WrFaultStart(reader);
    WrStr(": expected a '");
    WrChar(expected1);
    WrStr("' or a '");
    WrChar(expected2);
    WrStr("'");
    WrLn();
}

void CheckPlayer(ReaderRc& reader, CampEn camp, ObjectEn kind, PosRc pos) {
    if (reader.teams[camp].players[KindIndex(kind)] == nullptr) {
        WrFaultStart(reader);
        WrStr(": ");
        WrCampEn(camp);
        WrPlTypeEn(kind);
        WrStr("without behaviour proc given!");
        WrLn();
    }
    const uint32_t count = ++reader.nbrPl[camp][KindIndex(kind)];
    if (kind != GHOST && count > 1) {
        WrFaultStart(reader);
        WrStr(": more than one ");
        WrCampEn(camp);
        WrPlTypeEn(kind);
        WrLn();
    }
    if (IsOppositeHome(camp, pos)) {
        WrFaultStart(reader);
        WrStr(": ");
        WrCampEn(camp);
        WrPlTypeEn(kind);
        WrStr("is in opponant home cell!");
        WrLn();
    }
}

void CheckCell(ReaderRc& reader) {
    const char c = reader.conf.arena[reader.row][reader.col];
    if (!CHAR_TABLE.accepts[CELL_POS][uint8_t(c)]) {
        WrFaultStart(reader);
        WrStr(": expected one of <");
        WrStr(CELL_CHARS);
        WrStr(">");
        WrLn();
        return;
    }
    if (!reader.conf.plElFromInput) return;
    const PosRc pos{(reader.row - 1) / 2 + 1, (reader.col - 1) / 2 + 1};
    CampEn camp;
    ObjectEn kind;
    if (ZOLTEngine::PlayerOfLetter(c, camp, kind)) {
        CheckPlayer(reader, camp, kind, pos);
    } else if (c != ' ' && IsHome(pos)) {
        WrFaultStart(reader);
        WrStr(": element '");
        WrChar(c);
        WrStr("' is in home cell!");
        WrLn();
    }
}

// One text position, by the parity of its row and column.
void CheckTextPos(ReaderRc& reader) {
    const uint32_t lastRow = 2 * reader.conf.arenaHeight;
    const uint32_t lastCol = 2 * reader.conf.arenaWidth;
    if (reader.row % 2 == 0) {
        if (reader.col % 2 == 0)
            ExpectChar(reader, '+');
        else if (reader.row == 0 || reader.row == lastRow)
            ExpectChar(reader, '-');
        else
            ExpectChar(reader, '-', ' ');
    } else {
        if (reader.col % 2 != 0)
            CheckCell(reader);
        else if (reader.col == 0 || reader.col == lastCol)
            ExpectChar(reader, '|');
        else
            ExpectChar(reader, '|', ' ');
    }
}

// A size the arena text cannot hold is reported instead of being scanned.
void CheckSize(ReaderRc& reader, const char* name, uint32_t value, uint32_t max) {
    if (value >= 1 && value <= max) return;
    reader.error = true;
    WrStr("Error reading arena: ");
    WrStr(name);
    WrStr(" ");
    WrCard(value, 0);
    WrStr(" is not within 1..");
    WrCard(max, 0);
    WrLn();
}

// A team's start and end procedures are called in every game: a team
// without one is refused with the arena's faults, before the game.
void CheckTeamProc(ReaderRc& reader, CampEn camp, bool given, const char* which) {
    if (given) return;
    reader.error = true;
    WrStr("Error in team ");
    WrStr(reader.teams[camp].name);
    WrStr(camp == WHITE ? " (WHITE)" : " (BLACK)");
    WrStr(": without ");
    WrStr(which);
    WrStr(" team proc given!");
    WrLn();
}

void WarnSameTeam(const TeamRc& team) {
    WrStr("WARNING!! The same team (");
    WrStr(team.name);
    WrStr(") will play against itself!");
    WrLn();
    WrStr("This is possible, but be aware that they will use the same global variables...");
    WrLn();
    WrStr("Press any key to continue and see a strange match");
    WrLn();
    Console::RdKey();
}

} // namespace

namespace {

// The failure handlers are in force from the start of PlayZOLT, and the ones
// before are back when it returns or a failure leaves it for a caller that
// catches it. A failure that nothing catches ends the program under ours.
struct HandlersInForceRc {
    HandlersInForceRc() { Failure::InstallHandlers(); }
    ~HandlersInForceRc() { Failure::RestoreHandlers(); }
};

} // namespace

bool PlayZOLT(GameConfRc conf, GameModeRc mode, TeamRc teamWhite, TeamRc teamBlack) {
    const HandlersInForceRc handlers;
    if (SameString(teamWhite.name, teamBlack.name)) WarnSameTeam(teamWhite);

    ReaderRc reader{};
    reader.conf = conf;
    reader.teams[WHITE] = teamWhite;
    reader.teams[BLACK] = teamBlack;
    CheckSize(reader, "arenaHeight", conf.arenaHeight, MAX_ARENA_HEIGHT);
    CheckSize(reader, "arenaWidth", conf.arenaWidth, MAX_ARENA_WIDTH);
    if (!reader.error) ZOLTEngine::SetArenaSize(conf.arenaHeight, conf.arenaWidth);
    if (!reader.error && !WasAccepted(conf)) {
        const uint32_t lastRow = 2 * conf.arenaHeight;
        const uint32_t lastCol = 2 * conf.arenaWidth;
        bool allAccepted = true;
        for (reader.row = 0; reader.row <= lastRow; reader.row++) {
            for (reader.col = 0; reader.col <= lastCol; reader.col++) {
                // A character that its position accepts needs no more, but a
                // cell's player or element when they come from the text.
                const TextPosEn kind = KindOfTextPos(reader.row, reader.col, lastRow, lastCol);
                const uint8_t c = uint8_t(conf.arena[reader.row][reader.col]);
                if (CHAR_TABLE.accepts[kind][c] && (kind != CELL_POS || !conf.plElFromInput)) continue;
                allAccepted = false;
                CheckTextPos(reader);
            }
        }
        if (allAccepted && !conf.plElFromInput) NoteAccepted(conf);
    }
    for (const CampEn camp : {WHITE, BLACK}) {
        CheckTeamProc(reader, camp, reader.teams[camp].initTeam != nullptr, "init");
        CheckTeamProc(reader, camp, reader.teams[camp].endTeam != nullptr, "end");
    }
    if (reader.error) {
        WrStr("Error in input: PlayZOLT stopped");
        WrLn();
        return false;
    }
    const ZOLTEngine::TeamsAr teams = {teamWhite, teamBlack};
    ZOLTEngine::PlayZOLT(conf, mode, teams);
    return true;
}

} // namespace ZOLTInterface
