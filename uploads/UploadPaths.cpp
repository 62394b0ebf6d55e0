// The paths of an upload: an archive's entries and the manifest's words are
// checked by the same rules, so that a word names a file exactly when the
// entry of that file was let through.
#include <cstdio>

#include "UploadsInternal.h"

namespace ZOLTUploads {

bool PlainPath(const std::string& name, std::string& path, std::string& reason) {
    path.clear();
    if (name.size() > PATH_BYTES) {
        reason = "a path longer than " + std::to_string(PATH_BYTES) + " bytes";
        return false;
    }
    if (!name.empty() && name[0] == '/') {
        reason = "an absolute path (paths are relative to the team's folder)";
        return false;
    }
    for (const char c : name) {
        if (c == '\\') {
            reason = "a backslash in a path (folders are separated by '/')";
            return false;
        }
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            reason = "a control character or a NUL in a path";
            return false;
        }
    }
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        const std::string part = name.substr(start, end - start);
        if (part == "..") {
            reason = "a path with \"..\" (every path stays inside the team's folder)";
            return false;
        }
        if (part.size() > NAME_BYTES) {
            reason = "a name longer than " + std::to_string(NAME_BYTES) + " bytes";
            return false;
        }
        if (!part.empty() && part != ".") path += (path.empty() ? "" : "/") + part;
        start = end + 1;
    }
    return true;
}

uint32_t PathDepth(const std::string& path) {
    if (path.empty()) return 0;
    uint32_t depth = 1;
    for (const char c : path) depth += c == '/';
    return depth;
}

std::string Shown(const std::string& name) {
    std::string shown;
    for (const char c : name.substr(0, 80)) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f || c == '"' || c == '\\') {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", u);
            shown += escape;
        } else {
            shown += c;
        }
    }
    return "\"" + shown + (name.size() > 80 ? "...\"" : "\"");
}

} // namespace ZOLTUploads
