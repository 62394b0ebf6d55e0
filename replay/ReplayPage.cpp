// ReplayPage: the viewer page, put together from the page's own files (built
// into the program), the window's pictures and colours, and the replay.
//
// The page's HTML holds three marks, each replaced once: the style, the data
// (the window's tables and the replay, as JSON script blocks) and the script.
// Inside a script block nothing may read as its end or as a comment's start,
// so every "<" of the replay is written as the JSON escape \u003c: the
// browser's JSON reader gives the same text back.
//
// A folder of kept games shares one viewer: its script (the window's tables
// and the page's script) and its style are written once, and each game's page
// is the page's HTML around its replay, written piece by piece straight from
// the replay's text, so that a kept game costs little more than its replay.
#include "ReplayPage.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Graph.h"
#include "ReplayPageSources.h"
#include "ZOLTDisplay.h"
#include "ZOLTGui.h"
#include "ZOLTbitmap.h"

namespace ReplayPage {

namespace {

const char* const STYLE_MARK = "<!--zolt:style-->";
const char* const DATA_MARK = "<!--zolt:data-->";
const char* const SCRIPT_MARK = "<!--zolt:script-->";
constexpr uint32_t TURN_NUMBER_COLOR = 4; // the panel's turn number, red

std::string Source(const unsigned char* bytes, size_t size) {
    return std::string(reinterpret_cast<const char*>(bytes), size);
}

void Replace(std::string& page, const char* mark, const std::string& with) {
    const size_t at = page.find(mark);
    if (at != std::string::npos) page.replace(at, std::strlen(mark), with);
}

const char* const LESS_THAN = "\\u003c";

// Calls put(bytes, size) on the pieces of json between its "<"s and on the
// escape of each: a replay has few or none, so the pieces are long.
template <typename PutFn> void PutScriptSafe(const std::string& json, PutFn put) {
    size_t from = 0;
    for (size_t at = json.find('<'); at != std::string::npos; at = json.find('<', from)) {
        put(json.data() + from, at - from);
        put(LESS_THAN, std::strlen(LESS_THAN));
        from = at + 1;
    }
    put(json.data() + from, json.size() - from);
}

std::string ScriptSafe(const std::string& json) {
    std::string out;
    out.reserve(json.size() + 64);
    PutScriptSafe(json, [&out](const char* bytes, size_t size) { out.append(bytes, size); });
    return out;
}

void AppendNumbers(std::string& out, const uint32_t* values, uint32_t n) {
    out += '[';
    for (uint32_t i = 0; i < n; i++) {
        if (i > 0) out += ',';
        out += std::to_string(values[i]);
    }
    out += ']';
}

// Rows of the letters "a".."h" (pictures) or "a", "b" (digits): nothing to escape.
void AppendRows(std::string& out, const char* const* rows, uint32_t n, uint32_t length) {
    out += '[';
    for (uint32_t i = 0; i < n; i++) {
        if (i > 0) out += ',';
        out += '"';
        out.append(rows[i], length);
        out += '"';
    }
    out += ']';
}

// The window's palette, pictures, digits and geometry, as the page reads them.
std::string WindowData() {
    using namespace ZOLTGui;
    std::string out = "{\"palette\":[";
    for (uint32_t c = 0; c < Graph::NBR_COLORS; c++) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "#%02x%02x%02x", Graph::PALETTE[c][0], Graph::PALETTE[c][1],
                      Graph::PALETTE[c][2]);
        out += c > 0 ? ",\"" : "\"";
        out += hex;
        out += '"';
    }
    out += "],\"pictures\":{";
    for (uint32_t k = 0; k < ZOLTbitmap::NBR_PICTURES; k++) {
        const ZOLTbitmap::PictureSourceRc picture = ZOLTbitmap::PictureSource(k);
        out += k > 0 ? ",\"" : "\"";
        out += picture.name;
        out += "\":{\"rows\":";
        AppendRows(out, picture.rows, ZOLTbitmap::BITMAP_SIZE, ZOLTbitmap::BITMAP_SIZE);
        out += ",\"colors\":";
        AppendNumbers(out, picture.colors, 8);
        out += '}';
    }
    out += "},\"digits\":[";
    for (uint32_t digit = 0; digit < 10; digit++) {
        if (digit > 0) out += ',';
        AppendRows(out, ZOLTbitmap::DigitSource(digit), ZOLTbitmap::DIGIT_SIZE, ZOLTbitmap::DIGIT_SIZE);
    }
    out += "],\"window\":{";
    const auto number = [&out](const char* name, uint32_t value) {
        out += '"';
        out += name;
        out += "\":";
        out += std::to_string(value);
        out += ',';
    };
    number("cellSize", CELL_SIZE);
    number("imageSize", CELL_SIZE - 1);
    number("arenaTop", ARENA_TOP);
    number("minArenaAreaWidth", MIN_ARENA_AREA_WIDTH);
    number("minArenaColumns", MIN_ARENA_AREA_WIDTH / CELL_SIZE);
    number("extraWidth", WINDOW_EXTRA_WIDTH);
    number("extraHeight", WINDOW_EXTRA_HEIGHT);
    number("charWidth", Graph::CHAR_WIDTH);
    number("charHeight", Graph::CHAR_HEIGHT);
    number("background", BACKGROUND);
    number("wallColor", WALL_COLOR);
    number("fullBarPoints", FULL_BAR_POINTS);
    number("turnColor", TURN_NUMBER_COLOR);
    number("legendStep", LEGEND_STEP);
    out += "\"playerBackground\":";
    AppendNumbers(out, PLAYER_BACKGROUND, ZOLTInterface::NBR_CAMPS);
    out += ",\"commentColors\":";
    AppendNumbers(out, COMMENT_COLORS, ENGINE_LINE + 1);
    out += "}}";
    return out;
}

const std::string& CachedWindowData() {
    static const std::string data = WindowData();
    return data;
}

const char* const REPLAY_OPEN = "<script id=\"replay\" type=\"application/json\">";

// A folder page's HTML before its replay and after it: the viewer's style and
// script by their names beside the page, and a word in place of the game when
// the script is not there.
struct FolderPageRc {
    std::string head, tail;
};

const FolderPageRc& FolderPageParts() {
    static const FolderPageRc parts = [] {
        using namespace ReplayPageSources;
        std::string page = Source(PAGE_HTML, PAGE_HTML_SIZE);
        Replace(page, STYLE_MARK, std::string("<link rel=\"stylesheet\" href=\"") + VIEWER_STYLE + "\">");
        Replace(page, SCRIPT_MARK,
                std::string("<script src=\"") + VIEWER_SCRIPT +
                    "\"></script>\n<script>\nif (typeof ZOLT_WINDOW_DATA === \"undefined\") {\n"
                    "  document.getElementById(\"message\").hidden = false;\n"
                    "  document.getElementById(\"message-text\").textContent = \"the viewer's script " +
                    VIEWER_SCRIPT + " is not beside this page (copy the whole folder)\";\n}\n</script>");
        const size_t at = page.find(DATA_MARK);
        FolderPageRc rc;
        rc.head = page.substr(0, at) + REPLAY_OPEN;
        rc.tail = "</script>" + page.substr(at + std::strlen(DATA_MARK));
        return rc;
    }();
    return parts;
}

bool WriteWhole(const std::string& path, const std::string& text, const char* what, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        error = std::string("cannot write the ") + what + " '" + path + "': " + std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (std::fclose(file) != 0 || !written) {
        error = std::string("cannot write the ") + what + " '" + path + "': " + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace

std::string MakePage(const std::string& replayJson) {
    using namespace ReplayPageSources;
    std::string page = Source(PAGE_HTML, PAGE_HTML_SIZE);
    Replace(page, STYLE_MARK, "<style>\n" + Source(PAGE_CSS, PAGE_CSS_SIZE) + "</style>");
    Replace(page, DATA_MARK,
            "<script id=\"window-data\" type=\"application/json\">" + CachedWindowData() + "</script>\n" + REPLAY_OPEN +
                ScriptSafe(replayJson) + "</script>");
    Replace(page, SCRIPT_MARK, "<script>\n" + Source(PAGE_JS, PAGE_JS_SIZE) + "</script>");
    return page;
}

bool WritePage(const std::string& path, const std::string& replayJson, std::string& error) {
    return WriteWhole(path, MakePage(replayJson), "replay page", error);
}

std::string ViewerScript() {
    using namespace ReplayPageSources;
    return "\"use strict\";\nvar ZOLT_WINDOW_DATA = " + CachedWindowData() + ";\n" + Source(PAGE_JS, PAGE_JS_SIZE);
}

std::string ViewerStyle() {
    using namespace ReplayPageSources;
    return Source(PAGE_CSS, PAGE_CSS_SIZE);
}

bool WriteViewer(const std::string& folder, std::string& error) {
    return WriteWhole(folder + "/" + VIEWER_SCRIPT, ViewerScript(), "replay viewer's script", error) &&
           WriteWhole(folder + "/" + VIEWER_STYLE, ViewerStyle(), "replay viewer's style", error);
}

std::string MakeFolderPage(const std::string& replayJson) {
    const FolderPageRc& parts = FolderPageParts();
    return parts.head + ScriptSafe(replayJson) + parts.tail;
}

bool WriteFolderPage(const std::string& path, const std::string& replayJson, std::string& error) {
    const FolderPageRc& parts = FolderPageParts();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        error = "cannot write the replay page '" + path + "': " + std::strerror(errno);
        return false;
    }
    bool written = std::fwrite(parts.head.data(), 1, parts.head.size(), file) == parts.head.size();
    PutScriptSafe(replayJson, [&](const char* bytes, size_t size) {
        written = written && std::fwrite(bytes, 1, size, file) == size;
    });
    written = written && std::fwrite(parts.tail.data(), 1, parts.tail.size(), file) == parts.tail.size();
    if (std::fclose(file) != 0 || !written) {
        error = "cannot write the replay page '" + path + "': " + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace ReplayPage
