// The client on cpp-httplib. A server's address is taken whole (scheme,
// host, port) and nothing of the path: the path is the caller's, so that an
// address cannot point a request elsewhere on the server.
#include "ZOLTWebClient.h"

#include <httplib.h>

#include <cctype>
#include <cstdio>

namespace ZOLTWebClient {

namespace {

bool IsServerAddress(const std::string& server) {
    for (const char* scheme : {"http://", "https://"}) {
        const std::string s(scheme);
        if (server.compare(0, s.size(), s) != 0) continue;
        const std::string rest = server.substr(s.size());
        if (rest.empty()) return false;
        for (const unsigned char c : rest)
            if (!(std::isalnum(c) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']')) return false;
        return true;
    }
    return false;
}

} // namespace

std::string QueryText(const std::string& text) {
    std::string out;
    for (const unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += char(c);
        } else {
            char code[4];
            // The byte is unsigned, so two hex digits always hold it and code has room for '%',
            // both digits and the NUL. A space becomes %20, not '+', and a UTF-8 "é" becomes
            // %C3%A9.
            std::snprintf(code, sizeof code, "%%%02X", c);
            out += code;
        }
    }
    return out;
}

// Both checks come before the client exists, so a bad request sends nothing. A 404 or 500 still
// counts as an answer: status is set and error stays empty.
AnswerRc Post(const RequestRc& request) {
    AnswerRc answer;
    if (!IsServerAddress(request.server)) {
        answer.error = "the server's address must be http://HOST[:PORT] or https://HOST[:PORT]";
        return answer;
    }
    if (request.path.empty() || request.path[0] != '/') {
        answer.error = "a request's path starts with /";
        return answer;
    }
    httplib::Client client(request.server);
    // The library takes whole seconds and microseconds apart: 2500 ms gives 2 and 500000.
    const time_t seconds = time_t(request.timeout.count() / 1000),
                 micro = time_t(request.timeout.count() % 1000) * 1000;
    client.set_connection_timeout(seconds, micro);
    client.set_read_timeout(seconds, micro);
    client.set_write_timeout(seconds, micro);
    httplib::Headers headers;
    for (const auto& field : request.headers) headers.emplace(field.first, field.second);
    const httplib::Result result = client.Post(request.path, headers, request.body, request.contentType);
    if (!result) {
        answer.error = "no answer from " + request.server + ": " + httplib::to_string(result.error());
        return answer;
    }
    answer.status = result->status;
    answer.body = result->body;
    return answer;
}

} // namespace ZOLTWebClient
