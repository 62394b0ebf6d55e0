// What the ladder's pages share: who is asking (an entrant signed in, or a
// visitor with a form token only), the forms' CSRF check, the frame of a
// page with its menu, and each file's routes.
#pragma once

#include <cstdint>
#include <string>

#include "Ladder.h"
#include "ZOLTStore.h"
#include "ZOLTWebServer.h"

namespace ZOLTLadder {

using ZOLTWebServer::FieldsAr;
using ZOLTWebServer::RequestRc;
using ZOLTWebServer::ResponseRc;

constexpr int64_t SESSION_SECONDS = 30 * 24 * 3600;
constexpr size_t NAME_BYTES = 64; // an entrant's or a team's name, UTF-8
constexpr size_t PASSWORD_MIN = 8;
constexpr size_t PASSWORD_MAX = 1024; // bytes: hashing a longer one is work for nothing

struct VisitorRc {
    bool signedIn = false;
    ZOLTStore::EntrantRc entrant;
    // What the CSRF tokens of the visitor's forms are made from: the
    // session's token, or before one the form cookie's. Never shown.
    std::string formKey;
    std::string newFormCookie; // a form cookie to set with this answer; "" when it has one
};

// LadderPages.cpp
int64_t Now();
std::string SessionCookieName(const LadderRc& ladder);
std::string FormCookieName(const LadderRc& ladder);
// The visitor of a request; a visitor without a session nor a form cookie is given one.
VisitorRc VisitorOf(LadderRc& ladder, const RequestRc& request);
bool IsFormFromVisitor(const VisitorRc& visitor, const FieldsAr& form); // its CSRF token
std::string CsrfField(const VisitorRc& visitor); // the hidden field every POST form holds
bool IsAdmin(const VisitorRc& visitor);
// The whole page: the menu for the visitor, the title as a heading, the body.
void ShowPage(LadderRc& ladder, const VisitorRc& visitor, ResponseRc& response, const std::string& title,
              const std::string& body);
// A page that says no: the status, and the message as text.
void ShowRefusal(LadderRc& ladder, const VisitorRc& visitor, ResponseRc& response, int status,
                 const std::string& message);
void SeeOther(ResponseRc& response, const std::string& location);
bool IsId(const std::string& text, int64_t& id); // a positive decimal id
// A name fit for an entrant or a team: 1 to NAME_BYTES bytes of valid
// UTF-8, no control character, not only spaces. Anything else is allowed:
// it is always shown as text.
bool IsName(const std::string& name);
std::string Fixed(double value, int decimals);
std::string DateText(int64_t seconds); // UTC, to the minute
// The entrant a version belongs to; FALSE for an unknown version. Holds storeLock.
bool OwnerOfVersion(LadderRc& ladder, int64_t version, int64_t& entrant);

// Each file's routes
void AddAccountRoutes(ZOLTWebServer::ServerRc& server, LadderRc& ladder); // LadderAccounts.cpp
void AddSubmitRoutes(ZOLTWebServer::ServerRc& server, LadderRc& ladder); // LadderSubmit.cpp
void AddStandingsRoutes(ZOLTWebServer::ServerRc& server, LadderRc& ladder); // LadderPages.cpp
void AddGameRoutes(ZOLTWebServer::ServerRc& server, LadderRc& ladder); // LadderPagesGames.cpp
void AddAdminRoutes(ZOLTWebServer::ServerRc& server, LadderRc& ladder); // LadderPagesAdmin.cpp
void AddApiRoutes(ZOLTWebServer::ServerRc& server, LadderRc& ladder); // LadderApi.cpp

// LadderApi.cpp: what the live pages read.
std::string StandingsJson(LadderRc& ladder);
// The team's JSON; FALSE for an unknown team.
bool TeamJson(LadderRc& ladder, int64_t team, std::string& json);

} // namespace ZOLTLadder
