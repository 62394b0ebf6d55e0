// ZOLTMatch: a run cut short, resumed from its CSV file. Its rows are read
// back as the games' records and checked to be this run's: each row, written
// again from its record with this run's batch, must give the same fields, so
// another batch, another build of a team or a row of another shard is
// refused. A last row that the end of the run cut in the middle (a process
// killed while writing) is dropped, so that the missing games' rows follow
// whole ones.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "ZOLTMatch.h"
#include "ZOLTMatchInternal.h"

namespace ZOLTMatch {

bool ReadRunCutShort(const OptionsRc& options, const BatchRc& batch, TallyRc& tally, std::vector<bool>& played,
                     std::string& error) {
    const uint32_t total = NbrGames(options);
    played.assign(total + 1, false);
    const std::string& path = options.resume;
    const std::string what = "--resume " + path + ": ";
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) return true; // not begun: the whole run is played into it
        error = what + std::strerror(errno);
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        error = what + "is a directory";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = what + std::strerror(errno);
        return false;
    }
    const std::string header = CsvHeader();
    std::string first;
    std::getline(in, first);
    if (in.eof()) { // no whole line: the run ended before its header was written
        in.close();
        if (truncate(path.c_str(), 0) == 0) return true;
        error = what + std::strerror(errno);
        return false;
    }
    if (first + "\n" != header) {
        error = what + "not a CSV file of this version of zolt-match (its first line is not the header)";
        return false;
    }
    const size_t nbrFields = size_t(std::count(header.begin(), header.end(), ',')) + 1;
    std::streamoff whole = in.tellg(); // the bytes of the header and the whole rows
    std::vector<std::string> fields, again;
    for (uint32_t line = 2; ReadCsvRecord(in, fields); line++) {
        if (in.eof()) break; // cut in the middle: dropped below
        const std::string where = "--resume " + path + ":" + std::to_string(line) + ": ";
        GameResultRc r;
        if (fields.size() != nbrFields || !GameOfRow(options, fields, r)) {
            error = where + "a row this program cannot read";
            return false;
        }
        std::istringstream written(CsvRow(options, batch, r));
        ReadCsvRecord(written, again);
        if (again != fields || !InShard(options, r.game)) {
            error = where + "a game of another run (other teams or builds of them, arenas, seeds or shard)";
            return false;
        }
        if (played[r.game]) {
            error = where + Format("game %u a second time", r.game);
            return false;
        }
        // The sequential test writes its games in order: a run of it cut short holds the first ones.
        if (options.sprt && r.game != tally.games + 1) {
            error = what + "not the first games in order, as a run of the sequential test writes them";
            return false;
        }
        played[r.game] = true;
        Count(options, batch, r, tally);
        whole = in.tellg();
    }
    in.close();
    if (whole != std::streamoff(info.st_size) && truncate(path.c_str(), off_t(whole)) != 0) {
        error = what + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace ZOLTMatch
