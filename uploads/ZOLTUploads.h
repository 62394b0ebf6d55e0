// ZOLTUploads: a team as an entrant uploads it, checked and unpacked into a
// folder of its own. An upload is a Python or JavaScript file, a .zip or
// .tar.gz folder whose zolt-team.json names its command, or a team module;
// what it is comes from its file name's extension alone (nothing else of the
// name is used) and is then checked against its bytes. Every check that can
// be made on the bytes is made before anything is written; a refusal is one
// line that tells the entrant what to change (docs/Uploads.md).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ZOLTUploads {

// The sizes an upload may have; the ladder's settings give them.
struct LimitsRc {
    uint64_t uploadBytes = 4u << 20; // the uploaded file as it comes
    uint64_t unpackedBytes = 32u << 20; // all files of an archive together, unpacked
    uint32_t entries = 1000; // an archive's files and folders
    uint64_t fileBytes = 8u << 20; // one file of an archive, unpacked
    uint32_t pathDepth = 8; // the names of an entry's path, its own and its folders' (a/b/c.py: 3)
};

enum KindEn {
    REFUSED, // nothing was kept: refusal says why
    PROGRAM_FILE, // one .py, .js or .mjs file, played by its interpreter
    PROGRAM_FOLDER, // a .zip or .tar.gz folder, played by the command of its manifest
    TEAM_MODULE, // a team module (.so), loaded by the engine
};

struct UploadRc {
    KindEn kind = REFUSED;
    // What plays the team, run in folder: the interpreter (python3 or node)
    // and files of the folder by their paths in it; for a team module its
    // one file.
    std::vector<std::string> command;
    std::string folder; // where the team's files are, as the caller named it
    std::string digest; // "sha256:" and the SHA-256 of the uploaded bytes, in lower-case hex
    std::string refusal; // one line: the reason, for the entrant
};

// The interpreters a program's command may start with.
const std::vector<std::string>& Interpreters();

// Checks the upload (bytes and the file name it came with) against limits,
// then creates folder (mode 0700; it must not be there yet) and puts the
// team's files in it: an archive's files without its one top folder, if it
// has one; a single file or a module as team.EXT. A refusal leaves no folder.
// An archive is written by a child process working in folder (the process's
// own working folder stays as it was).
UploadRc Unpack(const std::string& bytes, const std::string& fileName, const std::string& folder,
                const LimitsRc& limits);

} // namespace ZOLTUploads
