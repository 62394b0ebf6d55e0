// Escaping, the page frame and the service's stylesheet. The stylesheet is
// small and plain: one column that fits a phone and widens to a reading
// width on a desktop, tables that scroll sideways rather than overflow.
#include "ZOLTWebHtml.h"

#include <cstdio>

namespace ZOLTWebHtml {

// One pass over the input, so the '&' of an entity just added is not escaped again: a<b&c becomes
// a&lt;b&amp;c. Calling it on text already escaped does escape twice, so each text must pass
// through once.
std::string Text(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string Attribute(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        // Bytes from 0x80 up stay as they are: a numeric entity names a code point, not a byte, so
        // escaping the two UTF-8 bytes of "é" one by one would show two other characters.
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || u >= 0x80;
        if (plain) {
            out += c;
        } else {
            // Only ASCII gets here, so the longest entity is six characters, such as &#x20; for a
            // space, and its NUL.
            char entity[8];
            std::snprintf(entity, sizeof entity, "&#x%02X;", u);
            out += entity;
        }
    }
    return out;
}

// Escapes the title but puts the body in untouched, so outside text must have gone through Text or
// Attribute before it reaches page.body.
std::string Page(const PageRc& page) {
    return std::string("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n") +
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" + Text(page.title) +
           "</title>\n<link rel=\"stylesheet\" href=\"" + STYLESHEET_PATH + "\">\n</head>\n<body>\n<main>\n" +
           page.body + "\n</main>\n</body>\n</html>\n";
}

// The sheet is built at the first call, which the language makes safe between threads, and the
// reference stays good while handlers run.
const std::string& Stylesheet() {
    static const std::string sheet = R"(*, *::before, *::after { box-sizing: border-box; }
html { -webkit-text-size-adjust: 100%; }
body { margin: 0; font: 16px/1.5 system-ui, sans-serif; color: #1b1b1b; background: #fafafa; }
main { max-width: 48rem; margin: 0 auto; padding: 1rem; }
h1, h2, h3 { line-height: 1.2; }
a { color: #0b57d0; }
table { display: block; max-width: 100%; overflow-x: auto; border-collapse: collapse; }
th, td { padding: 0.3rem 0.6rem; border-bottom: 1px solid #ddd; text-align: left; }
input, button, textarea, select { font: inherit; max-width: 100%; }
pre, code { font-family: ui-monospace, monospace; }
pre { overflow-x: auto; }
img { max-width: 100%; height: auto; }
)";
    return sheet;
}

void RouteStylesheet(ZOLTWebServer::ServerRc& server) {
    ZOLTWebServer::Route(server, ZOLTWebServer::METHOD_GET, STYLESHEET_PATH,
                         [](const ZOLTWebServer::RequestRc&, ZOLTWebServer::ResponseRc& response) {
                             // The type must be right: the server sends nosniff, under which
                             // browsers refuse a stylesheet of another type.
                             response.contentType = "text/css; charset=utf-8";
                             response.body = Stylesheet();
                             // A browser may go on using its copy for an hour after the sheet
                             // changes.
                             response.headers.emplace_back("Cache-Control", "max-age=3600");
                         });
}

} // namespace ZOLTWebHtml
