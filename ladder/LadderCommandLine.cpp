// The command line of zolt-ladder: a command and its options, each checked
// before anything is opened; a misused command says why and how it is used.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "LadderGames.h"
#include "ZOLTArenas.h"
#include "ZOLTLadder.h"

namespace ZOLTLadder {

namespace {

// Help that was asked for is printed on standard output with status 0; the same text after a
// mistake goes to standard error through Misused.
const char* const PROGRAM_HELP = "Usage: zolt-ladder COMMAND [OPTION...]\n"
                                 "The ladder: a web service where entrants upload teams that play on in the sandbox.\n"
                                 "\n"
                                 "Commands:\n"
                                 "  serve    run the service (zolt-ladder serve --help)\n"
                                 "  admin    make an entrant an administrator, with a new password\n"
                                 "  backup   copy the database, also while a server runs\n"
                                 "  submit   upload a team to a ladder with an API token (zolt-ladder submit --help)\n"
                                 "  worker   make a worker's token, or disable a worker\n"
                                 "  work     play a ladder's games on this machine (zolt-ladder work --help)\n"
                                 "\n"
                                 "Exit status: 0 done, 1 could not run or write, 2 misused or refused to run.\n";

// The ranges told here are written out again in ServeCommand's checks, for instance 2 to 32 for
// --teams-kept. Change both together.
const char* const SERVE_HELP =
    "Usage: zolt-ladder serve [--db FILE] [OPTION...]\n"
    "Runs the ladder until SIGINT or SIGTERM: the pages on http://ADDRESS:PORT/ and the\n"
    "games, every team isolated (docs/Isolation.md); refused where the sandbox cannot\n"
    "be set up, and where another zolt-ladder serves the database.\n"
    "\n"
    "  --db FILE            the database, made when missing (default ladder.db), or a\n"
    "                       PostgreSQL database's postgresql://... URI (docs/Ladder.md)\n"
    "  --port N             the port, 0 for a free one (default 8080)\n"
    "  --address A          the address to listen on (default 127.0.0.1)\n"
    "  --cores N            games played at once (default: the cores less one); 0: none,\n"
    "                       workers play them (zolt-ladder work), new versions qualify here\n"
    "  --queue-ahead N      games kept queued, at least (default: two a game slot)\n"
    "  --queued-per-version N  a version's queued games at most, 2 or more (default 4)\n"
    "  --lease-seconds N    a claimed game's lease, renewed while it plays (default 60)\n"
    "  --arenas LIST        the arenas, taken in turn: small, mid, big or arena files,\n"
    "                       with commas between (default big,mid,small)\n"
    "  --demo               enter the kit's teams and the starter kits as the entrant demo\n"
    "  --files DIR          where teams are unpacked and games keep their scratch files\n"
    "                       (default: FILE-files beside the database; needed with PostgreSQL)\n"
    "  --game-seconds N     a game not over by then is ended without a result (default 300)\n"
    "  --qualifying-games N games a new version plays before it enters (default 2)\n"
    "  --teams-kept N       teams whose programs a game slot keeps running between its\n"
    "                       games, 2 to 32 (default 8)\n"
    "\n"
    "Exit status: 0 stopped, 1 could not run, 2 misused or refused.\n";

const char* const ADMIN_HELP = "Usage: zolt-ladder admin NAME [--db FILE]\n"
                               "Makes the entrant NAME an administrator, registering it when missing, with the\n"
                               "password read from the terminal without echo (twice), or from the first line of\n"
                               "standard input when it is not a terminal. At least 8 characters.\n"
                               "Exit status: 0 done, 1 could not run or write, 2 misused.\n";

const char* const WORKER_HELP = "Usage: zolt-ladder worker NAME [--db FILE] [--disable]\n"
                                "Makes a new token for the worker NAME (made when missing, enabled) and prints it\n"
                                "once on standard output; its old token no longer works. With --disable, the\n"
                                "worker claims and writes nothing more until it is given a new token.\n"
                                "Exit status: 0 done, 1 could not run or write, 2 misused.\n";

// The limits and the default cache folder stand here as text and in WorkCommand as values, so a
// change to one needs the other.
const char* const WORK_HELP =
    "Usage: zolt-ladder work --db DATABASE --token-file FILE [OPTION...]\n"
    "Plays the ladder's queued games on this machine until SIGINT or SIGTERM, every\n"
    "team isolated, as the worker whose token is the first line of FILE\n"
    "(zolt-ladder worker NAME makes one).\n"
    "\n"
    "  --cores N            games played at once (default: the cores less one)\n"
    "  --cache DIR          the teams' uploaded files by digest, and unpacked\n"
    "                       (default zolt-ladder-cache)\n"
    "  --game-seconds N     a game not over by then is ended without a result (default 300)\n"
    "  --lease-seconds N    a claimed game's lease, renewed while it plays (default 60)\n"
    "  --teams-kept N       teams whose programs a game slot keeps running, 2 to 32 (default 8)\n"
    "\n"
    "Exit status: 0 stopped, 1 could not run, 2 misused or refused (an unknown token).\n";

const char* const BACKUP_HELP = "Usage: zolt-ladder backup FILE [--db DATABASE]\n"
                                "Writes a consistent copy of the database (default ladder.db) to FILE, also while\n"
                                "a server runs.\n"
                                "Exit status: 0 done, 1 could not run or write, 2 misused.\n";

// Returns the status so that a caller can report and leave in one statement. It prints to standard
// error, which keeps a redirected standard output free of it.
int Misused(const std::string& why, const char* help) {
    std::fprintf(stderr, "zolt-ladder: %s\n%s", why.c_str(), help);
    return EXIT_MISUSED;
}

bool IsHelp(const std::string& word) { return word == "--help" || word == "-h"; }

// Every character must be a digit, so a sign, a blank or a unit such as "60s" is refused. At most
// 10 digits are taken, and 9999999999 fits a uint64_t, so strtoull cannot overflow. With most at
// 65535, "8080" gives true and "65536" gives false. In that second case number has been written
// already, so it counts only after true.
bool ReadNumber(const std::string& text, uint64_t most, uint64_t& number) {
    if (text.empty() || text.size() > 10) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    number = std::strtoull(text.c_str(), nullptr, 10);
    return number <= most;
}

// Empty items are kept so that the caller can refuse them: "big,,mid" gives three items, the
// middle one empty, and "big," gives two.
std::vector<std::string> SplitList(const std::string& list) {
    std::vector<std::string> items;
    size_t at = 0;
    // For "big,mid" the comma is found at 3 and at becomes 4; then no comma is found, min turns
    // that into the size, 7, and at becomes 8, which ends the loop. The test is <= and not <, or
    // the empty item after a last comma would be lost.
    while (at <= list.size()) {
        const size_t comma = std::min(list.find(',', at), list.size());
        items.push_back(list.substr(at, comma - at));
        at = comma + 1;
    }
    return items;
}

// Starts from the defaults of SettingsRc and lets each option replace one; given twice, the later
// value stands. Nothing is started until all the words have been read, so a mistake at the end
// still stops the run. --help ends the reading at once, but a bad option before it is reported
// first.
int ServeCommand(const std::vector<std::string>& args) {
    SettingsRc settings;
    for (size_t i = 0; i < args.size(); i++) {
        const std::string& option = args[i];
        if (IsHelp(option)) {
            std::fputs(SERVE_HELP, stdout);
            return EXIT_DONE;
        }
        // Handled ahead of the test for a value, since it takes none and may be the last word.
        if (option == "--demo") {
            settings.demo = true;
            continue;
        }
        // Unknown options are not recognised until further down, so a last word that is unknown
        // ends here as well; the message names both causes.
        if (i + 1 >= args.size()) return Misused(option + ": unknown, or it needs a value", SERVE_HELP);
        // The next word is taken as the value whatever it looks like: in "--db --demo" the
        // database is called "--demo".
        const std::string& value = args[++i];
        uint64_t number = 0;
        if (option == "--db") {
            settings.database = value;
        } else if (option == "--address") {
            settings.address = value;
        } else if (option == "--files") {
            settings.files = value;
        } else if (option == "--port") {
            // The limit is the largest port and also the largest uint16_t, so the cast below loses
            // nothing. 0 passes and asks for a free port.
            if (!ReadNumber(value, 65535, number)) return Misused("--port " + value + ": not a port", SERVE_HELP);
            settings.port = uint16_t(number);
        } else if (option == "--cores") {
            // 0 is allowed here, unlike in WorkCommand: the ladder can serve its pages while
            // workers play the games.
            if (!ReadNumber(value, 1024, number))
                return Misused("--cores " + value + ": a number from 0 to 1024", SERVE_HELP);
            settings.cores = uint32_t(number);
        } else if (option == "--queue-ahead") {
            if (!ReadNumber(value, 100000, number))
                return Misused("--queue-ahead " + value + ": a number up to 100000", SERVE_HELP);
            settings.queueAhead = uint32_t(number);
        } else if (option == "--queued-per-version") {
            // ReadNumber checks the upper limit alone, so an option with a lower one tests it
            // here, after the number has been read.
            if (!ReadNumber(value, 100000, number) || number < 2)
                return Misused("--queued-per-version " + value + ": a number from 2 to 100000", SERVE_HELP);
            settings.queuedPerVersion = uint32_t(number);
        } else if (option == "--lease-seconds") {
            if (!ReadNumber(value, 86400, number) || number < 2)
                return Misused("--lease-seconds " + value + ": a number from 2 to 86400", SERVE_HELP);
            settings.leaseSeconds = uint32_t(number);
        } else if (option == "--game-seconds") {
            if (!ReadNumber(value, 86400, number) || number == 0)
                return Misused("--game-seconds " + value + ": a number from 1 to 86400", SERVE_HELP);
            settings.gameSeconds = uint32_t(number);
        } else if (option == "--qualifying-games") {
            if (!ReadNumber(value, 100, number))
                return Misused("--qualifying-games " + value + ": a number up to 100", SERVE_HELP);
            settings.qualifyingGames = uint32_t(number);
        } else if (option == "--teams-kept") {
            if (!ReadNumber(value, 32, number) || number < 2)
                return Misused("--teams-kept " + value + ": a number from 2 to 32", SERVE_HELP);
            settings.teamsKept = uint32_t(number);
        } else if (option == "--arenas") {
            // The list replaces the default arenas and does not add to them.
            settings.arenas = SplitList(value);
            for (const std::string& arena : settings.arenas) {
                // The arena is loaded into a conf that is thrown away, to find a wrong name or
                // file before the service starts. The settings keep the names.
                ZOLTInterface::GameConfRc conf;
                std::string error;
                // Tested before loading, so that a stray comma gets a message of its own.
                if (arena.empty()) return Misused("--arenas " + value + ": an empty name", SERVE_HELP);
                if (!ZOLTArenas::LoadArena(arena, conf, error)) return Misused("--arenas: " + error, SERVE_HELP);
            }
        } else {
            return Misused(option + ": unknown", SERVE_HELP);
        }
    }
    if (settings.database.empty()) return Misused("--db: an empty name", SERVE_HELP);
    // Checked after the loop because the options may come in any order: --files may follow the
    // --db that makes it necessary. For a database in a file an empty value is fine, as a folder
    // beside it is used.
    if (settings.files.empty() && ZOLTStore::IsPostgres(settings.database))
        return Misused("--files: needed with a PostgreSQL database, which has no folder to be beside", SERVE_HELP);
    return Serve(settings);
}

// The database defaults to the one in SettingsRc, so without --db this command and serve mean the
// same file.
int AdminCommand(const std::vector<std::string>& args) {
    std::string database = SettingsRc().database, name;
    for (size_t i = 0; i < args.size(); i++) {
        if (IsHelp(args[i])) {
            std::fputs(ADMIN_HELP, stdout);
            return EXIT_DONE;
        }
        // A --db without a value fails this test, is no name either because of its dash, and so
        // ends in Misused. A second bare word ends there too, as the name is already set.
        if (args[i] == "--db" && i + 1 < args.size())
            database = args[++i];
        else if (!args[i].empty() && args[i][0] != '-' && name.empty())
            name = args[i];
        else
            return Misused(args[i] + ": unknown, or it needs a value", ADMIN_HELP);
    }
    if (name.empty()) return Misused("admin: which entrant?", ADMIN_HELP);
    // The cost comes from the default settings, the ones ServeCommand also starts from and has no
    // option to change.
    return Admin(database, name, SettingsRc().passwordCost);
}

// Read like AdminCommand, with one switch more. MakeWorker gets the flag and does the work, so
// nothing has been opened when a word is refused.
int WorkerCommand(const std::vector<std::string>& args) {
    std::string database = SettingsRc().database, name;
    bool disable = false;
    for (size_t i = 0; i < args.size(); i++) {
        if (IsHelp(args[i])) {
            std::fputs(WORKER_HELP, stdout);
            return EXIT_DONE;
        }
        if (args[i] == "--db" && i + 1 < args.size())
            database = args[++i];
        else if (args[i] == "--disable")
            disable = true;
        else if (!args[i].empty() && args[i][0] != '-' && name.empty())
            name = args[i];
        else
            return Misused(args[i] + ": unknown, or it needs a value", WORKER_HELP);
    }
    if (name.empty()) return Misused("worker: which worker?", WORKER_HELP);
    return MakeWorker(database, name, disable);
}

int WorkCommand(const std::vector<std::string>& args) {
    SettingsRc settings;
    // Set before the options are read, so that --cache can replace it.
    settings.cache = "zolt-ladder-cache";
    std::string tokenFile;
    for (size_t i = 0; i < args.size(); i++) {
        const std::string& option = args[i];
        if (IsHelp(option)) {
            std::fputs(WORK_HELP, stdout);
            return EXIT_DONE;
        }
        // Apart from help every option of this command takes a value, so the test stands ahead of
        // them all.
        if (i + 1 >= args.size()) return Misused(option + ": unknown, or it needs a value", WORK_HELP);
        const std::string& value = args[++i];
        uint64_t number = 0;
        if (option == "--db") {
            settings.database = value;
        } else if (option == "--token-file") {
            tokenFile = value;
        } else if (option == "--cache") {
            settings.cache = value;
        } else if (option == "--cores") {
            // 0 is refused here: a worker exists to play games, and with no game slot it would
            // have nothing to do.
            if (!ReadNumber(value, 1024, number) || number == 0)
                return Misused("--cores " + value + ": a number from 1 to 1024", WORK_HELP);
            settings.cores = uint32_t(number);
        } else if (option == "--game-seconds") {
            if (!ReadNumber(value, 86400, number) || number == 0)
                return Misused("--game-seconds " + value + ": a number from 1 to 86400", WORK_HELP);
            settings.gameSeconds = uint32_t(number);
        } else if (option == "--lease-seconds") {
            if (!ReadNumber(value, 86400, number) || number < 2)
                return Misused("--lease-seconds " + value + ": a number from 2 to 86400", WORK_HELP);
            settings.leaseSeconds = uint32_t(number);
        } else if (option == "--teams-kept") {
            if (!ReadNumber(value, 32, number) || number < 2)
                return Misused("--teams-kept " + value + ": a number from 2 to 32", WORK_HELP);
            settings.teamsKept = uint32_t(number);
        } else {
            return Misused(option + ": unknown", WORK_HELP);
        }
    }
    // The empty values are refused after the loop, where the last value given for an option is
    // known.
    if (settings.database.empty()) return Misused("--db: an empty name", WORK_HELP);
    if (tokenFile.empty()) return Misused("work: --token-file FILE is needed", WORK_HELP);
    if (settings.cache.empty()) return Misused("--cache: an empty name", WORK_HELP);
    // The file's path is handed on, not its contents, so the token does not pass through the
    // command line's code.
    return Work(settings, tokenFile);
}

// The bare word is the file to write, and --db names the source. Swapping them in a call below
// would read from the copy's path, as both are plain strings.
int BackupCommand(const std::vector<std::string>& args) {
    std::string database = SettingsRc().database, path;
    for (size_t i = 0; i < args.size(); i++) {
        if (IsHelp(args[i])) {
            std::fputs(BACKUP_HELP, stdout);
            return EXIT_DONE;
        }
        if (args[i] == "--db" && i + 1 < args.size())
            database = args[++i];
        else if (!args[i].empty() && args[i][0] != '-' && path.empty())
            path = args[i];
        else
            return Misused(args[i] + ": unknown, or it needs a value", BACKUP_HELP);
    }
    if (path.empty()) return Misused("backup: to which file?", BACKUP_HELP);
    return Backup(database, path);
}

} // namespace

// Picks the command by its first word and returns its exit status. The arguments after that word
// are given to the command, which reads its own --help; a --help in the command's place prints the
// program's.
int Main(int argc, char** argv) {
    if (argc < 2) return Misused("which command?", PROGRAM_HELP);
    const std::string command = argv[1];
    // argc is at least 2 here, so argv + 2 is at most the end of the arguments and a command with
    // no options gets an empty list.
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (IsHelp(command)) {
        std::fputs(PROGRAM_HELP, stdout);
        return EXIT_DONE;
    }
    if (command == "serve") return ServeCommand(args);
    if (command == "admin") return AdminCommand(args);
    if (command == "backup") return BackupCommand(args);
    // SubmitMain reads argc and argv itself, so they are moved by one and the word "submit" takes
    // the place of the program's name.
    if (command == "submit") return SubmitMain(argc - 1, argv + 1);
    if (command == "worker") return WorkerCommand(args);
    if (command == "work") return WorkCommand(args);
    return Misused(command + ": no such command", PROGRAM_HELP);
}

} // namespace ZOLTLadder
