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
#pragma once

#include <string>

namespace ReplayPage {

std::string MakePage(const std::string& replayJson); // the whole HTML document

// Writes the page of replayJson to path; FALSE with the reason in error.
bool WritePage(const std::string& path, const std::string& replayJson, std::string& error);

} // namespace ReplayPage
