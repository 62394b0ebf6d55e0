// A team program's standard error: the file in memory its keeper copies it
// into, saved to the log folder game by game, and its last lines, quoted in
// a failure's description.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "ZOLTProcessInternal.h"

namespace ZOLTProcess {

namespace {

constexpr int64_t CATCH_UP_NS = 100 * 1000 * 1000; // the most a log waits for the keeper's copy

// Waits until the keeper has copied into the log (or dropped) what the
// program wrote on its standard error so far: the pipe empty and no chunk on
// its way, so that nothing of a game's is left for the next one. A program
// that writes without a pause is waited for a moment only.
void CatchUp(const TeamProcessRc& process) {
    if (process.errors < 0 || process.copy == nullptr) return;
    const auto end = std::chrono::steady_clock::now() + std::chrono::nanoseconds(CATCH_UP_NS);
    for (;;) {
        int waiting = 0;
        if (ioctl(process.errors, FIONREAD, &waiting) != 0) return;
        if (waiting == 0 && process.copy->busy.load(std::memory_order_seq_cst) == 0) return;
        if (std::chrono::steady_clock::now() > end) return;
        const timespec pause{0, 50 * 1000};
        nanosleep(&pause, nullptr);
    }
}

constexpr size_t TAIL_BYTES = 4096; // of a log, read to find its last lines
constexpr uint32_t TAIL_LINES = 6; // quoted in a failure
constexpr size_t MAX_TAIL = 600; // bytes of them, the end kept

// The last lines of the program's standard error since its game began, on
// one line ("A | B | C"); empty when it wrote nothing.
std::string LogTail(const TeamProcessRc& process) {
    const off_t size = LogSize(process.log);
    if (size == 0) return "";
    const off_t from = size > off_t(TAIL_BYTES) ? size - off_t(TAIL_BYTES) : 0;
    std::string text(size_t(size - from), '\0');
    const ssize_t n = pread(process.log, &text[0], text.size(), from);
    text.resize(n > 0 ? size_t(n) : 0);
    const size_t cut = text.find('\n');
    if (from != 0 && cut != std::string::npos && cut + 1 < text.size())
        text.erase(0, cut + 1); // a line cut in two is left out, unless it is the only one
    else if (from != 0)
        text.insert(0, "...");
    std::vector<std::string> lines;
    for (size_t begin = 0; begin < text.size();) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(begin, end - begin);
        for (char& ch : line)
            if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) ch = ' ';
        const size_t first = line.find_first_not_of(' ');
        const size_t last = line.find_last_not_of(' ');
        if (first != std::string::npos) lines.push_back(line.substr(first, last - first + 1));
        begin = end + 1;
    }
    if (lines.size() > TAIL_LINES) lines.erase(lines.begin(), lines.end() - TAIL_LINES);
    std::string tail;
    for (const std::string& line : lines) tail += (tail.empty() ? "" : " | ") + line;
    if (tail.size() > MAX_TAIL) tail = "..." + tail.substr(tail.size() - MAX_TAIL);
    return tail;
}

} // namespace

int MakeLog() {
    const int log = memfd_create("zolt-team-stderr", MFD_CLOEXEC);
    if (log >= 0 && fcntl(log, F_SETFL, O_APPEND) == 0) return log;
    if (log >= 0) close(log);
    return open("/dev/null", O_WRONLY | O_CLOEXEC);
}

std::string ErrorNote() {
    return "[the rest of its standard error in this game is dropped: it may write " +
           std::to_string(Settings().errorMB) + " MB in a game]\n";
}

off_t LogSize(int log) {
    struct stat info {};
    return log >= 0 && fstat(log, &info) == 0 && S_ISREG(info.st_mode) ? info.st_size : 0;
}

void SaveLog(TeamProcessRc& process, const std::string& path) {
    CatchUp(process);
    const off_t size = LogSize(process.log);
    if (size == 0) return;
    if (!path.empty()) {
        const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        char chunk[65536];
        for (off_t at = 0; file >= 0 && at < size;) {
            const ssize_t n = pread(process.log, chunk, size_t(std::min<off_t>(sizeof chunk, size - at)), at);
            if (n <= 0 || write(file, chunk, size_t(n)) != n) break;
            at += n;
        }
        if (file >= 0) close(file);
    }
    if (ftruncate(process.log, 0) != 0) {} // a log that cannot be emptied takes no more once full
}

std::string WithTail(const TeamProcessRc& process) {
    const std::string tail = LogTail(process);
    return tail.empty() ? "" : "; its standard error ends: " + tail;
}

} // namespace ZOLTProcess
