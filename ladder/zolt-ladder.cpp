// zolt-ladder: the ladder's program (ZOLTLadder.h).
#include "ZOLTLadder.h"

int main(int argc, char** argv) { return ZOLTLadder::Main(argc, argv); }
