// Graph, the window layer of a build without SDL2: no window can be opened,
// so Init fails and the game goes on without one; the off-screen picture
// (tests) works as in every build.
#include "Graph.h"

namespace Graph {

bool OpenWindow(int32_t, int32_t, uint32_t, uint32_t) { return false; }
void CloseWindow() {}
bool HasWindow() { return false; }
void WindowTitleChanged() {}

} // namespace Graph
