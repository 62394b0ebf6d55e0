// A stand-in for the ladder's pages: one plain page at /, so that the
// program serves before the pages are wired in.
#include "Ladder.h"

namespace ZOLTLadder {

void AddRoutes(ZOLTWebServer::ServerRc& server, LadderRc& ladder) {
    ZOLTWebServer::Route(server, ZOLTWebServer::METHOD_GET, "/",
                         [&ladder](const ZOLTWebServer::RequestRc&, ZOLTWebServer::ResponseRc& response) {
                             response.contentType = "text/plain; charset=utf-8";
                             response.body =
                                 "ZOLT ladder: " + std::to_string(ladder.gamesFinished.load()) + " games finished\n";
                         });
}

} // namespace ZOLTLadder
