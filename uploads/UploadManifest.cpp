// The manifest of an uploaded folder, zolt-team.json at its top:
//     {"command": ["python3", "bot.py"]}
// The first word is one of the interpreters, every other word a file of the
// archive by its path from the top. No word may be an option: a word that
// starts with '-' is refused even when a file has that name, as the
// interpreter would take it for one. Other keys are left for later use.
#include <nlohmann/json.hpp>

#include <algorithm>

#include "UploadsInternal.h"

namespace ZOLTUploads {

namespace {

const std::string NO_PROGRAM = std::string(MANIFEST) + " names no program: give \"command\" as a list of words, " +
                               "e.g. {\"command\": [\"python3\", \"bot.py\"]}";

std::string InterpreterList() {
    std::string list;
    for (const std::string& word : Interpreters()) list += (list.empty() ? "" : " or ") + word;
    return list;
}

} // namespace

const std::vector<std::string>& Interpreters() {
    static const std::vector<std::string> interpreters = {"python3", "node"};
    return interpreters;
}

bool ReadCommand(const ListingRc& listing, std::vector<std::string>& command, std::string& refusal) {
    if (!listing.hasManifest) {
        refusal = std::string("no ") + MANIFEST + " at the top of the archive (nor in its one top folder): " +
                  "it names the team's command, e.g. {\"command\": [\"python3\", \"bot.py\"]}";
        return false;
    }
    if (listing.manifest.size() > MANIFEST_BYTES) {
        refusal = std::string(MANIFEST) + " is larger than " + std::to_string(MANIFEST_BYTES >> 10) + " KB";
        return false;
    }
    nlohmann::json manifest;
    try {
        manifest = nlohmann::json::parse(listing.manifest);
    } catch (const nlohmann::json::parse_error& fault) {
        refusal = std::string(MANIFEST) + " is not JSON (a fault at byte " + std::to_string(fault.byte) + ")";
        return false;
    }
    const auto words = manifest.is_object() ? manifest.find("command") : manifest.end();
    if (words == manifest.end() || !words->is_array() || words->size() < 2 ||
        !std::all_of(words->begin(), words->end(), [](const nlohmann::json& word) { return word.is_string(); })) {
        refusal = NO_PROGRAM;
        return false;
    }
    command.clear();
    const std::string interpreter = (*words)[0].get<std::string>();
    if (std::find(Interpreters().begin(), Interpreters().end(), interpreter) == Interpreters().end()) {
        refusal = std::string(MANIFEST) + ": the command starts with " + Shown(interpreter) + "; it must start with " +
                  InterpreterList();
        return false;
    }
    command.push_back(interpreter);
    for (size_t i = 1; i < words->size(); i++) {
        const std::string word = (*words)[i].get<std::string>();
        std::string path, reason;
        if (!word.empty() && word[0] == '-') {
            refusal = std::string(MANIFEST) + ": " + Shown(word) +
                      " is an option; the words after the interpreter are files of the team";
            return false;
        }
        if (!PlainPath(word, path, reason)) {
            refusal = std::string(MANIFEST) + ": " + Shown(word) + " is not a path inside the team's folder";
            return false;
        }
        if (listing.files.count(path) == 0) {
            refusal = std::string(MANIFEST) + ": the command names " + Shown(word) +
                      (listing.folders.count(path) != 0 ? ", a folder, not a file" : ", which is not in the archive");
            return false;
        }
        command.push_back(path);
    }
    return true;
}

} // namespace ZOLTUploads
