// JsonWriter: the two quotings of texts, set against what their readers
// expect: a protocol line's byte for byte as nlohmann-json's dump with
// error_handler_t::replace (which the protocol's lines were always written
// with), over every byte alone, the broken UTF-8 sequences and many random
// texts; a replay's against its own table and read back by nlohmann-json.
// Then the writer's numbers and its reuse of one string.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "JsonWriter.h"

namespace {

using nlohmann::json;

std::string LineText(const std::string& text) {
    std::string out;
    JsonWriter::Writer writer(out);
    JsonWriter::PutLineText(writer, text);
    return writer.Done();
}

std::string PageText(const std::string& text) {
    std::string out;
    JsonWriter::Writer writer(out);
    JsonWriter::PutPageText(writer, text.data(), text.size());
    return writer.Done();
}

std::string Dumped(const std::string& text) { return json(text).dump(-1, ' ', false, json::error_handler_t::replace); }

// Texts where a quoting could go wrong: escapes, each length of UTF-8 and the
// edges of its ranges, and sequences broken at each place.
const std::vector<std::string> EDGES = {
    "",
    "plain words",
    "\"quoted\" \\ back/slash",
    "\b\t\n\f\r \x01\x1f\x7f",
    std::string("a\0b", 3),
    "<b>&amp;</b>",
    "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8d\x8e", // 2, 3 and 4 bytes
    "\xc2\x80\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf", // each range's ends
    "\x80",
    "\xbf",
    "\xc0\x80",
    "\xc1\xbf",
    "\xf5\x80\x80\x80",
    "\xff", // never UTF-8
    "\xe0\x80\x80",
    "\xe0\x9f\xbf", // overlong
    "\xed\xa0\x80",
    "\xed\xbf\xbf", // surrogates
    "\xf0\x80\x80\x80",
    "\xf4\x90\x80\x80", // overlong, past U+10FFFF
    "\xc3",
    "\xe2\x82",
    "\xf0\x9f\x8d", // cut at the end
    "\xc3x",
    "\xe2\x82x",
    "\xf0\x9f\x8dx",
    "\xe2x\x82", // broken in the middle, then read again
    "\xe2\x82\xe2\x82\xac",
    "\xc3\xc3\xa9",
    "\xf0\x9f\xf0\x9f\x8d\x8e", // a new lead byte breaks the last
};

TEST(JsonWriterLineText, IsNlohmannDumpWithReplaceByteForByte) {
    for (const std::string& text : EDGES)
        EXPECT_EQ(LineText(text), Dumped(text)) << json(text).dump(-1, ' ', true, json::error_handler_t::replace);
    for (int byte = 0; byte < 256; byte++) {
        const std::string alone(1, char(byte));
        EXPECT_EQ(LineText(alone), Dumped(alone)) << "byte " << byte;
        const std::string between = "a" + alone + "\xc3\xa9" + alone + alone + "z";
        EXPECT_EQ(LineText(between), Dumped(between)) << "byte " << byte;
    }
}

TEST(JsonWriterLineText, RandomTextsAreNlohmannDumpWithReplace) {
    // Pieces of UTF-8 mixed with stray bytes, so that most texts hold both.
    static const char* const PIECES[] = {"a",    " ",    "\"",       "\\",           "\n",
                                         "\x01", "\x7f", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x8d\x8e",
                                         "\x80", "\xc3", "\xe2\x82", "\xed\xa0",     "\xf4\x90",
                                         "\xff"};
    std::mt19937 random(20240101);
    for (int n = 0; n < 5000; n++) {
        std::string text;
        for (uint32_t k = random() % 12; k > 0; k--) {
            if (random() % 4 == 0)
                text += char(random() % 256);
            else
                text += PIECES[random() % (sizeof PIECES / sizeof PIECES[0])];
        }
        ASSERT_EQ(LineText(text), Dumped(text)) << json(text).dump(-1, ' ', true, json::error_handler_t::replace);
    }
}

TEST(JsonWriterPageText, EscapesForAPageAndReadsBrokenBytesAsLatin1) {
    struct CaseRc {
        std::string text, written;
    };
    const CaseRc CASES[] = {
        {"", "\"\""},
        {"plain words", "\"plain words\""},
        {"<script>&", "\"\\u003cscript\\u003e\\u0026\""}, // the document may stand in a page as it is
        {"\"a\\b\"", "\"\\\"a\\\\b\\\"\""},
        {"\n\t", "\"\\n\\t\""},
        {"\b\f\r\x01\x1f\x7f", "\"\\u0008\\u000c\\u000d\\u0001\\u001f\\u007f\""},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8d\x8e", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8d\x8e\""},
        {"\xe9t\xe9", "\"\\u00e9t\\u00e9\""}, // Latin-1 text
        {"\xc0\x80", "\"\\u00c0\\u0080\""}, // overlong
        {"\xed\xa0\x80", "\"\\u00ed\\u00a0\\u0080\""}, // a surrogate
        {"\xe2\x82", "\"\\u00e2\\u0082\""}, // cut short
        {"\xf4\x90\x80\x80", "\"\\u00f4\\u0090\\u0080\\u0080\""}, // past U+10FFFF
    };
    for (const CaseRc& c : CASES) {
        const std::string written = PageText(c.text);
        EXPECT_EQ(written, c.written);
        EXPECT_NO_THROW(json::parse(written)) << written;
    }
    // Read back, every byte that is no part of UTF-8 is its Latin-1 character.
    for (int byte = 0; byte < 256; byte++) {
        const std::string alone(1, char(byte));
        const std::string read = json::parse(PageText(alone)).get<std::string>();
        const std::string latin1 =
            byte < 0x80 ? alone : std::string{char(0xC0 | byte >> 6), char(0x80 | (byte & 0x3F))};
        EXPECT_EQ(read, latin1) << "byte " << byte;
    }
}

TEST(JsonWriterWriter, WritesNumbersAndReusesItsString) {
    const uint32_t NUMBERS[] = {0, 7, 9, 10, 42, 99, 100, 1012, 65535, 4294967295u};
    std::string out(3, 'x'); // a last text's length, written over
    for (const size_t growth : {size_t(0), size_t(1)}) {
        JsonWriter::Writer writer(out, growth);
        std::string expected;
        for (const uint32_t n : NUMBERS) {
            writer.Room(JsonWriter::CARD_ROOM + 1);
            writer.Card(n);
            writer.Put(',');
            expected += std::to_string(n) + ",";
        }
        writer.Room(40);
        writer.Field(",\"k\":", true);
        writer.Field(",\"n\":", uint32_t(5));
        writer.Name("NAME");
        expected += ",\"k\":true,\"n\":5\"NAME\"";
        EXPECT_EQ(writer.Since(0), expected);
        EXPECT_EQ(writer.Done(), expected) << "growth " << growth;
        EXPECT_FALSE(writer.Writing());
    }
    JsonWriter::Writer writer(out); // a shorter text after a longer one: nothing of it is left
    writer.Room(2);
    writer.Put("{}");
    EXPECT_EQ(writer.Done(), "{}");
}

} // namespace
