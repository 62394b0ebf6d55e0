// The demo: a ladder with teams in it from the start. The entrant "demo"
// has no password (no login can match an empty hash) and holds the kit's
// teams, built into the program and entered qualified, and the two starter
// kits, zipped from the files the program carries and entered as any
// entrant's upload is: checked by unpacking, then qualified by playing.
#include <archive.h>
#include <archive_entry.h>

#include <cstring>
#include <filesystem>

#include "LadderGames.h"
#include "ZOLTModules.h"

namespace LadderDemoFiles { // generated from examples/ at build time
extern const unsigned char PYTHON_BOT[], PYTHON_LIBRARY[], PYTHON_MANIFEST[];
extern const size_t PYTHON_BOT_SIZE, PYTHON_LIBRARY_SIZE, PYTHON_MANIFEST_SIZE;
extern const unsigned char NODE_BOT[], NODE_LIBRARY[], NODE_MANIFEST[];
extern const size_t NODE_BOT_SIZE, NODE_LIBRARY_SIZE, NODE_MANIFEST_SIZE;
} // namespace LadderDemoFiles

namespace ZOLTLadder {

namespace {

const char* const DEMO_ENTRANT = "demo";
const char* const KIT_TEAMS[] = {"weighted", "simple", "random"};

struct FileRc {
    const char* name;
    const unsigned char* bytes;
    size_t size;
};

struct StarterRc {
    const char* team;
    ZOLTStore::KindEn kind;
    FileRc files[3];
};

const StarterRc STARTERS[] = {
    {"python-starter",
     ZOLTStore::PYTHON,
     {{"bot.py", LadderDemoFiles::PYTHON_BOT, LadderDemoFiles::PYTHON_BOT_SIZE},
      {"zolt.py", LadderDemoFiles::PYTHON_LIBRARY, LadderDemoFiles::PYTHON_LIBRARY_SIZE},
      {"zolt-team.json", LadderDemoFiles::PYTHON_MANIFEST, LadderDemoFiles::PYTHON_MANIFEST_SIZE}}},
    {"node-starter",
     ZOLTStore::NODE,
     {{"bot.js", LadderDemoFiles::NODE_BOT, LadderDemoFiles::NODE_BOT_SIZE},
      {"zolt.js", LadderDemoFiles::NODE_LIBRARY, LadderDemoFiles::NODE_LIBRARY_SIZE},
      {"zolt-team.json", LadderDemoFiles::NODE_MANIFEST, LadderDemoFiles::NODE_MANIFEST_SIZE}}},
};

la_ssize_t AppendBytes(struct archive*, void* zip, const void* bytes, size_t size) {
    static_cast<std::string*>(zip)->append(static_cast<const char*>(bytes), size);
    return la_ssize_t(size);
}

// The starter kit's folder as its entrant would zip it.
std::string Zip(const StarterRc& starter) {
    std::string zip;
    struct archive* writer = archive_write_new();
    archive_write_set_format_zip(writer);
    archive_write_open(writer, &zip, nullptr, AppendBytes, nullptr);
    for (const FileRc& file : starter.files) {
        struct archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, file.name);
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_size(entry, la_int64_t(file.size));
        archive_entry_set_mtime(entry, 1700000000, 0); // the same bytes at every start: one version
        archive_write_header(writer, entry);
        archive_write_data(writer, file.bytes, file.size);
        archive_entry_free(entry);
    }
    archive_write_close(writer);
    archive_write_free(writer);
    return zip;
}

std::string Hex(const std::string& bytes) {
    const std::string digest = ZOLTModules::BytesDigest(bytes);
    return digest.substr(digest.find(':') + 1);
}

// The demo's team of that name, made when missing; FALSE when another entrant holds the name.
bool DemoTeam(LadderRc& ladder, int64_t entrant, const std::string& name, ZOLTStore::TeamRc& team) {
    if (ZOLTStore::FindTeamByName(ladder.store, name, team)) return team.entrant == entrant;
    team = ZOLTStore::TeamRc();
    team.entrant = entrant;
    team.name = name;
    return ZOLTStore::CreateTeam(ladder.store, team);
}

} // namespace

bool EnterDemoTeams(LadderRc& ladder, std::string& error) {
    std::lock_guard<std::mutex> hold(ladder.storeLock);
    ZOLTStore::EntrantRc demo;
    if (!ZOLTStore::FindEntrantByName(ladder.store, DEMO_ENTRANT, demo)) {
        demo.name = DEMO_ENTRANT;
        demo.passwordHash = ""; // no password: the demo cannot log in
        if (!ZOLTStore::CreateEntrant(ladder.store, demo)) {
            error = "the demo entrant: " + ZOLTStore::LastError(ladder.store);
            return false;
        }
    }
    for (const char* key : KIT_TEAMS) {
        ZOLTStore::TeamRc team;
        if (!DemoTeam(ladder, demo.id, key, team)) continue;
        const std::string bytes = std::string("a team of the kit: ") + key + "\n";
        ZOLTStore::VersionRc version;
        version.team = team.id;
        version.sha256 = Hex(bytes);
        version.kind = ZOLTStore::MODULE;
        version.command = key;
        version.status = ZOLTStore::QUALIFIED; // the kit's own: nothing to qualify
        ZOLTStore::CreateVersion(ladder.store, version, bytes); // FALSE: entered at an earlier start
    }
    const std::string checks =
        ladder.settings.files.empty() ? ladder.settings.database + "-files" : ladder.settings.files;
    for (const StarterRc& starter : STARTERS) {
        ZOLTStore::TeamRc team;
        if (!DemoTeam(ladder, demo.id, starter.team, team)) continue;
        const std::string zip = Zip(starter);
        const std::string folder = checks + "/demo-" + starter.team;
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        std::filesystem::create_directories(checks, ignored);
        const ZOLTUploads::UploadRc upload =
            ZOLTUploads::Unpack(zip, std::string(starter.team) + ".zip", folder, ladder.settings.uploadLimits);
        std::filesystem::remove_all(folder, ignored);
        if (upload.kind == ZOLTUploads::REFUSED) {
            error = std::string("the starter kit ") + starter.team + ": " + upload.refusal;
            return false;
        }
        ZOLTStore::VersionRc version;
        version.team = team.id;
        version.sha256 = Hex(zip);
        version.kind = starter.kind;
        for (const std::string& word : upload.command) version.command += (version.command.empty() ? "" : " ") + word;
        ZOLTStore::CreateVersion(ladder.store, version, zip);
    }
    NoteNewWork(ladder);
    return true;
}

} // namespace ZOLTLadder
