// ZOLTModules: team modules, teams built as shared libraries that a program
// loads at run time (ZOLTTeamModule.h is their side): finding them by path,
// loading them with the engine's routines, and the digest that tells two
// builds of a team apart.
#pragma once

#include <string>

#include "ZOLTInterface.h"

namespace ZOLTModules {

// A name is a module's path when it holds a '/' or ends in ".so"
// (ZOLTModulePath.h: the team host decides by the same test).
bool IsModulePath(const std::string& name);

// Loads the team module at path, checks its interface version and hands it
// the program's routines. None when it cannot, with error "team module PATH:
// REASON": no such file, not a team module, built for another interface
// version, or cannot be loaded. A module stays loaded until the program ends;
// loading the same file again gives the same team.
const ZOLTInterface::TeamRc* LoadTeamModule(const std::string& path, std::string& error);

// The checks of a module's file that run none of its code: FALSE with the
// error LoadTeamModule gives (no such file, not a shared library).
bool IsModuleFile(const std::string& path, std::string& error);

// What tells two builds of a team apart: "sha256:" and the SHA-256 of the
// module file's bytes, in lower-case hex; empty when the file cannot be read.
std::string ModuleDigest(const std::string& path);

// The same of bytes in memory: "sha256:" and their SHA-256 in lower-case hex.
std::string BytesDigest(const std::string& bytes);

} // namespace ZOLTModules
