// ZOLTModulePath: how a program's team argument names a team module (the
// modules' loader, modules/) rather than a team known by name, in a header
// of its own so that the team host of isolated play, which links none of the
// engine, decides by the same test.
#pragma once

#include <string_view>

namespace ZOLTInterface {

// A team's name is a module's path when it holds a '/' or ends in ".so": so
// the programs tell a module from a team they know by name, and the team host
// of isolated play, given the same name, decides alike.
inline bool IsModulePath(std::string_view name) {
    constexpr std::string_view SUFFIX = ".so";
    return name.find('/') != std::string_view::npos ||
           (name.size() >= SUFFIX.size() && name.substr(name.size() - SUFFIX.size()) == SUFFIX);
}

} // namespace ZOLTInterface
