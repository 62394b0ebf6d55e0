// ZOLTLadder: the ladder's program, zolt-ladder. `serve` runs the service
// (docs/Ladder.md): its pages, and the games its entrants' teams play in the
// sandbox; `admin` makes an administrator; `backup` copies the database.
#pragma once

namespace ZOLTLadder {

// The program: its command line read, the command run; the exit status.
int Main(int argc, char** argv);

} // namespace ZOLTLadder
