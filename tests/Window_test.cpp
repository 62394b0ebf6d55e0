// The real window on a virtual X server (Xvfb): the service's window shows
// its picture, scales it with black bars, passes keys to the console's key
// queue and goes away on Close; and the main program plays its game in the
// window, with the arena, walls and players where the game state puts them,
// and quits with status 9 on "q" typed in the window.
// Skipped only when the Xvfb binary is missing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Deadlines.h"
#include "ProgramRun.h"
#include "Graph.h"
#include "RequiredEnvironment.h"
#include "XKMoveInDir.h"
#include "XKSimplePl.h"
#include "ZOLTArenas.h"
#include "ZOLTDisplay.h"
#include "ZOLTGui.h"
#include "ZOLTbitmap.h"

namespace {

using namespace std::chrono_literals;
using namespace ZOLTEngine;
using namespace ZOLTInterface;

// ---- Helpers: shell, X server, captures ---------------------------------------------------------

std::string Shell(const std::string& command, int* status = nullptr) {
    std::string output;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return output;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    const int rc = pclose(pipe);
    if (status != nullptr) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return output;
}

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// A virtual X server on the first free display number from 97; tests that
// start one at the same moment may try the same number, and all but one then
// go on to the next.
struct XServerRc {
    pid_t pid = -1;
    std::string display; // ":97"
};

// The process that holds the lock of display number n, or -1.
pid_t LockOwner(const std::string& n) {
    std::ifstream lock("/tmp/.X" + n + "-lock");
    long owner = -1;
    lock >> owner;
    return lock ? pid_t(owner) : -1;
}

bool StartXvfb(XServerRc& server) {
    for (int number = 97; number < 140; number++) {
        const std::string n = std::to_string(number);
        if (Exists("/tmp/.X11-unix/X" + n) || Exists("/tmp/.X" + n + "-lock")) continue;
        const pid_t pid = fork();
        if (pid == 0) {
            const int devNull = open("/dev/null", O_RDWR);
            dup2(devNull, 0);
            dup2(devNull, 1);
            dup2(devNull, 2);
            // -noreset: without it the server resets whenever its last client
            // leaves (an xdotool call), and a program connecting meanwhile is refused.
            execlp("Xvfb", "Xvfb", (":" + n).c_str(), "-noreset", "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        if (pid < 0) return false;
        for (int wait = 0; wait < 200; wait++) { // up to 10 s
            int status;
            if (waitpid(pid, &status, WNOHANG) == pid) break; // it ended: try the next number
            // Ours once the lock names its process: a test started at the
            // same moment may have taken this number.
            if (Exists("/tmp/.X11-unix/X" + n) && LockOwner(n) == pid) {
                server.pid = pid;
                server.display = ":" + n;
                std::this_thread::sleep_for(100ms);
                return true;
            }
            std::this_thread::sleep_for(50ms);
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    return false;
}

void StopXvfb(XServerRc& server) {
    if (server.pid <= 0) return;
    kill(server.pid, SIGTERM);
    waitpid(server.pid, nullptr, 0);
    server.pid = -1;
}

// The first window whose name matches, polled every 20 ms; "" when none comes in time.
std::string FindWindow(const std::string& display, const std::string& name, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + Deadlines::Of(limit);
    do {
        int status = 0;
        std::istringstream ids(Shell("DISPLAY=" + display + " xdotool search --name '" + name + "'", &status));
        std::string id;
        if (status == 0 && (ids >> id)) return id;
        std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < end);
    return "";
}

// Asks done() every 50 ms until it says yes or the limit (scaled) is over.
template <typename Done> bool PollUntil(std::chrono::milliseconds limit, Done done) {
    const auto end = std::chrono::steady_clock::now() + Deadlines::Of(limit);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

struct CaptureRc {
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> rgb;
    uint32_t At(uint32_t x, uint32_t y) const { // 0xRRGGBB; 0xFFFFFFFF outside
        if (x >= w || y >= h) return 0xFFFFFFFFu;
        const uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
};

uint32_t PaletteRgb(uint32_t c) {
    return uint32_t(Graph::PALETTE[c][0]) << 16 | uint32_t(Graph::PALETTE[c][1]) << 8 | Graph::PALETTE[c][2];
}

bool ReadPpm(const std::string& path, CaptureRc& capture) {
    std::ifstream file(path, std::ios::binary);
    std::string magic;
    uint32_t maxval = 0;
    if (!(file >> magic >> capture.w >> capture.h >> maxval) || magic != "P6" || maxval != 255) return false;
    file.get();
    capture.rgb.resize(size_t(capture.w) * capture.h * 3);
    return bool(file.read(reinterpret_cast<char*>(capture.rgb.data()), std::streamsize(capture.rgb.size())));
}

// A file of this run in the test's temporary directory.
std::string TempPath(const std::string& name) { return ::testing::TempDir() + std::to_string(getpid()) + "_" + name; }

bool Capture(const std::string& display, const std::string& id, CaptureRc& capture, const std::string& name) {
    const std::string path = TempPath(name + ".ppm");
    Shell("DISPLAY=" + display + " import -window " + id + " -depth 8 ppm:" + path);
    const bool read = ReadPpm(path, capture);
    std::remove(path.c_str());
    return read;
}

// Keeps a capture as a PNG file in the temporary directory, for a look.
void SavePng(const CaptureRc& capture, const std::string& name) {
    const std::string ppm = TempPath(name + ".ppm");
    std::ofstream file(ppm, std::ios::binary);
    file << "P6\n" << capture.w << " " << capture.h << "\n255\n";
    file.write(reinterpret_cast<const char*>(capture.rgb.data()), std::streamsize(capture.rgb.size()));
    file.close();
    Shell("convert " + ppm + " " + ::testing::TempDir() + name + ".png"); // the latest run's
    std::remove(ppm.c_str());
}

void Keys(const std::string& display, const std::string& id, const std::string& keys) {
    Shell("DISPLAY=" + display + " xdotool windowfocus --sync " + id);
    Shell("DISPLAY=" + display + " xdotool key " + keys);
}

std::string ErrorsPath(const std::string& log) { return log + ".err"; }

// Starts a program on the virtual display, its console going to log, what it
// writes to standard error to log + ".err", and its standard input a pipe
// that stays open (input: the pipe's end). The pipe holds typedAhead before
// the program starts, and nothing after it.
pid_t StartProgram(const std::string& program, const std::string& display, const std::string& log, int& input,
                   const std::string& typedAhead = "") {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    if (write(fds[1], typedAhead.data(), typedAhead.size()) != ssize_t(typedAhead.size())) {
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[0], 0);
        close(fds[1]);
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(ErrorsPath(log).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        setenv("DISPLAY", display.c_str(), 1);
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[0]);
    input = fds[1];
    return pid;
}

// How a program ended ("status 1", "signal 9", from its wait status), then
// its console and its standard error: what a failed run needs to tell why.
std::string HowItEnded(int status, const std::string& console, const std::string& errors) {
    const std::string end = WIFEXITED(status)     ? "status " + std::to_string(WEXITSTATUS(status))
                            : WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                                  : "wait status " + std::to_string(status);
    return end + "\n--- console:\n" + console + "--- standard error:\n" + errors;
}

std::string SelfPath() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, size_t(n)) : std::string();
}

class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (Shell("command -v Xvfb").empty()) ZOLT_SKIP_WITHOUT("Xvfb is not installed");
        ASSERT_TRUE(StartXvfb(server)) << "no virtual X server could be started";
    }
    void TearDown() override { StopXvfb(server); }
    XServerRc server;
};

// ---- The service's own window, run in a child process of this test binary -------------------------
// (a process of its own: the X and SDL libraries keep memory to the end, which the
// leak checker of a sanitizer build must not count against the tests)

TEST_F(WindowTest, ServiceShowsItsPictureScaledAndPassesKeys) {
    int status = -1;
    const std::string output = Shell("DISPLAY=" + server.display + " ASAN_OPTIONS=detect_leaks=0 '" + SelfPath() +
                                         "' --gtest_filter=WindowChild.DISABLED_ServiceWindow"
                                         " --gtest_also_run_disabled_tests",
                                     &status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

TEST(WindowChild, DISABLED_ServiceWindow) {
    const char* env = std::getenv("DISPLAY");
    ASSERT_NE(env, nullptr);
    const std::string display = env;
    Graph::gWindowless = false;
    ASSERT_TRUE(Graph::Init(0, 0, 200, 100));
    EXPECT_TRUE(Graph::HasWindow());
    Graph::SetBkColor(4);
    Graph::ClearScreen(0);
    Graph::Rectangle(0, 0, 99, 99, 14, true);
    Graph::SetGraphWindowTitle("Graph window test");
    const std::string id = FindWindow(display, "^Graph window test$", 5s);
    ASSERT_FALSE(id.empty());

    // The window shows the picture: yellow left half, red right half.
    CaptureRc shot;
    ASSERT_TRUE(Capture(display, id, shot, "service1"));
    EXPECT_EQ(shot.w, 200u);
    EXPECT_EQ(shot.h, 100u);
    EXPECT_EQ(shot.At(50, 50), PaletteRgb(14));
    EXPECT_EQ(shot.At(150, 50), PaletteRgb(4));

    // Keys as the console's callers read them.
    Console::SetKeyInput(Console::KEYS_FROM_QUEUE_ONLY);
    Console::ClearKeys();
    Keys(display, id, "q Return Up Left Right Down space a");
    const std::string expected = std::string("q\r") + '\0' + 'H' + '\0' + 'K' + '\0' + 'M' + '\0' + 'P' + " a";
    std::string got;
    PollUntil(5s, [&] {
        while (Console::KeyPressed()) got += Console::RdKey();
        return got.size() >= expected.size();
    });
    EXPECT_EQ(got, expected);
    Console::SetKeyInput(Console::KEYS_FROM_STDIN);

    // A wider window: the picture keeps its proportions between black bars.
    // The picture is drawn anew once the window has taken its new size.
    Shell("DISPLAY=" + display + " xdotool windowsize --sync " + id + " 600 100");
    PollUntil(5s, [&] {
        return Capture(display, id, shot, "service2") && shot.w == 600u && shot.At(250, 50) == PaletteRgb(14);
    });
    ASSERT_EQ(shot.w, 600u);
    EXPECT_EQ(shot.At(100, 50), 0u);
    EXPECT_EQ(shot.At(250, 50), PaletteRgb(14));
    EXPECT_EQ(shot.At(350, 50), PaletteRgb(4));
    EXPECT_EQ(shot.At(500, 50), 0u);
    // A square one: scaled twice, bars above and below.
    Shell("DISPLAY=" + display + " xdotool windowsize --sync " + id + " 400 400");
    PollUntil(5s, [&] {
        return Capture(display, id, shot, "service3") && shot.h == 400u && shot.At(100, 150) == PaletteRgb(14);
    });
    ASSERT_EQ(shot.h, 400u);
    EXPECT_EQ(shot.At(200, 50), 0u);
    EXPECT_EQ(shot.At(100, 150), PaletteRgb(14));
    EXPECT_EQ(shot.At(300, 250), PaletteRgb(4));
    EXPECT_EQ(shot.At(200, 350), 0u);

    // A change of the picture shows soon after the call returns.
    Graph::SetBkColor(1);
    Graph::ClearScreen(0);
    const bool shown =
        PollUntil(1s, [&] { return Capture(display, id, shot, "service4") && shot.At(200, 200) == PaletteRgb(1); });
    EXPECT_TRUE(shown);

    Graph::Close();
    EXPECT_FALSE(Graph::HasWindow());
    EXPECT_EQ(FindWindow(display, "^Graph window test$", 300ms), "");
}

// ---- The main program in the window ----------------------------------------------------------------

// Where the game puts its players at the start, and its walls: the engine's own
// set-up of the built-in game, replayed in this process.
struct StartRc {
    uint32_t h, w;
    bool walls[MAX_ARENA_HEIGHT + 1][MAX_ARENA_WIDTH + 1][NBR_DIRS];
    int32_t item[MAX_ARENA_HEIGHT + 1][MAX_ARENA_WIDTH + 1]; // image kind, -1: no player
    CampEn camp[MAX_ARENA_HEIGHT + 1][MAX_ARENA_WIDTH + 1];
};

StartRc BuiltInGameStart() {
    using namespace ZOLTEngine;
    using namespace ZOLTInterface;
    ResetEngine();
    StandardLib::ResetStandardLib();
    gConf = ZOLTArenas::SmallArena();
    gMode = GameModeRc{};
    const TeamsAr teams = {XKMoveInDir::XKMoveInDirs, XKSimplePl::XKSimples};
    InitialiseGameVariables();
    CreateArena();
    InitialiseEls(teams);
    CreatePls(teams);
    StartRc start{};
    start.h = gArenaHeight;
    start.w = gArenaWidth;
    for (uint32_t r = 1; r <= start.h; r++)
        for (uint32_t c = 1; c <= start.w; c++) {
            for (uint32_t d = 0; d < NBR_DIRS; d++) start.walls[r][c][d] = gArena[r][c].walls[d];
            const PlRc* pl = gArena[r][c].pl;
            start.item[r][c] = pl != nullptr ? int32_t(ZOLTGui::ItemOfPl(pl)) : -1;
            start.camp[r][c] = pl != nullptr ? pl->prop.camp : BLACK;
        }
    ResetEngine();
    StandardLib::ResetStandardLib();
    return start;
}

// The picture kind (0..3 players, 4 empty) whose colours best match the cell (r, c).
struct MatchRc {
    int32_t item;
    CampEn camp;
};
MatchRc BestMatch(const CaptureRc& shot, uint32_t r, uint32_t c) {
    using namespace ZOLTbitmap;
    initBitmap();
    const Bitmap* pictures[] = {&eater, &ghost, &hunter, &explorer};
    const myColorMap* maps[] = {&eaterMap, &ghostMap, &hunterMap, &explorerMap};
    const uint32_t x0 = (c - 1) * 35 + 2, y0 = (r - 1) * 35 + 109; // the picture's top left
    MatchRc best{4, BLACK};
    uint32_t bestScore = 0;
    for (uint32_t i = 0; i < 32; i++) // the empty cell: all green
        for (uint32_t j = 0; j < 32; j++) bestScore += shot.At(x0 + j, y0 + i) == PaletteRgb(2);
    for (int32_t k = 0; k < 4; k++)
        for (CampEn camp : {WHITE, BLACK}) {
            uint32_t score = 0;
            for (uint32_t i = 0; i < 32; i++)
                for (uint32_t j = 0; j < 32; j++) {
                    const uint32_t letter = uint32_t((*pictures[k])[i][j] - 'a');
                    const uint32_t color = letter == 0 ? (camp == WHITE ? 15 : 0) : (*maps[k])[letter];
                    score += shot.At(x0 + j, y0 + i) == PaletteRgb(color);
                }
            if (score > bestScore) {
                bestScore = score;
                best = MatchRc{k, camp};
            }
        }
    return best;
}

// The middle pixel of side d of cell (r, c).
uint32_t SidePixel(const CaptureRc& shot, uint32_t r, uint32_t c, DirEn d) {
    const uint32_t x0 = (c - 1) * 35, y0 = 107 + (r - 1) * 35;
    switch (d) {
    case UP:
        return shot.At(x0 + 17, y0);
    case RIGHT:
        return shot.At(x0 + 35, y0 + 17);
    case DOWN:
        return shot.At(x0 + 17, y0 + 35);
    case LEFT:
        return shot.At(x0, y0 + 17);
    }
    return 0;
}

// The colour the side d of cell (r, c) must show. A side shared by two cells is
// one line: it is black when a BLACK home mark lies on it (those are drawn
// last), white when a WHITE home mark or a wall of either cell does, else green.
bool Mark(const StartRc& s, uint32_t r, uint32_t c, DirEn d, CampEn camp) {
    const uint32_t row = camp == WHITE ? 1 : s.h;
    const DirEn inner = camp == WHITE ? DOWN : UP;
    return r == row && ((c == 1 && (d == RIGHT || d == inner)) || (c == s.w && (d == LEFT || d == inner)));
}

uint32_t ExpectedSide(const StartRc& s, uint32_t r, uint32_t c, DirEn d) {
    bool black = Mark(s, r, c, d, BLACK), white = Mark(s, r, c, d, WHITE) || s.walls[r][c][d];
    const int32_t nr = int32_t(r) + (d == DOWN) - (d == UP), nc = int32_t(c) + (d == RIGHT) - (d == LEFT);
    if (nr >= 1 && nr <= int32_t(s.h) && nc >= 1 && nc <= int32_t(s.w)) {
        const DirEn back = OppositeDir(d);
        black = black || Mark(s, uint32_t(nr), uint32_t(nc), back, BLACK);
        white = white || Mark(s, uint32_t(nr), uint32_t(nc), back, WHITE) || s.walls[nr][nc][back];
    }
    return PaletteRgb(black ? 0 : white ? 15 : 2);
}

// The engine's message line (the window's last text row, 29 of 474 / 16) shows
// "Game PAUSED ... any key", centred from column (39 - 23) DIV 2 = 8, and
// nothing in columns 1 to 7.
bool ShowsPause(const CaptureRc& shot) {
    uint32_t left = 0, middle = 0;
    for (uint32_t y = 448; y < 464; y++) {
        for (uint32_t x = 0; x < 7 * 13; x++) left += shot.At(x, y) == PaletteRgb(5);
        for (uint32_t x = 7 * 13; x < 31 * 13; x++) middle += shot.At(x, y) == PaletteRgb(5);
    }
    return left == 0 && middle > 100;
}

TEST_F(WindowTest, MainProgramPlaysInTheWindowAndQuits) {
    const std::string program = std::string(ZOLT_BINARY_DIR) + "/ZOLT";
    ASSERT_TRUE(Exists(program)) << program << " is not built";
    const StartRc start = BuiltInGameStart();
    ASSERT_EQ(start.h, 8u);
    ASSERT_EQ(start.w, 10u);

    // The game pauses before its first step: a "p" typed ahead waits on standard
    // input from the program's start, and the engine first looks for a key just
    // before the first player's first step, however long the set-up and the
    // credits take (a "p" typed in the window could come after that step).
    // Standard input then stays open and silent: the next key comes from the window.
    int input = -1;
    const std::string log = TempPath("zolt_window_game.txt");
    const pid_t pid = StartProgram(program, server.display, log, input, "p");
    ASSERT_GT(pid, 0);
    int status = 0;
    bool ended = false;
    auto waitForEnd = [&](std::chrono::milliseconds limit) {
        return PollUntil(limit, [&] { return ended = ended || waitpid(pid, &status, WNOHANG) == pid; });
    };

    const std::string id = FindWindow(server.display, "^ZOLT version 2.00$", 20s);
    CaptureRc shot;
    const bool paused = !id.empty() && PollUntil(20s, [&] {
        return Capture(server.display, id, shot, "zolt_window_game") && ShowsPause(shot);
    });
    if (!id.empty() && paused) {
        EXPECT_EQ(shot.w, 516u); // 495 + 21: fewer than 14 columns
        EXPECT_EQ(shot.h, 474u); // 8 x 35 + 5 + 189
        const std::string geometry = Shell("DISPLAY=" + server.display + " xdotool getwindowgeometry " + id);
        EXPECT_NE(geometry.find("516x474"), std::string::npos) << geometry;

        // The arena: green cells, the walls in white, the home marks, the players at home.
        EXPECT_EQ(shot.At(17 + 35 * 4, 107 + 17 + 35 * 4), PaletteRgb(2));
        for (uint32_t r = 1; r <= start.h; r++)
            for (uint32_t c = 1; c <= start.w; c++) {
                for (DirEn d : {UP, RIGHT, DOWN, LEFT})
                    EXPECT_EQ(SidePixel(shot, r, c, d), ExpectedSide(start, r, c, d))
                        << "cell " << r << "," << c << " side " << int(d);
                if (start.item[r][c] >= 0) {
                    const MatchRc match = BestMatch(shot, r, c);
                    EXPECT_EQ(match.item, start.item[r][c]) << "cell " << r << "," << c;
                    EXPECT_EQ(match.camp, start.camp[r][c]) << "cell " << r << "," << c;
                } else if (r == 1 || r == start.h) {
                    EXPECT_EQ(BestMatch(shot, r, c).item, 4) << "cell " << r << "," << c;
                }
            }
    }
    if (paused) SavePng(shot, "zolt_window_game"); // the game's window as it stood paused

    // "q" typed in the window ends the program at once with status 9.
    if (!id.empty()) Keys(server.display, id, "q");
    waitForEnd(15s);
    close(input);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    const std::string console = ProgramRun::Slurp(log);
    const std::string errors = ProgramRun::Slurp(ErrorsPath(log));
    std::remove(log.c_str());
    std::remove(ErrorsPath(log).c_str());
    ASSERT_FALSE(id.empty()) << "no window named \"ZOLT version 2.00\"\n" << console << errors;
    EXPECT_TRUE(paused) << "the game did not pause\n" << console << errors;
    EXPECT_TRUE(ended) << "the program did not end on q";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9) << HowItEnded(status, console, errors);
    EXPECT_NE(console.find("video mode set..\nGetting video info...  29 <-> 39\n"), std::string::npos) << console;
}

// The built-in game played in the window from its start to its end: "+" typed
// in the window speeds the animation up, and at the end one key ends the program.
TEST_F(WindowTest, MainProgramPlaysToTheEndAndEndsAfterOneKey) {
    const std::string program = std::string(ZOLT_BINARY_DIR) + "/ZOLT";
    ASSERT_TRUE(Exists(program)) << program << " is not built";
    int input = -1;
    const std::string log = TempPath("zolt_window_whole_game.txt");
    const pid_t pid = StartProgram(program, server.display, log, input);
    ASSERT_GT(pid, 0);
    auto console = [&] { return ProgramRun::Slurp(log); };
    const std::string id = FindWindow(server.display, "^ZOLT version 2.00$", 20s);
    if (!id.empty()) Keys(server.display, id, "plus plus plus plus plus");
    // The statistics end with the mines line; the prompt itself is in the window.
    const bool atEnd =
        !id.empty() && PollUntil(120s, [&] { return console().find("\nMines:    ") != std::string::npos; });
    int status = 0;
    bool ended = false;
    if (atEnd) {
        std::this_thread::sleep_for(500ms);
        ended = waitpid(pid, &status, WNOHANG) == pid;
        EXPECT_FALSE(ended) << "the program did not wait for the last key";
        Keys(server.display, id, "space");
        PollUntil(10s, [&] { return ended = ended || waitpid(pid, &status, WNOHANG) == pid; });
    }
    close(input);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    const std::string output = console();
    const std::string errors = ProgramRun::Slurp(ErrorsPath(log));
    std::remove(log.c_str());
    std::remove(ErrorsPath(log).c_str());
    ASSERT_FALSE(id.empty()) << "no window named \"ZOLT version 2.00\"\n" << output << errors;
    EXPECT_TRUE(atEnd) << output << errors;
    EXPECT_TRUE(ended) << "the program did not end after one key";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << HowItEnded(status, output, errors);
    EXPECT_NE(output.find("TURN 30\n"), std::string::npos);
    EXPECT_NE(output.find("These points are scored by:"), std::string::npos);
}

} // namespace
