// The plain reader of a `moves` answer (ZOLTPlainMoves.h).
#include "ZOLTPlainMoves.h"

#include <cstring>

#include "ZOLTProtocol.h"

namespace ZOLTPlainMoves {

using namespace ZOLTInterface;

namespace {

// Reads in one pass with no way back: at_ only moves forward, and the first mismatch ends the
// attempt. Both pointers look into the caller's string, which must outlive the reader.
class PlainReader {
  public:
    explicit PlainReader(const std::string& line) : at_(line.data()), end_(line.data() + line.size()) {}

    // On FALSE `moves` may be partly filled, since steps are written as they are read, so its
    // content counts only on TRUE.
    bool Moves(PlainMovesRc& moves) {
        moves.nbrSteps = 0;
        moves.draws = 0;
        if (!Token("{") || !Token("\"t\"") || !Token(":") || !Token("\"moves\"") || !Token(",") ||
            !Token("\"moves\"") || !Token(":") || !Token("["))
            return false;
        if (!Token("]")) {
            do {
                // Tested before the slot is taken: `most` comes from the caller and may exceed the
                // array, so both bounds are needed.
                if (moves.nbrSteps == moves.most || moves.nbrSteps == MAX_PLAIN_STEPS) return false;
                MoveRc& step = moves.steps[moves.nbrSteps++];
                step = MoveRc{UP, false, UP, nullptr};
                if (!Token("{") || !Token("\"dir\"") || !Token(":") || !Dir(step.dir)) return false;
                if (Token(",")) {
                    if (!Token("\"wall\"") || !Token(":") || !Dir(step.putWallDir)) return false;
                    step.putWall = true;
                }
                if (!Token("}")) return false;
            } while (Token(","));
            if (!Token("]")) return false;
        }
        // Without mayDraw the comma stays unread, so an answer with draws fails at the closing
        // brace below.
        if (moves.mayDraw && Token(",") && (!Token("\"draws\"") || !Token(":") || !Count(moves.draws))) return false;
        if (!Token("}")) return false;
        Blanks();
        return at_ == end_;
    }

  private:
    void Blanks() {
        while (at_ < end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\r' || *at_ == '\n')) at_++;
    }
    template <size_t N> bool Token(const char (&token)[N]) {
        Blanks();
        // N counts the literal's ending null, hence N - 1. A mismatch skips blanks only, which
        // lets callers try an optional token and go on.
        if (size_t(end_ - at_) < N - 1 || std::memcmp(at_, token, N - 1) != 0) return false;
        at_ += N - 1;
        return true;
    }
    // A count as JSON writes it, 0 to MAX_REQUESTS.
    bool Count(uint32_t& count) {
        Blanks();
        const char* digits = at_;
        uint32_t value = 0;
        // Seven digits at most keep the value within 9999999, so it cannot overflow before the
        // range check.
        while (at_ < end_ && *at_ >= '0' && *at_ <= '9' && at_ - digits < 7)
            value = value * 10 + uint32_t(*at_++ - '0');
        const size_t size = size_t(at_ - digits);
        // 0 passes, while 007 is refused for its leading zero.
        if (size == 0 || (size > 1 && *digits == '0') || value > ZOLTProtocol::MAX_REQUESTS) return false;
        if (at_ < end_ && (*at_ == '.' || *at_ == 'e' || *at_ == 'E' || (*at_ >= '0' && *at_ <= '9'))) return false;
        count = value;
        return true;
    }
    bool Dir(DirEn& dir) {
        Blanks();
        const int32_t read = ZOLTProtocol::ReadQuotedName(at_, end_, ZOLTProtocol::DIR_NAMES, NBR_DIRS);
        if (read < 0) return false;
        // The index serves as the enum value, so DIR_NAMES must keep the order of DirEn.
        dir = DirEn(read);
        return true;
    }

    const char* at_;
    const char* end_;
};

} // namespace

bool ReadMoves(const std::string& line, PlainMovesRc& moves) { return PlainReader(line).Moves(moves); }

} // namespace ZOLTPlainMoves
