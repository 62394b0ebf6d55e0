// zolt-ladder work and worker: a machine that plays games for a ladder, and
// the organiser's command that lets one in. A worker is known by a token
// made here and shown once; the database keeps its hash. The worker reads
// its token from a file (never from its command line, where any user of
// the machine would see it), and every claim and result it sends names it
// by that hash, so that a worker disabled or given a new token stops
// writing at once.
#include <signal.h>

#include <cstdio>
#include <fstream>

#include "LadderGames.h"
#include "ZOLTSandbox.h"

namespace ZOLTLadder {

namespace {

void Say(const std::string& text) {
    std::fprintf(stderr, "zolt-ladder: %s\n", text.c_str());
    std::fflush(stderr);
}

// The token: the file's first line, without the spaces around it.
bool ReadToken(const std::string& path, std::string& token) {
    std::ifstream in(path, std::ios::binary);
    if (!in || !std::getline(in, token)) return false;
    const size_t first = token.find_first_not_of(" \t\r\n");
    const size_t last = token.find_last_not_of(" \t\r\n");
    token = first == std::string::npos ? std::string() : token.substr(first, last - first + 1);
    return true;
}

// A worker's name as the organiser writes it: letters, digits, '-', '_'
// and '.', so that the pages and logs show it as it is.
bool IsWorkerName(const std::string& name) {
    if (name.empty() || name.size() > 64) return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
              c == '.'))
            return false;
    return true;
}

} // namespace

int MakeWorker(const std::string& database, const std::string& name, bool disable) {
    if (!IsWorkerName(name)) {
        Say("a worker's name has 1 to 64 letters, digits, '-', '_' or '.'");
        return EXIT_MISUSED;
    }
    if (name == ZOLTStore::SERVER_WORKER) {
        Say(name + " is the name of the server's own game slots");
        return EXIT_MISUSED;
    }
    std::string error;
    ZOLTStore::StoreRc* store = ZOLTStore::Open(database, ZOLTStore::WORKER, error);
    if (store == nullptr) {
        Say(error);
        return EXIT_FAILED;
    }
    bool done;
    std::string token;
    if (disable) {
        done = ZOLTStore::SetWorkerDisabled(store, name, true);
    } else {
        token = ZOLTWebSecrets::NewToken();
        ZOLTStore::WorkerRc worker;
        worker.name = name;
        worker.tokenHash = ZOLTWebSecrets::TokenHash(token);
        done = ZOLTStore::SetWorker(store, worker);
    }
    if (!done) Say(ZOLTStore::LastError(store));
    ZOLTStore::Close(store);
    if (!done) return EXIT_FAILED;
    if (disable) {
        std::fprintf(stderr, "zolt-ladder: the worker %s is disabled; a new token enables it again\n", name.c_str());
        return EXIT_DONE;
    }
    // The one place the token is ever shown: standard output, for a file.
    std::printf("%s\n", token.c_str());
    std::fflush(stdout);
    std::fprintf(stderr, "zolt-ladder: the worker %s has a new token (above; its old one no longer works)\n",
                 name.c_str());
    return EXIT_DONE;
}

int Work(const SettingsRc& settings, const std::string& tokenFile) {
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGINT);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr); // before any thread: all of them inherit it
    signal(SIGPIPE, SIG_IGN);

    std::string token;
    if (!ReadToken(tokenFile, token) || !ZOLTWebSecrets::IsToken(token)) {
        Say(tokenFile + ": no worker's token in it (zolt-ladder worker NAME makes one)");
        return EXIT_MISUSED;
    }
    std::string error;
    if (!ZOLTSandbox::Enable(error)) {
        Say("isolated play cannot be set up, so the worker plays nothing: " + error);
        return EXIT_MISUSED;
    }
    LadderRc ladder;
    ladder.settings = settings;
    ladder.isWorker = true;
    ladder.workerHash = ZOLTWebSecrets::TokenHash(token);
    token.assign(token.size(), '\0');
    ladder.store = ZOLTStore::Open(settings.database, ZOLTStore::WORKER, error);
    if (ladder.store == nullptr) {
        Say(error);
        return EXIT_FAILED;
    }
    ZOLTStore::WorkerRc worker;
    if (!ZOLTStore::FindWorker(ladder.store, ladder.workerHash, worker) || worker.disabled) {
        Say(ZOLTStore::LastError(ladder.store).empty()
                ? "the ladder knows no enabled worker of this token: it claims nothing"
                : ZOLTStore::LastError(ladder.store));
        ZOLTStore::Close(ladder.store);
        return EXIT_MISUSED;
    }
    if (!StartGames(ladder, error)) {
        Say(error);
        ZOLTStore::Close(ladder.store);
        return EXIT_FAILED;
    }
    std::printf("zolt-ladder: working as %s for %s\n", worker.name.c_str(), settings.database.c_str());
    std::fflush(stdout);

    // A signal, or the store refusing this worker, ends the work.
    int signal = 0;
    const timespec pause{0, 200 * 1000 * 1000};
    while (!ladder.stopping && (signal = sigtimedwait(&ending, nullptr, &pause)) < 0) {}
    if (signal > 0) Say("stopping; games under way are played again once their leases end");
    ladder.stopping = true;
    NoteNewWork(ladder);
    StopGames(ladder);
    ZOLTStore::Close(ladder.store);
    return ladder.refused ? EXIT_MISUSED : EXIT_DONE;
}

} // namespace ZOLTLadder
