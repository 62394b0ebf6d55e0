// ReplayReading: what the replay reader's files share: the fault thrown
// where it is found, the names of the format, and the Node through which
// every field is read, so that a fault can name its JSON path.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "ZOLTReplayReader.h"

namespace ZOLTReplayReader {

using namespace ZOLTInterface;
using Json = nlohmann::json;

struct BadReplay {
    std::string place, what;
};

inline const char* const CAMP_NAMES[] = {"WHITE", "BLACK"}; // ORDER CampEn
inline const char* const SIDE_NAMES[] = {"UP", "RIGHT", "DOWN", "LEFT"}; // ORDER DirEn
// ORDER ObjectEn
inline const char* const OBJECT_NAMES[] = {"null", "APPLE", "BONUS", "MINE", "EATER", "GHOST", "HUNTER", "EXPLORER"};

// ---- Texts of messages (ReplayReadDocument.cpp) ----------------------------------------------

std::string Quoted(const std::string& text); // a text of the file, shown
std::string PosText(PosRc pos);
std::string Found(const Json& v); // what a value is, for "... expected, found X"

// A value of the document with its JSON path.
class Node {
  public:
    Node(const Json& value, std::string path) : v_(value), path_(std::move(path)) {}

    const std::string& Path() const { return path_; }
    const Json& Value() const { return v_; }
    [[noreturn]] void Fail(const std::string& what) const { throw BadReplay{path_, what}; }

    bool IsNull() const { return v_.is_null(); }
    bool Has(const char* key) const { return Object().v_.contains(key); }
    // A list that may be left out when empty: its items, none when absent.
    std::vector<Node> ListOf(const char* key) const {
        std::vector<Node> items;
        if (!Has(key)) return items;
        const Node list = Field(key);
        for (size_t i = 0; i < list.Size(); i++) items.push_back(list.Item(i));
        return items;
    }
    Node Field(const char* key) const {
        const Json& object = Object().v_;
        const auto it = object.find(key);
        if (it == object.end()) Fail(std::string("the field \"") + key + "\" is missing");
        return Node(*it, path_.empty() ? key : path_ + "." + key);
    }
    size_t Size() const { return Array().v_.size(); }
    Node Item(size_t i) const { return Node(Array().v_[i], path_ + "[" + std::to_string(i) + "]"); }

    uint32_t Card(uint32_t min = 0, uint32_t max = std::numeric_limits<uint32_t>::max()) const {
        const std::string range = "a whole number from " + std::to_string(min) + " to " + std::to_string(max);
        if (!v_.is_number_integer()) Fail(range + " expected, found " + Found(v_));
        if (v_.is_number_unsigned()) {
            const uint64_t n = v_.get<uint64_t>();
            if (n >= min && n <= max) return uint32_t(n);
        } else {
            const int64_t n = v_.get<int64_t>();
            if (n >= int64_t(min) && n <= int64_t(max)) return uint32_t(n);
        }
        Fail(range + " expected, found " + Found(v_));
    }
    bool Bool() const {
        if (!v_.is_boolean()) Fail("true or false expected, found " + Found(v_));
        return v_.get<bool>();
    }
    const std::string& Text() const {
        if (!v_.is_string()) Fail("a text expected, found " + Found(v_));
        return v_.get_ref<const std::string&>();
    }
    // The index of the text in names[0..n-1].
    uint32_t OneOf(const char* const* names, uint32_t n, const char* what) const {
        const std::string& text = Text();
        for (uint32_t i = 0; i < n; i++)
            if (text == names[i]) return i;
        std::string list;
        for (uint32_t i = 0; i < n; i++) list += std::string(i == 0 ? "" : i + 1 == n ? " or " : ", ") + names[i];
        Fail(Quoted(text) + " is no " + what + " (" + list + ")");
    }

  private:
    const Node& Object() const {
        if (!v_.is_object()) Fail("an object expected, found " + Found(v_));
        return *this;
    }
    const Node& Array() const {
        if (!v_.is_array()) Fail("an array expected, found " + Found(v_));
        return *this;
    }
    const Json& v_;
    std::string path_;
};

// ---- The document read (ReplayReadDocument.cpp) -----------------------------------------

void ReadDocument(const Json& doc, ReplayRc& r);

// ---- The deltas replayed (ReplayCheck.cpp) -------------------------------------------------

// The deltas applied turn by turn and move by move, set against the stored states.
void CheckGame(const ReplayRc& r);

} // namespace ZOLTReplayReader
