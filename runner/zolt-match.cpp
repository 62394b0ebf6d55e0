// zolt-match: plays many games without a window and reports which team is
// better; the runner itself is runner/ (ZOLTMatch.h).
#include "Failure.h"
#include "ZOLTMatch.h"

int main(int argc, char** argv) {
    Failure::InstallHandlers(); // for the whole run
    return ZOLTMatch::Main(argc, argv);
}
