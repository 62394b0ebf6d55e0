// The web server on loopback, port 0, one server per test: the caller's
// routes, the guards before them (methods, body limit, paths), the security
// headers on every kind of answer, and the pool under a slow client.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "Deadlines.h"
#include "WebClient.h"
#include "ZOLTWebServer.h"

using namespace ZOLTWebServer;
using WebClient::Ask;
using WebClient::Get;
using WebClient::Post;

namespace {

// Runs real servers on loopback and talks to them in raw bytes, so that malformed requests arrive
// as written. The fixture registers its routes, starts the server on a free port and counts
// handler runs; a test sends requests through the WebClient helpers and compares status, headers
// and body, and the count tells whether a guard stopped a request before its handler. The pool and
// start tests build their own servers, as they need other settings. The limit is kept small so
// that bodies on both sides of it are cheap to send.
constexpr size_t BODY_LIMIT = 1024;

// A started server with a few routes; `calls` counts the handlers run, so
// that a refused request is seen never to reach one.
class WebServer : public ::testing::Test {
  protected:
    // GoogleTest builds a new fixture object for each test, so neither the server nor the count
    // carries over.
    ServerAr server;
    // Atomic because the handlers run on the server's threads while the test reads the count on
    // its own.
    std::atomic<int> calls{0};

    // Registers the routes first and starts the server last, so that no request can arrive before
    // its route exists. The ASSERT macros need a function returning void, and a fatal failure in
    // SetUp keeps the test body from running.
    void StartWith(SettingsRc settings) {
        server = Make(settings);
        Route(*server, METHOD_GET, "/hello", [this](const RequestRc&, ResponseRc& response) {
            calls++;
            response.contentType = "text/plain";
            response.body = "hello";
        });
        // Group 1 is the part in parentheses: "/teams/42" gives "42".
        Route(*server, METHOD_GET, R"(/teams/(\d+))", [this](const RequestRc& request, ResponseRc& response) {
            calls++;
            response.body = "team " + request.matches.at(1);
        });
        // The brackets make an empty value visible, as "[]".
        Route(*server, METHOD_GET, "/query", [this](const RequestRc& request, ResponseRc& response) {
            calls++;
            response.body = "[" + QueryOf(request, "name") + "]";
        });
        // Asks for the header in lower case while the test sends "X-Custom", so the lookup has to
        // ignore case.
        Route(*server, METHOD_POST, "/form", [this](const RequestRc& request, ResponseRc& response) {
            calls++;
            const FieldsAr form = FormOf(request);
            response.body = "[" + FieldOf(form, "name") + "][" + HeaderOf(request, "x-custom") + "]";
        });
        Route(*server, METHOD_POST, "/size", [this](const RequestRc& request, ResponseRc& response) {
            calls++;
            response.body = std::to_string(request.body.size());
        });
        // The word "secret" in the message is what the header test looks for in the 500 answer, to
        // see that the exception's text stays on the server.
        Route(*server, METHOD_GET, "/throw", [this](const RequestRc&, ResponseRc&) {
            calls++;
            throw std::runtime_error("a secret detail");
        });
        // Sets one well-formed header and one whose value holds a line break, so a test can see
        // the second dropped while the first still goes out.
        Route(*server, METHOD_GET, "/cookie", [this](const RequestRc&, ResponseRc& response) {
            calls++;
            response.headers.emplace_back("Set-Cookie", "a=b; HttpOnly");
            response.headers.emplace_back("X-Injected", "x\r\nSet-Cookie: evil=1");
            response.body = "ok";
        });
        // Writes the fields in square brackets and each file in braces as field, name, type and
        // content, so a single string comparison covers the whole upload.
        Route(*server, METHOD_POST, "/upload", [this](const RequestRc& request, ResponseRc& response) {
            calls++;
            response.body = "[" + FieldOf(FormOf(request), "name") + "]";
            for (const FileRc& file : request.files)
                response.body +=
                    "{" + file.field + "|" + file.fileName + "|" + file.contentType + "|" + file.content + "}";
        });
        // The name is in lower case on purpose: taking the default's place must not depend on how
        // the handler spells it.
        Route(*server, METHOD_GET, "/own-policy", [this](const RequestRc&, ResponseRc& response) {
            calls++;
            response.headers.emplace_back("content-security-policy", "default-src 'none'");
            response.body = "ok";
        });
        // An error status with a body of its own, to show that the server's error page does not
        // overwrite it.
        Route(*server, METHOD_GET, "/teapot", [this](const RequestRc&, ResponseRc& response) {
            calls++;
            response.status = 418;
            response.body = "my own page";
        });
        std::string error;
        ASSERT_TRUE(Start(*server, error)) << error;
        // The settings leave the port at 0, so the number must come from the started server.
        ASSERT_NE(Port(*server), 0);
    }
    void SetUp() override {
        SettingsRc settings;
        settings.bodyLimit = BODY_LIMIT;
        StartWith(settings);
    }
    uint16_t port() const { return Port(*server); }
};

// One request and the answer expected for it; `what` names the case in a failure message.
struct ExchangeRc {
    const char* what;
    std::string request;
    int status;
    std::string body; // "" : not checked
};

TEST_F(WebServer, RoutesAnswerWithTheirHandlersAndTheRestIsNotFound) {
    // A known path asked with the wrong one of GET and POST is 404, not 405, which is kept for
    // methods the server does not take at all. In the form case "a+b%26c" decodes to "a b&c": the
    // encoded ampersand must not split the field. The empty second bracket there is the header
    // that was not sent.
    const ExchangeRc cases[] = {
        {"a fixed path", Get("/hello"), 200, "hello"},
        {"a pattern's group", Get("/teams/42"), 200, "team 42"},
        {"a pattern is matched whole", Get("/teams/42/x"), 404, ""},
        {"the query decoded", Get("/query?name=a%20b%2Fc"), 200, "[a b/c]"},
        {"a form", Post("/form", "x=1&name=a+b%26c"), 200, "[a b&c][]"},
        {"no route", Get("/missing"), 404, ""},
        {"a GET route asked by POST", Post("/hello", ""), 404, ""},
        {"a POST route asked by GET", Get("/form"), 404, ""},
        {"the handler's own error page stays", Get("/teapot"), 418, "my own page"},
    };
    for (const ExchangeRc& c : cases) {
        const WebClient::AnswerRc answer = Ask(port(), c.request);
        EXPECT_EQ(answer.status, c.status) << c.what;
        if (!c.body.empty()) {
            EXPECT_EQ(answer.body, c.body) << c.what;
        }
    }
    std::string form = Post("/form", "name=J%C3%BCrg+en&x=1");
    // The position after the first line break is the end of the request line, so the header
    // becomes the first one and the body's length is untouched.
    form.insert(form.find("\r\n") + 2, "X-Custom: seen\r\n");
    EXPECT_EQ(Ask(port(), form).body, "[J\xC3\xBCrg en][seen]");
}

// A multipart body: its files handed over with their names and types, its
// other parts read as the form's fields; a file's bytes stay as sent.
TEST_F(WebServer, AMultipartFormHandsOverItsFilesAndFields) {
    const std::string boundary = "----zoltboundary";
    // Builds one part: boundary line, disposition, an optional type, a blank line and the content.
    // An empty type leaves the Content-Type line out altogether. The closing boundary, with its
    // two extra dashes, is added by each case after its last part.
    const auto part = [&](const std::string& disposition, const std::string& type, const std::string& content) {
        return "--" + boundary + "\r\nContent-Disposition: form-data; " + disposition + "\r\n" +
               (type.empty() ? "" : "Content-Type: " + type + "\r\n") + "\r\n" + content + "\r\n";
    };
    // Ten bytes, with the length given because of the NUL among them. The line break followed by
    // two dashes begins like a boundary line, so a parser that looked for less than the full
    // boundary would cut the file there.
    const std::string binary("PK\x03\x04\0\r\n--x", 10);
    struct CaseRc {
        const char* what;
        std::string body;
        std::string answer;
    } const cases[] = {
        {"a field and a file",
         part("name=\"name\"", "", "Team <1>") +
             part("name=\"team\"; filename=\"bot.py\"", "text/x-python", "print()") + "--" + boundary + "--\r\n",
         "[Team <1>]{team|bot.py|text/x-python|print()}"},
        {"bytes of a binary file kept",
         part("name=\"team\"; filename=\"t.zip\"", "application/zip", binary) + "--" + boundary + "--\r\n",
         "[]{team|t.zip|application/zip|" + binary + "}"},
        {"a path as a file name is handed over as text",
         part("name=\"team\"; filename=\"../../x.py\"", "", "x") + "--" + boundary + "--\r\n",
         "[]{team|../../x.py||x}"},
    };
    // A file sent without a type arrives with an empty one, and "../../x.py" arrives unchanged, so
    // a handler must not use a file name as a path as it stands.
    for (const CaseRc& c : cases) {
        const WebClient::AnswerRc answer =
            Ask(port(), Post("/upload", c.body, "multipart/form-data; boundary=" + boundary));
        EXPECT_EQ(answer.status, 200) << c.what;
        EXPECT_EQ(answer.body, c.answer) << c.what;
    }
    // A plain form still reads as before.
    EXPECT_EQ(Ask(port(), Post("/upload", "name=plain")).body, "[plain]");
}

TEST_F(WebServer, OnlyGetAndPostAreTaken) {
    // The target is a route that exists, so the 405 comes from the method alone. HEAD is refused
    // too, although many servers answer it like GET.
    for (const char* method : {"PUT", "DELETE", "HEAD", "OPTIONS", "PATCH", "TRACE", "CONNECT"}) {
        WebClient::AnswerRc answer =
            Ask(port(), std::string(method) + " /hello HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(answer.status, 405) << method;
        EXPECT_EQ(answer.headers["allow"], "GET, POST") << method;
    }
    // A method the library does not know is a request it cannot read.
    EXPECT_EQ(Ask(port(), "BREW /hello HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n").status, 400);
    EXPECT_EQ(calls.load(), 0);
}

TEST_F(WebServer, ABodyOverTheLimitIs413) {
    // The limit is inclusive: 1024 bytes reach the handler, which answers "1024", and 1025 are
    // refused. This request is the one handler run that the count at the end still shows.
    EXPECT_EQ(Ask(port(), Post("/size", std::string(BODY_LIMIT, 'x'))).body, std::to_string(BODY_LIMIT));
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(Ask(port(), Post("/size", std::string(BODY_LIMIT + 1, 'x'))).status, 413);
    EXPECT_EQ(Ask(port(), Post("/size", std::string(64 * BODY_LIMIT, 'x'))).status, 413);
    // Announced only: refused on its length, before any of it is read.
    EXPECT_EQ(
        Ask(port(), "POST /size HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 1000000000\r\n\r\n").status,
        413);
    // A body must announce its length: one in chunks is refused, small or not.
    for (const size_t chunks : {size_t(1), size_t(4)}) {
        // Chunk sizes are in hexadecimal, so "200" announces 512 bytes. One chunk stays under the
        // limit of 1024 and four, 2048 bytes, go over it; both must get 411, which shows that the
        // refusal rests on the missing length and not on the size.
        std::string chunked =
            "POST /size HTTP/1.1\r\nHost: x\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n\r\n";
        for (size_t i = 0; i < chunks; i++) chunked += "200\r\n" + std::string(0x200, 'y') + "\r\n";
        EXPECT_EQ(Ask(port(), chunked + "0\r\n\r\n").status, 411) << chunks;
    }
    // A negative number, trailing letters, a value too large for 64 bits and a list. Each is 400
    // and not 413, because no length can be read from it.
    for (const char* length : {"-1", "12x", "99999999999999999999999", "1, 1"}) {
        EXPECT_EQ(Ask(port(), std::string("POST /size HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: ") +
                                  length + "\r\n\r\n1")
                      .status,
                  400)
            << length;
    }
    // Two length headers are refused even when they agree.
    EXPECT_EQ(Ask(port(), "POST /size HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 1\r\n"
                          "Content-Length: 1\r\n\r\n1")
                  .status,
              400);
    // Still the one run from the body of exactly the limit: none of the refused requests got as
    // far as the handler.
    EXPECT_EQ(calls.load(), 1);
}

TEST_F(WebServer, PathsThatClimbOrHideASeparatorAre400) {
    // Dot segments appear plain, encoded in either case and half encoded. "/teams%2f42" would
    // decode to a path that the team route matches, so the check has to come before routing.
    // Backslashes, plain or encoded, count as separators, and an encoded NUL or line feed is
    // refused as well.
    const char* refused[] = {
        "/../etc/passwd", "/teams/../hello", "/hello/..",   "/./hello",    "/%2e%2e/etc/passwd",
        "/%2E%2E/hello",  "/.%2e/hello",     "/teams%2f42", "/teams%2F42", "/a%5cb",
        "/a\\b",          "/hello%00",       "/hello%0a",
    };
    for (const char* target : refused) {
        const WebClient::AnswerRc answer = Ask(port(), Get(target));
        EXPECT_EQ(answer.status, 400) << target;
    }
    EXPECT_EQ(calls.load(), 0);
    // Dots inside a name and encoded separators in the query are no climb.
    for (const char* target : {"/query?name=..%2F..%2Fx", "/hello?x=%00", "/teams/42"})
        EXPECT_EQ(Ask(port(), Get(target)).status, 200) << target;
}

TEST(WebServerPaths, TheCheckReadsTheRawTargetAndTheDecodedPath) {
    struct CaseRc {
        std::string raw, decoded;
        bool safe;
    };
    // Neither argument is enough alone. "/a%2Fb" decodes to the plain "/a/b", so just the raw
    // target shows the hidden separator, while a NUL in the decoded path is refused even when the
    // raw one reads "/a". Dots are refused as a whole segment but not inside a name such as
    // "a.b..c", and what follows "?" in the raw target is not held against the path. An empty
    // segment, as in "//x", is allowed.
    const CaseRc cases[] = {
        {"/", "/", true},
        {"/teams/a.b..c", "/teams/a.b..c", true},
        {"/q?next=%2F..%2F", "/q", true},
        {"/a/../b", "/a/../b", false},
        {"/a/%2e./b", "/a/../b", false},
        {"/a%2Fb", "/a/b", false},
        {"/a%00", std::string("/a\0", 3), false},
        {"/a", std::string("/a\0", 3), false}, // a NUL however it came
        {"a", "a", false}, // not from the root
        {"", "", false},
        {"/a\x7f", "/a\x7f", false},
        {"/..", "/..", false},
        {"/.", "/.", false},
        {"//x", "//x", true},
    };
    for (const CaseRc& c : cases) EXPECT_EQ(IsSafePath(c.raw, c.decoded), c.safe) << c.raw;
}

TEST_F(WebServer, EveryAnswerCarriesTheSecurityHeaders) {
    // The cases end at different stages: a handler's answer, no route, the method, path and body
    // guards, a thrown exception, and a request line that cannot be parsed. A new kind of refusal
    // belongs in this table.
    const ExchangeRc cases[] = {
        {"an answer", Get("/hello"), 200, ""},
        {"not found", Get("/missing"), 404, ""},
        {"a method refused", "PUT /hello HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 405, ""},
        {"a path refused", Get("/%2e%2e/x"), 400, ""},
        {"a body too large", Post("/size", std::string(BODY_LIMIT + 1, 'x')), 413, ""},
        {"a handler that throws", Get("/throw"), 500, ""},
        {"a request the library cannot read", "NONSENSE\r\n\r\n", 400, ""},
    };
    for (const ExchangeRc& c : cases) {
        // Not const, because the map's operator[] inserts a missing name. An absent header thus
        // reads as "" and fails its check instead of throwing.
        WebClient::AnswerRc answer = Ask(port(), c.request);
        EXPECT_EQ(answer.status, c.status) << c.what;
        EXPECT_NE(answer.headers["content-security-policy"].find("default-src 'self'"), std::string::npos) << c.what;
        EXPECT_EQ(answer.headers["x-content-type-options"], "nosniff") << c.what;
        EXPECT_EQ(answer.headers["x-frame-options"], "DENY") << c.what;
        EXPECT_FALSE(answer.headers["referrer-policy"].empty()) << c.what;
        EXPECT_EQ(answer.body.find("secret"), std::string::npos) << c.what;
    }
}

// A page with a policy of its own sends that one alone: two would both bind.
TEST_F(WebServer, AHandlersOwnSecurityHeaderTakesThePlaceOfTheDefault) {
    // Reads the raw text instead of calling Ask, because Parse keeps just the last of a repeated
    // header and would hide a second policy.
    WebClient::SocketRc client(port());
    ASSERT_TRUE(client.Send(Get("/own-policy")));
    const std::string text = client.ReadAll(Deadlines::Of(std::chrono::milliseconds(5000)));
    EXPECT_EQ(WebClient::Parse(text).headers["content-security-policy"], "default-src 'none'");
    std::string lower = text;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    // The first and last occurrence are the same place, so the name appears once. Both searches
    // would also agree if it were absent; the check on the parsed value above rules that out.
    EXPECT_EQ(lower.find("content-security-policy"), lower.rfind("content-security-policy")) << text;
    EXPECT_EQ(WebClient::Parse(text).headers["x-frame-options"], "DENY");
}

TEST_F(WebServer, AHandlersHeaderThatWouldSplitTheAnswerIsDropped) {
    // The raw text is kept so that the injected words can be searched for anywhere in the answer,
    // not just among the parsed headers.
    WebClient::SocketRc client(port());
    ASSERT_TRUE(client.Send(Get("/cookie")));
    const std::string text = client.ReadAll(Deadlines::Of(std::chrono::milliseconds(5000)));
    WebClient::AnswerRc answer = WebClient::Parse(text);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.headers["set-cookie"], "a=b; HttpOnly");
    EXPECT_EQ(text.find("evil"), std::string::npos);
    // The header is dropped whole, not cut at the line break, and the answer still goes out with
    // its status and its other header.
    EXPECT_EQ(answer.headers.count("x-injected"), 0u);
}

// A client that sends its request a byte a second holds one thread of the
// pool; the others answer at once, and the slow one is answered in the end.
TEST(WebServerPool, ASlowClientHoldsOnlyItsOwnThread) {
    SettingsRc settings;
    // Two threads: one for the slow client to hold and one left for the quick ones.
    settings.threads = 2;
    ServerAr server = Make(settings);
    Route(*server, METHOD_GET, "/hello", [](const RequestRc&, ResponseRc& response) { response.body = "hello"; });
    std::string error;
    ASSERT_TRUE(Start(*server, error)) << error;

    const std::string request = Get("/hello");
    WebClient::SocketRc slow(Port(*server));
    ASSERT_GE(slow.fd, 0);
    std::atomic<bool> done{false};
    // Pauses a second after each of the first four bytes, so the request is complete after about
    // four seconds.
    std::thread trickle([&] {
        for (size_t i = 0; i < request.size() && !done; i++) {
            if (!slow.Send(request.substr(i, 1))) break;
            if (i < 4) std::this_thread::sleep_for(std::chrono::seconds(1)); // then the rest at once
        }
    });
    // Two bytes have gone by now, at zero and one second, and about two and a half seconds of
    // trickling remain.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500)); // the slow request's head is under way
    // More requests than threads, one after another, so the free thread must come back after each.
    // Were it stuck, the read would reach its deadline and the body be empty.
    for (int i = 0; i < 5; i++) {
        WebClient::SocketRc quick(Port(*server));
        ASSERT_TRUE(quick.Send(request));
        // Well under the slow client's remaining seconds: no wait for its thread.
        const WebClient::AnswerRc answer =
            WebClient::Parse(quick.ReadAll(Deadlines::Of(std::chrono::milliseconds(1000))));
        EXPECT_EQ(answer.body, "hello") << "quick request " << i;
    }
    // Joined before the answer is read, so that the whole request has been sent by then.
    trickle.join();
    EXPECT_EQ(WebClient::Parse(slow.ReadAll(Deadlines::Of(std::chrono::milliseconds(5000)))).body, "hello");
    done = true;
}

// Stop ends the connections under way, so it returns with a client still
// trickling its request in, and a silent one is let go at the read timeout.
TEST(WebServerPool, StopJoinsWhileAClientIsStillSending) {
    SettingsRc settings;
    settings.threads = 2;
    // Short enough to see the silent client let go quickly, yet three times the pause of the
    // trickling client below, which must not run into it.
    settings.readTimeout = std::chrono::milliseconds(300);
    ServerAr server = Make(settings);
    std::string error;
    ASSERT_TRUE(Start(*server, error)) << error;

    WebClient::SocketRc silent(Port(*server));
    ASSERT_TRUE(silent.Send("GET /hel"));
    // Closed by the server after the read timeout, with nothing or a 4xx, well before this deadline.
    const auto before = std::chrono::steady_clock::now();
    // The text is not looked at, as just the time counts: if the server never closed, ReadAll
    // would use up its deadline and the comparison below would fail.
    silent.ReadAll(Deadlines::Of(std::chrono::milliseconds(5000)));
    EXPECT_LT(std::chrono::steady_clock::now() - before, Deadlines::Of(std::chrono::milliseconds(5000)));

    WebClient::SocketRc slow(Port(*server));
    std::atomic<bool> done{false};
    std::thread trickle([&] {
        // Some 4,000 bytes at ten a second take over six minutes, and the blank line that ends a
        // head never comes, so Stop cannot succeed by waiting for this client to finish.
        const std::string head = "GET /hello HTTP/1.1\r\nX-Long: " + std::string(4000, 'a');
        for (size_t i = 0; i < head.size() && !done; i++) {
            if (!slow.Send(head.substr(i, 1))) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100)); // well within the read timeout
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Stop runs on a thread of its own so that the test can put a bound on the wait.
    auto stopped = std::async(std::launch::async, [&] { Stop(*server); });
    EXPECT_EQ(stopped.wait_for(Deadlines::Of(std::chrono::milliseconds(5000))), std::future_status::ready);
    // Ends the loop at its next turn. It may have ended already, as Send returns false once the
    // server has closed the connection.
    done = true;
    trickle.join();
    stopped.wait();
}

TEST(WebServerStart, PortZeroPicksAFreePortAndATakenOneIsRefused) {
    ServerAr first = Make(SettingsRc());
    ServerAr second = Make(SettingsRc());
    std::string error;
    ASSERT_TRUE(Start(*first, error)) << error;
    ASSERT_TRUE(Start(*second, error)) << error;
    EXPECT_NE(Port(*first), Port(*second));
    // A server without routes still answers, here with 404, which shows that the port it reports
    // is the one it listens on.
    EXPECT_EQ(Ask(Port(*second), Get("/")).status, 404);

    SettingsRc taken;
    // The first server still holds this port, so the third cannot bind it; the error must name the
    // port.
    taken.port = Port(*first);
    ServerAr third = Make(taken);
    EXPECT_FALSE(Start(*third, error));
    EXPECT_NE(error.find(std::to_string(taken.port)), std::string::npos);
    EXPECT_FALSE(Start(*first, error)); // once only
}

} // namespace
