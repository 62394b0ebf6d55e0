// ReplayPage: the viewer page of a game's replay, one self-contained HTML
// file (the replay, the script, the style and the window's pictures and
// colours inside; nothing fetched), that any browser opens from a file.
//
// The page's HTML, style and script are files of their own in
// replay/page/, built into the program; the pictures and colours are
// written from the window's own tables, so the page shows what the window
// shows. The replay is data only: it stands in a JSON script block with every
// "<" escaped, and the page inserts its texts (team names, comments, failure
// messages) as text, never as markup. The page checks the replay itself and
// shows what is wrong in place of the game.
//
// A folder of many games' pages (zolt-match's kept games) shares one viewer,
// its script and its style written once beside them: each game's page is the
// page's HTML with its replay, and opens the viewer by its name in the same
// folder (from a file as well; nothing is fetched from elsewhere). Such a page
// works while its folder is whole.
#pragma once

#include <string>

namespace ReplayPage {

std::string MakePage(const std::string& replayJson); // the whole HTML document

// Writes the page of replayJson to path; FALSE with the reason in error.
bool WritePage(const std::string& path, const std::string& replayJson, std::string& error);

const char* const VIEWER_SCRIPT = "replay-viewer.js"; // the window's tables and the page's script
const char* const VIEWER_STYLE = "replay-viewer.css";

std::string ViewerScript();
std::string ViewerStyle();
// Writes the viewer's two files into folder; FALSE with the reason in error.
bool WriteViewer(const std::string& folder, std::string& error);

std::string MakeFolderPage(const std::string& replayJson); // a page that opens the folder's viewer
bool WriteFolderPage(const std::string& path, const std::string& replayJson, std::string& error);

} // namespace ReplayPage
