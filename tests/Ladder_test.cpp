// zolt-ladder as its operator runs it: serve refused without the sandbox and
// beside another server; a demo ladder that plays, counts every game once and
// survives a kill -9; hostile teams that only lose, are refused and are shown
// to their entrant while the ladder plays on; an administrator made from
// standard input whose password is nowhere in the database; a backup taken
// while serving. Each test starts its own ladder on a free loopback
// port with a database of its own.
#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "Deadlines.h"
#include "LadderPagesFixture.h"
#include "LadderRun.h"
#include "PostgresServer.h"
#include "ProgramRun.h"
#include "RequiredEnvironment.h"
#include "WebClient.h"
#include "ZOLTStore.h"
#include "ZOLTWebSecrets.h"

namespace {

using namespace std::chrono_literals;

using namespace LadderRun;

// Both refusals end with exit status 2 and their reason on standard error. The sandbox is tried
// before the database is touched, so a refused start leaves no file behind.
TEST(Ladder, ServeIsRefusedWithoutTheSandboxAndBesideAnotherServer) {
    const FolderRc folder("refused");
    LadderRc unsandboxed;
    Start(unsandboxed, folder, {"--db", folder / "a.db"}, "/no/such/bwrap");
    int status = 0;
    waitpid(unsandboxed.pid, &status, 0);
    // Once reaped, the number may be given to some other process, so it is dropped here and
    // nothing later can signal or wait for it by mistake.
    unsandboxed.pid = -1;
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_NE(ProgramRun::Slurp(unsandboxed.err).find("isolated play cannot be set up"), std::string::npos)
        << ProgramRun::Slurp(unsandboxed.err);
    EXPECT_FALSE(std::filesystem::exists(folder / "a.db")) << "nothing is opened without the sandbox";

    LadderRc first, second;
    Start(first, folder, {"--db", folder / "b.db"});
    // The first ladder has to be serving before the second starts. Started together, either of
    // them could get the database and the other be refused.
    START_SERVING(first);
    Start(second, folder, {"--db", folder / "b.db"});
    status = 0;
    waitpid(second.pid, &status, 0);
    second.pid = -1;
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_NE(ProgramRun::Slurp(second.err).find("another zolt-ladder serves this database"), std::string::npos)
        << ProgramRun::Slurp(second.err);
    const WebClient::AnswerRc page = WebClient::Ask(first.port, WebClient::Get("/"));
    EXPECT_EQ(page.status, 200) << "the first one serves on";
    EXPECT_EQ(Stop(first), 0);
}

// The same ladder on a PostgreSQL database: it serves and plays, its
// password never shown, one server at a time, and no folder beside a URI.
TEST(Ladder, ServesAndPlaysOnPostgresqlWithThePasswordShownNowhere) {
    std::string why;
    // An empty name means that no database could be made; `why` then says what was lacking and the
    // test is skipped, not failed.
    const std::string database = PostgresServer::NewDatabase(why);
    if (database.empty()) ZOLT_SKIP_WITHOUT(why);
    // "postgresql:" has its own colon at index 10, so the search starts at 14, inside the user
    // name. With the user zolt the next colon is at 17, and the password is the 32 characters from
    // 18 on.
    const std::string password = database.substr(database.find(':', 14) + 1, 32);
    const FolderRc folder("postgres");
    LadderRc misused;
    // A file database needs no --files, as the other tests show. With a URI the option is
    // required, and leaving it out ends in status 2.
    Start(misused, folder, {"--db", database});
    int status = 0;
    waitpid(misused.pid, &status, 0);
    misused.pid = -1;
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_NE(ProgramRun::Slurp(misused.err).find("--files: needed with a PostgreSQL database"), std::string::npos)
        << ProgramRun::Slurp(misused.err);

    LadderRc first, second;
    Start(first, folder,
          {"--db", database, "--files", folder / "files", "--demo", "--cores", "2", "--arenas", "small"});
    START_SERVING(first);
    // It gets a files folder of its own, so that what it shares with the first ladder, and what it
    // is refused for, is the database alone.
    Start(second, folder, {"--db", database, "--files", folder / "files2"});
    status = 0;
    waitpid(second.pid, &status, 0);
    second.pid = -1;
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_NE(ProgramRun::Slurp(second.err).find("another zolt-ladder serves this database"), std::string::npos)
        << ProgramRun::Slurp(second.err);
    const auto deadline = std::chrono::steady_clock::now() + Deadlines::Of(60000ms);
    std::string done;
    // The count comes back as text with its newline, so "0\n" means that no game is done yet. The
    // wait ends at the first other answer or at the deadline.
    while (std::chrono::steady_clock::now() < deadline &&
           (done = PostgresServer::Sql(database, "SELECT count(*) FROM games WHERE state = 'done'")) == "0\n")
        std::this_thread::sleep_for(100ms);
    EXPECT_NE(done, "0\n") << "no game was played";
    const WebClient::AnswerRc page = WebClient::Ask(first.port, WebClient::Get("/"));
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("weighted"), std::string::npos) << "the demo's teams in the standings";
    EXPECT_EQ(Stop(first), 0);
    // Read after the first ladder has stopped, so what it said while shutting down is searched
    // too. The two refused ladders count as well, since an error message could quote the URI it
    // was given.
    for (const std::string& said : {ProgramRun::Slurp(first.out), ProgramRun::Slurp(first.err),
                                    ProgramRun::Slurp(second.err), ProgramRun::Slurp(misused.err)})
        EXPECT_EQ(said.find(password), std::string::npos) << said;
    // The database is still named in the output, with dots where the password stood; without this
    // check a ladder that said nothing at all would pass the loop above.
    EXPECT_NE(ProgramRun::Slurp(first.out).find("(database postgresql://zolt:...@"), std::string::npos)
        << ProgramRun::Slurp(first.out);
    // PostgreSQL does not drop a database that still has sessions connected, so this comes after
    // the ladder has stopped.
    PostgresServer::DropDatabase(database);
}

// Two ladders run one after the other on the same database, the first ended by SIGKILL. Three
// snapshots are compared: `before` shows that games were running just ahead of the kill, `killed`
// is what the dead ladder left behind, `after` is the state once the second has played on and
// stopped.
TEST(Ladder, ADemoPlaysGamesThatEachCountOnceAndSurvivesAKill) {
    const FolderRc folder("demo");
    const std::string database = folder / "ladder.db";
    LadderRc ladder;
    Start(ladder, folder, {"--db", database, "--demo", "--cores", "2", "--arenas", "small,mid"});
    START_SERVING(ladder);
    ASSERT_TRUE(WaitGames(database, 30)) << ProgramRun::Slurp(ladder.err);
    // Killed while games run: what was done stays done, the rest is played again.
    GamesRc before;
    const auto deadline = std::chrono::steady_clock::now() + Deadlines::Of(20000ms);
    // Polled without a pause, so that the kill comes as soon as possible after a snapshot with
    // running games in it; a sleep here would give them time to end.
    do before = ReadGames(database);
    while (before.running.empty() && std::chrono::steady_clock::now() < deadline);
    // A negative result is the signal that ended the process, so -SIGKILL shows that it really was
    // killed and did not exit by itself first.
    EXPECT_EQ(Stop(ladder, SIGKILL), -SIGKILL);
    ASSERT_FALSE(before.running.empty()) << "games were under way at the kill";
    ExpectCountedOnce(database);
    // Read again because games may have ended between the last poll and the kill. With the process
    // dead nothing changes any more, so this snapshot and not `before` is the one to compare with.
    const GamesRc killed = ReadGames(database);

    LadderRc again;
    Start(again, folder, {"--db", database, "--demo", "--cores", "2", "--arenas", "small,mid"});
    START_SERVING(again);
    EXPECT_NE(ProgramRun::Slurp(again.err).find("games left running are queued again"), std::string::npos)
        << ProgramRun::Slurp(again.err);
    // The target counts from what was already done: with 34 games done at the kill it waits for
    // 54, so the second ladder has to play 20 itself.
    ASSERT_TRUE(WaitGames(database, killed.done.size() + 20)) << ProgramRun::Slurp(again.err);
    EXPECT_EQ(Stop(again), 0) << "SIGTERM stops it cleanly";
    const GamesRc after = ReadGames(database);
    for (const auto& [id, game] : killed.done) {
        // This has to be an ASSERT: at() on the next lines throws for a game that is not there.
        ASSERT_EQ(after.done.count(id), 1u) << "game " << id << " was lost";
        EXPECT_EQ(after.done.at(id).winner, game.winner) << "game " << id;
        // An unchanged attempt number shows that a finished game was left alone; a game that is
        // queued again and replayed ends with a higher one.
        EXPECT_EQ(after.done.at(id).attempt, game.attempt) << "game " << id << " was played again";
    }
    size_t replayed = 0;
    // Each term is 0 or 1: the game is done now and took at least a second attempt. With games 31
    // and 32 left running and only 31 done since, on attempt 2, the sum is 1. One is enough, as
    // the wait above does not name the games it waits for.
    for (int64_t id : killed.running) replayed += after.done.count(id) && after.done.at(id).attempt >= 2;
    EXPECT_GT(replayed, 0u) << "the games left running were played again";
    ExpectCountedOnce(database);
}

// ---- The hostile list, entered as an entrant enters teams

std::string Zip(const std::map<std::string, std::string>& files) {
    // The archive is built in memory: libarchive hands its output to the callback below, which
    // appends it to this string. The string must therefore outlive the writer, which is closed and
    // freed before the return.
    std::string zip;
    struct archive* writer = archive_write_new();
    archive_write_set_format_zip(writer);
    archive_write_open(
        writer, &zip, nullptr,
        [](struct archive*, void* out, const void* bytes, size_t size) {
            static_cast<std::string*>(out)->append(static_cast<const char*>(bytes), size);
            // libarchive reads the result as the number of bytes taken, so the full size tells it
            // that nothing is left to write again.
            return la_ssize_t(size);
        },
        nullptr);
    for (const auto& [name, bytes] : files) {
        struct archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, name.c_str());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        // The size belongs to the entry's header, so it is set before the header is written; the
        // data that follows is held to it.
        archive_entry_set_size(entry, la_int64_t(bytes.size()));
        archive_write_header(writer, entry);
        archive_write_data(writer, bytes.data(), bytes.size());
        archive_entry_free(entry);
    }
    // A zip ends with its central directory, which is written on closing. Without this call the
    // string would hold the entries but no readable archive.
    archive_write_close(writer);
    archive_write_free(writer);
    return zip;
}

constexpr const char* MARK = "ZOLT_HOSTILE_MARK"; // in the environment of whatever a hostile team starts
// Shared by EnterEntrant, which stores its hash, and SignedIn, which sends it through the login
// form; the two must agree.
constexpr const char* PASSWORD = "a password of some length";

// The hostile program of the protocol's tests in MODE, as an upload: what
// it starts carries MARK=`marker`; each `copy` is other bytes of the same team.
std::string HostileUpload(const std::string& mode, const std::string& marker, int copy = 1) {
    // bot.py is a wrapper. The command hands it "hostile.py" as its argument; it puts the marker
    // in its environment, rewrites sys.argv to the script and `mode`, and runs the script as
    // __main__. The "# copy" line is a Python comment, so another number changes the bytes and
    // their digest but not the behaviour.
    return Zip({{"zolt-team.json", "{\"command\": [\"python3\", \"bot.py\", \"hostile.py\"]}"},
                {"hostile.py", ProgramRun::Slurp(std::string(ZOLT_SOURCE_DIR) + "/tests/protocol/hostile.py")},
                {"bot.py", "import os, runpy, sys\n"
                           "# copy " +
                               std::to_string(copy) + "\nos.environ['" + MARK + "'] = '" + marker +
                               "'\n"
                               "sys.argv = [sys.argv[1], '" +
                               mode +
                               "']\n"
                               "runpy.run_path(os.path.join(os.path.dirname(__file__), 'hostile.py'), "
                               "run_name='__main__')\n"}});
}

int64_t EnterEntrant(ZOLTStore::StoreRc* store, const std::string& name) {
    ZOLTStore::EntrantRc entrant;
    entrant.name = name;
    // Hashed at the minimum cost, which keeps the login in SignedIn cheap too, since checking a
    // password repeats the work of hashing it.
    entrant.passwordHash = ZOLTWebSecrets::HashPassword(PASSWORD, ZOLTWebSecrets::MinimumCost());
    EXPECT_TRUE(ZOLTStore::CreateEntrant(store, entrant)) << name;
    return entrant.id;
}

// A version entered by hand, as if it had been uploaded and had qualified.
int64_t EnterVersion(ZOLTStore::StoreRc* store, int64_t entrant, const std::string& team, const std::string& bytes) {
    // Each call makes a new team for the entrant, so a caller needs a different team name every
    // time.
    ZOLTStore::TeamRc teamRc;
    teamRc.entrant = entrant;
    teamRc.name = team;
    EXPECT_TRUE(ZOLTStore::CreateTeam(store, teamRc));
    ZOLTStore::VersionRc version;
    version.team = teamRc.id;
    version.sha256 = ZOLTWebSecrets::TokenHash(bytes); // any digest unique to the bytes
    version.kind = ZOLTStore::PYTHON;
    version.command = "python3 bot.py hostile.py";
    // Entered as qualified, the version can be drawn for rated games as soon as a ladder serves
    // the database. EnterModule enters its version as QUALIFYING instead, to have it tested first.
    version.status = ZOLTStore::QUALIFIED;
    EXPECT_TRUE(ZOLTStore::CreateVersion(store, version, bytes)) << ZOLTStore::LastError(store);
    return version.id;
}

// An entrant's browser in small on the served ladder: its cookies and the last form token it was shown.
struct BrowserRc {
    uint16_t port = 0;
    std::map<std::string, std::string> cookies;
    std::string csrf;
};

// One request and its answer, with the state a browser would keep. Cookies and form token are
// updated in `browser`, so the order of visits matters: a form's page has to be visited before the
// form is posted.
WebClient::AnswerRc Visit(BrowserRc& browser, std::string request) {
    std::string jar;
    for (const auto& [name, value] : browser.cookies) jar += (jar.empty() ? "" : "; ") + name + "=" + value;
    // The header goes in right after the request line: "GET /submit HTTP/1.1", then "Cookie: a=1;
    // b=2", then the headers the request came with. That is why the request is taken by value.
    if (!jar.empty()) request.insert(request.find("\r\n") + 2, "Cookie: " + jar + "\r\n");
    WebClient::SocketRc client(browser.port);
    // With no connection the answer is a default one, which the callers' checks of status or body
    // then report.
    if (client.fd < 0 || !client.Send(request)) return {};
    const std::string text = client.ReadAll(Deadlines::Of(10000ms));
    const std::string head = text.substr(0, text.find("\r\n\r\n"));
    // Each match starts at the line break before a header, so text inside another header's value
    // is not taken for a cookie. The value stops at the first semicolon: "Set-Cookie: s=ab12;
    // Path=/" gives s and ab12, and the attributes are ignored.
    static const std::regex COOKIE("\r\nSet-Cookie: ([^=]+)=([^;\r]*)", std::regex::icase);
    for (std::sregex_iterator at(head.begin(), head.end(), COOKIE), end; at != end; ++at)
        browser.cookies[(*at)[1].str()] = (*at)[2].str();
    const WebClient::AnswerRc answer = WebClient::Parse(text);
    static const std::regex CSRF("name=\"csrf\" value=\"([^\"]*)\"");
    std::smatch found;
    // The token stands in an HTML attribute, so it is unescaped before it is sent back. A page
    // without a form leaves the last token in place.
    if (std::regex_search(answer.body, found, CSRF)) browser.csrf = LadderPagesFixture::Unescaped(found[1].str());
    return answer;
}

BrowserRc SignedIn(uint16_t port, const std::string& name) {
    BrowserRc browser;
    browser.port = port;
    // The login form is fetched first: the POST needs the token from that page, together with any
    // cookies set along with it.
    Visit(browser, WebClient::Get("/login"));
    const WebClient::AnswerRc answer = Visit(
        browser, WebClient::Post("/login", LadderPagesFixture::FormBody(
                                               {{"name", name}, {"password", PASSWORD}, {"csrf", browser.csrf}})));
    // A login that worked answers with a redirect, 303. This is an EXPECT because gtest's ASSERT
    // macros return without a value and cannot be used in a function that returns one.
    EXPECT_EQ(answer.status, 303) << name << ": " << answer.body;
    return browser;
}

WebClient::AnswerRc Submit(BrowserRc& browser, const std::string& team, const std::string& bytes) {
    // Visited for a current form token. The boundary given in the header below has to be the one
    // Multipart puts between the parts, or the body cannot be taken apart.
    Visit(browser, WebClient::Get("/submit"));
    return Visit(
        browser,
        WebClient::Post("/submit",
                        LadderPagesFixture::Multipart({{"csrf", browser.csrf}, {"team", team}}, "team.zip", bytes),
                        std::string("multipart/form-data; boundary=") + LadderPagesFixture::BOUNDARY));
}

// The processes whose environment holds `marker` that have lived `seconds` or more.
size_t ProcessesMarked(const std::string& marker, double seconds = 0) {
    // /proc/uptime holds two numbers and stod reads the first, the seconds since boot. It is read
    // ahead of the listing, so a process that starts during the scan has a negative age and is not
    // counted, even with `seconds` at 0.
    const double now = std::stod(ProgramRun::Slurp("/proc/uptime"));
    const double tick = double(sysconf(_SC_CLK_TCK));
    size_t found = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        // Only the directories named by a number are processes; /proc also holds entries such as
        // "meminfo" and "self".
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // environ shows the environment a process was started with. What bot.py sets in its own is
        // therefore not seen there for bot.py itself, but is seen for the programs it starts.
        if (ProgramRun::Slurp(entry.path() / "environ").find(marker) == std::string::npos) continue;
        // Its start, in ticks after the boot: the 22nd field, the 20th after the name's parenthesis.
        const std::string stat = ProgramRun::Slurp(entry.path() / "stat");
        // The name may itself hold spaces and parentheses, so the split starts after the last
        // closing one.
        std::istringstream fields(stat.substr(stat.rfind(')') + 1));
        std::string field;
        for (int i = 0; i < 20; i++) fields >> field;
        // For example: uptime 1000 s, 100 ticks a second and a start at tick 95000 give a start at
        // 950 s and an age of 50 s, which counts for a limit of 30.
        found += now - std::stod(field) / tick >= seconds;
    }
    return found;
}

// The attackers: each misbehaves from its third turn on, one way.
struct AttackRc {
    const char* mode; // of tests/protocol/hostile.py
    const char* words; // in the failure of every game it loses and in its refusal; empty: it plays on
    const char* log; // in its standard error
    bool shown; // its entrant reads it over HTTP
};
// The test below keeps pointers into this table and uses the modes as keys and in team names, so
// each mode may stand here only once.
const AttackRc ATTACKS[] = {
    {"bad-json", "not JSON (at byte 23)", "", false},
    {"unknown-message", "\"teleport\" is no service request", "", false},
    {"bad-direction", "\"NORTH\" is no direction", "", false},
    // The sandbox refuses a new process: the team fails as it starts them, at the start of the game.
    {"children", "start of the game", "PermissionError: [Errno 1] Operation not permitted", false},
    {"self-kill", "was killed by SIGKILL", "", false},
    {"flood", "a line longer than 65536 bytes", "", false},
    {"stderr-flood", "", "after the flood at turn", false},
    {"hang", "no answer within 10 seconds", "", true},
    {"traceback", "ended with exit status 1", "ZeroDivisionError", true},
    {"exit", "ended with exit status 3", "", false},
};

// Every attacker is entered twice by its entrant: a version that has
// qualified (entered by hand), whose games are its losses, and a fresh
// upload of it through the pages, which is refused. Meanwhile the demo's
// teams play on.
TEST(Ladder, EveryHostileTeamLosesIsRefusedAndShownToItsEntrantAndTheLadderGoesOn) {
    const FolderRc folder("hostile");
    const std::string database = folder / "ladder.db";
    // HostileUpload sets this whole string as the variable's value, so a child's environment reads
    // MARK=MARK=folder, which still contains it. The folder's path in it keeps processes of other
    // tests out of the count.
    const std::string marker = std::string(MARK) + "=" + folder.path;
    std::map<int64_t, const AttackRc*> attackerOf; // version: its attack
    std::map<std::string, int64_t> teamOf, fresh; // mode: its team, its uploaded version
    {
        std::string error;
        // Written to before the ladder starts and closed again; from then on this test opens the
        // database as READER only.
        ZOLTStore::StoreRc* store = ZOLTStore::Open(database, ZOLTStore::WORKER, error);
        ASSERT_NE(store, nullptr) << error;
        const int64_t mallory = EnterEntrant(store, "mallory");
        // Eve enters no team. She is there to be turned away from mallory's pages and logs.
        EnterEntrant(store, "eve");
        for (const AttackRc& attack : ATTACKS) {
            attackerOf[EnterVersion(store, mallory, std::string("hostile-") + attack.mode,
                                    HostileUpload(attack.mode, marker))] = &attack;
        }
        ZOLTStore::Close(store);
    }
    LadderRc ladder;
    Start(ladder, folder, {"--db", database, "--demo", "--cores", "4", "--arenas", "small"});
    START_SERVING(ladder);
    BrowserRc mallory = SignedIn(ladder.port, "mallory"), eve = SignedIn(ladder.port, "eve");
    for (const AttackRc& attack : ATTACKS) {
        const WebClient::AnswerRc answer =
            Submit(mallory, std::string("hostile-") + attack.mode, HostileUpload(attack.mode, marker, 2));
        EXPECT_EQ(answer.status, 200) << attack.mode << ": " << answer.body;
        EXPECT_NE(answer.body.find("Version 2 is in, qualifying."), std::string::npos) << attack.mode;
    }
    {
        std::string error;
        ZOLTStore::StoreRc* store = ZOLTStore::Open(database, ZOLTStore::READER, error);
        ASSERT_NE(store, nullptr) << error;
        for (const AttackRc& attack : ATTACKS) {
            ZOLTStore::TeamRc team;
            std::vector<ZOLTStore::VersionRc> versions;
            ASSERT_TRUE(ZOLTStore::FindTeamByName(store, std::string("hostile-") + attack.mode, team));
            ASSERT_TRUE(ZOLTStore::ListVersions(store, team.id, versions));
            ASSERT_EQ(versions.size(), 2u) << attack.mode;
            teamOf[attack.mode] = team.id;
            // The first version in the list is taken to be the upload, so this relies on the list
            // being newest first. From here on both versions of a team lead to the same attack.
            fresh[attack.mode] = versions[0].id;
            attackerOf[versions[0].id] = &attack;
        }
        ZOLTStore::Close(store);
    }

    // Null stands for a version of a demo team. It looks up with find, as operator[] would add an
    // entry for each demo version it is asked about.
    auto attackOf = [&attackerOf](int64_t version) {
        const auto found = attackerOf.find(version);
        return found == attackerOf.end() ? nullptr : found->second;
    };
    // Counts the done games with no hostile team on either side, which show whether the ladder
    // goes on for the others.
    auto calmGames = [&attackOf](const GamesRc& games) {
        size_t calm = 0;
        for (const auto& [id, game] : games.done) calm += !attackOf(game.white) && !attackOf(game.black);
        return calm;
    };
    // The attacks whose failure a done game shows (the one that plays on: any game of it).
    auto shownIn = [&attackOf](const GamesRc& games) {
        // Camp 0 is white and camp 1 black, and `winner` holds the camp that won. A hostile team
        // that wins, as it may against another one, has not shown its failure in that game.
        std::set<std::string> shown;
        for (const auto& [id, game] : games.done)
            for (int32_t camp = 0; camp < 2; camp++)
                if (const AttackRc* attack = attackOf(camp == 0 ? game.white : game.black))
                    if (game.winner != camp || *attack->words == '\0') shown.insert(attack->mode);
        return shown;
    };
    // What is yet to come: the fresh versions still qualifying, the attacks not seen in a game.
    auto awaited = [&]() {
        // The empty string means that nothing is awaited. Otherwise the text names what is, such
        // as " hang qualifying; exit in no game;", so it serves as the loop's condition and as the
        // message when time runs out. A store that does not open gives its error, which also keeps
        // the loop waiting.
        std::string missing, error;
        ZOLTStore::StoreRc* store = ZOLTStore::Open(database, ZOLTStore::READER, error);
        if (store == nullptr) return error;
        for (const auto& [mode, id] : fresh) {
            ZOLTStore::VersionRc version;
            if (!ZOLTStore::FindVersion(store, id, version) || version.status == ZOLTStore::QUALIFYING)
                missing += " " + mode + " qualifying;";
        }
        ZOLTStore::Close(store);
        const std::set<std::string> shown = shownIn(ReadGames(database));
        for (const AttackRc& attack : ATTACKS)
            if (shown.count(attack.mode) == 0) missing += std::string(" ") + attack.mode + " in no game;";
        return missing;
    };
    // One deadline for both waits below. The hanging team alone takes 10 seconds of silence in
    // each game before it loses.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Deadlines::Seconds(120u));
    while (!awaited().empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(200ms);
    ASSERT_EQ(awaited(), "") << ReadGames(database).done.size() << " games done; " << ProgramRun::Slurp(ladder.err);
    // Counted once every attack has been seen, so the ten further games are ones that ended after
    // the attacks had done their work.
    const size_t calm = calmGames(ReadGames(database));
    while (calmGames(ReadGames(database)) < calm + 10 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(200ms);
    EXPECT_GE(calmGames(ReadGames(database)), calm + 10) << "the demo's games go on after the attacks";
    // The ladder still plays, so processes of a game under way may rightly be there; only those 30
    // seconds old or more count as left over. After the stop below the age no longer matters.
    EXPECT_EQ(ProcessesMarked(marker, 30), 0u) << "what an attacker started outlives its game";

    // Every game an attacker played: lost to a demo team, the failure the
    // loser's and in its camp's words; its entrant's log of it cut to size.
    std::map<std::string, std::pair<int64_t, int32_t>> lostGame; // mode: a game it lost, its camp
    {
        std::string error;
        ZOLTStore::StoreRc* store = ZOLTStore::Open(database, ZOLTStore::READER, error);
        ASSERT_NE(store, nullptr) << error;
        // `done` is a data member of the temporary, so the loop's reference keeps the whole
        // snapshot alive. Through a function that returns a reference it would not.
        for (const auto& [id, game] : ReadGames(database).done) {
            const AttackRc* attacks[2] = {attackOf(game.white), attackOf(game.black)};
            if (!attacks[0] && !attacks[1]) continue;
            SCOPED_TRACE("game " + std::to_string(id));
            // The winner is 0 or 1, so 1 - winner is the other camp: white won, 0, makes black the
            // loser, 1.
            const int32_t loser = 1 - game.winner;
            std::string logs[2];
            ASSERT_TRUE(ZOLTStore::Logs(store, id, logs[0], logs[1]));
            for (int32_t camp = 0; camp < 2; camp++) {
                if (!attacks[camp]) continue;
                // Its end, after a line that says how much was left out.
                EXPECT_LE(logs[camp].size(), ZOLTStore::LOG_CAP + 64) << attacks[camp]->mode;
                // Checked against demo teams only. When two hostile teams meet, one of them wins,
                // whatever it does.
                if (*attacks[camp]->words != '\0' && !attacks[1 - camp]) {
                    EXPECT_EQ(game.winner, 1 - camp) << attacks[camp]->mode << " wins against a demo team";
                }
            }
            // Null when the loser is a demo team or the team whose attack does not end the game.
            // Such a game was decided on the board, so it must carry no failure, and only the logs
            // are looked at.
            const AttackRc* failed = attacks[loser] && *attacks[loser]->words != '\0' ? attacks[loser] : nullptr;
            if (!failed) {
                EXPECT_EQ(game.failure, "") << "it plays on";
                for (int32_t camp = 0; camp < 2; camp++) {
                    if (!attacks[camp]) continue;
                    EXPECT_NE(logs[camp].find(attacks[camp]->log), std::string::npos) << logs[camp];
                }
                continue;
            }
            EXPECT_NE(game.failure.find(failed->words), std::string::npos) << failed->mode << ": " << game.failure;
            // The failure has to name the camp that failed, so that blame put on the wrong side is
            // noticed.
            EXPECT_NE(game.failure.find(loser == 0 ? "(WHITE" : "(BLACK"), std::string::npos)
                << failed->mode << ": " << game.failure;
            EXPECT_NE(logs[loser].find(failed->log), std::string::npos) << failed->mode << ": " << logs[loser];
            lostGame[failed->mode] = {id, loser};
        }
        for (const AttackRc& attack : ATTACKS) {
            SCOPED_TRACE(attack.mode);
            ZOLTStore::VersionRc version;
            ASSERT_TRUE(ZOLTStore::FindVersion(store, fresh[attack.mode], version));
            // The attack that plays on does not break the protocol, so its upload has to qualify
            // like an ordinary team's.
            if (*attack.words == '\0') {
                EXPECT_EQ(version.status, ZOLTStore::QUALIFIED) << version.reason;
                continue;
            }
            EXPECT_EQ(version.status, ZOLTStore::REFUSED);
            EXPECT_NE(version.reason.find(attack.words), std::string::npos) << version.reason;
            // The qualifying run keeps its own log with the version, apart from the logs of rated
            // games read above.
            EXPECT_NE(version.log.find(attack.log), std::string::npos) << version.log;
            EXPECT_EQ(version.games, 0u) << "qualifying is not rated";
        }
        ZOLTStore::Close(store);
    }
    for (const AttackRc& attack : ATTACKS) {
        if (!attack.shown) continue;
        SCOPED_TRACE(attack.mode);
        const std::string version = "/version/" + std::to_string(fresh[attack.mode]);
        const std::string submitted = Visit(mallory, WebClient::Get("/submit")).body;
        const size_t link = submitted.find("<a href=\"" + version + "\">");
        ASSERT_NE(link, std::string::npos) << submitted;
        // From the last <tr> before the link up to the link itself. The status and the reason are
        // thus looked for in this row alone, and only in the cells ahead of the link.
        const std::string row = submitted.substr(submitted.rfind("<tr>", link), link - submitted.rfind("<tr>", link));
        EXPECT_NE(row.find("class=\"status\">refused<"), std::string::npos) << row;
        EXPECT_NE(row.find(attack.words), std::string::npos) << row;
        const WebClient::AnswerRc page = Visit(mallory, WebClient::Get(version));
        EXPECT_EQ(page.status, 200);
        EXPECT_NE(page.body.find(attack.words), std::string::npos) << page.body;
        EXPECT_NE(page.body.find(attack.log), std::string::npos) << page.body;
        EXPECT_EQ(Visit(eve, WebClient::Get(version)).status, 403);
        const std::string team = Visit(mallory, WebClient::Get("/team/" + std::to_string(teamOf[attack.mode]))).body;
        // The words are searched between this list item and its closing tag, so that the same
        // words elsewhere on the page do not count.
        const size_t refused = team.find("<li>v2 refused: ");
        ASSERT_NE(refused, std::string::npos) << team;
        EXPECT_NE(team.substr(refused, team.find("</li>", refused) - refused).find(attack.words), std::string::npos)
            << team;

        // Needed before the lookup below: operator[] on an absent mode would add game 0 and ask
        // for a log that belongs to no attack.
        ASSERT_EQ(lostGame.count(attack.mode), 1u);
        const auto [game, camp] = lostGame[attack.mode];
        const std::string log = "/game/" + std::to_string(game) + "/log/" + (camp == 0 ? "white" : "black");
        const WebClient::AnswerRc own = Visit(mallory, WebClient::Get(log));
        EXPECT_EQ(own.status, 200);
        EXPECT_NE(own.body.find(attack.log), std::string::npos) << own.body;
        EXPECT_EQ(Visit(eve, WebClient::Get(log)).status, 403) << "another entrant's log";
    }
    EXPECT_EQ(WebClient::Ask(ladder.port, WebClient::Get("/")).status, 200);
    EXPECT_EQ(Stop(ladder), 0);
    // Processes of the last games may take a moment to be gone after the ladder has exited, so
    // they get up to 5 seconds, scaled by Deadlines, before the count has to be 0.
    const auto gone = std::chrono::steady_clock::now() + Deadlines::Of(5000ms);
    while (ProcessesMarked(marker) > 0 && std::chrono::steady_clock::now() < gone) std::this_thread::sleep_for(50ms);
    EXPECT_EQ(ProcessesMarked(marker), 0u) << "what an attacker started outlives the ladder";
    ExpectCountedOnce(database);
}

// ---- The operator's commands

ProgramRun::RunRc RunWithInput(const std::string& args, const std::string& input, const FolderRc& folder) {
    // The input goes through a file and a redirection, so a password never stands on a command
    // line. The inner block closes the file, and so flushes it, before the command reads it.
    const std::string in = folder / "stdin.txt";
    {
        std::ofstream file(in, std::ios::binary);
        file << input;
    }
    const std::string out = folder / "cmd-out.txt", err = folder / "cmd-err.txt";
    // The arguments go to the shell as they are, without quoting, so callers must not pass spaces
    // or shell characters within one argument. The output files are overwritten on each call; the
    // result holds their text.
    const int status = std::system((Program() + " " + args + " <" + in + " >" + out + " 2>" + err).c_str());
    // system() gives a wait status, not an exit status: for exit 2 it is 512 on Linux, which
    // WEXITSTATUS turns back into 2. If the shell could not be run or was ended by a signal, the
    // status is -1.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ProgramRun::Slurp(out), ProgramRun::Slurp(err)};
}

TEST(Ladder, AnAdministratorIsMadeFromStandardInputAndOnlyItsHashIsKept) {
    const FolderRc folder("admin");
    const std::string database = folder / "ladder.db";
    const std::string password = "correct horse battery staple 4417";
    const ProgramRun::RunRc made = RunWithInput("admin boss --db " + database, password + "\n", folder);
    ASSERT_EQ(made.status, 0) << made.err;
    // The other spelling has to find the same entrant, so names are matched without regard to
    // case. This run replaces the password.
    const ProgramRun::RunRc promoted = RunWithInput("admin Boss --db " + database, password + "-2\n", folder);
    ASSERT_EQ(promoted.status, 0) << promoted.err;
    // A password that is too short and a missing name are misuse, status 2; input that ends before
    // any password is a failure, status 1. None of the three may change the stored hash, which is
    // checked below.
    EXPECT_EQ(RunWithInput("admin boss --db " + database, "short\n", folder).status, 2);
    EXPECT_EQ(RunWithInput("admin boss --db " + database, "", folder).status, 1);
    EXPECT_EQ(RunWithInput("admin --db " + database, "", folder).status, 2);

    std::string error;
    ZOLTStore::StoreRc* store = ZOLTStore::Open(database, ZOLTStore::READER, error);
    ASSERT_NE(store, nullptr) << error;
    ZOLTStore::EntrantRc boss;
    ASSERT_TRUE(ZOLTStore::FindEntrantByName(store, "boss", boss));
    EXPECT_TRUE(boss.admin);
    EXPECT_EQ(boss.name, "boss") << "promoted, not made twice";
    // It matches without the line break that was sent after it, so the break is not part of the
    // password.
    EXPECT_TRUE(ZOLTWebSecrets::IsPassword(password + "-2", boss.passwordHash)) << "the last password given";
    EXPECT_FALSE(ZOLTWebSecrets::IsPassword(password, boss.passwordHash));
    ZOLTStore::Close(store);
    // SQLite in WAL mode keeps recent pages in the -wal file until a checkpoint, so the database
    // file alone could hide a leak. Both passwords begin with the words searched for, so one
    // search covers the two.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const std::string bytes = ProgramRun::Slurp(database + suffix);
        EXPECT_EQ(bytes.find("correct horse"), std::string::npos) << "the password is in " << database << suffix;
    }
}

TEST(Ladder, ABackupIsTakenWhileServing) {
    const FolderRc folder("backup");
    const std::string database = folder / "ladder.db";
    LadderRc ladder;
    Start(ladder, folder, {"--db", database, "--demo", "--cores", "2", "--arenas", "small"});
    START_SERVING(ladder);
    // With ten games done before the backup is taken, the copy has to hold at least ten; games
    // that end meanwhile can only add to them.
    ASSERT_TRUE(WaitGames(database, 10)) << ProgramRun::Slurp(ladder.err);
    const ProgramRun::RunRc backup = RunWithInput("backup " + (folder / "copy.db") + " --db " + database, "", folder);
    EXPECT_EQ(backup.status, 0) << backup.err;
    EXPECT_EQ(Stop(ladder), 0);
    EXPECT_GE(ReadGames(folder / "copy.db").done.size(), 10u);
    // The copy is read without the original and has to pass the same check of its counts, so a
    // copy caught halfway through recording a game would be noticed.
    ExpectCountedOnce(folder / "copy.db");
    EXPECT_EQ(RunWithInput("backup --db " + database, "", folder).status, 2) << "no file named";
}

} // namespace

namespace {

// The version of an uploaded team module, to qualify.
int64_t EnterModule(const std::string& database, const std::string& path) {
    std::string error;
    ZOLTStore::StoreRc* store = ZOLTStore::Open(database, ZOLTStore::WORKER, error);
    EXPECT_NE(store, nullptr) << error;
    // EXPECT reports the failure but does not leave the function, and ASSERT cannot be used where
    // a value is returned, so this line ends it before the null store is used.
    if (store == nullptr) return 0;
    ZOLTStore::EntrantRc entrant;
    // No password hash is set, as nobody signs in as this entrant; the module goes straight into
    // the database.
    entrant.name = "modder";
    EXPECT_TRUE(ZOLTStore::CreateEntrant(store, entrant)) << ZOLTStore::LastError(store);
    ZOLTStore::TeamRc team;
    team.entrant = entrant.id;
    team.name = "elsewhere";
    EXPECT_TRUE(ZOLTStore::CreateTeam(store, team)) << ZOLTStore::LastError(store);
    const std::string bytes = ProgramRun::Slurp(path);
    EXPECT_FALSE(bytes.empty()) << path;
    ZOLTStore::VersionRc version;
    version.team = team.id;
    version.sha256 = ZOLTWebSecrets::TokenHash(bytes);
    version.kind = ZOLTStore::MODULE;
    version.command = "team.so";
    // Left to qualify, so the ladder has to load the module and judge it itself once it serves.
    version.status = ZOLTStore::QUALIFYING;
    EXPECT_TRUE(ZOLTStore::CreateVersion(store, version, bytes)) << ZOLTStore::LastError(store);
    ZOLTStore::Close(store);
    return version.id;
}

} // namespace

TEST(Ladder, AModuleForAnotherKitVersionDoesNotQualify) {
    const FolderRc folder("other-version");
    const std::string database = folder / "ladder.db";
    // Entered before the ladder starts, which runs without --demo, so this is the only version in
    // the database.
    const int64_t version = EnterModule(database, ProgramRun::Module("zolt_test_other_version"));
    LadderRc ladder;
    Start(ladder, folder, {"--db", database, "--cores", "1", "--arenas", "small"});
    START_SERVING(ladder);
    ZOLTStore::VersionRc refused;
    const auto deadline = std::chrono::steady_clock::now() + Deadlines::Of(60000ms);
    // Each round opens the store anew and closes it, so it reads what the ladder has recorded by
    // then. The pause comes first, and `refused` is filled at least once before the condition
    // looks at it.
    do {
        std::this_thread::sleep_for(100ms);
        std::string error;
        ZOLTStore::StoreRc* store = ZOLTStore::Open(database, ZOLTStore::READER, error);
        ASSERT_NE(store, nullptr) << error;
        ASSERT_TRUE(ZOLTStore::FindVersion(store, version, refused));
        ZOLTStore::Close(store);
    } while (refused.status == ZOLTStore::QUALIFYING && std::chrono::steady_clock::now() < deadline);
    // Stopped before the checks below, so that the standard error they print on failure is
    // complete.
    EXPECT_EQ(Stop(ladder), 0);
    EXPECT_EQ(refused.status, ZOLTStore::REFUSED) << ProgramRun::Slurp(ladder.err);
    EXPECT_NE(refused.reason.find("version 999"), std::string::npos) << refused.reason;
}

// The database on a disk of its own that fills up as games end: each write
// the store cannot make is said with its reason, the pages serve on, nothing
// recorded is lost, and once there is room again the games go on.
TEST(Ladder, AFullDiskIsSaidAndTheLadderServesOnAndCarriesOnWhenThereIsRoom) {
    const FolderRc folder("full-disk");
    const std::string disk = folder / "disk";
    std::filesystem::create_directories(disk);
    // A mount of this test process's own, gone with it; taken away before the folder is.
    struct MountRc {
        // Stays empty until the mount has worked, so a skipped test unmounts nothing. Locals go in
        // reverse order: the ladder declared further down goes first, then this mount, then the
        // folder. MNT_DETACH takes the mount away even while files on it are open.
        std::string at;
        ~MountRc() {
            if (!at.empty()) umount2(at.c_str(), MNT_DETACH);
        }
    } mounted;
    // The order matters. A new mount namespace comes first, then every mount in it is made private
    // so that nothing done here spreads to the system, and only then the 2 MB disk. Each step runs
    // only if the one before worked. The ladder is started afterwards and inherits the namespace,
    // so it sees the disk.
    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=2m") != 0)
        ZOLT_SKIP_WITHOUT("a small disk of the test's own (a mount namespace, as root)");
    mounted.at = disk;
    // The root of a tmpfs is writable by everyone unless told otherwise; this leaves writing to
    // the owner.
    std::filesystem::permissions(disk, std::filesystem::perms(0755));
    const std::string database = disk + "/ladder.db";
    LadderRc ladder;
    Start(ladder, folder,
          {"--db", database, "--files", folder / "files", "--demo", "--cores", "2", "--arenas", "small"});
    START_SERVING(ladder);
    const auto full = std::chrono::steady_clock::now() + Deadlines::Of(120000ms);
    // The demo's games fill the 2 MB by themselves; the wait ends when the ladder says so on
    // standard error.
    while (ProgramRun::Slurp(ladder.err).find("the disk is full") == std::string::npos &&
           std::chrono::steady_clock::now() < full)
        std::this_thread::sleep_for(100ms);
    ASSERT_NE(ProgramRun::Slurp(ladder.err).find("the disk is full"), std::string::npos)
        << ProgramRun::Slurp(ladder.err);
    EXPECT_EQ(WebClient::Ask(ladder.port, WebClient::Get("/")).status, 200) << "the pages serve on";
    // With WNOHANG, 0 means that the child exists and has not ended. An ended one would give its
    // pid and be reaped here.
    EXPECT_EQ(waitpid(ladder.pid, nullptr, WNOHANG), 0) << "the ladder runs on";
    // Counted while the disk is still full, so the ten games awaited below can only be recorded
    // with the new room.
    const size_t before = ReadGames(database).done.size();

    // A remount changes the size in place: the files keep their contents and the running ladder
    // its open handles, so it has to carry on without a restart.
    ASSERT_EQ(mount("tmpfs", disk.c_str(), "tmpfs", MS_REMOUNT, "size=64m"), 0) << std::strerror(errno);
    EXPECT_TRUE(WaitGames(database, before + 10)) << "games are recorded again";
    EXPECT_EQ(Stop(ladder), 0);
    ExpectCountedOnce(database);
}
