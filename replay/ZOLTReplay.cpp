// ZOLTReplay: recording switched on and off, the settings of the next games'
// replays, the last document, and the writing of files. The document itself
// is written, in the order of the game, by the recorder (ReplayRecorder.cpp)
// through the files that share replay/internal/ReplayWriter.h.
#include "ZOLTReplay.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <unistd.h>

#include "ReplayWriter.h"
#include "ZOLTModules.h"

namespace ZOLTReplay {

RecordingRc gRec;
JsonWriter::Writer gOut;
FinishedProc gFinished = nullptr;
void* gFinishedArg = nullptr;
ModuleRc gModules[NBR_CAMPS];
uint32_t gBatchGame = 0;
PosTextRc gPosText[MAX_ARENA_HEIGHT + 1][MAX_ARENA_WIDTH + 1];

namespace {

std::map<std::string, std::string> gDigests; // by module path

const std::string& DigestOf(const std::string& path) {
    auto found = gDigests.find(path);
    if (found == gDigests.end()) found = gDigests.emplace(path, ZOLTModules::ModuleDigest(path)).first;
    return found->second;
}

bool WriteFailed(const std::string& path, int errorNbr, std::string& error) {
    error = path + ": " + std::strerror(errorNbr);
    return false;
}

} // namespace

void Record(bool on, FinishedProc finished, void* arg) {
    gFinished = on ? finished : nullptr;
    gFinishedArg = on ? arg : nullptr;
    ZOLTEngine::gRecorder = on ? &RECORDER : nullptr;
    gRec.phase = OFF; // no document until the next game begins
}

void SetModulePaths(const std::string& white, const std::string& black) {
    const std::string* paths[NBR_CAMPS] = {&white, &black};
    for (uint32_t camp = WHITE; camp <= BLACK; camp++) {
        gModules[camp].path = *paths[camp];
        gModules[camp].digest = paths[camp]->empty() ? "" : DigestOf(*paths[camp]);
    }
}

void SetBatchGame(uint32_t game) { gBatchGame = game; }

bool Finished() { return gRec.phase == DONE; }

const std::string& Document() {
    if (!gOut.Writing()) return gRec.out;
    static std::string sofar; // a game still being recorded: what it has written
    sofar.assign(gOut.Since(0));
    return sofar;
}

bool OpenForWriting(const std::string& path, std::FILE*& file, std::string& error) {
    file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// The file is written over, not emptied first and written anew: a file
// system may take "emptied and written again" for a program replacing a
// file in place and write it to the disk at once, which costs a game's time
// when replays are written game after game into one file.
bool WriteFile(const std::string& path, const std::string& text, std::string& error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    bool done = fd >= 0;
    for (size_t at = 0; done && at < text.size();) {
        const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
        if (n < 0 && errno == EINTR) continue;
        done = n > 0;
        if (done) at += size_t(n);
    }
    done = done && ::ftruncate(fd, off_t(text.size())) == 0;
    const int errorNbr = errno;
    if (fd >= 0 && ::close(fd) != 0 && done) return WriteFailed(path, errno, error);
    if (!done) return WriteFailed(path, errorNbr, error);
    return true;
}

} // namespace ZOLTReplay
