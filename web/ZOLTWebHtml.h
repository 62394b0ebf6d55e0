// ZOLTWebHtml: text made safe for a page, and the frame every page of the
// service stands in. A page loads nothing from elsewhere (the security
// policy would refuse it): its one stylesheet is served by the server
// itself, at STYLESHEET_PATH, and it reads at a phone's width.
#pragma once

#include <string>

#include "ZOLTWebServer.h"

namespace ZOLTWebHtml {

constexpr const char* STYLESHEET_PATH = "/style.css";

struct PageRc {
    std::string title; // text: escaped by Page
    std::string body; // HTML, built by the caller from escaped parts
};

// ZOLTWebHtml.cpp
std::string Text(const std::string& text); // for an element's content: & < > " ' as entities
// For an attribute's value: every ASCII character but letters and digits as
// an entity, so that even a value left unquoted cannot end the attribute.
std::string Attribute(const std::string& text);
std::string Page(const PageRc& page); // a whole document
const std::string& Stylesheet();
void RouteStylesheet(ZOLTWebServer::ServerRc& server); // serves it at STYLESHEET_PATH

} // namespace ZOLTWebHtml
