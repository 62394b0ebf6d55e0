// The ladder's pages at its size (LadderBenchData.h: 200 entrants, 1,000
// versions, 1,000,000 done games), asked for over HTTP as a browser would:
// the ladder's routes on a web server on loopback, a connection per request,
// the time from connecting to the last byte of the answer. No games are
// played: the pages only read. The counter is the answer's body in bytes.
#include <benchmark/benchmark.h>
#include <signal.h>

#include <string>

#include "../ladder/internal/Ladder.h" // the ladder's state, built here as the program builds it
#include "../tests/WebClient.h"
#include "LadderBenchData.h"
#include "ZOLTStore.h"
#include "ZOLTWebServer.h"

namespace {

using LadderBenchData::Check;

// The ladder serving the generated database, started once for all the cases.
// The store is opened as a READER: every page asked for here only reads (no
// visitor signs in, so no session is written), a READER takes no lock and
// migrates nothing, and so the benchmark may run beside a server on the same
// file. A SERVER would also queue again the games it finds running, a write.
ZOLTLadder::LadderRc* gLadder = nullptr;

uint16_t LadderPort() {
    static const uint16_t port = [] {
        signal(SIGPIPE, SIG_IGN); // a client gone is an error on its socket, not the end of the benchmark
        std::string error;
        auto* ladder = new ZOLTLadder::LadderRc; // kept to the end: the routes hold it
        gLadder = ladder;
        ladder->settings.database = LadderBenchData::Database();
        ladder->store = ZOLTStore::Open(ladder->settings.database, ZOLTStore::READER, error);
        Check(ladder->store != nullptr, error);
        ZOLTWebServer::SettingsRc web;
        web.address = "127.0.0.1";
        web.port = 0;
        static ZOLTWebServer::ServerAr server = ZOLTWebServer::Make(web);
        ZOLTLadder::AddRoutes(*server, *ladder);
        Check(ZOLTWebServer::Start(*server, error), error);
        return ZOLTWebServer::Port(*server);
    }();
    return port;
}

// Asks for each path in turn; the time is per request, the counter the mean body.
void AskOver(benchmark::State& state, const std::string& first, bool byTeam) {
    const uint16_t port = LadderPort();
    double bytes = 0;
    int64_t asked = 0;
    for (auto _ : state) {
        const std::string path = byTeam ? first + std::to_string(asked % LadderBenchData::ENTRANTS + 1) : first;
        const WebClient::AnswerRc answer = WebClient::Ask(port, WebClient::Get(path));
        if (answer.status != 200 || answer.body.empty()) {
            state.SkipWithError(("GET " + path + ": status " + std::to_string(answer.status) + ", " +
                                 std::to_string(answer.body.size()) + " bytes")
                                    .c_str());
            break;
        }
        bytes += double(answer.body.size());
        asked++;
    }
    state.counters["body_bytes"] = asked > 0 ? bytes / double(asked) : 0;
}

// The standings page: every team's rating, games and win rate.
void BM_StandingsPage(benchmark::State& state) { AskOver(state, "/", false); }
// A team's page, each team in turn: versions, the rating plot of all its games, recent games, head to head.
void BM_TeamPage(benchmark::State& state) { AskOver(state, "/team/", true); }
// What the standings page polls for its live updates.
void BM_StandingsApi(benchmark::State& state) { AskOver(state, "/api/standings", false); }
// What a team's page polls.
void BM_TeamApi(benchmark::State& state) { AskOver(state, "/api/team/", true); }

// The work is done in the server's threads: the wall clock is the measure.
// The whole crosstable, every team against every other.
void BM_CrosstablePage(benchmark::State& state) { AskOver(state, "/crosstable", false); }

// The standings' fit made again, as the games do every few seconds while
// games end: the teams' wins read, the Bradley-Terry ratings and intervals.
void BM_Refit(benchmark::State& state) {
    LadderPort();
    for (auto _ : state)
        if (!ZOLTLadder::Refit(*gLadder)) {
            state.SkipWithError("the teams' wins could not be read");
            break;
        }
}

BENCHMARK(BM_StandingsPage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CrosstablePage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Refit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TeamPage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StandingsApi)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TeamApi)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
