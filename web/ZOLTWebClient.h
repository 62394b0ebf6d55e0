// ZOLTWebClient: the few requests a program of the kit sends to a ladder
// (a team submitted from the command line). The face shows no HTTP library.
// Nothing here logs: a token handed in goes into its request's header only.
#pragma once

#include <chrono>
#include <string>

#include "ZOLTWebServer.h"

namespace ZOLTWebClient {

struct AnswerRc {
    int status = 0; // 0: no answer, error says why
    std::string body;
    std::string error;
};

struct RequestRc {
    std::string server; // http://host[:port] or https://host[:port], nothing after
    std::string path; // with its query, already encoded
    ZOLTWebServer::FieldsAr headers;
    std::string body;
    std::string contentType = "application/octet-stream";
    std::chrono::milliseconds timeout{30000};
};

// ZOLTWebClient.cpp
AnswerRc Post(const RequestRc& request);
// The text made safe for a query's value: all but letters, digits and -._~ percent-encoded.
std::string QueryText(const std::string& text);

} // namespace ZOLTWebClient
