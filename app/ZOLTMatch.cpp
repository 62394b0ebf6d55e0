// zolt-match: plays many games without a window and reports which team is better.
#include "ZOLTMatch.h"

int main(int argc, char** argv) { return ZOLTMatch::Main(argc, argv); }
