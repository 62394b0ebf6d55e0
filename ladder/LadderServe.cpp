// zolt-ladder serve: the store opened as the one server of its database,
// isolated play turned on (or no serving at all), the pages, the games, and
// a clean stop at SIGINT or SIGTERM. The ending signals are blocked in every
// thread and taken by the first one alone, so that no thread is cut off in
// the middle of a transaction.
#include <signal.h>

#include <cstdio>

#include "LadderGames.h"
#include "ZOLTSandbox.h"

namespace ZOLTLadder {

namespace {

void Say(const std::string& text) {
    std::fprintf(stderr, "zolt-ladder: %s\n", text.c_str());
    std::fflush(stderr);
}

} // namespace

int Serve(const SettingsRc& settings) {
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGINT);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr); // before any thread: all of them inherit it
    signal(SIGPIPE, SIG_IGN); // a client gone is an error on its socket, not the end of the server

    std::string error;
    if (!ZOLTSandbox::Enable(error)) {
        Say("isolated play cannot be set up, so the ladder does not serve: " + error);
        return EXIT_MISUSED;
    }
    LadderRc ladder;
    ladder.settings = settings;
    ladder.store = ZOLTStore::Open(settings.database, ZOLTStore::SERVER, error);
    if (ladder.store == nullptr) {
        Say(error);
        return EXIT_MISUSED;
    }
    if (const uint32_t requeued = ZOLTStore::RequeuedAtOpen(ladder.store))
        Say(std::to_string(requeued) + " games left running are queued again");
    if (settings.demo && !EnterDemoTeams(ladder, error)) {
        Say(error);
        ZOLTStore::Close(ladder.store);
        return EXIT_FAILED;
    }

    ZOLTWebServer::SettingsRc web;
    web.address = settings.address;
    web.port = settings.port;
    ZOLTWebServer::ServerAr server = ZOLTWebServer::Make(web);
    AddRoutes(*server, ladder);
    if (!ZOLTWebServer::Start(*server, error)) {
        Say(error);
        ZOLTStore::Close(ladder.store);
        return EXIT_FAILED;
    }
    if (!StartGames(ladder, error)) {
        Say(error);
        ZOLTWebServer::Stop(*server);
        ZOLTStore::Close(ladder.store);
        return EXIT_FAILED;
    }
    const bool bracketed = settings.address.find(':') != std::string::npos;
    std::printf("zolt-ladder: serving http://%s%s%s:%u/ (database %s)\n", bracketed ? "[" : "",
                settings.address.c_str(), bracketed ? "]" : "", unsigned(ZOLTWebServer::Port(*server)),
                ZOLTStore::ShownName(settings.database).c_str());
    std::fflush(stdout);

    // A signal ends the serving; so does a database whose lock went to
    // another server while the connection to it was away (not two servers
    // on one database).
    int signal = 0;
    std::string lost;
    const timespec pause{0, 200 * 1000 * 1000};
    while ((signal = sigtimedwait(&ending, nullptr, &pause)) < 0) {
        std::lock_guard<std::mutex> hold(ladder.storeLock);
        lost = ZOLTStore::LockLost(ladder.store);
        if (!lost.empty()) break;
    }
    if (lost.empty())
        Say(std::string("stopping at ") +
            (signal == SIGINT    ? "SIGINT"
             : signal == SIGTERM ? "SIGTERM"
                                 : "SIGHUP") +
            "; games under way are played again at the next start");
    else
        Say("stopping: " + lost);
    ladder.stopping = true;
    NoteNewWork(ladder);
    ZOLTWebServer::Stop(*server);
    StopGames(ladder);
    ZOLTStore::Close(ladder.store);
    return lost.empty() ? EXIT_DONE : EXIT_FAILED;
}

} // namespace ZOLTLadder
