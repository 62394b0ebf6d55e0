// Submissions: a team's file checked by unpacking it into a scratch folder
// of its own (removed after), then kept in the store as the team's next
// version, to qualify. By the form (multipart, the session's CSRF token) or
// by the API (a bearer token, the file as the body).
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "Ladder.h"
#include "LadderPages.h"
#include "ZOLTWebHtml.h"
#include "ZOLTWebSecrets.h"

namespace ZOLTLadder {

using ZOLTWebHtml::Attribute;
using ZOLTWebHtml::Text;
using ZOLTWebServer::FieldOf;

namespace {

// The outcome of Submit, read by the form and the API alike. The status doubles as the HTTP status
// of the answer. The ids and the number are filled in at the very end, so they stay 0 in a
// refusal.
struct SubmittedRc {
    int status = 200; // 200: kept; otherwise refused with `refusal`
    std::string refusal;
    int64_t team = 0;
    int64_t version = 0;
    int32_t number = 0;
};

// The folder for uploaded files: the configured one, or else the database's own folder.
// "/var/lib/ladder.db" gives "/var/lib", and "ladder.db", having no slash, gives ".". For
// "/ladder.db" the slash is at 0, and the max keeps one character, so the result is "/" and not an
// empty path.
std::string FilesFolder(const LadderRc& ladder) {
    if (!ladder.settings.files.empty()) return ladder.settings.files;
    const std::string& database = ladder.settings.database;
    const size_t slash = database.rfind('/');
    return slash == std::string::npos ? std::string(".") : database.substr(0, std::max<size_t>(slash, 1));
}

// An existing path counts as success, so submissions can repeat this or race each other. mkdir
// makes one level only: the parent must be there already.
bool MakeFolder(const std::string& path) { return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST; }

// Called by nftw for each entry. remove takes both files and empty folders; a failure returns
// nonzero, which ends the walk there.
int RemoveEntry(const char* path, const struct stat*, int, FTW*) { return remove(path); }

// FTW_DEPTH visits a folder after its contents, as it must be empty to be removed. FTW_PHYS does
// not follow symbolic links, so a link unpacked from an upload is itself deleted and what it
// points to is left alone. The 16 limits the folders held open at once, not the depth.
void RemoveTree(const std::string& path) { nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS); }

// A module is known by its kind, the rest by the first word of their command: "node" makes it
// NODE, and anything else, an empty command included, PYTHON.
ZOLTStore::KindEn KindOf(const ZOLTUploads::UploadRc& upload) {
    if (upload.kind == ZOLTUploads::TEAM_MODULE) return ZOLTStore::MODULE;
    return !upload.command.empty() && upload.command[0] == "node" ? ZOLTStore::NODE : ZOLTStore::PYTHON;
}

// Joins the words with single spaces: {"node", "main.js"} becomes "node main.js". No words give an
// empty text.
std::string CommandText(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
}

// The one way in for both the form and the API. The caller must not hold storeLock, which is taken
// here twice: once to look the team up and once to write. The unpacking runs between the two
// without it, so a big upload does not hold up everything else that needs the store.
SubmittedRc Submit(LadderRc& ladder, const ZOLTStore::EntrantRc& entrant, const std::string& teamName,
                   const std::string& fileName, const std::string& bytes) {
    SubmittedRc result;
    const auto refuse = [&result](int status, const std::string& why) {
        result.status = status;
        result.refusal = why;
        return result;
    };
    if (!IsName(teamName)) return refuse(400, "A team's name is 1 to 64 characters, without control characters.");
    ZOLTStore::TeamRc team;
    {
        // Whose name it is gets settled before the unpacking, so that a submission bound to fail
        // costs little.
        std::lock_guard<std::mutex> hold(ladder.storeLock);
        if (ZOLTStore::FindTeamByName(ladder.store, teamName, team)) {
            if (team.entrant != entrant.id) return refuse(403, "That team's name is another entrant's.");
            if (team.disabled) return refuse(403, "That team is disabled.");
        } else {
            // A team not found goes on as a fresh record, whatever the lookup left in it: the id
            // of 0 tells the second locked part to create the team.
            team = ZOLTStore::TeamRc();
        }
    }
    // The check: the upload unpacked where nothing else is, then removed;
    // the games unpack the stored bytes again where they play them.
    const std::string scratch = FilesFolder(ladder) + "/scratch";
    // The result is not looked at, because if this folder is missing the next MakeFolder fails and
    // refuses the upload.
    MakeFolder(FilesFolder(ladder));
    if (!MakeFolder(scratch)) return refuse(500, "The upload cannot be checked just now.");
    // A new token in the name gives each upload its own folder, so two submissions at once cannot
    // mix their files.
    const std::string folder = scratch + "/upload-" + ZOLTWebSecrets::NewToken();
    const ZOLTUploads::UploadRc upload = ZOLTUploads::Unpack(bytes, fileName, folder, ladder.settings.uploadLimits);
    // The folder served for the check alone. Kind, command and digest are already in `upload`, so
    // nothing below needs the files.
    if (upload.kind != ZOLTUploads::REFUSED) RemoveTree(folder);
    if (upload.kind == ZOLTUploads::REFUSED) return refuse(422, upload.refusal);

    ZOLTStore::VersionRc version;
    version.kind = KindOf(upload);
    version.command = CommandText(upload.command);
    // Drops the 7 characters of a "sha256:" prefix, so "sha256:ab12" is kept as "ab12"; a digest
    // without the prefix is kept whole.
    version.sha256 = upload.digest.compare(0, 7, "sha256:") == 0 ? upload.digest.substr(7) : upload.digest;
    version.status = ZOLTStore::QUALIFYING;
    {
        std::lock_guard<std::mutex> hold(ladder.storeLock);
        // A new team is created only now that its file has passed, so a refused file leaves no
        // empty team behind. The lock was released in between, so another request may have taken
        // the name since the lookup: CreateTeam failing is an expected case, answered with 409.
        if (team.id == 0) {
            team.entrant = entrant.id;
            team.name = teamName;
            if (!ZOLTStore::CreateTeam(ladder.store, team)) return refuse(409, "That team's name is taken.");
        }
        // The id must be read after CreateTeam, which gives a new team its id.
        version.team = team.id;
        if (!ZOLTStore::CreateVersion(ladder.store, version, bytes))
            return refuse(409, "The team has a version of these very bytes already.");
    }
    // Comes after the version is stored and the lock released, so that whoever looks for work can
    // find it.
    NoteNewWork(ladder);
    result.team = team.id;
    result.version = version.id;
    result.number = version.number;
    return result;
}

// Draws the form and the visitor's teams, under a message if there is one. It sets no status of
// its own: a caller that refuses sets response.status after this returns. The visitor must be
// signed in, since the teams are looked up by the entrant's id.
void ShowSubmit(LadderRc& ladder, const VisitorRc& visitor, ResponseRc& response, const std::string& message,
                bool refused) {
    std::vector<ZOLTStore::TeamRc> teams;
    std::vector<std::vector<ZOLTStore::VersionRc>> versions;
    {
        // The lists are copied under the lock and the page is built after it is released. Every
        // team gets an entry in `versions`, even with no version yet, so that versions[i] always
        // belongs to teams[i].
        std::lock_guard<std::mutex> hold(ladder.storeLock);
        ZOLTStore::ListTeams(ladder.store, visitor.entrant.id, teams);
        for (const ZOLTStore::TeamRc& team : teams) {
            versions.emplace_back();
            ZOLTStore::ListVersions(ladder.store, team.id, versions.back());
        }
    }
    std::string body;
    if (!message.empty())
        body += std::string("<p class=\"") + (refused ? "refusal" : "notice") + "\" id=\"" +
                (refused ? "refusal" : "notice") + "\">" + Text(message) + "</p>\n";
    // The datalist only suggests the visitor's teams: a name typed anew makes a new team. The
    // maxlength is a help in the browser, and Submit checks the name again.
    body += "<form method=\"post\" action=\"/submit\" enctype=\"multipart/form-data\" class=\"stack\">" +
            CsrfField(visitor) +
            "<label>Team <input name=\"team\" id=\"team-name\" required maxlength=\"64\" list=\"my-teams\"></label>\n"
            "<datalist id=\"my-teams\">";
    for (const ZOLTStore::TeamRc& team : teams) body += "<option value=\"" + Attribute(team.name) + "\">";
    body += "</datalist>\n<label>File (.py, .js, .zip, .tar.gz or .so) <input type=\"file\" name=\"file\" "
            "id=\"team-file\" required></label>\n<button type=\"submit\" id=\"submit\">Submit</button></form>\n"
            "<h2>Your teams</h2>\n";
    if (teams.empty()) body += "<p>None yet.</p>\n";
    for (size_t i = 0; i < teams.size(); i++) {
        const ZOLTStore::TeamRc& team = teams[i];
        body += "<h3><a href=\"/team/" + std::to_string(team.id) + "\">" + Text(team.name) + "</a>" +
                (team.disabled ? " (disabled)" : "") + "</h3>\n<table class=\"versions\" id=\"versions-" +
                std::to_string(team.id) +
                "\"><thead><tr><th>Version</th><th>Status</th><th>Reason</th><th>Games</th><th>Uploaded</th>"
                "<th></th></tr></thead><tbody>\n";
        for (const ZOLTStore::VersionRc& v : versions[i]) {
            body += "<tr><td>v" + std::to_string(v.number) + "</td><td class=\"status\">" +
                    Text(ZOLTStore::StatusName(v.status)) + "</td><td>" + Text(v.reason) + "</td><td>" +
                    std::to_string(v.games) + "</td><td>" + DateText(v.created) + "</td><td><a href=\"/version/" +
                    std::to_string(v.id) + "\">log</a></td></tr>\n";
        }
        body += "</tbody></table>\n";
    }
    ShowPage(ladder, visitor, response, "Submit a team", body);
}

// Checks the session first, then the form's token, then the file, so that nothing is submitted for
// a visitor who fails one of them.
void SubmitByForm(LadderRc& ladder, const RequestRc& request, ResponseRc& response) {
    const VisitorRc visitor = VisitorOf(ladder, request);
    if (!visitor.signedIn) return ShowRefusal(ladder, visitor, response, 403, "Log in to submit a team.");
    if (!IsFormFromVisitor(visitor, ZOLTWebServer::FormOf(request)))
        return ShowRefusal(ladder, visitor, response, 403, "The form has expired: load the page again.");
    const ZOLTWebServer::FileRc* file = nullptr;
    // If several files come under this field, the last one counts. The pointer leads into
    // request.files and is good as long as the request is.
    for (const ZOLTWebServer::FileRc& f : request.files)
        if (f.field == "file") file = &f;
    if (file == nullptr) {
        ShowSubmit(ladder, visitor, response, "Choose the team's file.", true);
        response.status = 400;
        return;
    }
    const SubmittedRc result =
        Submit(ladder, visitor.entrant, FieldOf(ZOLTWebServer::FormOf(request), "team"), file->fileName, file->content);
    if (result.status != 200) {
        ShowSubmit(ladder, visitor, response, "Refused: " + result.refusal, true);
        response.status = result.status;
        return;
    }
    ShowSubmit(ladder, visitor, response, "Version " + std::to_string(result.number) + " is in, qualifying.", false);
}

// The API's entrant: the one whose token the Authorization header bears.
bool BearerOf(LadderRc& ladder, const RequestRc& request, ZOLTStore::EntrantRc& entrant) {
    // On false, `entrant` may still have been filled in, for instance with a disabled entrant, so
    // callers must not use it then.
    const std::string header = ZOLTWebServer::HeaderOf(request, "Authorization");
    const std::string prefix = "Bearer ";
    // The scheme is matched exactly, case and single space included. A missing or shorter header
    // simply compares unequal.
    if (header.compare(0, prefix.size(), prefix) != 0) return false;
    const std::string token = header.substr(prefix.size());
    // Text that is no token is turned away before any hashing or waiting for the lock.
    if (!ZOLTWebSecrets::IsToken(token)) return false;
    std::lock_guard<std::mutex> hold(ladder.storeLock);
    ZOLTStore::TokenRc record;
    // The store is searched by the token's hash, never by the token. A disabled entrant fails just
    // as an unknown token does.
    return ZOLTStore::FindToken(ladder.store, ZOLTWebSecrets::TokenHash(token), record) &&
           ZOLTStore::FindEntrant(ladder.store, record.entrant, entrant) && !entrant.disabled;
}

std::string JsonText(const std::string& text) {
    std::string out = "\"";
    // Unsigned, because as a signed char the bytes of UTF-8 above 0x7f would be negative and pass
    // for control characters. As it is they are copied unchanged.
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c == '<' || c == '>' || c == '&') {
            // Room enough: an escape is 6 characters and the ending zero makes 7.
            char code[8];
            std::snprintf(code, sizeof code, "\\u%04x", c);
            out += code;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// The team's and file's names come in the query and the body is the file itself. No form token is
// checked, as the bearer token, not a session, says who is asking. The content type is set first
// so that refusals are JSON too.
void SubmitByToken(LadderRc& ladder, const RequestRc& request, ResponseRc& response) {
    response.contentType = "application/json";
    ZOLTStore::EntrantRc entrant;
    if (!BearerOf(ladder, request, entrant)) {
        response.status = 401;
        response.headers.emplace_back("WWW-Authenticate", "Bearer");
        response.body = "{\"error\":\"an API token is needed: Authorization: Bearer TOKEN\"}\n";
        return;
    }
    const std::string fileName = ZOLTWebServer::QueryOf(request, "file");
    // Without a file name the body is submitted as "team.zip".
    const SubmittedRc result = Submit(ladder, entrant, ZOLTWebServer::QueryOf(request, "team"),
                                      fileName.empty() ? "team.zip" : fileName, request.body);
    response.status = result.status;
    if (result.status != 200) {
        response.body = "{\"error\":" + JsonText(result.refusal) + "}\n";
        return;
    }
    response.body = "{\"team\":" + std::to_string(result.team) + ",\"version\":" + std::to_string(result.version) +
                    ",\"number\":" + std::to_string(result.number) + ",\"status\":\"qualifying\"}\n";
}

// A version's status and what qualifying said: its entrant's (and the admins') alone.
void ShowVersion(LadderRc& ladder, const RequestRc& request, ResponseRc& response) {
    // The route lets through any run of digits, however long, so IsId still decides whether it is
    // an id.
    const VisitorRc visitor = VisitorOf(ladder, request);
    int64_t id = 0, owner = 0;
    if (!IsId(request.matches.at(1), id) || !OwnerOfVersion(ladder, id, owner))
        return ShowRefusal(ladder, visitor, response, 404, "There is no such version.");
    // signedIn is tested before the ids are compared, so that a visitor without a session never
    // matches an owner by the entrant record's default id.
    if (!IsAdmin(visitor) && !(visitor.signedIn && visitor.entrant.id == owner))
        return ShowRefusal(ladder, visitor, response, 403, "That version is another entrant's.");
    ZOLTStore::VersionRc v;
    ZOLTStore::TeamRc team;
    {
        std::lock_guard<std::mutex> hold(ladder.storeLock);
        if (!ZOLTStore::FindVersion(ladder.store, id, v) || !ZOLTStore::FindTeam(ladder.store, v.team, team))
            return ShowRefusal(ladder, visitor, response, 404, "There is no such version.");
    }
    // The name, reason, command and log may carry text from the entrant or the team's program, so
    // each goes through Text before it enters the page.
    const std::string body = "<p><a href=\"/team/" + std::to_string(team.id) + "\">" + Text(team.name) +
                             "</a> version " + std::to_string(v.number) + ": <span id=\"status\">" +
                             Text(ZOLTStore::StatusName(v.status)) + "</span></p>\n" +
                             (v.reason.empty() ? "" : "<p id=\"reason\">" + Text(v.reason) + "</p>\n") +
                             "<p>Command: <code>" + Text(v.command) +
                             "</code></p>\n<h2>Qualifying log</h2>\n"
                             "<pre id=\"log\">" +
                             Text(v.log) + "</pre>\n";
    ShowPage(ladder, visitor, response, team.name + " v" + std::to_string(v.number), body);
}

} // namespace

// The handlers keep a reference to the ladder, so it must outlive the server's serving. Each
// handler checks for itself who is asking: the form's page sends a stranger to log in, while the
// others answer with a refusal.
void AddSubmitRoutes(ZOLTWebServer::ServerRc& server, LadderRc& ladder) {
    using ZOLTWebServer::METHOD_GET;
    using ZOLTWebServer::METHOD_POST;
    using ZOLTWebServer::Route;
    Route(server, METHOD_GET, "/submit", [&ladder](const RequestRc& request, ResponseRc& response) {
        const VisitorRc visitor = VisitorOf(ladder, request);
        if (!visitor.signedIn) return SeeOther(response, "/login");
        ShowSubmit(ladder, visitor, response, "", false);
    });
    Route(server, METHOD_POST, "/submit",
          [&ladder](const RequestRc& request, ResponseRc& response) { SubmitByForm(ladder, request, response); });
    Route(server, METHOD_POST, "/api/submit",
          [&ladder](const RequestRc& request, ResponseRc& response) { SubmitByToken(ladder, request, response); });
    // The group in the pattern is what ShowVersion reads as matches.at(1).
    Route(server, METHOD_GET, R"(/version/(\d+))",
          [&ladder](const RequestRc& request, ResponseRc& response) { ShowVersion(ladder, request, response); });
}

} // namespace ZOLTLadder
