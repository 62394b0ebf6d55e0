// The ladder's pages over HTTP on a ladder of the test's own (no games
// played: the games' results are put in through the store): accounts and
// their secrets, the forms' CSRF tokens, the slowed logins, submissions by
// form, by token and by the submit command, the pages' content, and the
// refusals of the bad-input list.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <elf.h>

#include <cstring>
#include <fstream>

#include "LadderPagesFixture.h"

using namespace LadderPagesFixture;
using WebClient::AnswerRc;

namespace {

// Plain search, case and all, with no pattern. An empty part is found in any text, so the
// EXPECT_FALSE(Has(...)) checks mean something only while the part looked for is not empty.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Adds nothing to the fixture but the suite's name. The tests register "Ada" again and again and
// some count all rows of the standings, so they rely on each test starting with a store of its
// own.
class LadderPages : public LadderFixture {};

TEST_F(LadderPages, AnEntrantRegistersLogsInAndOutWithASessionKeptAsItsHashOnly) {
    AgentRc agent = Entrant("Ada");
    // Counted before it is read: operator[] on the cookies would put in an empty entry for a
    // missing name, and the later counts would then find a cookie that no answer had set.
    ASSERT_EQ(agent.cookies.count("zolt_session"), 1u);
    // Copied now because logging out takes the cookie from the agent, while the lookup after the
    // logout still needs the token to show that the session is gone from the store too.
    const std::string token = agent.cookies["zolt_session"];
    EXPECT_TRUE(ZOLTWebSecrets::IsToken(token));
    AnswerRc submit = Get(agent, "/submit");
    EXPECT_EQ(submit.status, 200);
    EXPECT_TRUE(Has(submit.body, "Log out Ada"));
    // The store holds the hash of the session's token, and nowhere its text nor the password.
    ZOLTStore::SessionRc session;
    EXPECT_TRUE(ZOLTStore::FindSession(ladder.store, ZOLTWebSecrets::TokenHash(token), time(nullptr), session));
    // With write-ahead logging SQLite may keep new rows in the "-wal" file until a checkpoint.
    // Searching the main file alone could miss a secret just written, so both are read and
    // searched as one text.
    const std::string database =
        ProgramRun::Slurp(ladder.settings.database) + ProgramRun::Slurp(ladder.settings.database + "-wal");
    EXPECT_FALSE(Has(database, token));
    EXPECT_FALSE(Has(database, "a password of some length"));

    EXPECT_EQ(PostForm(agent, "/logout", {}).status, 303);
    EXPECT_EQ(agent.cookies.count("zolt_session"), 0u);
    EXPECT_FALSE(ZOLTStore::FindSession(ladder.store, ZOLTWebSecrets::TokenHash(token), time(nullptr), session));
    EXPECT_EQ(Get(agent, "/submit").status, 303); // to the login

    // The login form needs a CSRF token as well, so its page is fetched first. The account was
    // registered as "Ada" and logs in as "ada": names are matched without regard to case.
    Get(agent, "/login");
    EXPECT_EQ(PostForm(agent, "/login", {{"name", "ada"}, {"password", "a password of some length"}}).status, 303);
    EXPECT_EQ(Get(agent, "/submit").status, 200);

    // The cookie: HttpOnly, SameSite=Strict, the whole site.
    AgentRc fresh;
    Get(fresh, "/register");
    const std::string request = WebClient::Post(
        "/register",
        FormBody(
            {{"name", "Bea"}, {"password", "another password"}, {"again", "another password"}, {"csrf", fresh.csrf}}));
    AnswerRc answer = Send(fresh, request);
    // Header names are looked up in lower case. A missing header makes operator[] give an empty
    // string, so these checks then fail in the ordinary way instead of throwing.
    EXPECT_TRUE(Has(answer.headers["set-cookie"], "HttpOnly")) << answer.headers["set-cookie"];
    EXPECT_TRUE(Has(answer.headers["set-cookie"], "SameSite=Strict"));
    EXPECT_TRUE(Has(answer.headers["set-cookie"], "Path=/"));
}

TEST_F(LadderPages, RegistrationRefusesBadFormsAndIsClosedWhenTheAdminsSaySo) {
    // The first case of the table needs this account to clash with: "ADA" is free as written but
    // taken once case is ignored.
    Entrant("Ada");
    // A clash with a stored name is 409, a field that is wrong in itself is 400. The last case
    // differs in one letter's case only, "pass" against "pasS", so the two passwords must be
    // compared exactly.
    struct CaseRc {
        const char* what;
        std::string name, password, again;
        int status;
        const char* says;
    } const cases[] = {
        {"the name taken, in another case", "ADA", "long enough pass", "long enough pass", 409, "That name is taken"},
        {"no name", "", "long enough pass", "long enough pass", 400, "A name is"},
        {"a control character", "a\tb", "long enough pass", "long enough pass", 400, "A name is"},
        {"only spaces", "   ", "long enough pass", "long enough pass", 400, "A name is"},
        {"too long", std::string(65, 'n'), "long enough pass", "long enough pass", 400, "A name is"},
        {"a short password", "Cid", "short", "short", 400, "A password is"},
        {"the passwords differ", "Cid", "long enough pass", "long enough pasS", 400, "differ"},
    };
    // A new agent for each case, so that no cookie is carried over from the one before. Fetching
    // the page gives it a valid CSRF token, without which each case would end in 403 before its
    // fields counted.
    for (const CaseRc& c : cases) {
        AgentRc agent;
        Get(agent, "/register");
        const AnswerRc answer =
            PostForm(agent, "/register", {{"name", c.name}, {"password", c.password}, {"again", c.again}});
        EXPECT_EQ(answer.status, c.status) << c.what;
        EXPECT_TRUE(Has(answer.body, c.says)) << c.what;
        EXPECT_EQ(agent.cookies.count("zolt_session"), 0u) << c.what;
    }
    // Set straight in the store while the server runs: the next request must already see it, so
    // the setting cannot be something the server reads only at its start.
    ASSERT_TRUE(ZOLTStore::SetRegistrationOpen(ladder.store, false));
    AgentRc late;
    EXPECT_EQ(Get(late, "/register").status, 403);
    // The closed registration page is refused, so the CSRF token comes from the login page. A bad
    // token would be answered with 403 as well; the text "Registration is closed" is what shows
    // that the form got past that check.
    Get(late, "/login");
    const AnswerRc answer =
        PostForm(late, "/register", {{"name", "Dan"}, {"password", "x long pass"}, {"again", "x long pass"}});
    EXPECT_EQ(answer.status, 403);
    EXPECT_TRUE(Has(answer.body, "Registration is closed"));
    ZOLTStore::EntrantRc none;
    EXPECT_FALSE(ZOLTStore::FindEntrantByName(ladder.store, "Dan", none));
}

// Every POST form: refused without its token, with another session's, and
// from a session the store does not know.
TEST_F(LadderPages, AFormWithoutItsOwnCsrfTokenIsRefused) {
    AgentRc ada = Entrant("Ada"), bea = Entrant("Bea");
    // Ada is made an admin so that the two admin forms cannot be refused for want of rights.
    // Otherwise their 403 would say nothing about the CSRF token.
    ASSERT_TRUE(ZOLTStore::SetEntrantAdmin(ladder.store, EntrantId("Ada"), true));
    Get(ada, "/submit");
    Get(bea, "/submit");
    // A copy of Ada's agent with her CSRF token and another session cookie. The new token has the
    // right form but no row in the store, so the session is the only thing wrong with its
    // requests.
    AgentRc unknown = ada;
    unknown.cookies["zolt_session"] = ZOLTWebSecrets::NewToken();
    // The fields are filled in as a real form would send them, which leaves the CSRF token as the
    // reason for a refusal. Login and registration are in the list too, although they are used
    // without being signed in.
    const std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> forms = {
        {"/logout", {}},
        {"/tokens", {{"label", "laptop"}}},
        {"/tokens/delete", {{"id", "1"}}},
        {"/admin/registration", {{"open", "0"}}},
        {"/admin/team", {{"id", "1"}, {"disabled", "1"}}},
        {"/login", {{"name", "Ada"}, {"password", "a password of some length"}}},
        {"/register",
         {{"name", "Eve"}, {"password", "a password of some length"}, {"again", "a password of some length"}}},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.first);
        // The last argument leaves the CSRF token out. The two requests after it are built by hand
        // because they need a token that PostForm would not choose: Bea's, which is valid but for
        // her session, and then Ada's under the unknown session.
        EXPECT_EQ(PostForm(ada, form.first, form.second, false).status, 403);
        std::vector<std::pair<std::string, std::string>> others = form.second;
        others.push_back({"csrf", bea.csrf});
        EXPECT_EQ(Send(ada, WebClient::Post(form.first, FormBody(others))).status, 403);
        std::vector<std::pair<std::string, std::string>> stale = form.second;
        stale.push_back({"csrf", ada.csrf});
        EXPECT_EQ(Send(unknown, WebClient::Post(form.first, FormBody(stale))).status, 403);
    }
    // The upload form is multipart and so cannot go through the loop above. Its body has a team
    // and a file but no csrf part.
    EXPECT_EQ(Send(ada, WebClient::Post("/submit", Multipart({{"team", "T"}}, "t.py", "print()"),
                                        std::string("multipart/form-data; boundary=") + BOUNDARY))
                  .status,
              403);
    // A 403 alone does not prove that nothing was done. Had one of the forms been carried out
    // before its refusal, registration would now be closed or Ada's session ended by the logout.
    EXPECT_TRUE(ZOLTStore::RegistrationOpen(ladder.store));
    EXPECT_EQ(Get(ada, "/submit").status, 200); // still signed in
    EXPECT_EQ(Get(unknown, "/submit").status, 303); // an unknown session is nobody
}

// The steps must follow each other closely: the first wrong password is answered with 403 and
// starts the wait, and the later attempts have to fall inside it to get 429. A long pause between
// them would change the outcome.
TEST_F(LadderPages, ManyWrongPasswordsAreSlowed) {
    Entrant("Ada");
    AgentRc guesser;
    Get(guesser, "/login");
    EXPECT_EQ(PostForm(guesser, "/login", {{"name", "Ada"}, {"password", "wrong guess 1"}}).status, 403);
    const AnswerRc slowed = PostForm(guesser, "/login", {{"name", "Ada"}, {"password", "wrong guess 2"}});
    EXPECT_EQ(slowed.status, 429);
    // The header must be there, as at() throws without it, and be a whole number of seconds. Zero
    // would tell the client to try again at once.
    EXPECT_GE(std::stoi(slowed.headers.at("retry-after")), 1);
    // While it waits even the right password is not tried.
    EXPECT_EQ(PostForm(guesser, "/login", {{"name", "Ada"}, {"password", "a password of some length"}}).status, 429);
    EXPECT_EQ(guesser.cookies.count("zolt_session"), 0u);
    // The name is throttled for any address's client, whatever its case.
    AgentRc other;
    Get(other, "/login");
    EXPECT_EQ(PostForm(other, "/login", {{"name", "ADA"}, {"password", "a password of some length"}}).status, 429);
}

// Text that would be SQL or markup is a name like any other: kept as it is and shown as text.
TEST_F(LadderPages, HostileTextInEveryFieldIsShownAsText) {
    // One name for each place where text could break out: an SQL string, an element, a quoted
    // attribute and an SQL condition. Every one holds a character that must be escaped in HTML,
    // which the page checks below depend on.
    const std::string names[] = {
        "Robert'); DROP TABLE entrants;--",
        "<script>alert(1)</script>",
        "\" onmouseover=\"alert(1)",
        "x' OR '1'='1",
    };
    // Counted up into each bot's source, so that every upload has bytes of its own.
    int k = 0;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        AgentRc agent = Entrant(name);
        const std::string team = name + " team";
        const AnswerRc upload = Upload(agent, team, "bot.py", "print('hi " + std::to_string(k++) + "')\n");
        EXPECT_EQ(upload.status, 200) << upload.body;
        ZOLTStore::TeamRc found;
        ASSERT_TRUE(ZOLTStore::FindTeamByName(ladder.store, team, found));
        std::vector<ZOLTStore::VersionRc> versions;
        ASSERT_TRUE(ZOLTStore::ListVersions(ladder.store, found.id, versions));
        // No games are played here, so the version would stay qualifying. It is qualified by hand
        // so that the team has its row in the standings, which are read below as a page, as JSON
        // and from the store.
        ASSERT_TRUE(ZOLTStore::SetVersionStatus(ladder.store, versions.at(0).id, ZOLTStore::QUALIFIED, "", ""));
        for (const std::string& page :
             {std::string("/"), "/team/" + std::to_string(found.id), std::string("/submit")}) {
            const AnswerRc answer = Get(agent, page);
            EXPECT_EQ(answer.status, 200) << page;
            // The two checks work as a pair. The first takes its expected text from the same
            // escaping function that it tests; the second, that the raw name is nowhere in the
            // page, would catch that function leaving the text as it was.
            EXPECT_TRUE(Has(answer.body, ZOLTWebHtml::Text(team))) << page;
            EXPECT_FALSE(Has(answer.body, team)) << page;
        }
        const nlohmann::json standings = nlohmann::json::parse(Get(agent, "/api/standings").body);
        bool listed = false;
        // After parsing, the names must equal the raw text, so JSON does not get the HTML
        // escaping. The check after the loop is on the unparsed body: "<script>" has to be written
        // there without a literal "<".
        for (const nlohmann::json& s : standings["standings"]) listed |= s["name"] == team && s["entrant"] == name;
        EXPECT_TRUE(listed);
        EXPECT_FALSE(Has(Get(agent, "/api/standings").body, "<"));
    }
    std::vector<ZOLTStore::StandingRc> standings;
    ASSERT_TRUE(ZOLTStore::Standings(ladder.store, standings));
    // One team for each name, so four rows. A lost table, or a condition that was run as SQL
    // instead of stored, would show here as another count.
    EXPECT_EQ(standings.size(), std::size(names));
}

TEST_F(LadderPages, ATeamIsSubmittedByTheFormAndListedAsQualifying) {
    AgentRc ada = Entrant("Ada");
    AnswerRc answer = Upload(ada, "Walkers", "python-team.zip", PythonKit());
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_TRUE(Has(answer.body, "Version 1 is in, qualifying."));
    EXPECT_TRUE(Has(answer.body, "<td class=\"status\">qualifying</td>"));
    ZOLTStore::TeamRc team;
    ASSERT_TRUE(ZOLTStore::FindTeamByName(ladder.store, "Walkers", team));
    std::vector<ZOLTStore::VersionRc> versions;
    ASSERT_TRUE(ZOLTStore::ListVersions(ladder.store, team.id, versions));
    ASSERT_EQ(versions.size(), 1u);
    EXPECT_EQ(versions[0].status, ZOLTStore::QUALIFYING);
    EXPECT_EQ(versions[0].command, "python3 bot.py");
    EXPECT_EQ(versions[0].kind, ZOLTStore::PYTHON);
    std::string bytes;
    ASSERT_TRUE(ZOLTStore::VersionBytes(ladder.store, versions[0].id, bytes));
    // The archive is kept byte for byte as it was sent, not unpacked and packed again.
    EXPECT_EQ(bytes, PythonKit());
    // The same bytes again are refused; new ones are the next version.
    answer = Upload(ada, "Walkers", "python-team.zip", PythonKit());
    EXPECT_EQ(answer.status, 409);
    EXPECT_TRUE(Has(answer.body, "these very bytes"));
    EXPECT_EQ(Upload(ada, "Walkers", "bot.py", "print('v2')\n").status, 200);
    // The vector still holds the one version of the first call. A size of 2 therefore also shows
    // that ListVersions fills it anew; by appending it would reach 3.
    ASSERT_TRUE(ZOLTStore::ListVersions(ladder.store, team.id, versions));
    EXPECT_EQ(versions.size(), 2u);
    // Another entrant's team's name is not theirs to add to.
    AgentRc bea = Entrant("Bea");
    // The team is "Walkers" and Bea sends "walkers". Team names are matched without regard to
    // case, so a change of case does not get her a team that looks like Ada's.
    answer = Upload(bea, "walkers", "bot.py", "print('mine')\n");
    EXPECT_EQ(answer.status, 403);
    EXPECT_TRUE(Has(answer.body, "another entrant"));
    // Nothing is left in the scratch folder.
    EXPECT_EQ(std::system(("test -z \"$(ls -A '" + ladder.settings.files + "/scratch')\"").c_str()), 0);
}

TEST_F(LadderPages, BadUploadsAreRefusedWithTheirReasonShown) {
    AgentRc ada = Entrant("Ada");
    // A bare 64-bit ELF header for x86-64, its other fields zeroed. The type is ET_EXEC, where a
    // shared object would have ET_DYN, so the file begins as a real binary but is no loadable
    // module.
    Elf64_Ehdr header{};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS64;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = ET_EXEC;
    header.e_machine = EM_X86_64;
    header.e_version = EV_CURRENT;
    const std::string executable(reinterpret_cast<const char*>(&header), sizeof header);
    // The first file is 200 * 1024 + 1 = 204801 bytes, one over the limit that the message names.
    // The archive has a command and a bot in order, so its entry "../x" is what it is refused for.
    // The reason is expected escaped, with &quot; for its quotes.
    struct CaseRc {
        const char* what;
        std::string fileName, content;
        std::string says;
    } const cases[] = {
        {"too big", "bot.py", std::string(200 * 1024 + 1, '#'), "more than the limit of 204800"},
        {"an archive climbing out", "team.zip",
         Zip({{"zolt-team.json", R"({"command": ["python3", "bot.py"]})"}, {"bot.py", "print()"}, {"../x", "out"}}),
         "&quot;../x&quot;: a path with &quot;..&quot;"},
        {"a module of another kind", "team.so", executable, "not a team module"},
        {"another kind of file", "team.exe", "MZ", "a team is a .py"},
    };
    for (const CaseRc& c : cases) {
        const AnswerRc answer = Upload(ada, "Team", c.fileName, c.content);
        EXPECT_EQ(answer.status, 422) << c.what;
        EXPECT_TRUE(Has(answer.body, "Refused: ")) << c.what << answer.body;
        EXPECT_TRUE(Has(answer.body, c.says)) << c.what << answer.body;
    }
    // Four refusals under one team name and still no such team: an upload has to be checked before
    // its team is created.
    ZOLTStore::TeamRc none;
    EXPECT_FALSE(ZOLTStore::FindTeamByName(ladder.store, "Team", none));
    // A body over the server's limit is never read.
    Get(ada, "/submit");
    // The file's content alone fills BODY_LIMIT, and the multipart lines around it take the body
    // over. The answer is 413, where a file that was read and found too big gets 422.
    EXPECT_EQ(
        Send(ada, WebClient::Post(
                      "/submit", Multipart({{"csrf", ada.csrf}, {"team", "T"}}, "bot.py", std::string(BODY_LIMIT, '#')),
                      std::string("multipart/form-data; boundary=") + BOUNDARY))
            .status,
        413);
}

// A token made on its page is shown once and kept as its hash; the API takes
// it as a bearer token, and nothing else.
TEST_F(LadderPages, TheApiTakesATeamWithABearerTokenOnly) {
    AgentRc ada = Entrant("Ada");
    Get(ada, "/tokens");
    const AnswerRc made = PostForm(ada, "/tokens", {{"label", "laptop"}});
    ASSERT_EQ(made.status, 200);
    // A match result points into the text searched and copies nothing, so the page has to be a
    // named string that lives as long as the result is used.
    std::smatch found;
    ASSERT_TRUE(std::regex_search(made.body, found, std::regex("<pre id=\"new-token\">([^<]*)</pre>")));
    const std::string token = found[1].str();
    EXPECT_TRUE(ZOLTWebSecrets::IsToken(token));
    EXPECT_FALSE(Has(Get(ada, "/tokens").body, token)); // shown once
    EXPECT_FALSE(
        Has(ProgramRun::Slurp(ladder.settings.database) + ProgramRun::Slurp(ladder.settings.database + "-wal"), token));

    // Sends the team as the raw request body, with its name and file in the query. The header goes
    // in right after the request line, at the first line end plus two. Ask is given no agent, so
    // Ada's cookies do not go along and cannot be what lets a request in.
    const auto submit = [&](const std::string& authorization, const std::string& query, const std::string& body) {
        std::string request = WebClient::Post("/api/submit?" + query, body, "application/octet-stream");
        if (!authorization.empty())
            request.insert(request.find("\r\n") + 2, "Authorization: " + authorization + "\r\n");
        return WebClient::Ask(port(), request);
    };
    // The last two cases use real secrets in the wrong place: the API token under another scheme,
    // and the token of Ada's live session, which opens the pages but not the API.
    struct CaseRc {
        const char* what;
        std::string authorization;
        int status;
    } const refused[] = {
        {"no token", "", 401},
        {"a wrong token", "Bearer " + ZOLTWebSecrets::NewToken(), 401},
        {"not a token", "Bearer '; DROP TABLE tokens;--", 401},
        {"another scheme", "Basic " + token, 401},
        {"the session's cookie token", "Bearer " + ada.cookies["zolt_session"], 401},
    };
    for (const CaseRc& c : refused) {
        const AnswerRc answer = submit(c.authorization, "team=Walkers&file=python-team.zip", PythonKit());
        EXPECT_EQ(answer.status, c.status) << c.what;
    }
    ZOLTStore::TeamRc team;
    EXPECT_FALSE(ZOLTStore::FindTeamByName(ladder.store, "Walkers", team));
    AnswerRc answer = submit("Bearer " + token, "team=Walkers&file=python-team.zip", PythonKit());
    ASSERT_EQ(answer.status, 200) << answer.body;
    const nlohmann::json json = nlohmann::json::parse(answer.body);
    EXPECT_EQ(json["number"], 1);
    EXPECT_EQ(json["status"], "qualifying");
    ASSERT_TRUE(ZOLTStore::FindTeamByName(ladder.store, "Walkers", team));
    EXPECT_EQ(team.entrant, EntrantId("Ada"));
    // The name in the query decodes to "../../team.zip" and the archive's own entry climbs out as
    // well. The reason comes back in the "error" field of a JSON answer, not as a page.
    answer = submit("Bearer " + token, "team=Walkers&file=..%2F..%2Fteam.zip", Zip({{"../x", "y"}}));
    EXPECT_EQ(answer.status, 422);
    EXPECT_TRUE(Has(nlohmann::json::parse(answer.body)["error"].get<std::string>(), "a path with"));

    // A deleted token is refused from then on.
    std::vector<ZOLTStore::TokenRc> tokens;
    // The form deletes by the row's id, as the token's text cannot be had again from the store.
    // The id is read from there, and the assertion on the count makes sure it is the right one.
    ASSERT_TRUE(ZOLTStore::ListTokens(ladder.store, EntrantId("Ada"), tokens));
    ASSERT_EQ(tokens.size(), 1u);
    Get(ada, "/tokens");
    EXPECT_EQ(PostForm(ada, "/tokens/delete", {{"id", std::to_string(tokens[0].id)}}).status, 303);
    EXPECT_EQ(submit("Bearer " + token, "team=Walkers&file=bot.py", "print(3)\n").status, 401);
}

// Calls the command's entry point in this process, against the test's running server, and judges
// it by its exit status, its output and what the store then holds.
TEST_F(LadderPages, TheSubmitCommandSendsATeamWithTheTokenOfAFile) {
    AgentRc ada = Entrant("Ada");
    Get(ada, "/tokens");
    std::smatch found;
    const std::string page = PostForm(ada, "/tokens", {{"label", "cli"}}).body;
    ASSERT_TRUE(std::regex_search(page, found, std::regex("<pre id=\"new-token\">([^<]*)</pre>")));
    const std::string tokenFile = folder + "/token", teamFile = folder + "/my walkers.zip";
    // The stream is a temporary, closed and written out at the end of the statement, before the
    // command reads the file. The token is followed by a line end, as an editor would leave it,
    // and must be accepted so.
    std::ofstream(tokenFile) << found[1].str() << "\n";
    std::ofstream(teamFile, std::ios::binary) << PythonKit();
    const std::string wrongFile = folder + "/wrong";
    std::ofstream(wrongFile) << ZOLTWebSecrets::NewToken() << "\n";
    // Status 0 is a team sent, 1 a failure on the way and 2 words that do not make a command. A
    // slash at the end of the server's address is accepted, a path after it is not.
    struct CaseRc {
        const char* what;
        std::vector<std::string> words;
        int status;
    } const cases[] = {
        {"the team by its file's name", {"submit", "--server", url(), "--token", tokenFile, teamFile}, 0},
        {"a name given", {"submit", "--server", url() + "/", "--token", tokenFile, teamFile, "--name", "Ada's"}, 0},
        {"a wrong token", {"submit", "--server", url(), "--token", wrongFile, teamFile, "--name", "Other"}, 1},
        {"no token file", {"submit", "--server", url(), "--token", folder + "/none", teamFile}, 1},
        {"a server's address with a path", {"submit", "--server", url() + "/x", "--token", tokenFile, teamFile}, 1},
        {"no team file", {"submit", "--server", url(), "--token", tokenFile}, 2},
    };
    for (const CaseRc& c : cases) {
        std::vector<std::string> words{"zolt-ladder"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        std::vector<char*> argv;
        // argv points into the strings of words, so words must not grow or change once this loop
        // has begun: moving its strings could leave the pointers dangling.
        for (std::string& w : words) argv.push_back(&w[0]);
        // Each capture has to be ended by its GetCaptured call before the next round starts one.
        // Both streams are kept, to be shown when a status is wrong and to be searched for the
        // token.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int status = ZOLTLadder::SubmitMain(int(argv.size()), argv.data());
        const std::string out = testing::internal::GetCapturedStdout(), err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, c.status) << c.what << ": " << out << err;
        EXPECT_FALSE(Has(out + err, found[1].str())) << c.what; // the token is never printed
    }
    ZOLTStore::TeamRc team;
    // Without --name the team is called after its file, the folder and ".zip" left off: "my
    // walkers". The same bytes went in under "Ada's" too, so the refusal of repeated bytes does
    // not reach across an entrant's teams.
    EXPECT_TRUE(ZOLTStore::FindTeamByName(ladder.store, "my walkers", team));
    EXPECT_TRUE(ZOLTStore::FindTeamByName(ladder.store, "Ada's", team));
    EXPECT_FALSE(ZOLTStore::FindTeamByName(ladder.store, "Other", team));
}

// The standings, a team's page and a game's replay page from what the store holds.
TEST_F(LadderPages, ThePagesShowTheStandingsATeamAndAGame) {
    AgentRc ada = Entrant("Ada");
    Entrant("Bea");
    const int64_t white = QualifiedVersion("Ada", "Walkers"), black = QualifiedVersion("Bea", "Runners");
    int64_t game = 0;
    // Three games, told apart by their seeds, all won by white, as the 100 % below shows. Only the
    // last game's id is kept, for the links and the replay page.
    for (int64_t seed = 1; seed <= 3; seed++) game = FinishedGame(white, black, "white says", "black says", seed);
    AnswerRc answer = Get(ada, "/");
    ASSERT_EQ(answer.status, 200);
    const size_t walkers = answer.body.find(">Walkers</a>"), runners = answer.body.find(">Runners</a>");
    ASSERT_NE(walkers, std::string::npos);
    ASSERT_NE(runners, std::string::npos);
    EXPECT_LT(walkers, runners); // the winner first
    EXPECT_TRUE(Has(answer.body, "<td>3</td><td>100 %</td><td>v1 qualified</td>")) << answer.body;
    EXPECT_TRUE(Has(answer.body, " &plusmn; "));
    EXPECT_TRUE(Has(answer.body, "src=\"/ladder.js\""));
    // The fit over all games and the crosstable, the teams by their place.
    const size_t fit = answer.body.find("<table id=\"fit\">");
    ASSERT_NE(fit, std::string::npos) << answer.body;
    EXPECT_TRUE(Has(answer.body, "Over all 3 games with a result"));
    // Both searches start at the fit's table, since the names already stand in the standings above
    // it. Without that start they would find those and say nothing about the order here.
    EXPECT_LT(answer.body.find("<td>Walkers</td>", fit), answer.body.find("<td>Runners</td>", fit));
    const size_t cross = answer.body.find("<table id=\"crosstable\">");
    ASSERT_NE(cross, std::string::npos);
    // A row's cells are its team's score against each column's team, in percent: 3 of 3 is 100
    // with the class heat10, and 0 of 3 in the mirrored cell is 0 with heat0. The dash marks a
    // team against itself. Matching up to the row's end also fixes the order of the columns.
    EXPECT_TRUE(Has(answer.body.substr(cross), "<td>1</td><td>Walkers</td><td>&ndash;</td>"
                                               "<td class=\"heat10\" title=\"3 of 3\">100</td></tr>"));
    EXPECT_TRUE(Has(answer.body.substr(cross), "<td>2</td><td>Runners</td>"
                                               "<td class=\"heat0\" title=\"0 of 3\">0</td><td>&ndash;</td></tr>"));

    ZOLTStore::VersionRc version;
    // The helper gave a version's id, while the team's page goes by the team's id, so the
    // version's row is looked up for it.
    ASSERT_TRUE(ZOLTStore::FindVersion(ladder.store, white, version));
    answer = Get(ada, "/team/" + std::to_string(version.team));
    ASSERT_EQ(answer.status, 200);
    EXPECT_TRUE(Has(answer.body, "<svg id=\"rating-plot\""));
    EXPECT_TRUE(Has(answer.body, "<a href=\"/game/" + std::to_string(game) + "\">"));
    EXPECT_TRUE(Has(answer.body, ">Runners</a></td><td>3</td><td>3</td><td>0</td>")); // head to head
    EXPECT_TRUE(Has(answer.body, "<a href=\"/version/" + std::to_string(white) + "\">")); // her own version's log

    answer = Get(ada, "/game/" + std::to_string(game));
    ASSERT_EQ(answer.status, 200);
    EXPECT_TRUE(Has(answer.body, "id=\"replay\""));
    const std::string policy = answer.headers["content-security-policy"];
    // The policy allows the page's script by the hash of its text. A change to that script needs a
    // new hash in the header, or browsers will refuse to run it; "unsafe-inline" must not come in
    // as the way round that.
    EXPECT_TRUE(Has(policy, "script-src 'sha256-")) << policy;
    EXPECT_FALSE(Has(policy, "unsafe-inline"));

    const nlohmann::json standings = nlohmann::json::parse(Get(ada, "/api/standings").body);
    ASSERT_EQ(standings["standings"].size(), 2u);
    EXPECT_EQ(standings["standings"][0]["name"], "Walkers");
    EXPECT_EQ(standings["standings"][0]["games"], 3);
    const nlohmann::json team = nlohmann::json::parse(Get(ada, "/api/team/" + std::to_string(version.team)).body);
    EXPECT_EQ(team["recent"].size(), 3u);
    EXPECT_EQ(team["versions"][0]["status"], "qualified");
    EXPECT_EQ(Get(ada, "/ladder.js").headers["content-type"], "text/javascript; charset=utf-8");
    EXPECT_EQ(Get(ada, "/ladder.css").status, 200);
    EXPECT_EQ(Get(ada, "/style.css").status, 200);
}

TEST_F(LadderPages, TheStandingsShowTheCrosstablesFirstTeamsAndItsOwnPageAllOfThem) {
    AgentRc ada = Entrant("Ada");
    std::vector<int64_t> versions;
    // Twenty-two teams are two more than the front page's crosstable shows. The last argument
    // falls from 40 to 19, so that no two teams are given the same value.
    for (int t = 0; t < 22; t++) versions.push_back(QualifiedVersion("Ada", "Team" + std::to_string(t), 40 - t));
    // Each team plays the next one, 21 games that link all the teams in one chain. The bound is
    // written as t + 1 < size() because size() - 1 would wrap round to a huge number for an empty
    // vector.
    for (size_t t = 0; t + 1 < versions.size(); t++) FinishedGame(versions[t], versions[t + 1], "", "", int64_t(t));
    // Counts the titled heading cells in the first row only, by cutting the text at the first
    // row's end. A page without the table gives 0, which fails the checks on 20 and 22.
    auto columns = [](const std::string& body) { // the crosstable's team columns
        const size_t table = body.find("<table id=\"crosstable\">");
        if (table == std::string::npos) return size_t(0);
        const std::string head = body.substr(table, body.find("</tr>", table) - table);
        size_t count = 0;
        for (size_t at = head.find("<th title="); at != std::string::npos; at = head.find("<th title=", at + 1))
            count++;
        return count;
    };
    const AnswerRc standings = Get(ada, "/");
    ASSERT_EQ(standings.status, 200);
    EXPECT_EQ(columns(standings.body), 20u) << standings.body;
    EXPECT_TRUE(Has(standings.body, "<a href=\"/crosstable\">the whole crosstable</a>"));
    const AnswerRc whole = Get(ada, "/crosstable");
    ASSERT_EQ(whole.status, 200);
    EXPECT_EQ(columns(whole.body), 22u) << whole.body;
    EXPECT_TRUE(Has(whole.body, "title=\"1 of 1\""));
}

// What is an entrant's own: a version's log, a camp's log of a game.
TEST_F(LadderPages, AnotherEntrantsVersionOrLogIsRefusedAndAnUnknownIdIsNotFound) {
    AgentRc ada = Entrant("Ada"), bea = Entrant("Bea"), nobody;
    const int64_t white = QualifiedVersion("Ada", "Walkers"), black = QualifiedVersion("Bea", "Runners");
    const int64_t game = FinishedGame(white, black, "white's secret plan", "black's secret plan");
    const std::string g = "/game/" + std::to_string(game);
    // The agent is held by pointer, so the requests run on the one logged-in agent and not on
    // copies. What exists but belongs to another is 403, an unknown id is 404, and a path with
    // "..", plain or as %2e%2e, is 400 before any id matters.
    struct CaseRc {
        AgentRc* agent;
        std::string path;
        int status;
    } const cases[] = {
        {&ada, g + "/log/white", 200},
        {&ada, g + "/log/black", 403},
        {&bea, g + "/log/black", 200},
        {&bea, g + "/log/white", 403},
        {&nobody, g + "/log/white", 403},
        {&ada, "/version/" + std::to_string(white), 200},
        {&ada, "/version/" + std::to_string(black), 403},
        {&nobody, "/version/" + std::to_string(white), 403},
        {&ada, "/version/999", 404},
        {&ada, "/game/999", 404},
        {&ada, "/game/999/log/white", 404},
        {&ada, "/team/999", 404},
        {&ada, "/api/team/999", 404},
        {&ada, "/game/" + std::to_string(game) + "/log/../log/black", 400},
        {&ada, "/game/" + std::to_string(game) + "/log/%2e%2e/black", 400},
        {&ada, "/team/1/../../etc/passwd", 400},
        {&ada, "/admin", 403},
    };
    for (const CaseRc& c : cases) {
        const AnswerRc answer = Get(*c.agent, c.path);
        EXPECT_EQ(answer.status, c.status) << c.path;
        // Both logs contain the words "secret plan", so a refusal that still carried either log in
        // its body would be caught here.
        if (c.status != 200) {
            EXPECT_FALSE(Has(answer.body, "secret plan")) << c.path;
        }
    }
    EXPECT_EQ(Get(ada, g + "/log/white").body, "white's secret plan");
}

TEST_F(LadderPages, AnAdminClosesRegistrationDisablesAndQueuesAGameAgain) {
    AgentRc admin = Entrant("Root"), ada = Entrant("Ada");
    // Root registered before getting the rights and does not log in again, yet the admin page
    // opens below. The rights must therefore be read from the store for a request, not fixed when
    // the session began.
    ASSERT_TRUE(ZOLTStore::SetEntrantAdmin(ladder.store, EntrantId("Root"), true));
    const int64_t white = QualifiedVersion("Ada", "Walkers"), black = QualifiedVersion("Root", "Runners");
    const int64_t game = FinishedGame(white, black, "", "");
    ASSERT_EQ(Get(admin, "/admin").status, 200);
    // Gives Ada a valid CSRF token for her own session, so that the 403 which follows is for not
    // being an admin.
    Get(ada, "/submit");
    EXPECT_EQ(PostForm(ada, "/admin/registration", {{"open", "0"}}).status, 403);
    EXPECT_TRUE(ZOLTStore::RegistrationOpen(ladder.store));

    EXPECT_EQ(PostForm(admin, "/admin/registration", {{"open", "0"}}).status, 200);
    EXPECT_FALSE(ZOLTStore::RegistrationOpen(ladder.store));
    AgentRc late;
    EXPECT_EQ(Get(late, "/register").status, 403);

    ZOLTStore::VersionRc version;
    ASSERT_TRUE(ZOLTStore::FindVersion(ladder.store, black, version));
    EXPECT_EQ(PostForm(admin, "/admin/team", {{"id", std::to_string(version.team)}, {"disabled", "1"}}).status, 200);
    EXPECT_FALSE(Has(Get(ada, "/").body, ">Runners</a>"));
    // Disabling takes effect twice: the open session ends at once, and the right password is then
    // refused with 403, so she cannot simply log in again.
    EXPECT_EQ(PostForm(admin, "/admin/entrant", {{"name", "Ada"}, {"disabled", "1"}}).status, 200);
    EXPECT_EQ(Get(ada, "/submit").status, 303); // her session ended
    Get(ada, "/login");
    EXPECT_EQ(PostForm(ada, "/login", {{"name", "Ada"}, {"password", "a password of some length"}}).status, 403);

    // The old game stays as it is and a new one is queued with the same two versions on the same
    // sides, under an id of its own. By now Root's team and Ada's account are both disabled, and
    // the game can be queued and claimed all the same.
    const AnswerRc again = PostForm(admin, "/admin/replay", {{"id", std::to_string(game)}});
    EXPECT_EQ(again.status, 200);
    ZOLTStore::GameRc queued;
    ASSERT_TRUE(ZOLTStore::ClaimGame(ladder.store, "test", time(nullptr), 60, queued));
    EXPECT_EQ(queued.white, white);
    EXPECT_EQ(queued.black, black);
    EXPECT_NE(queued.id, game);
    EXPECT_EQ(PostForm(admin, "/admin/replay", {{"id", "999"}}).status, 404);
}

} // namespace
