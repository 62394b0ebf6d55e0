// A shared library with no team module entry.
extern "C" int ZOLTNotATeam() { return 42; }
