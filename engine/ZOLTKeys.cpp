// The keys that steer a running game: pause, quit, the display switches, the
// animation speed and the hand-over of the current player to the arrow keys.
// Callers read the key at their own waiting points and pass it here; every
// answer goes to the engine's message line (comment line 2).
#include "ZOLTEngine.h"
#include "ZOLTDisplay.h"

namespace ZOLTEngine {

using namespace ZOLTInterface;

namespace {

constexpr float ANIMATION_STEP = 0.05f; // seconds per "+" or "-"

void Message(const char* text) { ZOLTDisplay::PutComment(ZOLTDisplay::MESSAGE_LINE, text); }

// Toggles a switch and tells which way it went.
void Toggle(bool& flag, const char* setText, const char* resetText) {
    flag = !flag;
    Message(flag ? setText : resetText);
}

bool IsPauseKey(char c) { return c == 'p' || c == 'P'; }

} // namespace

void CheckKey(char c, bool checkPause, bool putDefaultMessage) {
    if (checkPause && (IsPauseKey(c) || c == ' ')) {
        Message("Game PAUSED ... any key");
        do {
            c = Console::RdKey();
        } while (IsPauseKey(c));
    }
    switch (c) {
    case 'q':
    case 'Q':
    case 'a':
    case 'A':
        if (gRecorder != nullptr) gRecorder->quit();
        Console::Exit(QUIT_EXIT_STATUS);
    case '+':
        // No lower bound but this test: repeated presses may end a little below 0.
        if (gMode.GUI_RefreshInterval > 0) {
            gMode.GUI_RefreshInterval -= ANIMATION_STEP;
            Message("Faster GUI animation");
        } else {
            Message(" ");
        }
        break;
    case '-':
        gMode.GUI_RefreshInterval += ANIMATION_STEP;
        Message("Slower GUI animation");
        break;
    case 'd':
    case 'D':
        Toggle(gMode.showDetails, "Set showDetails", "Reset showDetails");
        break;
    case 'e':
    case 'E':
        Toggle(gMode.pushEnterToContinue, "Set pushEnterToContinue", "Reset pushEnterToContinue");
        break;
    case 'l':
    case 'L':
        Toggle(gMode.showPlByPl, "Set showPlByPl", "Reset showPlByPl");
        break;
    case 's':
    case 'S':
        gMode.onlyShowStatistics = !gMode.onlyShowStatistics;
        if (!gMode.onlyShowStatistics) ZOLTDisplay::drawArena(); // the arena was not kept up to date
        Message(gMode.onlyShowStatistics ? "Set onlyShowStatistics" : "Reset onlyShowStatistics");
        break;
    case 'i':
        if (gPlNow != nullptr)
            Toggle(gMode.playInteractively[gPlNow->prop.camp][KindIndex(gPlNow->prop.plType)],
                   "Set current player interactive", "Reset current player interactive");
        break;
    default:
        if (putDefaultMessage) Message("(p)ause, (q)uit or e,L,d,s,+,-,i");
        break;
    }
}

} // namespace ZOLTEngine
