// A ladder of the tests' own: a temporary store opened as the server, the
// web server on loopback port 0 with the ladder's routes, no games played.
// Agents are browsers in small: a cookie jar and the last form token seen.
// The games' procedures are weak stand-ins here until the games' files are
// linked in, which then take their place.
#pragma once

#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "../ladder/internal/Ladder.h" // the ladder's shared state: its tests build one of their own
#include "ProgramRun.h"
#include "WebClient.h"
#include "ZOLTStore.h"
#include "ZOLTWebHtml.h"
#include "ZOLTWebSecrets.h"

namespace ZOLTLadder {
// Weak and not inline, so several test files can include this header without their definitions
// clashing at link time.
__attribute__((weak)) void NoteNewWork(LadderRc&) {}
} // namespace ZOLTLadder

namespace LadderPagesFixture {

// Percent-encodes byte by byte, keeping letters, digits and four marks: "a b/c" becomes
// "a%20b%2Fc". A space is %20 and not a plus.
inline std::string Encoded(const std::string& text) {
    static const char HEX[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned, because a byte above 127 as a negative char would be outside what isalnum accepts
    // and would index before HEX.
    for (const unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
    }
    return out;
}

// Names are encoded as well as values, so an ampersand or equals sign inside either cannot split a
// field: {"a","1"}, {"b","x&y"} gives "a=1&b=x%26y".
inline std::string FormBody(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string body;
    for (const auto& f : fields) body += (body.empty() ? "" : "&") + Encoded(f.first) + "=" + Encoded(f.second);
    return body;
}

// The attribute's value as ZOLTWebHtml::Attribute wrote it, read back.
inline std::string Unescaped(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        // Only hexadecimal references are read, each giving one byte; other text passes through
        // unchanged. In "a&#x27;b" the reference starts at 1 and its semicolon is at 6, so two
        // digits are taken, 27 becomes an apostrophe, and the loop goes on after the semicolon.
        if (text.compare(i, 3, "&#x") == 0) {
            const size_t end = text.find(';', i);
            out += char(std::stoi(text.substr(i + 3, end - i - 3), nullptr, 16));
            i = end;
        } else {
            out += text[i];
        }
    }
    return out;
}

// libarchive's write callback. `to` is the string given to archive_write_open, and returning the
// full size tells the library that everything was taken.
inline la_ssize_t Append(archive*, void* to, const void* bytes, size_t size) {
    static_cast<std::string*>(to)->append(static_cast<const char*>(bytes), size);
    return la_ssize_t(size);
}

// A zip of the files, by path and content.
inline std::string Zip(const std::vector<std::pair<std::string, std::string>>& files) {
    std::string bytes;
    archive* writer = archive_write_new();
    archive_write_set_format_zip(writer);
    // A last block of 1 byte means no padding, so the string ends where the zip does.
    archive_write_set_bytes_in_last_block(writer, 1);
    archive_write_open(writer, &bytes, nullptr, Append, nullptr);
    archive_entry* entry = archive_entry_new();
    for (const auto& f : files) {
        // One entry serves all files, so what the last one set is cleared first. The size must be
        // set before the header is written.
        archive_entry_clear(entry);
        archive_entry_set_pathname(entry, f.first.c_str());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_size(entry, la_int64_t(f.second.size()));
        archive_write_header(writer, entry);
        archive_write_data(writer, f.second.data(), f.second.size());
    }
    archive_entry_free(entry);
    // Closing writes the zip's central directory through Append, so `bytes` is whole only after
    // this and must outlive the writer.
    archive_write_close(writer);
    archive_write_free(writer);
    return bytes;
}

// The Python starter kit zipped, as an entrant would upload it.
inline std::string PythonKit() {
    // The files sit under one top folder, python-team/, and are read from the source tree, so the
    // tests upload the kit as it is there.
    std::vector<std::pair<std::string, std::string>> files;
    for (const char* name : {"zolt-team.json", "bot.py", "zolt.py", "README.md"})
        files.push_back({std::string("python-team/") + name,
                         ProgramRun::Slurp(std::string(ZOLT_SOURCE_DIR) + "/examples/python-team/" + name)});
    return Zip(files);
}

// Must not occur in an uploaded file's content. Upload names it in the Content-Type, and the body
// puts two more dashes before it.
constexpr const char* BOUNDARY = "----zoltladdertest";

inline std::string Multipart(const std::vector<std::pair<std::string, std::string>>& fields,
                             const std::string& fileName, const std::string& content) {
    std::string body;
    for (const auto& f : fields)
        body += std::string("--") + BOUNDARY + "\r\nContent-Disposition: form-data; name=\"" + f.first + "\"\r\n\r\n" +
                f.second + "\r\n";
    // The file comes last, after the plain fields. The line end before the closing boundary
    // belongs to the boundary, so the content arrives byte for byte, and the two dashes after it
    // end the form.
    body += std::string("--") + BOUNDARY + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + fileName +
            "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + content + "\r\n--" + BOUNDARY + "--\r\n";
    return body;
}

struct AgentRc {
    std::map<std::string, std::string> cookies;
    // Kept when a page has no form, so it may be older than the last page fetched.
    std::string csrf; // the last page's form token
};

class LadderFixture : public ::testing::Test {
  protected:
    std::string folder;
    // The routes work on this object by reference, so it has to outlive the server.
    ZOLTLadder::LadderRc ladder;
    ZOLTWebServer::ServerAr server;
    // Above the upload limit of 200 KiB set below, so a file of 210 KiB gets past the web server
    // and meets the ladder's own limit.
    static constexpr size_t BODY_LIMIT = 256 * 1024;

    void SetUp() override {
        // An array and not a literal, as mkdtemp writes the chosen name into it. googletest builds
        // a new fixture for each test, so none shares a folder or a store.
        char pattern[] = "/tmp/zolt-ladder-pages-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        ladder.settings.database = folder + "/ladder.db";
        ladder.settings.files = folder + "/files";
        // The lowest cost, since tests register entrants often and need no strong hash.
        ladder.settings.passwordCost = ZOLTWebSecrets::MinimumCost();
        ladder.settings.uploadLimits.uploadBytes = 200 * 1024;
        std::string error;
        ladder.store = ZOLTStore::Open(ladder.settings.database, ZOLTStore::SERVER, error);
        ASSERT_NE(ladder.store, nullptr) << error;
        ZOLTWebServer::SettingsRc settings;
        settings.bodyLimit = BODY_LIMIT;
        server = ZOLTWebServer::Make(settings);
        // Routes are added before the server starts, so no request can come in ahead of them.
        ZOLTLadder::AddRoutes(*server, ladder);
        ASSERT_TRUE(ZOLTWebServer::Start(*server, error)) << error;
    }
    void TearDown() override {
        // The server goes first, as its handlers use the store, and the files are removed once the
        // store is closed.
        server.reset();
        ZOLTStore::Close(ladder.store);
        ladder.store = nullptr;
        EXPECT_EQ(std::system(("rm -rf '" + folder + "'").c_str()), 0);
    }
    uint16_t port() const { return ZOLTWebServer::Port(*server); }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port()); }

    // The request with the agent's cookies; its cookies and form token taken from the answer.
    WebClient::AnswerRc Send(AgentRc& agent, std::string request) {
        std::string jar;
        for (const auto& c : agent.cookies) jar += (jar.empty() ? "" : "; ") + c.first + "=" + c.second;
        // Inserted just after the request line, ahead of the other headers, as "Cookie: a=1; b=2".
        // An empty jar sends no header.
        if (!jar.empty()) request.insert(request.find("\r\n") + 2, "Cookie: " + jar + "\r\n");
        WebClient::SocketRc client(port());
        // A failed connection gives an empty answer and leaves the cookies and token as they were.
        if (client.fd < 0 || !client.Send(request)) return {};
        const std::string text = client.ReadAll(Deadlines::Of(std::chrono::milliseconds(10000)));
        const WebClient::AnswerRc answer = WebClient::Parse(text);
        static const std::regex COOKIE("\r\nSet-Cookie: ([^=]+)=([^;\r]*)([^\r]*)", std::regex::icase);
        // Only the headers are searched, so text in a page that looks like a cookie is not taken
        // for one.
        const std::string head = text.substr(0, text.find("\r\n\r\n"));
        for (std::sregex_iterator at(head.begin(), head.end(), COOKIE), end; at != end; ++at) {
            // Max-Age=0 is how a server deletes a cookie, so it leaves the jar as it would a
            // browser's.
            if ((*at)[3].str().find("Max-Age=0") != std::string::npos)
                agent.cookies.erase((*at)[1].str());
            else
                agent.cookies[(*at)[1].str()] = (*at)[2].str();
        }
        static const std::regex CSRF("name=\"csrf\" value=\"([^\"]*)\"");
        std::smatch found;
        // The page holds the token escaped as an attribute, and it must go back in its plain form.
        if (std::regex_search(answer.body, found, CSRF)) agent.csrf = Unescaped(found[1].str());
        return answer;
    }
    WebClient::AnswerRc Get(AgentRc& agent, const std::string& path) { return Send(agent, WebClient::Get(path)); }
    WebClient::AnswerRc PostForm(AgentRc& agent, const std::string& path,
                                 std::vector<std::pair<std::string, std::string>> fields, bool withCsrf = true) {
        // Without it a test can see how a form lacking its token is answered.
        if (withCsrf) fields.push_back({"csrf", agent.csrf});
        return Send(agent, WebClient::Post(path, FormBody(fields)));
    }
    WebClient::AnswerRc Upload(AgentRc& agent, const std::string& team, const std::string& fileName,
                               const std::string& content) {
        // Fetches the form first for a current token, so the agent's earlier page does not matter.
        Get(agent, "/submit");
        return Send(agent,
                    WebClient::Post("/submit", Multipart({{"csrf", agent.csrf}, {"team", team}}, fileName, content),
                                    std::string("multipart/form-data; boundary=") + BOUNDARY));
    }
    // A new entrant, signed in.
    AgentRc Entrant(const std::string& name, const std::string& password = "a password of some length") {
        AgentRc agent;
        // The form's token and any cookies come from this page, so it is fetched before posting.
        // Success is a redirect, 303, and the agent returned keeps the cookies set on the way.
        Get(agent, "/register");
        const WebClient::AnswerRc answer =
            PostForm(agent, "/register", {{"name", name}, {"password", password}, {"again", password}});
        EXPECT_EQ(answer.status, 303) << name << ": " << answer.body;
        return agent;
    }
    int64_t EntrantId(const std::string& name) {
        ZOLTStore::EntrantRc entrant;
        EXPECT_TRUE(ZOLTStore::FindEntrantByName(ladder.store, name, entrant)) << name;
        return entrant.id;
    }
    // A team of the entrant with one qualified version, made through the store.
    int64_t QualifiedVersion(const std::string& entrant, const std::string& team, double mu = 25) {
        ZOLTStore::TeamRc t;
        t.entrant = EntrantId(entrant);
        t.name = team;
        EXPECT_TRUE(ZOLTStore::CreateTeam(ladder.store, t));
        ZOLTStore::VersionRc v;
        v.team = t.id;
        // The right length for a SHA-256 in hexadecimal, but not the digest of the content stored
        // with it.
        v.sha256 = std::string(64, 'a');
        v.command = "python3 team.py";
        v.mu = mu;
        EXPECT_TRUE(ZOLTStore::CreateVersion(ladder.store, v, "print()"));
        EXPECT_TRUE(ZOLTStore::SetVersionStatus(ladder.store, v.id, ZOLTStore::QUALIFIED, "", "qualified"));
        return v.id;
    }
    // A finished game between the versions, with a replay and both logs.
    int64_t FinishedGame(int64_t white, int64_t black, const std::string& whiteLog, const std::string& blackLog,
                         int64_t seed = 7) {
        ZOLTStore::GameRc game;
        game.white = white;
        game.black = black;
        game.arena = "big";
        game.seed = seed;
        bool added = false;
        EXPECT_TRUE(ZOLTStore::QueueGame(ladder.store, game, added));
        ZOLTStore::GameRc claimed;
        // Claims what the store gives out, not a game named by id, so no other game should be
        // queued. The claimed game's id and attempt are used from here on.
        EXPECT_TRUE(ZOLTStore::ClaimGame(ladder.store, "test", int64_t(time(nullptr)), 60, claimed));
        ZOLTStore::ResultRc result;
        result.winner = 0;
        result.whitePoints = 40;
        result.blackPoints = 12;
        result.replay = ProgramRun::Slurp(std::string(ZOLT_SOURCE_DIR) + "/tests/replays/builtin_big.json");
        result.whiteLog = whiteLog;
        result.blackLog = blackLog;
        EXPECT_EQ(ZOLTStore::FinishGame(ladder.store, claimed.id, claimed.attempt, result, {27, 7}, {23, 7}),
                  ZOLTStore::FINISHED);
        return claimed.id;
    }
};

} // namespace LadderPagesFixture
