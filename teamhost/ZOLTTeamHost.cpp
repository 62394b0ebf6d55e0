// zolt-team-host: plays one team, a team module or a team of the kit, as a
// program of its own over the team protocol (docs/Protocol.md), for isolated
// play (ZOLTSandbox.h).
//
//     zolt-team-host [--check] TEAM          TEAM: a module's path, or a kit team's key or name
//     zolt-team-host --exec PROGRAM ARG...   the filter, then PROGRAM in its place
//
// It is built as a module is built (ZOLT_TEAM_MODULE): the kit's teams are
// compiled into it that way, so that every service a team calls, theirs as
// a loaded module's, goes through this program's table of routines. The
// table answers from what the engine's messages said (the arena's size and
// walls, the turn, the points, the game's description) and sends the engine
// a request for the rest (the shared random draws, the console, comments and
// mines): the team plays the game it would play in the engine's process.
// One process plays the team in both camps, as one module does there, so
// that a team playing itself shares its variables between its camps: what
// the host keeps of a game comes whole with each `game` message, and a call
// says its camp.
//
// Before any team code is loaded the program keeps only its standard input
// and output (the protocol, moved out of the team's way) and its standard
// error (the log, which becomes the team's standard output too), and installs
// a system call filter (libseccomp): no new process, no program run, no
// socket, no tracing, no namespace, no mount. A fault of the team's code ends
// this process, which the engine counts as the team's failure.
//
// This file is `main` and its command line; the rest stands in one file a
// job (internal/TeamHost.h names them): the protocol's ends, the game as the
// engine's messages say it, the table of services, the team and its play,
// the guards of the process.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "TeamHost.h"

using namespace TeamHost;

int main(int argc, char** argv) {
    if (getpid() == 1) StayFirstProcess();
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "--exec") {
        if (args.size() < 2) Fail("--exec needs a program");
        close_range(3, ~0U, 0);
        InstallFilter(true, false); // the program's own handlers are its own
        execvp(argv[2], argv + 2);
        Fail(std::string(argv[2]) + ": cannot be run: " + std::strerror(errno));
    }
    const bool check = !args.empty() && args[0] == "--check";
    if (check) args.erase(args.begin());
    if (args.size() != 1) Fail("usage: zolt-team-host [--check] TEAM | zolt-team-host --exec PROGRAM ARG...");
    // The kit's teams, and this program's own view entries, were compiled as
    // a module's are: through the table.
    ZOLTInterface::Host::gTable = &TABLE;
    KeepOwnDescriptors();
    const bool asPid1 = getpid() == 1;
    if (asPid1) EndBySignalsAsPid1();
    InstallFilter(false, asPid1);
    if (check) return Check();
    Play(FindTeam(args[0]));
}
