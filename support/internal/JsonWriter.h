// JsonWriter: JSON written straight into a reused string, for the replay
// document and the team protocol's lines.
//
// Both write a great many small pieces, so a writer makes room once for an
// item (Room) and then puts its bytes without looking for room at each; the
// debug build checks every put against the room last made. The string keeps
// its length from text to text and is written over, so that little is filled
// in before it is written and a finished text is never copied.
//
// Texts are quoted in the one way each reader needs: a replay's so that the
// document can stand in a page as it is, a protocol line's exactly as
// nlohmann-json's dump with error_handler_t::replace writes it, so that a
// team sees the bytes it always has.
#pragma once

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace JsonWriter {

constexpr size_t CARD_ROOM = 10; // the longest uint32_t

// The puts are a few instructions each, written by the thousand: always inlined.
#define ZOLT_JSON_PUT inline __attribute__((always_inline))

class Writer {
  public:
    Writer() = default;
    // Writes from the start of text, over what it holds. growth: characters
    // added past the room asked whenever the string is lengthened; 0: its
    // length doubles instead.
    explicit Writer(std::string& text, size_t growth = 0) { Begin(text, growth); }

    void Begin(std::string& text, size_t growth = 0) {
        text_ = &text;
        growth_ = growth;
        at_ = &text[0];
        end_ = at_ + text.size();
        limit_ = at_;
    }
    bool Writing() const { return at_ != nullptr; }
    size_t Used() const { return at_ == nullptr ? 0 : size_t(at_ - text_->data()); }
    // What was written from offset `from` on, valid until the next Room.
    std::string_view Since(size_t from) const { return std::string_view(text_->data() + from, Used() - from); }

    ZOLT_JSON_PUT void Room(size_t most) {
        if (size_t(end_ - at_) < most) Grow(most);
#ifndef NDEBUG
        limit_ = at_ + most;
#endif
    }

    template <size_t L> ZOLT_JSON_PUT void Put(const char (&literal)[L]) { Put(literal, L - 1); }
    ZOLT_JSON_PUT void Put(const char* bytes, size_t size) {
        Check(size);
        std::memcpy(at_, bytes, size);
        at_ += size;
    }
    void Put(std::string_view bytes) { Put(bytes.data(), bytes.size()); }
    ZOLT_JSON_PUT void Put(char ch) {
        Check(1);
        *at_++ = ch;
    }
    // The first `length` bytes of a block that is copied whole, a length
    // known at compile time being the cheaper copy; room for all N is needed.
    template <size_t N> ZOLT_JSON_PUT void PutPadded(const char (&block)[N], size_t length) {
        Check(N);
        std::memcpy(at_, block, N);
        at_ += length;
    }
    ZOLT_JSON_PUT void Card(uint32_t value) {
        Check(CARD_ROOM);
        if (value < 10) { // most of a game's numbers
            *at_++ = char('0' + value);
        } else if (value < 100) {
            at_[0] = char('0' + value / 10);
            at_[1] = char('0' + value % 10);
            at_ += 2;
        } else {
            LongCard(value);
        }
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
    void Name(const char* name) { // "name": a short name of a table, with its room made
        Put('"');
        Put(name, std::strlen(name));
        Put('"');
    }

    // The text written, cut to its length; the writer writes no more.
    std::string& Done() {
        text_->resize(Used());
        at_ = end_ = limit_ = nullptr;
        return *text_;
    }

  private:
    // Kept out of line, so that the short numbers' writer stays small enough
    // to be inlined wherever a number is written.
    __attribute__((noinline)) void LongCard(uint32_t value) { at_ = std::to_chars(at_, at_ + CARD_ROOM, value).ptr; }
    void Check([[maybe_unused]] size_t size) const {
        assert(at_ != nullptr && size_t(limit_ - at_) >= size && size_t(end_ - at_) >= size);
    }
    void Grow(size_t most) {
        std::string& text = *text_;
        const size_t used = Used();
        const size_t size = growth_ != 0 ? used + most + growth_ : std::max(2 * text.size(), used + most);
        if (text.capacity() < size) text.reserve(std::max(2 * text.capacity(), size));
        text.resize(size);
        at_ = &text[0] + used;
        end_ = &text[0] + text.size();
    }

    std::string* text_ = nullptr;
    size_t growth_ = 0;
    char* at_ = nullptr; // where the next byte goes; none once done
    char* end_ = nullptr; // the end of the string
    char* limit_ = nullptr; // the end of the room last made (checked in the debug build)
};

// ---- Texts -------------------------------------------------------------------------------

// How the UTF-8 sequence at text[i] stands: `needed` bytes its lead byte
// asks for (0: no lead byte), of which the first `valid` may stand in a
// well-formed sequence (no overlong form, surrogate or code past U+10FFFF).
// The sequence is whole when valid == needed > 0.
inline void Utf8Sequence(const unsigned char* text, size_t i, size_t size, size_t& needed, size_t& valid) {
    const unsigned char c = text[i];
    unsigned char low = 0x80, high = 0xBF; // the second byte's range; the others' is 80..BF
    if (c >= 0xC2 && c <= 0xDF) {
        needed = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        needed = 3;
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        needed = 4;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    } else {
        needed = valid = 0;
        return;
    }
    valid = 1;
    if (i + 1 >= size || text[i + 1] < low || text[i + 1] > high) return;
    for (valid = 2; valid < needed && i + valid < size && (text[i + valid] & 0xC0) == 0x80;) valid++;
}

namespace internal {
constexpr char HEX[] = "0123456789abcdef";
inline void PutEscape(Writer& out, unsigned char c) { // \u00XX
    out.Put("\\u00");
    out.Put(HEX[c >> 4]);
    out.Put(HEX[c & 0xF]);
}
} // namespace internal

// A replay's text, quoted so that the document may stand in a page as it is:
// < > & escaped; a byte that is no part of well-formed UTF-8, a control
// character or DEL written as the Latin-1 character of its number. Makes
// its own room, and none after it.
inline void PutPageText(Writer& out, const char* text, size_t size) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    out.Room(6 * size + 2); // a byte is written in six characters at most
    out.Put('"');
    for (size_t i = 0; i < size;) {
        const unsigned char c = bytes[i];
        if (c == '<' || c == '>' || c == '&') {
            internal::PutEscape(out, c);
            i++;
        } else if (c == '"' || c == '\\') {
            out.Put('\\');
            out.Put(char(c));
            i++;
        } else if (c >= 0x20 && c < 0x7F) {
            out.Put(char(c));
            i++;
        } else if (c == '\n') {
            out.Put("\\n");
            i++;
        } else if (c == '\t') {
            out.Put("\\t");
            i++;
        } else {
            size_t needed = 0, valid = 0;
            if (c >= 0x80) Utf8Sequence(bytes, i, size, needed, valid);
            if (needed > 0 && valid == needed) {
                out.Put(text + i, needed);
                i += needed;
            } else {
                internal::PutEscape(out, c);
                i++;
            }
        }
    }
    out.Put('"');
}

// A protocol line's text, byte for byte as nlohmann-json's dump(-1, ' ',
// false, error_handler_t::replace) quotes it: \b \t \n \f \r and the other
// control characters escaped, DEL and well-formed UTF-8 as they are, and
// each broken sequence (its well-formed start, or a byte that starts none)
// one U+FFFD, the byte that broke it read again. Makes its own room.
inline void PutLineText(Writer& out, const char* text, size_t size) {
    static constexpr char SHORT[0x20] = {0, 0, 0, 0, 0, 0, 0, 0, 'b', 't', 'n', 0, 'f', 'r'};
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    out.Room(6 * size + 2); // a byte is written in six characters at most
    out.Put('"');
    for (size_t i = 0; i < size;) {
        const unsigned char c = bytes[i];
        if (c == '"' || c == '\\') {
            out.Put('\\');
            out.Put(char(c));
            i++;
        } else if (c < 0x20) {
            if (SHORT[c] != 0) {
                out.Put('\\');
                out.Put(SHORT[c]);
            } else {
                internal::PutEscape(out, c);
            }
            i++;
        } else if (c < 0x80) {
            out.Put(char(c));
            i++;
        } else {
            size_t needed = 0, valid = 0;
            Utf8Sequence(bytes, i, size, needed, valid);
            if (needed > 0 && valid == needed) {
                out.Put(text + i, needed);
                i += needed;
            } else {
                out.Put("\xEF\xBF\xBD");
                i += valid > 0 ? valid : 1;
            }
        }
    }
    out.Put('"');
}

inline void PutLineText(Writer& out, std::string_view text) { PutLineText(out, text.data(), text.size()); }

} // namespace JsonWriter
#undef ZOLT_JSON_PUT
