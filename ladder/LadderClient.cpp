// `zolt-ladder submit`: a team's file sent to a ladder's API with a token
// read from a file (never from the command line, where other users' ps
// would see it), the answer told in a line.
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "Ladder.h"
#include "ZOLTWebClient.h"

namespace ZOLTLadder {

namespace {

const char* const USAGE = "usage: zolt-ladder submit --server URL --token FILE TEAMFILE [--name TEAM]\n"
                          "  URL       the ladder, http://HOST[:PORT] or https://HOST[:PORT]\n"
                          "  FILE      a file holding an API token (made on the ladder's page /tokens)\n"
                          "  TEAMFILE  the team: .py, .js, .mjs, .zip, .tar.gz or .so\n"
                          "  TEAM      the team's name (default: TEAMFILE's name without its extension)\n";

// Opened as binary so that an archive's bytes arrive unchanged. An empty file counts as read and
// gives an empty text; false means that it could not be opened or that reading broke off.
bool ReadFile(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream text;
    text << in.rdbuf();
    bytes = text.str();
    return !in.bad();
}

// "bots/alpha.py" gives "alpha.py", and a path without a slash is returned whole.
std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file's name without its extension (.tar.gz as one).
std::string TeamNameOf(const std::string& fileName) {
    std::string name = fileName;
    // "alpha.tar.gz" has 12 characters and loses 7, leaving "alpha"; the rule for the last dot
    // would leave "alpha.tar". The name must be longer than 7, or ".tar.gz" by itself would become
    // an empty name.
    if (name.size() > 7 && name.compare(name.size() - 7, 7, ".tar.gz") == 0) return name.substr(0, name.size() - 7);
    const size_t dot = name.rfind('.');
    // The last dot counts, so "alpha.v2.py" gives "alpha.v2". A name that begins with its only dot
    // is kept whole, as cutting there would leave nothing.
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// For " abc\n" the first kept character is at 1 and the last at 3, so 3 - 1 + 1 = 3 characters are
// taken. A text of blanks alone returns early, since there is no first character to count from.
std::string Trimmed(const std::string& text) {
    const size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos) return "";
    return text.substr(start, text.find_last_not_of(" \t\r\n") - start + 1);
}

} // namespace

int SubmitMain(int argc, char** argv) {
    std::string server, tokenFile, teamFile, name;
    int i = 1;
    // Main passes the arguments from the command on, so "submit" is argv[0] there and the options
    // start at 1. A caller that passes the program's name first has the word at 1, and it is
    // stepped over.
    if (i < argc && std::string(argv[i]) == "submit") i++;
    for (; i < argc; i++) {
        const std::string word = argv[i];
        // An option that comes last without its value matches none of the branches that need one,
        // and ends as "unexpected" below.
        const bool hasValue = i + 1 < argc;
        if (word == "--server" && hasValue)
            server = argv[++i];
        else if (word == "--token" && hasValue)
            tokenFile = argv[++i];
        else if (word == "--name" && hasValue)
            name = argv[++i];
        else if (word == "--help" || word == "-h") {
            std::cout << USAGE;
            // One bare word is taken as the team's file. A second one, or an unknown word with a
            // dash, falls through to the error.
            return 0;
        } else if (!word.empty() && word[0] != '-' && teamFile.empty())
            teamFile = word;
        else {
            std::cerr << "zolt-ladder submit: unexpected \"" << word << "\"\n" << USAGE;
            return 2;
        }
    }
    if (server.empty() || tokenFile.empty() || teamFile.empty()) {
        std::cerr << USAGE;
        return 2;
    }
    std::string token, bytes;
    if (!ReadFile(tokenFile, token)) {
        std::cerr << "zolt-ladder submit: cannot read the token file " << tokenFile << "\n";
        return 1;
    }
    // A token file usually ends in a newline, which would otherwise go into the Authorization
    // header.
    token = Trimmed(token);
    if (!ReadFile(teamFile, bytes)) {
        std::cerr << "zolt-ladder submit: cannot read " << teamFile << "\n";
        return 1;
    }
    while (!server.empty() && server.back() == '/') server.pop_back();
    const std::string fileName = BaseName(teamFile);
    if (name.empty()) name = TeamNameOf(fileName);
    ZOLTWebClient::RequestRc request;
    request.server = server;
    // The two names are encoded, as a space or an "&" in a team's name would otherwise break the
    // query apart.
    request.path = "/api/submit?team=" + ZOLTWebClient::QueryText(name) + "&file=" + ZOLTWebClient::QueryText(fileName);
    request.headers.emplace_back("Authorization", "Bearer " + token);
    request.body = bytes;
    const ZOLTWebClient::AnswerRc answer = ZOLTWebClient::Post(request);
    // Status 0 stands for no HTTP answer at all, with the reason in answer.error; a server that
    // refuses has a status and is handled further down.
    if (answer.status == 0) {
        std::cerr << "zolt-ladder submit: " << answer.error << "\n";
        return 1;
    }
    // With false as the last argument a body that is not JSON gives a discarded value and no
    // exception. That value is not an object, so the tests below send it to the refusal.
    const nlohmann::json json = nlohmann::json::parse(answer.body, nullptr, false);
    if (answer.status == 200 && json.is_object()) {
        std::cout << "submitted " << name << " version " << json.value("number", 0) << " (" << fileName
                  << "): qualifying\n";
        return 0;
    }
    // The server's own words come first, if they are a string. Otherwise a 413 is explained here,
    // and for anything else the body is shown as it came.
    const std::string why = json.is_object() && json.contains("error") && json["error"].is_string()
                                ? json["error"].get<std::string>()
                            : answer.status == 413 ? "the file is larger than the server takes"
                                                   : Trimmed(answer.body);
    std::cerr << "zolt-ladder submit: refused (" << answer.status << "): " << why << "\n";
    return 1;
}

} // namespace ZOLTLadder
