// A protocol team's command: the argument "exec:COMMAND", its words split
// as a shell would without expanding anything, and the digest of the files
// it names.
#include <sys/stat.h>

#include <cstring>

#include "ZOLTModules.h"
#include "ZOLTProtocol.h"
#include "ZOLTProtocolTeams.h"

namespace ZOLTProtocolTeams {

using ZOLTProtocol::EXEC_PREFIX;

bool IsProtocolTeam(const std::string& argument) { return argument.rfind(EXEC_PREFIX, 0) == 0; }

bool SplitWords(const std::string& command, std::vector<std::string>& words, std::string& error) {
    words.clear();
    std::string word;
    bool inWord = false;
    for (size_t i = 0; i < command.size(); i++) {
        const char ch = command[i];
        if (ch == ' ' || ch == '\t' || ch == '\n') {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
            continue;
        }
        inWord = true;
        if (ch == '\'') {
            const size_t close = command.find('\'', i + 1);
            if (close == std::string::npos) {
                error = "an unclosed ' quote";
                return false;
            }
            word.append(command, i + 1, close - i - 1);
            i = close;
        } else if (ch == '"') {
            size_t j = i + 1;
            for (; j < command.size() && command[j] != '"'; j++) {
                if (command[j] == '\\' && j + 1 < command.size() &&
                    std::strchr("\"\\$`\n", command[j + 1]) != nullptr) {
                    if (command[j + 1] != '\n') word += command[j + 1];
                    j++;
                } else {
                    word += command[j];
                }
            }
            if (j >= command.size()) {
                error = "an unclosed \" quote";
                return false;
            }
            i = j;
        } else if (ch == '\\') {
            if (i + 1 >= command.size()) {
                error = "a backslash at the end";
                return false;
            }
            if (command[i + 1] != '\n') word += command[i + 1];
            i++;
        } else {
            word += ch;
        }
    }
    if (inWord) words.push_back(word);
    if (words.empty()) {
        error = "no command";
        return false;
    }
    return true;
}

std::string ExecDigest(const std::string& argument) {
    std::vector<std::string> words;
    std::string ignored;
    if (!IsProtocolTeam(argument) || !SplitWords(argument.substr(std::strlen(EXEC_PREFIX)), words, ignored)) return "";
    auto isFile = [](const std::string& word) {
        struct stat info {};
        return stat(word.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    };
    // The program counts when it is the team (a script or a program of its
    // own), not when it runs a file the command names (an interpreter, which
    // another machine has in another build), nor when PATH finds it.
    bool namesFile = false;
    for (size_t i = 1; i < words.size(); i++) namesFile = namesFile || isFile(words[i]);
    std::string files;
    for (size_t i = 0; i < words.size(); i++) {
        if (i == 0 && (namesFile || words[0].find('/') == std::string::npos)) continue;
        if (!isFile(words[i])) continue;
        const std::string digest = ZOLTModules::ModuleDigest(words[i]);
        if (digest.empty()) return ""; // unknown, never the digest of the other files alone
        files += words[i] + "\t" + digest.substr(std::strlen("sha256:")) + "\n";
    }
    return files.empty() ? "" : ZOLTModules::BytesDigest(files);
}

} // namespace ZOLTProtocolTeams
