// LineWriter: a protocol line written in place, for the messages sent on
// every call of a team program.
#pragma once

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace ZOLTProtocolTeams {

// A line written in place: room is made once for an item, then its bytes are
// put without a check each (the debug build checks them all the same).
class LineWriter {
  public:
    explicit LineWriter(std::string& text) : text_(text) {}
    void Room(size_t most) {
        if (used_ + most > text_.size()) text_.resize(std::max(2 * text_.size(), used_ + most));
        room_ = used_ + most;
    }
    template <size_t N> void Put(const char (&literal)[N]) { Put(literal, N - 1); }
    void Put(const char* bytes, size_t size) {
        assert(used_ + size <= room_);
        std::memcpy(&text_[used_], bytes, size);
        used_ += size;
    }
    void Put(char ch) {
        assert(used_ < room_);
        text_[used_++] = ch;
    }
    void Card(uint32_t value) {
        assert(used_ + 10 <= room_);
        used_ = size_t(std::to_chars(&text_[used_], &text_[used_] + 10, value).ptr - text_.data());
    }
    template <size_t N> void Field(const char (&key)[N], uint32_t value) { // ,"key":value
        Put(key);
        Card(value);
    }
    template <size_t N> void Field(const char (&key)[N], bool value) {
        Put(key);
        if (value)
            Put("true");
        else
            Put("false");
    }
    void Name(const char* name) { // "name": a name of the tables above, at most 10 bytes
        Put('"');
        Put(name, std::strlen(name));
        Put('"');
    }
    // The line written; the text is the writer's until then.
    std::string& Done() {
        text_.resize(used_);
        return text_;
    }

  private:
    std::string& text_;
    size_t used_ = 0;
    size_t room_ = 0;
};

} // namespace ZOLTProtocolTeams
