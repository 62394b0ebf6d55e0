// ZOLTWebServer: the HTTP server the ladder's pages and API stand on. It
// listens on one address (loopback unless another is given), answers from a
// pool of a set number of threads, and puts guards in front of every route:
// only GET and POST (405 otherwise), a body limit (413), a path check (400
// for a path with a `..` segment, an encoded dot, slash or backslash, or a
// NUL), read and write timeouts, and the security headers on every answer,
// the errors included. Nothing is ever mapped to a file: a path reaches a
// handler the caller registered, or is a 404.
//
// A slow client (a byte a second) holds only the thread that reads it: the
// other threads go on answering. The pool's size is thus the number of such
// clients it takes to stall the server; a proxy in front that buffers whole
// requests is what removes that bound.
//
// The faces show no HTTP library: a handler sees a RequestRc and fills a
// ResponseRc. Nothing here logs: no request, header or body (a password or a
// token among them) is written anywhere.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ZOLTWebServer {

enum MethodEn : uint8_t { METHOD_GET, METHOD_POST };

struct SettingsRc {
    std::string address = "127.0.0.1"; // loopback unless the caller gives another
    uint16_t port = 0; // 0: a free one, told by Port
    size_t threads = 8; // the pool: answers at once, slow clients included
    std::chrono::milliseconds readTimeout{5000}; // a wait for the client's next bytes
    std::chrono::milliseconds writeTimeout{5000}; // a wait for the client to take the answer
    std::chrono::seconds keepAlive{2}; // an idle kept-alive connection's thread is freed after this
    size_t bodyLimit = 1 << 20; // bytes of a request's body; over it: 413
};

// Name and value; a request's fields come sorted by name (a field sent twice
// stays twice, in the order sent).
using FieldsAr = std::vector<std::pair<std::string, std::string>>;

// A part of a multipart/form-data body that came as a file.
struct FileRc {
    std::string field; // the form's field name
    std::string fileName; // as the browser sent it: a name to read, never a path to use
    std::string contentType;
    std::string content;
};

struct RequestRc {
    MethodEn method = METHOD_GET;
    std::string path; // decoded, checked: no `..` segment, no NUL
    std::vector<std::string> matches; // the route pattern's groups, [0] the whole path
    FieldsAr query; // the query string's fields, decoded
    FieldsAr headers; // names as sent
    std::string body; // at most the body limit
    std::vector<FileRc> files; // of a multipart/form-data body, in the order sent
    FieldsAr parts; // a multipart/form-data body's parts that are not files
    std::string remoteAddress;
};

struct ResponseRc {
    int status = 200;
    std::string contentType = "text/html; charset=utf-8";
    std::string body;
    // Added to the security headers (Set-Cookie, Retry-After, ...); one of
    // the same name takes its place (a page's own Content-Security-Policy).
    FieldsAr headers;
};

using HandlerProc = std::function<void(const RequestRc&, ResponseRc&)>;

struct ServerRc; // the server's state, its library's server and thread
struct ServerEnd {
    void operator()(ServerRc* server) const; // stops, joins and frees
};
using ServerAr = std::unique_ptr<ServerRc, ServerEnd>;

// ZOLTWebServer.cpp
ServerAr Make(const SettingsRc& settings);
// A route: the method and a pattern (an ECMAScript regular expression over
// the whole decoded path, written by the program, never taken from a request).
// Registered before Start; the first route that matches is taken.
void Route(ServerRc& server, MethodEn method, const std::string& pattern, HandlerProc handler);
// Binds and starts answering in threads of its own; false, with the reason,
// when the address cannot be bound.
bool Start(ServerRc& server, std::string& error);
uint16_t Port(const ServerRc& server); // the port bound, once started
// Stops taking connections, lets the answers under way end and joins the
// threads. Start may not be called again.
void Stop(ServerRc& server);

// The value of a field by its name (a header's name without regard to case),
// or "" when there is none.
std::string HeaderOf(const RequestRc& request, const std::string& name);
std::string QueryOf(const RequestRc& request, const std::string& name);
// The fields of an application/x-www-form-urlencoded body, decoded, or the
// parts of a multipart/form-data body that are not files.
FieldsAr FormOf(const RequestRc& request);
std::string FieldOf(const FieldsAr& fields, const std::string& name);
// Whether a decoded path and its raw request target are fit to route.
bool IsSafePath(const std::string& rawTarget, const std::string& path);

} // namespace ZOLTWebServer
