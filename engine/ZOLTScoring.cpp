// The end of a game: the winner, the final result on the console and in the
// teams' comment lines, and where each camp's points came from.
// A tie goes to BLACK. Points are only ever added during a game, so the
// margin of the win is never negative; the per-kind differences may be.
#include "ZOLTEngine.h"
#include "ZOLTDisplay.h"

namespace ZOLTEngine {

using namespace ZOLTInterface;

namespace {

constexpr uint32_t POINTS_DIGITS = 4; // points shown in a comment keep at most 4 digits

// "<name><middle><points><tail>" in a comment buffer, for the camp's line.
template <size_t M, size_t T>
void PutResultComment(CampEn camp, const StringAr& name, const char (&middle)[M], const char (&tail)[T]) {
    // A comment of 50 characters; the extra last character stays NUL, so that a
    // 50-character team name, which fills the buffer, still gives a text that ends.
    char comment[STRING_LENGTH + 1] = {};
    char points[POINTS_DIGITS];
    Console::CardToStr(gPoints[camp], points);
    StandardLib::StrConcatenate(comment, STRING_LENGTH, name.s, STRING_LENGTH);
    StandardLib::StrConcatenate(comment, STRING_LENGTH, middle, M);
    StandardLib::StrConcatenate(comment, STRING_LENGTH, points, POINTS_DIGITS);
    StandardLib::StrConcatenate(comment, STRING_LENGTH, tail, T);
    ZOLTDisplay::PutComment(camp, comment);
}

int32_t Difference(CampEn winner, CampEn loser, ObjectEn slot) {
    return int32_t(gStatistics.pointsScored[winner][slot]) - int32_t(gStatistics.pointsScored[loser][slot]);
}

void WrDifferenceLine(const char* label, int32_t difference) {
    WrStr(label);
    WrInt(difference, 0);
    WrLn();
}

} // namespace

void WrStatistics(const TeamNamesAr& teamNames) {
    const CampEn winner = gPoints[BLACK] >= gPoints[WHITE] ? BLACK : WHITE;
    const CampEn loser = OppositeCamp(winner);
    gStatistics.winnerCamp = winner;

    WrLn();
    WrStr(teamNames[winner]);
    WrStr(" (");
    WrCampEn(winner);
    WrStr(") wins with ");
    WrCard(gPoints[winner], 0);
    WrStr(" points against ");
    WrStr(teamNames[loser]);
    WrStr(" (");
    WrCampEn(loser);
    WrStr(") (only ");
    WrCard(gPoints[loser], 0);
    WrStr(" points)!!");
    WrLn();
    PutResultComment(winner, teamNames[winner], " win with ", " points!!");
    PutResultComment(loser, teamNames[loser], " loose with ", " points!?");

    WrLn();
    WrStr("       #APPLES #EATERS #EXPL #GHOSTS #BONUS #BY MINE  TOTAL");
    WrLn();
    WrStr("       ------- ------ -------- ------- ----- -------  -----");
    WrLn();
    for (CampEn camp : {WHITE, BLACK}) {
        const uint32_t* scored = gStatistics.pointsScored[camp];
        WrCampEn(camp);
        WrCard(scored[APPLE], 8);
        WrCard(scored[EATER], 8);
        WrCard(scored[EXPLORER], 6);
        WrCard(scored[GHOST], 8);
        WrCard(scored[BONUS], 7);
        WrCard(scored[MINE], 9);
        WrCard(gPoints[camp], 7);
        WrLn();
    }
    WrLn();
    WrStr("TOTAL POINTS for ");
    WrStr(teamNames[winner]);
    WrStr(": ");
    WrCard(gPoints[winner] - gPoints[loser], 0);
    WrLn();
    WrLn();
    WrStr("These points are scored by:");
    WrLn();
    WrStr("--------------------------------");
    WrLn();
    WrDifferenceLine("Eater:    ", Difference(winner, loser, APPLE));
    WrDifferenceLine("Explorer: ", Difference(winner, loser, BONUS));
    WrDifferenceLine("Hunter:   ", Difference(winner, loser, GHOST));
    WrDifferenceLine("Ghost:    ", Difference(winner, loser, EATER) + Difference(winner, loser, EXPLORER));
    WrDifferenceLine("Mines:    ", Difference(winner, loser, MINE));
}

} // namespace ZOLTEngine
