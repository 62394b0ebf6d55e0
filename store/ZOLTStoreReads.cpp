// What the pages read: the standings, a team's page, and the count from
// the games themselves that the standings are checked against.
//
// The standings read each version's rating and counts as the finish of
// each game keeps them, so that they cost a row a team however many games
// there are; Recompute counts the same from the games and ratings tables.
#include "ZOLTStoreInternal.h"

namespace ZOLTStore {

// Gives one row for each enabled team of an enabled entrant that has a qualified version; a team
// with none drops out through the inner join on v. If a step fails the result is false, and the
// rows read before it stay in standings, so the caller has to look at the result first.
bool Standings(StoreRc* store, std::vector<StandingRc>& standings) {
    ClearError(store);
    standings.clear();
    // v is the team's highest-numbered qualified version, whose rating and counts are shown; l is
    // its highest-numbered version of whatever status. With versions 1 and 2 qualified and 3
    // refused, v is 2 and l is 3. The order is by mu less three sigma, so that an uncertain rating
    // stands lower: mu 20 with sigma 2 gives 14 and stands above mu 25 with sigma 8, which gives
    // 1. Equal values fall back on name_key.
    QueryRc query(store, "SELECT t.id, t.name, e.name, v.id, v.number, v.mu, v.sigma, v.games, v.wins, "
                         "l.number, l.status FROM teams t "
                         "JOIN entrants e ON e.id = t.entrant_id "
                         "JOIN versions v ON v.team_id = t.id AND v.status = 'qualified' AND v.number = "
                         "(SELECT max(w.number) FROM versions w WHERE w.team_id = t.id AND w.status = 'qualified') "
                         "JOIN versions l ON l.team_id = t.id AND l.number = "
                         "(SELECT max(x.number) FROM versions x WHERE x.team_id = t.id) "
                         "WHERE t.disabled = 0 AND e.disabled = 0 "
                         "ORDER BY v.mu - 3 * v.sigma DESC, t.name_key");
    int code;
    // Step has put its own error into the store when the loop ends on a code other than
    // SQLITE_DONE, so the return below needs to tell only the two apart.
    while ((code = Step(query, "the standings could not be read")) == SQLITE_ROW) {
        StandingRc standing;
        standing.team = ColumnInt(query, 0);
        standing.teamName = ColumnText(query, 1);
        standing.entrantName = ColumnText(query, 2);
        standing.version = ColumnInt(query, 3);
        standing.number = int32_t(ColumnInt(query, 4));
        standing.mu = ColumnDouble(query, 5);
        standing.sigma = ColumnDouble(query, 6);
        standing.games = uint32_t(ColumnInt(query, 7));
        standing.wins = uint32_t(ColumnInt(query, 8));
        // These two come from l and not v, so they can tell of an upload still qualifying or
        // refused while an older version holds the rating.
        standing.lastNumber = int32_t(ColumnInt(query, 9));
        standing.lastStatus = StatusOf(ColumnText(query, 10));
        standings.push_back(std::move(standing));
    }
    return code == SQLITE_DONE;
}

// Fills the page by one query a part, each in a block of its own, so that its statement is reset
// before the next part and before read ends the transaction. Without whole, history and headToHead
// stay empty and their queries are not run. On false the page may be partly filled.
bool TeamPage(StoreRc* store, int64_t team, uint32_t recentGames, TeamPageRc& page, bool whole) {
    ClearError(store);
    page = TeamPageRc();
    ReadRc read(store); // the page's parts of one moment
    if (!read.open) return false;
    {
        QueryRc query(store, "SELECT t.id, t.entrant_id, t.name, t.disabled, t.created, e.name FROM teams t "
                             "JOIN entrants e ON e.id = t.entrant_id WHERE t.id = ?1");
        Bind(query, 1, team);
        // An unknown team ends here with SQLITE_DONE, which sets no error: false with an empty
        // error means no such team, false with a message means the read failed.
        if (Step(query, "the team could not be read") != SQLITE_ROW) return false;
        ReadTeam(query, page.team);
        page.entrantName = ColumnText(query, 5);
    }
    int code;
    {
        QueryRc query(store, "SELECT " ZOLT_STORE_VERSION_COLUMNS " FROM versions v WHERE v.team_id = ?1 "
                             "ORDER BY v.number DESC");
        Bind(query, 1, team);
        while ((code = Step(query, "the team's versions could not be read")) == SQLITE_ROW) {
            page.versions.emplace_back();
            ReadVersion(query, page.versions.back());
        }
        if (code != SQLITE_DONE) return false;
    }
    if (whole) {
        // Rows come in the order of their ids over all the team's versions together, so those of
        // different versions may alternate; each carries its version_id to tell them apart.
        QueryRc query(store, "SELECT r.version_id, r.game_id, r.mu, r.sigma, r.games FROM ratings r "
                             "JOIN versions v ON v.id = r.version_id WHERE v.team_id = ?1 ORDER BY r.id");
        Bind(query, 1, team);
        while ((code = Step(query, "the team's ratings could not be read")) == SQLITE_ROW)
            page.history.push_back({ColumnInt(query, 0), ColumnInt(query, 1), ColumnDouble(query, 2),
                                    ColumnDouble(query, 3), uint32_t(ColumnInt(query, 4))});
        if (code != SQLITE_DONE) return false;
    }
    {
        // The newest of each side first, each through its own index, then the newest of both.
        QueryRc query(store, "SELECT " ZOLT_STORE_GAME_COLUMNS ", wt.name, bt.name, wv.number, bv.number "
                             "FROM games g "
                             "JOIN versions wv ON wv.id = g.white_version JOIN teams wt ON wt.id = wv.team_id "
                             "JOIN versions bv ON bv.id = g.black_version JOIN teams bt ON bt.id = bv.team_id "
                             "WHERE g.id IN ("
                             "SELECT id FROM (SELECT s.id FROM games s JOIN versions sv ON sv.id = s.white_version "
                             "WHERE sv.team_id = ?1 AND s.state = 'done' ORDER BY s.id DESC LIMIT ?2) w "
                             "UNION ALL "
                             "SELECT id FROM (SELECT s.id FROM games s JOIN versions sv ON sv.id = s.black_version "
                             "WHERE sv.team_id = ?1 AND s.state = 'done' ORDER BY s.id DESC LIMIT ?2) b) "
                             "ORDER BY g.id DESC LIMIT ?2");
        // One binding serves each place where ?1 stands in the text, and likewise ?2 with its
        // three limits. With recentGames 10, up to 10 games as white and 10 as black are gathered
        // and the newest 10 of them kept; no newer game can be missed, since it would be among the
        // 10 of its own side. A game between two versions of this team is found on both sides but
        // listed once, because IN ignores duplicates.
        Bind(query, 1, team);
        Bind(query, 2, int64_t(recentGames));
        while ((code = Step(query, "the team's games could not be read")) == SQLITE_ROW) {
            GameLineRc line;
            ReadGame(query, line.game);
            // The four joined columns follow the game's own, so GAME_COLUMN_COUNT has to agree
            // with ZOLT_STORE_GAME_COLUMNS, and these offsets with the order in the SELECT.
            line.whiteTeam = ColumnText(query, GAME_COLUMN_COUNT);
            line.blackTeam = ColumnText(query, GAME_COLUMN_COUNT + 1);
            line.whiteNumber = int32_t(ColumnInt(query, GAME_COLUMN_COUNT + 2));
            line.blackNumber = int32_t(ColumnInt(query, GAME_COLUMN_COUNT + 3));
            page.recent.push_back(std::move(line));
        }
        if (code != SQLITE_DONE) return false;
    }
    if (whole) {
        // Each half turns the games of one colour to the team's view: winner 0 is a win for white,
        // 1 for black. A done game with a NULL winner counts as played but neither won nor lost,
        // so 5 games may show 2 won and 2 lost. A game between two of the team's own versions
        // enters through both halves and is listed under the team itself.
        QueryRc query(store, "SELECT ot.id, ot.name, count(*), sum(x.won), sum(x.lost) FROM ("
                             "SELECT g.black_version AS other, CASE WHEN g.winner = 0 THEN 1 ELSE 0 END AS won, "
                             "CASE WHEN g.winner = 1 THEN 1 ELSE 0 END AS lost "
                             "FROM games g JOIN versions v ON v.id = g.white_version "
                             "WHERE v.team_id = ?1 AND g.state = 'done' "
                             "UNION ALL "
                             "SELECT g.white_version, CASE WHEN g.winner = 1 THEN 1 ELSE 0 END, "
                             "CASE WHEN g.winner = 0 THEN 1 ELSE 0 END "
                             "FROM games g JOIN versions v ON v.id = g.black_version "
                             "WHERE v.team_id = ?1 AND g.state = 'done') x "
                             "JOIN versions ov ON ov.id = x.other JOIN teams ot ON ot.id = ov.team_id "
                             "GROUP BY ot.id, ot.name, ot.name_key ORDER BY ot.name_key, ot.id");
        Bind(query, 1, team);
        while ((code = Step(query, "the team's head-to-head could not be read")) == SQLITE_ROW)
            page.headToHead.push_back({ColumnInt(query, 0), ColumnText(query, 1), uint32_t(ColumnInt(query, 2)),
                                       uint32_t(ColumnInt(query, 3)), uint32_t(ColumnInt(query, 4))});
        if (code != SQLITE_DONE) return false;
    }
    return true;
}

// Gives every version a tally in the order of ids, whatever its status. It compares nothing
// itself; the caller sets the tallies against the kept counts.
bool Recompute(StoreRc* store, std::vector<TallyRc>& tallies) {
    ClearError(store);
    tallies.clear();
    // sides makes two rows of each done game: white 7 against black 9 with winner 1 gives (7, 0)
    // and (9, 1), and a NULL winner gives 0 to both. The left joins keep versions without games,
    // for which coalesce puts 0 games, 0 wins and the starting rating; otherwise the rating is the
    // one with the highest id.
    QueryRc query(store, "WITH sides AS ("
                         "SELECT white_version AS version, CASE WHEN winner = 0 THEN 1 ELSE 0 END AS won "
                         "FROM games WHERE state = 'done' "
                         "UNION ALL "
                         "SELECT black_version, CASE WHEN winner = 1 THEN 1 ELSE 0 END FROM games "
                         "WHERE state = 'done'), "
                         "counts AS (SELECT version, count(*) AS games, sum(won) AS wins FROM sides GROUP BY version) "
                         "SELECT v.id, coalesce(c.games, 0), coalesce(c.wins, 0), coalesce(r.mu, v.start_mu), "
                         "coalesce(r.sigma, v.start_sigma) FROM versions v "
                         "LEFT JOIN counts c ON c.version = v.id "
                         "LEFT JOIN ratings r ON r.id = (SELECT max(q.id) FROM ratings q WHERE q.version_id = v.id) "
                         "ORDER BY v.id");
    int code;
    while ((code = Step(query, "the games could not be counted")) == SQLITE_ROW)
        tallies.push_back({ColumnInt(query, 0), uint32_t(ColumnInt(query, 1)), uint32_t(ColumnInt(query, 2)),
                           ColumnDouble(query, 3), ColumnDouble(query, 4)});
    return code == SQLITE_DONE;
}

namespace {

// Serves both the kept and the recounted wins, so that the two lists have one shape. The sql must
// select winner, loser and count in that order, as the columns are read by position.
bool ReadTeamWins(StoreRc* store, const char* sql, std::vector<TeamWinsRc>& wins) {
    ClearError(store);
    wins.clear();
    QueryRc query(store, sql);
    int code;
    while ((code = Step(query, "the teams' wins could not be read")) == SQLITE_ROW)
        wins.push_back({ColumnInt(query, 0), ColumnInt(query, 1), uint32_t(ColumnInt(query, 2))});
    return code == SQLITE_DONE;
}

} // namespace

// The wins as kept in team_wins, in the same order as RecomputeTeamWins gives them, so that equal
// lists match element by element.
bool TeamWins(StoreRc* store, std::vector<TeamWinsRc>& wins) {
    return ReadTeamWins(store, "SELECT winner_team, loser_team, wins FROM team_wins ORDER BY winner_team, loser_team",
                        wins);
}

// Counts the pairs anew from the done games that have a winner. If white is of team 3, black of
// team 5 and winner is 1, the game adds one to the pair (5, 3). Pairs without a win have no row.
bool RecomputeTeamWins(StoreRc* store, std::vector<TeamWinsRc>& wins) {
    return ReadTeamWins(
        store,
        "SELECT w.team_id, l.team_id, count(*) FROM games g "
        "JOIN versions w ON w.id = CASE WHEN g.winner = 0 THEN g.white_version ELSE g.black_version END "
        "JOIN versions l ON l.id = CASE WHEN g.winner = 0 THEN g.black_version ELSE g.white_version END "
        "WHERE g.state = 'done' AND g.winner IS NOT NULL "
        "GROUP BY w.team_id, l.team_id ORDER BY w.team_id, l.team_id",
        wins);
}

} // namespace ZOLTStore
