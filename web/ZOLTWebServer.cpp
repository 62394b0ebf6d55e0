// The server on cpp-httplib: its thread pool, its timeouts and body limit,
// and the guards that stand before the caller's routes (the pre-routing
// handler: method, then path). The library's own error answers (400 for a
// request it cannot read, 413, 404) carry the security headers too: they are
// its default headers, put on every answer before anything else.
#include "ZOLTWebServer.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <thread>

namespace ZOLTWebServer {

struct ServerRc {
    SettingsRc settings;
    httplib::Server http;
    std::thread listener; // runs the library's accept loop; its pool answers
    uint16_t port = 0;
    bool started = false;
    bool stopped = false;
    std::atomic<bool> loopEnded{false}; // the library's accept loop has returned
};

namespace {

// The answers' security headers: nothing is loaded from elsewhere, framed,
// sniffed into another type, or told where the visitor came from.
httplib::Headers SecurityHeaders() {
    return {
        {"Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'; form-action 'self'; base-uri 'none'"},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "same-origin"},
        {"X-Frame-Options", "DENY"},
    };
}

bool IsFieldText(const std::string& text) { return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos; }

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// A page of its own policy (inline script allowed by its hash) names it in
// place of the default one; two policies would both bind.
bool IsSecurityHeader(const std::string& name) {
    for (const auto& header : SecurityHeaders()) {
        if (Lower(header.first) == Lower(name)) return true;
    }
    return false;
}

FieldsAr FieldsOf(const std::multimap<std::string, std::string, httplib::detail::ci>& fields) {
    return FieldsAr(fields.begin(), fields.end());
}

void Answer(const httplib::Request& req, httplib::Response& res, const HandlerProc& handler) {
    RequestRc request;
    request.method = req.method == "POST" ? METHOD_POST : METHOD_GET;
    request.path = req.path;
    for (const auto& match : req.matches) request.matches.push_back(match.str());
    request.query.assign(req.params.begin(), req.params.end());
    request.headers = FieldsOf(req.headers);
    request.body = req.body;
    for (const auto& part : req.files) {
        if (part.second.filename.empty())
            request.parts.emplace_back(part.first, part.second.content);
        else
            request.files.push_back({part.first, part.second.filename, part.second.content_type, part.second.content});
    }
    request.remoteAddress = req.remote_addr;
    ResponseRc response;
    handler(request, response);
    res.status = response.status;
    // A field that would split the answer's head is dropped, never sent.
    for (const auto& field : response.headers) {
        if (!IsFieldText(field.first) || !IsFieldText(field.second) || field.first.empty()) continue;
        if (IsSecurityHeader(field.first)) res.headers.erase(field.first);
        res.set_header(field.first.c_str(), field.second);
    }
    res.set_content(response.body, IsFieldText(response.contentType) ? response.contentType.c_str() : "text/plain");
}

const char* ErrorText(int status) {
    switch (status) {
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 413:
        return "Payload Too Large";
    case 414:
        return "URI Too Long";
    case 416:
        return "Range Not Satisfiable";
    case 429:
        return "Too Many Requests";
    default:
        return status >= 500 ? "Internal Server Error" : "Error";
    }
}

// A short plain answer of the server's own (a refusal, an error).
void Refuse(httplib::Response& res, int status) {
    res.status = status;
    res.set_header("Connection", "close"); // the request's body may be unread: the connection ends with it
    res.set_content(std::string(ErrorText(status)) + "\n", "text/plain; charset=utf-8");
}

// The status a request is refused with before any route sees it (and before
// its body is read), or 0. A body must come with its length: the library
// counts a chunked one against no limit, so none is taken, and one that
// announces more than the limit is refused on the spot rather than read.
int RefusalOf(const httplib::Request& req, size_t bodyLimit) {
    if (req.method != "GET" && req.method != "POST") return 405;
    if (!IsSafePath(req.target, req.path)) return 400;
    if (req.has_header("Transfer-Encoding")) return 411;
    if (req.get_header_value_count("Content-Length") > 1) return 400;
    if (req.has_header("Content-Length")) {
        const std::string length = req.get_header_value("Content-Length");
        if (length.empty() || length.size() > 18 || length.find_first_not_of("0123456789") != std::string::npos)
            return 400;
        if (std::stoull(length) > bodyLimit) return 413;
    }
    return 0;
}

// Shuts the connections still open on the server's port, so that their
// threads end now and the pool can be joined: a client that sends a byte at
// a time would otherwise hold its thread until the request's head is full.
// The library keeps no list of them, so they are found among the process's
// descriptors by their local address; a shut socket stays open until the
// library closes it, so no descriptor is reused under it.
void ShutConnections(const ServerRc& server) {
    DIR* folder = opendir("/proc/self/fd");
    if (folder == nullptr) return;
    while (const dirent* entry = readdir(folder)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd == dirfd(folder)) continue;
        sockaddr_storage local{}, peer{};
        socklen_t localSize = sizeof local, peerSize = sizeof peer;
        if (getsockname(int(fd), reinterpret_cast<sockaddr*>(&local), &localSize) != 0) continue;
        if (getpeername(int(fd), reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0) continue; // the listener
        uint16_t port = 0;
        if (local.ss_family == AF_INET)
            port = ntohs(reinterpret_cast<const sockaddr_in*>(&local)->sin_port);
        else if (local.ss_family == AF_INET6)
            port = ntohs(reinterpret_cast<const sockaddr_in6*>(&local)->sin6_port);
        else
            continue;
        if (port == server.port) shutdown(int(fd), SHUT_RDWR);
    }
    closedir(folder);
}

} // namespace

void ServerEnd::operator()(ServerRc* server) const {
    if (server == nullptr) return;
    Stop(*server);
    delete server;
}

ServerAr Make(const SettingsRc& settings) {
    ServerAr server(new ServerRc);
    server->settings = settings;
    httplib::Server& http = server->http;
    const size_t threads = std::max<size_t>(settings.threads, 1);
    http.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    http.set_read_timeout(settings.readTimeout);
    http.set_write_timeout(settings.writeTimeout);
    http.set_keep_alive_timeout(std::max<time_t>(settings.keepAlive.count(), 1));
    http.set_payload_max_length(settings.bodyLimit);
    http.set_default_headers(SecurityHeaders());
    http.set_pre_routing_handler([limit = settings.bodyLimit](const httplib::Request& req, httplib::Response& res) {
        const int refusal = RefusalOf(req, limit);
        if (refusal == 0) return httplib::Server::HandlerResponse::Unhandled;
        if (refusal == 405) res.set_header("Allow", "GET, POST");
        Refuse(res, refusal);
        return httplib::Server::HandlerResponse::Handled;
    });
    // Only ours: the library's default would let a second server share the port.
    http.set_socket_options([](int sock) {
        const int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // The library's own errors get a short text; a handler's own error page stays.
    http.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        res.set_content(std::string(ErrorText(res.status)) + "\n", "text/plain; charset=utf-8");
        return httplib::Server::HandlerResponse::Handled;
    }));
    // What went wrong stays in the server: the client learns only that it did.
    http.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        res.headers = SecurityHeaders();
        Refuse(res, 500);
    });
    return server;
}

void Route(ServerRc& server, MethodEn method, const std::string& pattern, HandlerProc handler) {
    auto answer = [handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
        Answer(req, res, handler);
    };
    if (method == METHOD_POST)
        server.http.Post(pattern, answer);
    else
        server.http.Get(pattern, answer);
}

bool Start(ServerRc& server, std::string& error) {
    if (server.started) {
        error = "the server was started before";
        return false;
    }
    const SettingsRc& settings = server.settings;
    int port = settings.port;
    if (settings.port == 0)
        port = server.http.bind_to_any_port(settings.address);
    else if (!server.http.bind_to_port(settings.address, settings.port))
        port = -1;
    if (port <= 0) {
        error = "cannot listen on " + settings.address + " port " + std::to_string(settings.port);
        return false;
    }
    server.port = uint16_t(port);
    server.started = true;
    server.listener = std::thread([&server] {
        server.http.listen_after_bind();
        server.loopEnded = true; // at once when it could not run: Start then waits no more
    });
    // The library's stop does nothing before its accept loop runs: Stop may
    // come at once, so Start returns only when the loop is under way.
    while (!server.http.is_running() && !server.loopEnded) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

uint16_t Port(const ServerRc& server) { return server.port; }

void Stop(ServerRc& server) {
    if (!server.started || server.stopped) return;
    server.stopped = true;
    server.http.stop();
    ShutConnections(server);
    server.listener.join();
}

std::string HeaderOf(const RequestRc& request, const std::string& name) {
    const std::string wanted = Lower(name);
    for (const auto& field : request.headers) {
        if (Lower(field.first) == wanted) return field.second;
    }
    return "";
}

std::string FieldOf(const FieldsAr& fields, const std::string& name) {
    for (const auto& field : fields) {
        if (field.first == name) return field.second;
    }
    return "";
}

std::string QueryOf(const RequestRc& request, const std::string& name) { return FieldOf(request.query, name); }

FieldsAr FormOf(const RequestRc& request) {
    if (!request.parts.empty() || !request.files.empty()) return request.parts;
    httplib::Params fields;
    httplib::detail::parse_query_text(request.body, fields);
    return FieldsAr(fields.begin(), fields.end());
}

// The raw target's path is read for what decoding would hide (an encoded
// dot, slash, backslash or NUL: nothing a page of ours links to), the decoded
// path for what it shows (a `.` or `..` segment, a backslash, a control
// character). The query may hold anything: it never names a place.
bool IsSafePath(const std::string& rawTarget, const std::string& path) {
    const std::string rawPath = Lower(rawTarget.substr(0, rawTarget.find('?')));
    for (const char* encoded : {"%2e", "%2f", "%5c", "%00"}) {
        if (rawPath.find(encoded) != std::string::npos) return false;
    }
    if (path.empty() || path[0] != '/') return false;
    for (const unsigned char c : path) {
        if (c < 0x20 || c == 0x7f || c == '\\') return false;
    }
    size_t start = 1;
    while (start <= path.size()) {
        const size_t end = std::min(path.find('/', start), path.size());
        const std::string segment = path.substr(start, end - start);
        if (segment == "." || segment == "..") return false;
        start = end + 1;
    }
    return true;
}

} // namespace ZOLTWebServer
