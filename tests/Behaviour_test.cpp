// The behaviour call: the checks of a returned move list, its release, and
// the reports of failures in team code and in move lists, in the process and
// in child processes that the failure ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "EngineFixture.h"
#include "HostileTeams.h"
#include "RequiredEnvironment.h"
#include "XKRandomPl.h"
#include "ZOLTRecordPool.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

using namespace EngineFixture;

// ---- Watching the release of links ----------------------------------------------
//
// The engine frees move links and view entries with delete. In the plain build
// most of them come from the record pool, which marks a freed record and
// counts a second free instead of doing it. For those from the heap this test
// binary's operator new and delete note, for the addresses that a test
// watches, how often each was freed (a second free is counted, not done); an
// address handed out again by new is no longer watched. Under
// AddressSanitizer a freed address is a poisoned one, and the sanitizer
// itself stops at a double free.
namespace FreeWatch {

// The table is a fixed array because operator new and delete search it and must not allocate
// themselves. The longest list that this file hands to FreedOnce has 1500 links.
constexpr size_t MAX_WATCHED = 4096;

struct WatchedRc {
    const void* address;
    uint32_t timesFreed;
    // Set when operator new hands the address out again during the release. From then on a free
    // belongs to the new owner, so Find passes the entry over and FreedOnce does not judge it.
    bool reused;
};

WatchedRc gWatched[MAX_WATCHED]; // sorted by address while gWatching
size_t gNbrWatched = 0;
// True only while FreedOnce runs release(), after the table has been filled and sorted. While it
// is false, Find returns nullptr and the operators below act as plain malloc and free.
bool gWatching = false;

// Looks an address up by binary search, for operator new and delete. It must not allocate, or it
// would call itself through operator new.
WatchedRc* Find(const void* address) {
    if (!gWatching) return nullptr;
    WatchedRc* const end = gWatched + gNbrWatched;
    // lower_bound gives the first entry not below the address, which may be a neighbour or the
    // end, so the return line still checks for the end and for equality.
    WatchedRc* found =
        std::lower_bound(gWatched, end, address, [](const WatchedRc& w, const void* a) { return w.address < a; });
    return found != end && found->address == address && !found->reused ? found : nullptr;
}

} // namespace FreeWatch

#if !defined(__SANITIZE_ADDRESS__)
void* operator new(std::size_t size) {
    // malloc(0) may return nullptr, which the next line would take for lack of memory, so a size
    // of 0 asks for one byte.
    void* memory = std::malloc(size == 0 ? 1 : size);
    if (memory == nullptr) throw std::bad_alloc();
    // A watched record is live when watching starts, so malloc can return its address only after a
    // first free has really been done.
    if (FreeWatch::WatchedRc* watched = FreeWatch::Find(memory)) watched->reused = true;
    return memory;
}
void operator delete(void* memory) noexcept {
    if (FreeWatch::WatchedRc* watched = FreeWatch::Find(memory)) {
        // The first free goes on to std::free. A second one stops here with timesFreed at 2, so
        // the heap stays intact and FreedOnce can report the count.
        if (++watched->timesFreed > 1) return;
    }
    std::free(memory);
}
// The compiler may call this sized form for a delete of a complete type. Forwarding it makes both
// forms count in the same place.
void operator delete(void* memory, std::size_t) noexcept { ::operator delete(memory); }
#endif

namespace {

// Runs release() and tells whether each of `links` was freed exactly once.
template <class F>::testing::AssertionResult FreedOnce(const std::vector<const void*>& links, F release) {
#if defined(__SANITIZE_ADDRESS__)
    // A freed chunk stays in the sanitizer's quarantine, poisoned.
    release();
    // Only the address is asked about. The record behind it is not read, since by now it should be
    // freed.
    for (const void* link : links)
        if (__asan_address_is_poisoned(link) == 0) return ::testing::AssertionFailure() << "a link not freed";
    return ::testing::AssertionSuccess();
#else
    using namespace FreeWatch;
    using namespace ZOLTRecordPool;
    // A record of the pool goes back to its free list, marked free; a second
    // free is counted there. The records from the heap are watched.
    std::vector<const void*> pooled;
    // Taken before release() and compared at the end, so that double frees counted earlier are not
    // blamed on this release.
    const uint32_t doubleFrees = DoubleFrees(VIEW_ENTRIES) + DoubleFrees(MOVE_LINKS);
    gNbrWatched = 0;
    for (const void* link : links) {
        // The helper serves move links and view entries alike, so both pools are asked. An address
        // that neither holds came from the heap.
        if (Holds(VIEW_ENTRIES, link) || Holds(MOVE_LINKS, link))
            pooled.push_back(link);
        else
            gWatched[gNbrWatched++] = WatchedRc{link, 0, false};
    }
    // Find needs ascending addresses, and list order does not promise them. The sort has to come
    // before gWatching is set.
    std::sort(gWatched, gWatched + gNbrWatched,
              [](const WatchedRc& a, const WatchedRc& b) { return a.address < b.address; });
    gWatching = true;
    release();
    // Switched off before the results are read: building a failure message allocates and frees,
    // which could otherwise change the table.
    gWatching = false;
    for (size_t i = 0; i < gNbrWatched; i++) {
        if (gWatched[i].reused) continue;
        if (gWatched[i].timesFreed != 1)
            return ::testing::AssertionFailure() << "a link freed " << gWatched[i].timesFreed << " times";
    }
    // The vector does not record which pool a link came from, so a yes from either one counts as
    // freed.
    for (const void* link : pooled)
        if (!IsFree(VIEW_ENTRIES, link) && !IsFree(MOVE_LINKS, link))
            return ::testing::AssertionFailure() << "a link of the pool not freed";
    if (DoubleFrees(VIEW_ENTRIES) + DoubleFrees(MOVE_LINKS) != doubleFrees)
        return ::testing::AssertionFailure() << "a link of the pool freed twice";
    return ::testing::AssertionSuccess();
#endif
}

// A list of `nbr` links, each going RIGHT; its links in order in `links`.
MoveLL MakeList(uint32_t nbr, std::vector<MoveRc*>& links) {
    links.clear();
    MoveLL head = nullptr;
    // The links come from new because DisposeMoveLL ends their life with delete.
    for (uint32_t i = 0; i < nbr; i++) links.push_back(new MoveRc{RIGHT, false, UP, nullptr});
    // Written as i + 1 < nbr because nbr - 1 would wrap round for an empty list. With nbr = 3 it
    // joins 0 to 1 and 1 to 2, and the last link keeps its nullptr.
    for (uint32_t i = 0; i + 1 < nbr; i++) links[i]->next = links[i + 1];
    if (nbr > 0) head = links[0];
    return head;
}

// Turns the links into plain addresses, a copy that FreedOnce can still compare once the links
// themselves are gone.
std::vector<const void*> Addresses(const std::vector<MoveRc*>& links) {
    return std::vector<const void*>(links.begin(), links.end());
}

MoveLL gListToReturn = nullptr; // what ReturnList hands back
bool gCalled = false;
// Volatile, so the compiler has to read the pointer at run time and cannot drop or rewrite a store
// through a null it could foresee.
int* volatile gNullPointer = nullptr;
// The volatile read counts as a side effect. Without one, C++ lets the compiler assume that a loop
// comes to an end.
volatile bool gForever = true;

// A behaviour receives only the player and the view, so a test hands its list over through
// gListToReturn.
MoveLL ReturnList(PropRc, ViewLL) { return gListToReturn; }

// Row 1 is the top row, so the step UP leaves the arena. This gives a failure raised by Move
// itself, without any signal.
MoveLL MoveOffTheTopRow(PropRc prop, ViewLL) {
    PosRc pos = prop.pos;
    pos.x = 1;
    Move(pos, UP);
    return nullptr;
}

// noinline keeps the fault inside a call of its own. The sanitizers are kept out so that the store
// reaches the engine's guard as a SIGSEGV instead of ending in a sanitizer report.
__attribute__((noinline, no_sanitize("undefined", "address"))) MoveLL FollowNull(PropRc, ViewLL) {
    *gNullPointer = 1;
    return nullptr;
}

MoveLL LoopForever(PropRc, ViewLL) {
    while (gForever) {}
    return nullptr;
}

// Uses up the stack quickly: at 512 bytes or more a call, 1 MB is gone within 2048 calls.
__attribute__((noinline, no_sanitize("undefined", "address"))) int Recurse(int depth) {
    volatile char frame[512];
    frame[0] = char(depth);
    if (gNullPointer != nullptr) return 0; // never: keeps the compiler from calling this endless
    // Adding the volatile frame[0] after the inner call means the call is not the last action, so
    // it cannot be turned into a loop that needs no more stack.
    return Recurse(depth + 1) + frame[0];
}

MoveLL RecurseWithoutEnd(PropRc, ViewLL) {
    Recurse(0);
    return nullptr;
}

// Faults like FollowNull but runs as an init procedure, outside any behaviour call, so its failure
// text speaks of team code in general.
__attribute__((noinline, no_sanitize("undefined", "address"))) void FaultyInit(CampEn, StringAr) { *gNullPointer = 1; }

MoveLL NoteCall(PropRc, ViewLL) {
    gCalled = true;
    return nullptr;
}

// Describes the player that SetUp builds, a Black ghost at row 4, column 17. Both must be changed
// together, since the reports are compared letter by letter, trailing spaces included.
const std::string PLAYER_LINES = " type of the player is : Ghost \n"
                                 " player of team        : Black \n"
                                 " player's position is  : 4, 17 \n"
                                 "\n";

// The report for a failure inside the behaviour itself. It names Beta because the test player is
// Black, the second entry of teamNames.
std::string BehaviourReport() {
    return "The ZOLTEngine has detected an error in a behaviour procedure of Beta!\n" + std::string(80, '-') +
           "\n"
           " The error occured during the move of the following player:\n" +
           PLAYER_LINES +
           " Dump of the all the properties of the player:\n"
           "Black Ghost 2 #moves = 5 \n" +
           HeaderLine();
}

// The report for a failure met while walking a list. `whose` differs by stage: "the following
// player:" from the check after the call, "player:" from the release. `ctr` counts links from 1.
std::string MoveLLReport(const char* whose, uint32_t ctr) {
    return "The ZOLTEngine has detected an error in a move Linked List!\n" + std::string(59, '-') + "\n" +
           " The error occured in the move LL (output) of " + whose + "\n" + PLAYER_LINES +
           " The error occured in link " + std::to_string(ctr) +
           ". Check the LL you created!\n"
           " Does the last link ends with a NIL in its .next field?\n" +
           HeaderLine();
}

// Gives each test one Black ghost as the player on turn. Failures are caught in Call, and gPlNow
// shows whether a report has been given: it is nullptr afterwards.
class BehaviourTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        pl = PlRc{};
        pl.prop = PropRc{BLACK, GHOST, 2, PosRc{4, 17}, NBR_MOVES_GHOST, 0, 0, false};
        // A failure is reported only while a player is set here.
        // ReportedFailurePassesOnWithoutAReport clears it and gets no output.
        gPlNow = &pl;
        gListToReturn = nullptr;
        gCalled = false;
    }
    void TearDown() override {
        // Puts the limit back so that a test which shortens it does not pass the short limit on to
        // the next one.
        Failure::gTeamCallTimeLimit = 10.0f;
        EngineTest::TearDown();
    }

    // Calls the player's behaviour; the failure it raised, or none.
    MoveLL Call(BehaviourProc proc, std::string* failure = nullptr, bool* headerPrinted = nullptr) {
        // Without a failure both outputs stay as they were, so callers give them start values that
        // the expected result would change. A nullptr result alone does not tell a failure from an
        // empty list.
        try {
            return CallPlBehaviour(proc, pl.prop, nullptr, teamNames);
        } catch (const Failure::Error& error) {
            if (failure != nullptr) *failure = error.what();
            if (headerPrinted != nullptr) *headerPrinted = error.headerPrinted;
        }
        return nullptr;
    }

    PlRc pl;
    TeamNamesAr teamNames = {ToStringAr("Alpha"), ToStringAr("Beta")};
};

TEST_F(BehaviourTest, SoundListsPassSilentlyAndAreFreedOnce) {
    std::vector<MoveRc*> links;
    // Length 0 stands for a player that does not move: nullptr must pass both the check and the
    // release.
    const uint32_t lengths[] = {0, 1, 7};
    for (uint32_t length : lengths) {
        gListToReturn = MakeList(length, links);
        if (length == 7) links[3]->putWallDir = DirEn(9); // read only with putWall
        EXPECT_EQ(Call(ReturnList), gListToReturn);
        EXPECT_EQ(Console::TakeCaptured(), "");
        EXPECT_EQ(gPlNow, &pl);
        // The second argument of DisposeMoveLL is the number of the first link handed over, from
        // which a report counts on. A whole list starts at 1.
        EXPECT_TRUE(FreedOnce(Addresses(links), [] { DisposeMoveLL(gListToReturn, 1); }));
    }
}

TEST_F(BehaviourTest, FaultyFieldsAreReportedAndTheListKept) {
    std::vector<MoveRc*> links;
    gListToReturn = MakeList(3, links);
    // The four directions have the values 0 to 3, so 4 is the first one out of range. Reports
    // count from 1, which makes links[1] link 2.
    links[1]->dir = DirEn(4);
    links[2]->putWall = true;
    links[2]->putWallDir = DirEn(7);
    EXPECT_EQ(Call(ReturnList), gListToReturn);
    EXPECT_EQ(Console::TakeCaptured(),
              "ERROR for Black Ghost 2  in its output moveLL: field dir of link 2 is > MAX(DirEn)!\n"
              "ERROR for Black Ghost 2  in its output moveLL: field putWallDir of link 3 is > MAX(DirEn)!\n");
    // The check only reports a bad field. It leaves the value in place for whoever reads the list
    // next.
    EXPECT_EQ(links[1]->dir, DirEn(4));
    EXPECT_EQ(gPlNow, &pl);
    DisposeMoveLL(gListToReturn, 1);
}

TEST_F(BehaviourTest, OverlongListIsReportedPerLinkAndTheGameGoesOn) {
    std::vector<MoveRc*> links;
    // Links up to number 1000 pass without a word and each one beyond gives its own message, so
    // 1003 links give three, for 1001, 1002 and 1003.
    gListToReturn = MakeList(1003, links);
    EXPECT_EQ(Call(ReturnList), gListToReturn);
    std::string expected;
    for (uint32_t ctr = 1001; ctr <= 1003; ctr++)
        expected += "ERROR for Black Ghost 2  in its output moveLL: the LL contains more than " + std::to_string(ctr) +
                    " links!\nCheck that it is not a circular LL or just too big?\n";
    EXPECT_EQ(Console::TakeCaptured(), expected);
    EXPECT_EQ(gPlNow, &pl);
    EXPECT_TRUE(FreedOnce(Addresses(links), [] { DisposeMoveLL(gListToReturn, 1); }));
}

TEST_F(BehaviourTest, ReleaseOfAVeryLongListKeepsTheStack) {
    std::vector<MoveRc*> links;
    // A release that called itself for each link would need a million nested calls here and
    // overflow the stack.
    const MoveLL list = MakeList(1000000, links);
    gPlNow = nullptr;
    EXPECT_NO_THROW(DisposeMoveLL(list, 1));
}

TEST_F(BehaviourTest, CircularListIsReportedOnceAndFreedOnce) {
    struct CaseRc {
        uint32_t length, backTo; // the last link points back to link backTo
        const char* description;
    };
    // The cases cover a loop that starts inside the list, a link that points to itself, and a loop
    // longer than the 1000 links that pass without a message.
    const CaseRc cases[] = {
        {4, 2, "circular move list: link 4 points back to link 2"},
        {1, 1, "circular move list: link 1 points back to link 1"},
        {1500, 1, "circular move list: link 1500 points back to link 1"},
    };
    for (const CaseRc& c : cases) {
        std::vector<MoveRc*> links;
        gListToReturn = MakeList(c.length, links);
        // backTo counts from 1: for {4, 2} links[3] is joined to links[1].
        links.back()->next = links[c.backTo - 1];
        gPlNow = &pl;
        std::string failure;
        bool headerPrinted = false;
        // The failing call is itself the release under watch: when the check finds a circle, the
        // engine frees the links before the failure reaches the caller.
        EXPECT_TRUE(FreedOnce(Addresses(links), [&] { Call(ReturnList, &failure, &headerPrinted); }));
        EXPECT_EQ(failure, c.description);
        EXPECT_TRUE(headerPrinted);
        EXPECT_EQ(gPlNow, nullptr);
        const std::string output = Console::TakeCaptured();
        const std::string report = MoveLLReport("the following player:", c.length);
        ASSERT_GE(output.size(), report.size());
        // Only the end of the output is compared, because the list of 1500 links also passes the
        // 1000-link limit and may print messages before this report.
        EXPECT_EQ(output.substr(output.size() - report.size()), report) << c.description;
    }
    // Released directly, a circular list ends where it points back.
    std::vector<MoveRc*> links;
    const MoveLL list = MakeList(5, links);
    // Link 5 points back to link 3. The release must free all five links once, stop there, and
    // print nothing.
    links[4]->next = links[2];
    EXPECT_TRUE(FreedOnce(Addresses(links), [list] { DisposeMoveLL(list, 1); }));
    EXPECT_EQ(Console::TakeCaptured(), "");
}

TEST_F(BehaviourTest, FailureInTeamCodeGivesOneReport) {
    struct CaseRc {
        BehaviourProc proc;
        const char* description; // nullptr: the failure's own text
    };
    // Three ways to fail: a failure raised by the interface, a signal turned into a failure, and a
    // missing procedure. All must end in the same report and differ only in the failure text.
    const CaseRc cases[] = {
        {MoveOffTheTopRow, nullptr},
        {FollowNull, "memory fault (SIGSEGV) in the behaviour procedure: an empty or invalid pointer was followed"},
        {nullptr, "empty procedure called: the behaviour procedure"},
    };
    for (const CaseRc& c : cases) {
        gPlNow = &pl;
        std::string failure;
        bool headerPrinted = false;
        Call(c.proc, &failure, &headerPrinted);
        if (c.description != nullptr) {
            EXPECT_EQ(failure, c.description);
        }
        EXPECT_FALSE(failure.empty());
        EXPECT_TRUE(headerPrinted);
        EXPECT_EQ(gPlNow, nullptr);
        EXPECT_EQ(Console::TakeCaptured(), BehaviourReport());
    }
}

TEST_F(BehaviourTest, ReportedFailurePassesOnWithoutAReport) {
    gPlNow = nullptr;
    std::string failure;
    // Starts as true, so that the check below proves the flag was set to false by the failure.
    bool headerPrinted = true;
    Call(MoveOffTheTopRow, &failure, &headerPrinted);
    EXPECT_FALSE(failure.empty());
    EXPECT_FALSE(headerPrinted);
    EXPECT_EQ(Console::TakeCaptured(), "");
}

TEST_F(BehaviourTest, KeyboardPlayedPlayerIsNotCalledAndItsViewFreed) {
    gMode.playInteractively[BLACK][KindIndex(GHOST)] = true;
    ViewLL view = nullptr;
    std::vector<const void*> entries;
    for (int i = 0; i < 3; i++) {
        // Each new entry goes in front of the earlier ones, so view ends as the head of all three.
        view = new ViewRc{APPLE, WHITE, 0, PosRc{1, 1}, view};
        entries.push_back(view);
    }
    // A start value other than nullptr, so that the check below proves the call really returned an
    // empty list. It is never followed.
    MoveLL moves = reinterpret_cast<MoveLL>(1);
    EXPECT_TRUE(FreedOnce(entries, [&] { moves = CallPlBehaviour(NoteCall, pl.prop, view, teamNames); }));
    EXPECT_EQ(moves, nullptr);
    EXPECT_FALSE(gCalled);
    EXPECT_EQ(gPlNow, &pl);
}

TEST_F(BehaviourTest, FaultWhileWalkingOrReleasingAListIsReportedOnce) {
    // Address 16 is not null, so it passes a test for the end of the list, but it lies in memory
    // that is not mapped, and reading a link there faults.
    MoveRc* const invalid = reinterpret_cast<MoveRc*>(16);
    std::vector<MoveRc*> links;
    gListToReturn = MakeList(3, links);
    links[2]->next = invalid;
    std::string failure;
    Call(ReturnList, &failure);
    EXPECT_EQ(failure, "memory fault (SIGSEGV) in the move list check: an empty or invalid pointer was followed");
    // The three sound links are counted first, so the fault belongs to link 4.
    EXPECT_EQ(Console::TakeCaptured(), MoveLLReport("the following player:", 4));
    EXPECT_EQ(gPlNow, nullptr);

    gPlNow = &pl;
    try {
        // The release starts at the second link and is told so by the 2. Links 2 and 3 are sound,
        // and the report must again say 4 rather than count from this start.
        DisposeMoveLL(links[1], 2);
        ADD_FAILURE() << "no failure";
    } catch (const Failure::Error& error) {
        EXPECT_STREQ(error.what(),
                     "memory fault (SIGSEGV) in the move list release: an empty or invalid pointer was followed");
        EXPECT_TRUE(error.headerPrinted);
    }
    EXPECT_EQ(Console::TakeCaptured(), MoveLLReport("player:", 4));
    EXPECT_EQ(gPlNow, nullptr);
    for (MoveRc* link : links) delete link;
}

TEST_F(BehaviourTest, LinkNotMadeWithNewIsTheTeamsFault) {
    // The pool can tell that a link is not one of its records only while it is on and no move link
    // has had to come from the heap.
    if (!ZOLTRecordPool::POOL_ON || ZOLTRecordPool::Overflowed(ZOLTRecordPool::MOVE_LINKS))
        GTEST_SKIP() << "only the record pool tells a link made with new";
    static MoveRc staticLink{RIGHT, false, UP, nullptr};
    MoveRc stackLink{RIGHT, false, UP, nullptr};
    struct CaseRc {
        MoveRc* outsider; // link 3 of the list
        const char* what;
    };
    const CaseRc cases[] = {{&staticLink, "static"}, {&stackLink, "on the stack"}};
    for (const CaseRc& c : cases) {
        std::vector<MoveRc*> links;
        gListToReturn = MakeList(2, links);
        // Shows that messages about earlier links are still printed, and stand before the report
        // that ends the call.
        links[0]->dir = DirEn(4); // reported before the outsider is met
        links[1]->next = c.outsider;
        gPlNow = &pl;
        std::string failure;
        bool headerPrinted = false;
        Call(ReturnList, &failure, &headerPrinted);
        EXPECT_EQ(failure, "move link 3 was not made with new: a record on the stack or a static one") << c.what;
        EXPECT_TRUE(headerPrinted);
        EXPECT_EQ(gPlNow, nullptr);
        EXPECT_EQ(Console::TakeCaptured(),
                  "ERROR for Black Ghost 2  in its output moveLL: field dir of link 1 is > MAX(DirEn)!\n" +
                      MoveLLReport("the following player:", 3))
            << c.what;
        // Only the two links made with new are deleted. The outsider is not in `links`, and delete
        // must not be used on it.
        for (MoveRc* link : links) delete link;
    }
}

// ---- The failure ends the program ------------------------------------------------------

TEST_F(BehaviourTest, FaultyTeamCodeEndsTheProgramWithTheTerminalRestored) {
    struct CaseRc {
        BehaviourProc proc;
        const char* description;
    };
    const CaseRc cases[] = {
        {FollowNull, "memory fault (SIGSEGV) in the behaviour procedure: an empty or invalid pointer was followed"},
        {LoopForever, "the behaviour procedure did not return within 0.3 seconds"},
        {RecurseWithoutEnd, "stack overflow in the behaviour procedure: a recursion without end, or one too deep"},
    };
    const std::string expected = BehaviourReport();
    for (const CaseRc& c : cases) {
        ChildProcess::PtyChildRc child;
        const BehaviourProc proc = c.proc;
        // The child and the test take turns: the child enters key mode, prints READY and waits for
        // a key. The test reads the terminal's settings and then sends the key, and only after
        // that does the team code run.
        if (!ChildProcess::PtyStart(child, [this, proc] {
                // Set inside the child, so the test process keeps its own limit. The value must
                // agree with the 0.3 seconds in the text expected for LoopForever.
                Failure::gTeamCallTimeLimit = 0.3f;
                Console::KeyPressed(); // the terminal is in key mode from here
                Console::WrStr("READY");
                Console::WrLn();
                Console::RdKey(); // the parent has looked at the terminal
                CallPlBehaviour(proc, pl.prop, nullptr, teamNames);
            }))
            ZOLT_SKIP_WITHOUT("no terminal to be had");
        ASSERT_TRUE(ChildProcess::PtyWaitFor(child, "READY\r\n"));
        // Read while the child still waits in RdKey. After the key is sent the child may end at
        // once and restore the terminal.
        const termios before = ChildProcess::PtySettings(child);
        ChildProcess::PtySend(child, "g");
        ChildProcess::PtyFinish(child);
        // Read after the child has ended but before PtyClose gives the terminal up.
        const termios after = ChildProcess::PtySettings(child);
        ChildProcess::PtyClose(child);
        EXPECT_TRUE(ChildProcess::ExitedWith(child.result, Failure::FAILURE_EXIT_STATUS)) << c.description;
        EXPECT_EQ(ChildProcess::WithoutCR(child.output), "READY\n" + expected + c.description + "\n");
        EXPECT_EQ(before.c_lflag & (ICANON | ECHO), 0u); // key mode was on
        EXPECT_EQ(after.c_lflag, child.start.c_lflag) << c.description;
        // Comparing with the start settings alone would also pass if the terminal had started in
        // key mode, so line input and echo are checked to be on.
        EXPECT_EQ(after.c_lflag & (ICANON | ECHO), tcflag_t(ICANON | ECHO)) << c.description;
    }
}

TEST_F(BehaviourTest, FaultInAnInitProcedureIsReportedByTheLoop) {
    const TeamRc faulty = {ToStringAr("The Faulty"), {NoteCall, nullptr, nullptr, nullptr}, FaultyInit, NoEnd};
    // Both places hold the same team, so the name in the report is The Faulty whichever one is
    // called.
    const TeamsAr teams = {faulty, faulty};
    gPlNow = nullptr;
    try {
        CallInitTeamProc(teams, WHITE);
        ADD_FAILURE() << "no failure";
    } catch (const Failure::Error& error) {
        // The text says "team code" because no behaviour procedure is running. The report printed
        // before it names the init procedure instead.
        EXPECT_STREQ(error.what(), "memory fault (SIGSEGV) in team code: an empty or invalid pointer was followed");
        EXPECT_TRUE(error.headerPrinted);
    }
    EXPECT_EQ(Console::TakeCaptured(),
              "The ZOLTEngine has detected an error in the init team procedure of The Faulty!\n" +
                  std::string(80, '-') + "\n" + HeaderLine());
}

// However team code ends the game (a fault the guard catches, an abort, exit(),
// a loop deaf to the time limit's signal), the single game ends with status 1
// and one report that names the team and the player, never the engine's.
TEST_F(BehaviourTest, WholeGameEndsWithTheBehaviourReportAlone) {
    using namespace HostileTeams;
    struct CaseRc {
        TeamRc team;
        const char* description;
    } const cases[] = {
        {Hostile<FOLLOW_NULL>(),
         "memory fault (SIGSEGV) in the behaviour procedure: an empty or invalid pointer was followed"},
        {Hostile<ABORT>(), "abort (SIGABRT) in the behaviour procedure: the program was aborted"},
        {Hostile<EXIT>(), "exit called in the behaviour procedure: team code may not end the program"},
        {Hostile<LOOP_WITH_ALARM_BLOCKED>(), "the behaviour procedure did not return within 0.2 seconds"},
    };
    for (const CaseRc& c : cases) {
        SCOPED_TRACE(c.description);
        // A copy for the lambda to capture by value, as c is only a reference to the current case.
        const TeamRc team = c.team;
        const ChildProcess::ResultRc result = ChildProcess::Run([team] {
            Console::SetKeyInput(Console::KEYS_FROM_QUEUE_ONLY);
            Failure::gTeamCallTimeLimit = 0.2f;
            // The hostile team is given first and so plays White, the camp that the report is
            // checked for below. The random team only fills the other side.
            PlayZOLT(ZOLTArenas::SmallArena(), QuietMode(), team, XKRandomPl::XKRandoms);
        });
        EXPECT_TRUE(ChildProcess::ExitedWith(result, Failure::FAILURE_EXIT_STATUS)) << result.status;
        const std::string& out = result.output;
        const std::string first = "The ZOLTEngine has detected an error in a behaviour procedure of The Hostile!\n";
        const size_t report = out.find(first);
        // ASSERT rather than EXPECT, because the searches below start from this position.
        ASSERT_NE(report, std::string::npos) << out;
        // The search starts one character after the first report, so anything it finds is a second
        // one.
        EXPECT_EQ(out.find(first, report + 1), std::string::npos) << "reported twice";
        EXPECT_EQ(out.find("NOT in your code"), std::string::npos) << out;
        EXPECT_NE(out.find(" player of team        : White \n", report), std::string::npos);
        const std::string end = HeaderLine() + c.description + "\n";
        ASSERT_GE(out.size(), end.size());
        EXPECT_EQ(out.substr(out.size() - end.size()), end);
        // find gives the first header line. If that one already belongs to the closing text, no
        // other was printed before it.
        EXPECT_EQ(out.find(HeaderLine()), out.size() - end.size()) << "one header line";
    }
}

} // namespace
