// What the files of the uploads module share: an archive's listing, its
// extraction, the manifest's command and the paths they all check alike.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "ZOLTUploads.h"

namespace ZOLTUploads {

enum ArchiveFormatEn { ZIP_ARCHIVE, TAR_GZ_ARCHIVE };

// The manifest, at the top of the team's folder.
constexpr const char* MANIFEST = "zolt-team.json";
constexpr uint64_t MANIFEST_BYTES = 64u << 10;
// Longer names would fail on the disk after the checks; refused with them.
constexpr size_t PATH_BYTES = 1024;
constexpr size_t NAME_BYTES = 255;

// What the checks found in an archive, before anything is written.
struct ListingRc {
    std::string top; // the one folder everything is in, left out when unpacking; or empty
    std::set<std::string> files; // the regular files' paths, without top
    std::set<std::string> folders; // the folders' paths, without top, with the ones only implied
    bool hasManifest = false; // MANIFEST is one of files
    std::string manifest; // its text, at most MANIFEST_BYTES + 1 bytes of it
};

// UploadPaths.cpp
// A name made plain: its names joined by single '/', without "." names;
// FALSE with the reason when it is absolute, climbs with "..", holds a
// backslash, a NUL or a control character, or is too long.
bool PlainPath(const std::string& name, std::string& path, std::string& reason);
uint32_t PathDepth(const std::string& path);
// An outside name as a refusal may show it: on one line, at most 80 bytes, quoted.
std::string Shown(const std::string& name);

// UploadArchives.cpp
// Reads the whole archive, checking every entry and counting its files'
// bytes as they are unpacked in memory; FALSE with the reason at the first fault.
bool ListArchive(const std::string& bytes, ArchiveFormatEn format, const LimitsRc& limits, ListingRc& listing,
                 std::string& refusal);
// Writes the archive's files into the folder open at folderFd, in a child
// process working there, with the same checks and the top folder left out.
bool ExtractArchive(const std::string& bytes, ArchiveFormatEn format, const LimitsRc& limits, const std::string& top,
                    int folderFd, std::string& refusal);

// UploadManifest.cpp
// The command of the listing's manifest, its file words made plain; FALSE
// with the reason for a manifest missing, not JSON, naming no program or a
// file that is not in the archive.
bool ReadCommand(const ListingRc& listing, std::vector<std::string>& command, std::string& refusal);

} // namespace ZOLTUploads
