// A module that needs a routine no program has: it cannot be loaded.
extern "C" int ZOLTNoSuchRoutine();

extern "C" __attribute__((visibility("default"))) int ZOLTUsesTheMissingRoutine() { return ZOLTNoSuchRoutine(); }
