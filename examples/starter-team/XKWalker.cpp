// XKWalker.cpp: a whole team. Built with zolt_add_team it is a team module;
// compiled into a program it is a team of the program's own.
#include "ZOLTInterface.h"

namespace XKWalker {

using namespace ZOLTInterface;

// Every player walks straight on until a wall, then turns clockwise.
MoveLL XKWalk(PropRc prop, ViewLL view) {
    while (view != nullptr) { // the view belongs to us: free every entry
        ViewLL next = view->next;
        delete view;
        view = next;
    }
    MoveLL first = nullptr;
    MoveLL* last = &first;
    DirEn dir = UP;
    for (uint32_t step = 0; step < prop.nbrMoves; step++) {
        uint32_t turns = 0;
        while ((IsWall(prop.pos, dir) || ToOppositeHome(prop.camp, prop.pos, dir)) && turns < 4) {
            INCDirEn(dir);
            turns++;
        }
        if (turns == 4) break; // boxed in
        Move(prop.pos, dir); // plan from the cell this step reaches
        *last = new MoveRc{dir, false, UP, nullptr}; // the engine frees every link
        last = &(*last)->next;
    }
    return first;
}

void XKInitWalkers(CampEn, StringAr) {}
void XKEndWalkers(bool weWin) { GiveComment(weWin ? "We walked to victory" : "We walked"); }

TeamRc XKWalkers = {ToStringAr("The XK Walkers"),
                    {XKWalk, XKWalk, XKWalk, XKWalk}, // eater, ghost, hunter, explorer
                    XKInitWalkers,
                    XKEndWalkers};

} // namespace XKWalker

ZOLT_EXPORT_TEAM(XKWalker::XKWalkers); // the module's entry; nothing when compiled in
