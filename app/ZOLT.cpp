// ZOLT: the main program. The built-in game is written here: the arena, the
// switches and the two teams. Run without arguments it plays that game;
// options change one thing each (the arena, a team, gameNbr, a switch), and a
// team may be a team module's path. A misused command line is one line and
// exit status 2, before any game.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Failure.h"
#include "XKMoveInDir.h"
#include "XKRandomPl.h"
#include "XKSimplePl.h"
#include "ZOLTArenas.h"
#include "ZOLTGame.h"
#include "ZOLTGameProcess.h"
#include "ZOLTCommandLine.h"
#include "ZOLTDisplay.h"
#include "ZOLTGui.h"
#include "ZOLTInterface.h"
#include "ReplayPage.h"
#include "ZOLTModules.h"
#include "ZOLTReplay.h"
#include "ZOLTReplayReader.h"
#include "ZOLTSandbox.h"
#include "ZOLTTeamLimits.h"
#include "ZOLTWatch.h"

using namespace ZOLTInterface;

namespace {

constexpr int EXIT_MISUSE = 2;

GameModeRc mode; // every switch not set below stays clear

const char* const USAGE =
    "Usage: ZOLT [options]\n"
    "Plays one game. Without options: XKMoveInDirs (WHITE) against The XK Simples\n"
    "(BLACK) on the small arena, in a window.\n"
    "\n"
    "  --arena ARENA        small, mid, big or an arena file (as zolt-match reads it)\n"
    "  --white TEAM         the WHITE team (default weighted)\n"
    "  --black TEAM         the BLACK team (default simple)\n"
    "  --game-nbr N         the game's number, the seed of its draws (default: the arena's;\n"
    "                       0 keeps the generator's start seed, 94)\n"
    "  --details            detail lines on the console (showDetails)\n"
    "  --text-arena         the arena as text after every turn (showArenaInTextMode)\n"
    "  --full-chaos         the players of a turn move in random order (fullChaos)\n"
    "  --players-from-text  players and elements where the arena text shows them\n"
    "  --refresh SECONDS    the window's animation step (GUI_RefreshInterval, default 0.2)\n"
    "  --no-window          no window; with standard input not a terminal, no key is waited for\n"
    "  --watch FILE.json    show a replay instead of playing (with --refresh, --no-window only)\n"
    "  --replay FILE.json   write the game as a replay (docs/ReplayFormat.md); the file is\n"
    "                       created before the game, and a path that cannot be written is refused\n"
    "  --replay-page FILE.html  write the game's replay as a page that any browser shows,\n"
    "                       step by step (nothing fetched); checked before the game too\n"
    "  --isolate            play each team in a sandboxed process of its own, for teams\n"
    "                       that are not trusted (docs/Isolation.md)\n"
    "  --team-time SECONDS  the time each team's code may take in the whole game, past\n"
    "                       which it fails (default 60, or ZOLT_TEAM_TIME; 0: no such limit)\n"
    "  -h, --help           show this help\n"
    "An option's value may also follow it after '=': --game-nbr=5.\n"
    "\n"
    "Teams: weighted, simple, random, a team's own name, a team module's path\n"
    "(holding a '/' or ending in .so), or exec:COMMAND, a program in any language\n"
    "played over its standard input and output (docs/Protocol.md).\n"
    "Exit status: 0 played, 1 a failure ended the game, 2 misused or the game refused\n"
    "(faults in the arena or the teams, a bad replay), 9 quit.\n";

// The command line's choices; the built-in game when nothing is given.
struct OptionsRc {
    std::string arena = "small";
    std::string white = "weighted";
    std::string black = "simple";
    bool setGameNbr = false;
    uint32_t gameNbr = 0;
    bool details = false;
    bool textArena = false;
    bool fullChaos = false;
    bool playersFromText = false;
    bool setRefresh = false;
    float refresh = 0.0f;
    bool noWindow = false;
    std::string replay; // the replay file, when given
    std::string replayPage; // the replay's viewer page, when given
    bool help = false;
    std::string watch; // a replay to show; empty: play
    std::string gameOption; // the first option that chooses something of a game to play
    bool isolate = false; // every team in a sandboxed process of its own
    float teamTime = Failure::DEFAULT_TEAM_GAME_TIME_LIMIT; // seconds of each team's code in the game; 0: no limit
};

bool ParseSeconds(const std::string& text, float& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const float v = std::strtof(text.c_str(), &end);
    if (*end != '\0' || errno != 0 || !(v >= 0.0f) || v > 60.0f) return false;
    value = v;
    return true;
}

using ZOLTCommandLine::ItemRc;
using ZOLTCommandLine::NO_VALUE;
using ZOLTCommandLine::ONE_VALUE;
using ZOLTCommandLine::OptionRc;

enum OptionEn : int {
    OPT_HELP,
    OPT_ARENA,
    OPT_WHITE,
    OPT_BLACK,
    OPT_GAME_NBR,
    OPT_DETAILS,
    OPT_TEXT_ARENA,
    OPT_FULL_CHAOS,
    OPT_PLAYERS_FROM_TEXT,
    OPT_REFRESH,
    OPT_NO_WINDOW,
    OPT_WATCH,
    OPT_REPLAY,
    OPT_REPLAY_PAGE,
    OPT_ISOLATE,
    OPT_TEAM_TIME,
    NBR_OPTIONS
};

// ORDER OPTION
// clang-format off
const OptionRc OPTIONS[] = {
    // id                     long name              short  value      a missing value
    {OPT_HELP,                "--help",              'h',   NO_VALUE,  nullptr},
    {OPT_ARENA,               "--arena",             0,     ONE_VALUE, nullptr},
    {OPT_WHITE,               "--white",             0,     ONE_VALUE, nullptr},
    {OPT_BLACK,               "--black",             0,     ONE_VALUE, nullptr},
    {OPT_GAME_NBR,            "--game-nbr",          0,     ONE_VALUE, nullptr},
    {OPT_DETAILS,             "--details",           0,     NO_VALUE,  nullptr},
    {OPT_TEXT_ARENA,          "--text-arena",        0,     NO_VALUE,  nullptr},
    {OPT_FULL_CHAOS,          "--full-chaos",        0,     NO_VALUE,  nullptr},
    {OPT_PLAYERS_FROM_TEXT,   "--players-from-text", 0,     NO_VALUE,  nullptr},
    {OPT_REFRESH,             "--refresh",           0,     ONE_VALUE, nullptr},
    {OPT_NO_WINDOW,           "--no-window",         0,     NO_VALUE,  nullptr},
    {OPT_WATCH,               "--watch",             0,     ONE_VALUE, nullptr},
    {OPT_REPLAY,              "--replay",            0,     ONE_VALUE, nullptr},
    {OPT_REPLAY_PAGE,         "--replay-page",       0,     ONE_VALUE, nullptr},
    {OPT_ISOLATE,             "--isolate",           0,     NO_VALUE,  nullptr},
    {OPT_TEAM_TIME,           "--team-time",         0,     ONE_VALUE, nullptr},
};
// clang-format on
static_assert(sizeof OPTIONS / sizeof OPTIONS[0] == NBR_OPTIONS, "one row per option");

// One option of the line into options; FALSE with the reason in error.
bool TakeOption(const ItemRc& item, OptionsRc& options, std::string& error) {
    switch (OptionEn(item.option->id)) {
    case OPT_HELP:
        options.help = true;
        return true;
    case OPT_ARENA:
        options.arena = item.value;
        return true;
    case OPT_WHITE:
        options.white = item.value;
        return true;
    case OPT_BLACK:
        options.black = item.value;
        return true;
    case OPT_GAME_NBR:
        if (!ZOLTCommandLine::ParseCard(item.value, options.gameNbr)) {
            error = "option '--game-nbr' needs a whole number from 0 to 4294967295, not '" + item.value + "'";
            return false;
        }
        options.setGameNbr = true;
        return true;
    case OPT_DETAILS:
        options.details = true;
        return true;
    case OPT_TEXT_ARENA:
        options.textArena = true;
        return true;
    case OPT_FULL_CHAOS:
        options.fullChaos = true;
        return true;
    case OPT_PLAYERS_FROM_TEXT:
        options.playersFromText = true;
        return true;
    case OPT_REFRESH:
        if (!ParseSeconds(item.value, options.refresh)) {
            error = "option '--refresh' needs seconds from 0 to 60, not '" + item.value + "'";
            return false;
        }
        options.setRefresh = true;
        return true;
    case OPT_NO_WINDOW:
        options.noWindow = true;
        return true;
    case OPT_WATCH:
        options.watch = item.value;
        return true;
    case OPT_REPLAY:
    case OPT_REPLAY_PAGE:
        if (item.value.empty()) {
            error = "option '" + item.name + "' needs a file name";
            return false;
        }
        (item.option->id == OPT_REPLAY ? options.replay : options.replayPage) = item.value;
        return true;
    case OPT_ISOLATE:
        options.isolate = true;
        return true;
    case OPT_TEAM_TIME:
        return ZOLTCommandLine::TakeTeamTime("option '--team-time'", item.value, options.teamTime, error);
    case NBR_OPTIONS:
        break;
    }
    return false;
}

// FALSE with the reason in error.
bool ParseCommandLine(int argc, char** argv, OptionsRc& options, std::string& error) {
    ZOLTCommandLine::ReaderRc reader = ZOLTCommandLine::Reader(argc, argv, OPTIONS, NBR_OPTIONS, " (see ZOLT --help)");
    ItemRc item;
    while (ZOLTCommandLine::NextOption(reader, item, error)) {
        const int id = item.option->id;
        if (id != OPT_WATCH && id != OPT_REFRESH && id != OPT_NO_WINDOW && id != OPT_HELP && options.gameOption.empty())
            options.gameOption = item.name;
        if (!TakeOption(item, options, error)) return false;
    }
    if (!error.empty()) return false;
    if (!options.watch.empty() && !options.gameOption.empty()) {
        error = "option '" + options.gameOption + "' does not go with '--watch' (see ZOLT --help)";
        return false;
    }
    return true;
}

int Misuse(const std::string& error) {
    std::fprintf(stderr, "ZOLT: %s\n", error.c_str());
    return EXIT_MISUSE;
}

// The display the engine calls, chosen once before the game: the window's form
// unless the game runs without a window.
void ChooseDisplay() { ZOLTDisplay::Use(mode.dontShowGUI ? ZOLTDisplay::ConsoleForm() : ZOLTGui::WindowForm()); }

// --watch: a bad replay is refused with the reader's message, status 2.
int WatchReplay(const OptionsRc& options) {
    ZOLTReplayReader::ReplayRc replay;
    std::string error;
    if (!ZOLTReplayReader::ReadReplay(options.watch, replay, error)) return Misuse(error);
    if (options.setRefresh) mode.GUI_RefreshInterval = options.refresh;
    if (options.noWindow) {
        mode.dontShowGUI = true;
        if (isatty(STDIN_FILENO) == 0) Console::SetKeyInput(Console::KEYS_FROM_QUEUE_ONLY);
    }
    ChooseDisplay();
    ZOLTWatch::Watch(replay, mode);
    return 0;
}

// The replay's file and its page's, opened before the game. Both are written
// as soon as the game ends, also when a failure or the quit key is about to
// end the program.
struct ReplayFilesRc {
    std::FILE* replay = nullptr;
    std::FILE* page = nullptr;
};

void WriteAndClose(std::FILE*& file, const std::string& text, const char* what) {
    if (file == nullptr) return;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (std::fclose(file) != 0 || !written)
        std::fprintf(stderr, "ZOLT: the %s could not be written completely\n", what);
    file = nullptr;
}

void WriteReplay(const std::string& document, void* arg) {
    ReplayFilesRc& files = *static_cast<ReplayFilesRc*>(arg);
    WriteAndClose(files.replay, document, "replay");
    if (files.page != nullptr) WriteAndClose(files.page, ReplayPage::MakePage(document), "replay page");
}

ReplayFilesRc replayFiles;

// A game refused before it began leaves neither file.
void DropUnwritten(std::FILE*& file, const std::string& path) {
    if (file == nullptr) return;
    std::fclose(file);
    std::remove(path.c_str());
    file = nullptr;
}

} // namespace

int main(int argc, char** argv) {
    ZOLTGameProcess::PlayInChild(); // a game that does not finish never ends with status 0
    Failure::InstallHandlers(); // for the whole run

    mode.pushEnterToContinue = false;
    mode.showPlByPl = false;
    mode.showDetails = false;
    mode.dontShowGUI = false;
    mode.onlyShowStatistics = false;
    mode.GUI_RefreshInterval = 0.2f;
    mode.realRandom = false;
    mode.playInteractively[WHITE][KindIndex(EATER)] = false;
    mode.playInteractively[WHITE][KindIndex(GHOST)] = false;

    OptionsRc options;
    std::string error;
    const char* teamTime = std::getenv("ZOLT_TEAM_TIME"); // the option's default, for scripts
    if (teamTime != nullptr && *teamTime != '\0' &&
        !ZOLTCommandLine::TakeTeamTime("ZOLT_TEAM_TIME", teamTime, options.teamTime, error))
        return Misuse(error);
    Failure::gTeamGameTimeLimit = options.teamTime;

    // A game refused for faults in its description or its teams ends with status 2.
    if (argc <= 1) {
        ChooseDisplay();
        return PlayZOLT(ZOLTArenas::SmallArena(), mode, XKMoveInDir::XKMoveInDirs, XKSimplePl::XKSimples) ? 0 : 2;
    }

    if (!ParseCommandLine(argc, argv, options, error)) return Misuse(error);
    Failure::gTeamGameTimeLimit = options.teamTime;
    if (options.help) {
        std::fputs(USAGE, stdout);
        return 0;
    }
    if (!options.watch.empty()) return WatchReplay(options);
    GameConfRc conf{};
    if (!ZOLTArenas::LoadArena(options.arena, conf, error)) return Misuse(error);
    if (options.isolate && !ZOLTSandbox::Enable(error)) return Misuse(error);
    if (options.isolate) std::fprintf(stderr, "ZOLT: %s\n", ZOLTTeamLimits::Means().c_str());
    const TeamRc* white = ZOLTGame::FindTeam(options.white, error);
    if (white == nullptr) return Misuse(error);
    const TeamRc* black = ZOLTGame::FindTeam(options.black, error);
    if (black == nullptr) return Misuse(error);

    if (options.setGameNbr) conf.gameNbr = options.gameNbr;
    if (options.playersFromText) conf.plElFromInput = true;
    mode.showDetails = options.details;
    mode.showArenaInTextMode = options.textArena;
    mode.fullChaos = options.fullChaos;
    if (options.setRefresh) mode.GUI_RefreshInterval = options.refresh;
    if (options.noWindow) {
        mode.dontShowGUI = true;
        // Run from a script: no key to wait for, so none is waited for.
        if (isatty(STDIN_FILENO) == 0) Console::SetKeyInput(Console::KEYS_FROM_QUEUE_ONLY);
    }
    if (!options.replay.empty() && !ZOLTReplay::OpenForWriting(options.replay, replayFiles.replay, error))
        return Misuse("cannot write the replay " + error);
    if (!options.replayPage.empty() && !ZOLTReplay::OpenForWriting(options.replayPage, replayFiles.page, error)) {
        DropUnwritten(replayFiles.replay, options.replay);
        return Misuse("cannot write the replay page " + error);
    }
    if (!options.replay.empty() || !options.replayPage.empty()) {
        ZOLTReplay::SetModulePaths(ZOLTModules::IsModulePath(options.white) ? options.white : "",
                                   ZOLTModules::IsModulePath(options.black) ? options.black : "");
        ZOLTReplay::Record(true, WriteReplay, &replayFiles);
    }
    ChooseDisplay();
    const bool played = PlayZOLT(conf, mode, *white, *black);
    DropUnwritten(replayFiles.replay, options.replay); // the game was refused: no replay
    DropUnwritten(replayFiles.page, options.replayPage);
    return played ? 0 : 2;
}
