// ZOLTReplayReader: a replay file read, parsed with nlohmann::json
// (Debian's nlohmann-json3-dev), then read into its records
// (ReplayReadDocument.cpp) and checked (ReplayCheck.cpp); a fault that any
// of them throws as BadReplay, where it is found, is caught here once and
// made the message, as is a parse error with its byte.
#include "ZOLTReplayReader.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "ReplayReading.h"

namespace ZOLTReplayReader {

namespace {

// Reads a document only to find where it is refused: a number too large
// for a double is a fault the reader throws without its byte.
struct FaultPlace : Json::json_sax_t {
    size_t byte = 0;
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(size_t position, const std::string&, const Json::exception&) override {
        byte = position;
        return false;
    }
};

// nlohmann's message without its label "[json.exception.KIND.N] ".
std::string Unlabelled(const std::string& what) {
    const size_t end = what.rfind("] ", what.find(' '));
    return end != std::string::npos ? what.substr(end + 2) : what;
}

// nlohmann's message without its own prefix and place, which the caller gives.
std::string ParseFault(const std::string& what) {
    size_t start = what.find(": ");
    const size_t column = what.find("column ");
    if (column != std::string::npos && what.find(": ", column) != std::string::npos) start = what.find(": ", column);
    std::string fault = start != std::string::npos ? what.substr(start + 2) : what;
    for (char& c : fault) // the parser quotes what it last read, which may be any byte
        if ((unsigned char)c < 0x20 || (unsigned char)c >= 0x7F) c = '?';
    return fault;
}

} // namespace

std::string PrintableText(const std::string& text, size_t maxLength) {
    std::string shown = text.substr(0, maxLength);
    for (char& c : shown)
        if ((unsigned char)c < 0x20 || c == 0x7F) c = '?';
    return shown;
}

bool IsHomeCell(const ReplayRc& replay, PosRc pos) {
    return (pos.x == 1 || pos.x == replay.height) && (pos.y == 1 || pos.y == replay.width);
}

bool ParseReplay(const std::string& text, const std::string& name, ReplayRc& replay, std::string& error) {
    const std::string file = PrintableText(name, 4096);
    Json doc;
    try {
        doc = Json::parse(text);
    } catch (const Json::parse_error& e) {
        if (e.byte > text.size())
            error = file + ": byte " + std::to_string(text.size()) +
                    ": the document ends early (the file is cut short): " + ParseFault(e.what());
        else
            error = file + ": byte " + std::to_string(e.byte) + ": not JSON: " + ParseFault(e.what());
        return false;
    } catch (const Json::exception& e) {
        FaultPlace place;
        Json::sax_parse(text, &place);
        error = file + ": byte " + std::to_string(place.byte) +
                ": a number out of range: " + ParseFault(Unlabelled(e.what()));
        return false;
    }
    replay = ReplayRc{};
    try {
        ReadDocument(doc, replay);
        CheckGame(replay);
    } catch (const BadReplay& bad) {
        error = file + ": " + (bad.place.empty() ? "" : bad.place + ": ") + bad.what;
        return false;
    }
    return true;
}

bool ReadReplay(const std::string& path, ReplayRc& replay, std::string& error) {
    const std::string file = PrintableText(path, 4096);
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = file + ": cannot be read: " + std::strerror(errno);
        return false;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size < 0 || uint64_t(size) > MAX_FILE_BYTES) {
        error = file + ": not a replay: larger than " + std::to_string(MAX_FILE_BYTES >> 20) + " MB, or not a file";
        return false;
    }
    std::string text(size_t(size), '\0');
    if (!in.read(&text[0], size)) {
        error = file + ": cannot be read";
        return false;
    }
    return ParseReplay(text, path, replay, error);
}

} // namespace ZOLTReplayReader
