// A raw HTTP client for the web server's tests: a socket on loopback that
// sends exactly the bytes a test writes (no client library would send a
// `..` or a method it does not know) and reads the answer until the server
// closes, within a deadline from Deadlines.h.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>

#include "Deadlines.h"

namespace WebClient {

struct AnswerRc {
    int status = 0; // 0: no answer read
    std::map<std::string, std::string> headers; // names in lower case; the last of a name
    std::string body;
};

// A connected socket, closed when the record ends.
struct SocketRc {
    int fd = -1;
    explicit SocketRc(uint16_t port) {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(fd);
            fd = -1;
        }
    }
    SocketRc(const SocketRc&) = delete;
    SocketRc& operator=(const SocketRc&) = delete;
    ~SocketRc() {
        if (fd >= 0) close(fd);
    }
    bool Send(const std::string& bytes) const {
        size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += size_t(n);
        }
        return true;
    }
    // Everything the server sends until it closes or the deadline passes.
    std::string ReadAll(std::chrono::milliseconds deadline) const {
        std::string text;
        const auto end = std::chrono::steady_clock::now() + deadline;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd wait{fd, POLLIN, 0};
            if (poll(&wait, 1, int(left.count())) <= 0) break;
            char buffer[4096];
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            text.append(buffer, size_t(n));
        }
        return text;
    }
};

inline AnswerRc Parse(const std::string& text) {
    AnswerRc answer;
    const size_t headEnd = text.find("\r\n\r\n");
    if (text.compare(0, 9, "HTTP/1.1 ") != 0 || headEnd == std::string::npos) return answer;
    answer.status = std::stoi(text.substr(9, 3));
    size_t line = text.find("\r\n") + 2;
    while (line < headEnd) {
        const size_t end = text.find("\r\n", line);
        const size_t colon = text.find(':', line);
        if (colon < end) {
            std::string name = text.substr(line, colon - line);
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return char(std::tolower(c)); });
            answer.headers[name] =
                text.substr(text.find_first_not_of(' ', colon + 1), end - text.find_first_not_of(' ', colon + 1));
        }
        line = end + 2;
    }
    answer.body = text.substr(headEnd + 4);
    return answer;
}

// One request, written as given, and its answer; the server is asked to
// close after it so that the end of the answer is the end of the stream.
inline AnswerRc Ask(uint16_t port, const std::string& request) {
    SocketRc client(port);
    if (client.fd < 0 || !client.Send(request)) return {};
    return Parse(client.ReadAll(Deadlines::Of(std::chrono::milliseconds(5000))));
}

inline std::string Get(const std::string& target) {
    return "GET " + target + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
}

inline std::string Post(const std::string& target, const std::string& body,
                        const std::string& type = "application/x-www-form-urlencoded") {
    return "POST " + target + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\nContent-Type: " + type +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

} // namespace WebClient
