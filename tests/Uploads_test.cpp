// The uploads module: each bad upload refused with its reason and nothing
// left on the disk; the good ones unpacked with the command that plays them.
// The archives are written here with libarchive; the bombs' gigabytes of
// zeros are compressed once a mebibyte and repeated, as writing them whole
// would take seconds.
#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>
#include <elf.h>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "ProgramRun.h"
#include "ZOLTModules.h"
#include "ZOLTUploads.h"

using namespace ZOLTUploads;
using ProgramRun::Slurp;

namespace {

enum WrittenEn { ZIP, TAR_GZ, PLAIN_TAR };

struct EntryRc {
    std::string path;
    std::string content; // of a file; a link's target
    mode_t type = AE_IFREG; // AE_IFREG, AE_IFDIR, AE_IFLNK, AE_IFIFO, AE_IFCHR; hard link: AE_IFREG and link
    bool hardLink = false;
};

la_ssize_t Append(archive*, void* to, const void* bytes, size_t size) {
    static_cast<std::string*>(to)->append(static_cast<const char*>(bytes), size);
    return la_ssize_t(size);
}

// An archive of the entries as libarchive writes it.
std::string Archive(WrittenEn written, const std::vector<EntryRc>& entries) {
    std::string bytes;
    archive* writer = archive_write_new();
    if (written == ZIP) {
        archive_write_set_format_zip(writer);
    } else {
        archive_write_set_format_pax_restricted(writer);
        if (written == TAR_GZ) archive_write_add_filter_gzip(writer);
    }
    archive_write_set_bytes_in_last_block(writer, 1); // as zip and gzip write them, not padded to a tape's block
    EXPECT_EQ(archive_write_open(writer, &bytes, nullptr, Append, nullptr), ARCHIVE_OK);
    archive_entry* entry = archive_entry_new();
    for (const EntryRc& e : entries) {
        archive_entry_clear(entry);
        archive_entry_set_pathname(entry, e.path.c_str());
        archive_entry_set_filetype(entry, e.type);
        archive_entry_set_perm(entry, e.type == AE_IFDIR ? 0755 : 0644);
        if (e.type == AE_IFLNK) archive_entry_set_symlink(entry, e.content.c_str());
        if (e.hardLink) archive_entry_set_hardlink(entry, e.content.c_str());
        if (e.type == AE_IFCHR) archive_entry_set_rdev(entry, makedev(1, 3));
        const bool hasData = e.type == AE_IFREG && !e.hardLink;
        archive_entry_set_size(entry, hasData ? la_int64_t(e.content.size()) : 0);
        EXPECT_EQ(archive_write_header(writer, entry), ARCHIVE_OK) << e.path;
        if (hasData && !e.content.empty()) {
            EXPECT_EQ(archive_write_data(writer, e.content.data(), e.content.size()), la_ssize_t(e.content.size()));
        }
    }
    archive_entry_free(entry);
    EXPECT_EQ(archive_write_close(writer), ARCHIVE_OK);
    archive_write_free(writer);
    return bytes;
}

const std::string MANIFEST = R"({"command": ["python3", "bot.py"]})";
const std::string BOT = "print('hello')\n";

// A ustar header of a file of `size` bytes: what a tar writer puts before the file's data.
std::string UstarHeader(const std::string& name, uint64_t size) {
    char header[512] = {};
    std::snprintf(header, 100, "%s", name.c_str());
    std::snprintf(header + 100, 8, "%07o", 0644u);
    std::snprintf(header + 108, 8, "%07o", 0u);
    std::snprintf(header + 116, 8, "%07o", 0u);
    std::snprintf(header + 124, 12, "%011llo", static_cast<unsigned long long>(size));
    std::snprintf(header + 136, 12, "%011o", 0u);
    header[156] = '0';
    std::memcpy(header + 257,
                "ustar\0"
                "00",
                8);
    std::memset(header + 148, ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : header) sum += c;
    std::snprintf(header + 148, 8, "%06o", sum);
    return std::string(header, sizeof header);
}

// Bytes as a deflate block that stores them (not the last block); the stream stays on a byte boundary.
std::string StoredBlock(const std::string& bytes, bool last) {
    std::string block(1, last ? '\1' : '\0');
    const uint16_t size = uint16_t(bytes.size()), inverse = uint16_t(~size);
    block += char(size & 0xff);
    block += char(size >> 8);
    block += char(inverse & 0xff);
    block += char(inverse >> 8);
    return block + bytes;
}

// A .tar.gz of `files` files of `each` bytes of zeros (a multiple of a
// mebibyte): the deflate of one mebibyte of zeros, flushed so that it stands
// alone, repeated; the gzip trailer's check and size are those of the whole.
std::string ZeroBomb(uint32_t files, uint64_t each) {
    const std::string zeros(1 << 20, '\0');
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
    std::string chunk(64 << 10, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    z.avail_in = uInt(zeros.size());
    z.next_out = reinterpret_cast<Bytef*>(&chunk[0]);
    z.avail_out = uInt(chunk.size());
    EXPECT_EQ(deflate(&z, Z_FULL_FLUSH), Z_OK);
    EXPECT_EQ(z.avail_in, 0u);
    chunk.resize(chunk.size() - z.avail_out);
    deflateEnd(&z);
    const uLong zerosCheck = crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), uInt(zeros.size()));

    std::string gz("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10);
    uLong check = crc32(0, nullptr, 0);
    uint64_t size = 0;
    const auto stored = [&](const std::string& bytes, bool last) {
        gz += StoredBlock(bytes, last);
        check = crc32(check, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size()));
        size += bytes.size();
    };
    for (uint32_t file = 0; file < files; file++) {
        stored(UstarHeader("zeros-" + std::to_string(file), each), false);
        for (uint64_t mebibyte = 0; mebibyte < each >> 20; mebibyte++) {
            gz += chunk;
            check = crc32_combine(check, zerosCheck, z_off_t(zeros.size()));
            size += zeros.size();
        }
    }
    stored(std::string(1024, '\0'), true); // the tar's end
    for (uint32_t value : {uint32_t(check), uint32_t(size)})
        for (int byte = 0; byte < 4; byte++) gz += char((value >> (8 * byte)) & 0xff);
    return gz;
}

// The header of a 64-bit ELF file of the type, and nothing after it.
std::string ElfHeader(uint16_t type) {
    Elf64_Ehdr header{};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS64;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = type;
    return std::string(reinterpret_cast<const char*>(&header), sizeof header);
}

// A folder of this test's own, and in it the path of the team's folder, not there yet.
class Uploads : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "zolt_uploads_XXXXXX";
        ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
        mBase = pattern;
        mFolder = mBase + "/team";
    }
    void TearDown() override {
        nftw(
            mBase.c_str(), [](const char* path, const struct stat*, int, FTW*) { return std::remove(path); }, 16,
            FTW_DEPTH | FTW_PHYS);
    }
    bool Exists(const std::string& path) {
        struct stat info {};
        return lstat(path.c_str(), &info) == 0;
    }
    // Refused, on one line that holds `reason`, and nothing written.
    void ExpectRefused(const UploadRc& upload, const std::string& reason) {
        EXPECT_EQ(upload.kind, REFUSED);
        EXPECT_NE(upload.refusal.find(reason), std::string::npos) << upload.refusal;
        EXPECT_EQ(upload.refusal.find('\n'), std::string::npos) << upload.refusal;
        EXPECT_TRUE(upload.command.empty());
        EXPECT_FALSE(Exists(mFolder)) << "a refused upload left its folder";
        EXPECT_FALSE(Exists(mBase + "/x")) << "an entry was written outside the folder";
    }
    std::string mBase, mFolder;
};

} // namespace

// Every fault of an archive's entries and its manifest is refused before
// anything is written, naming the entry or the manifest's fault.
TEST_F(Uploads, BadArchivesAreRefusedWithTheirReason) {
    const EntryRc manifest{"zolt-team.json", MANIFEST}, bot{"bot.py", BOT};
    const auto withManifest = [](const std::string& text) {
        return std::vector<EntryRc>{{"zolt-team.json", text}, {"bot.py", BOT}, {"lib", "", AE_IFDIR}};
    };
    std::string deep = "bot.py";
    for (int i = 0; i < 8; i++) deep = "d/" + deep;
    struct CaseRc {
        const char* what;
        WrittenEn written;
        std::vector<EntryRc> entries;
        std::string reason;
    } const cases[] = {
        {"climbs out", TAR_GZ, {manifest, bot, {"../x", "out"}}, "\"../x\": a path with \"..\""},
        {"climbs out midway", ZIP, {manifest, bot, {"lib/../../x", "out"}}, "a path with \"..\""},
        {"absolute path", ZIP, {manifest, bot, {"/etc/x", "out"}}, "\"/etc/x\": an absolute path"},
        {"absolute path in a tarball", TAR_GZ, {manifest, bot, {"/etc/x", "out"}}, "an absolute path"},
        {"link out", TAR_GZ, {manifest, bot, {"x", "/etc/passwd", AE_IFLNK}}, "\"x\": a link; links are not"},
        {"link inside", ZIP, {manifest, bot, {"main.py", "bot.py", AE_IFLNK}}, "\"main.py\": a link"},
        {"hard link", TAR_GZ, {manifest, bot, {"x", "bot.py", AE_IFREG, true}}, "\"x\": a link"},
        {"fifo", TAR_GZ, {manifest, bot, {"pipe", "", AE_IFIFO}}, "\"pipe\": a fifo"},
        {"device", TAR_GZ, {manifest, bot, {"null", "", AE_IFCHR}}, "\"null\": a device"},
        {"too deep", TAR_GZ, {manifest, bot, {deep, BOT}}, "more than 8 names deep"},
        {"a file too big",
         ZIP,
         {manifest, bot, {"data.bin", std::string(100001, 'z')}},
         "\"data.bin\": a file of more than 100000 bytes"},
        {"the same file twice", TAR_GZ, {manifest, bot, bot}, "\"bot.py\": twice in the archive"},
        {"a file as a folder", TAR_GZ, {manifest, bot, {"bot.py/x", BOT}}, "\"bot.py\": a file, and a folder of"},
        {"not compressed", PLAIN_TAR, {manifest, bot}, "not a gzip-compressed tar archive"},
        {"no manifest", ZIP, {bot}, "no zolt-team.json at the top"},
        {"manifest two folders down",
         ZIP,
         {{"a/b/zolt-team.json", MANIFEST}, {"a/b/bot.py", BOT}},
         "no zolt-team.json"},
        {"manifest not JSON", ZIP, withManifest("{command: python3}"),
         "zolt-team.json is not JSON (a fault at byte 2)"},
        {"manifest too big", ZIP, withManifest(std::string(65537, ' ')), "zolt-team.json is larger than 64 KB"},
        {"no command", ZIP, withManifest(R"({"program": ["python3", "bot.py"]})"), "names no program"},
        {"no words", ZIP, withManifest(R"({"command": []})"), "names no program"},
        {"the interpreter alone", ZIP, withManifest(R"({"command": ["python3"]})"), "names no program"},
        {"a line, not words", ZIP, withManifest(R"({"command": "python3 bot.py"})"), "names no program"},
        {"a word not a string", ZIP, withManifest(R"({"command": ["python3", 7]})"), "names no program"},
        {"not an object", ZIP, withManifest(R"(["python3", "bot.py"])"), "names no program"},
        {"another interpreter", ZIP, withManifest(R"({"command": ["bash", "bot.py"]})"),
         "starts with \"bash\"; it must start with python3 or node"},
        {"interpreter by path", ZIP, withManifest(R"({"command": ["/usr/bin/python3", "bot.py"]})"),
         "must start with python3 or node"},
        {"an option", ZIP, withManifest(R"({"command": ["python3", "-c", "bot.py"]})"), "\"-c\" is an option"},
        {"a missing file", TAR_GZ, withManifest(R"({"command": ["python3", "main.py"]})"),
         "the command names \"main.py\", which is not in the archive"},
        {"a folder", TAR_GZ, withManifest(R"({"command": ["python3", "lib"]})"), "\"lib\", a folder, not a file"},
        {"a word climbing out", ZIP, withManifest(R"({"command": ["python3", "../bot.py"]})"),
         "\"../bot.py\" is not a path inside the team's folder"},
    };
    LimitsRc limits;
    limits.fileBytes = 100000;
    for (const CaseRc& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bytes = Archive(c.written, c.entries);
        ExpectRefused(Unpack(bytes, c.written == ZIP ? "team.zip" : "team.tar.gz", mFolder, limits), c.reason);
    }
}

// An upload is what its name's extension says, checked against its bytes;
// nothing else of the name is used.
TEST_F(Uploads, BadFilesAreRefusedWithTheirReason) {
    LimitsRc limits;
    limits.uploadBytes = 4000;
    const std::string zip = Archive(ZIP, {{"zolt-team.json", MANIFEST}, {"bot.py", BOT}});
    struct CaseRc {
        std::string name;
        std::string bytes;
        std::string reason;
    } const cases[] = {
        {"bot.py", std::string(4001, '#'), "the upload is 4001 bytes, more than the limit of 4000"},
        {"team.zip", zip + std::string(4001 - zip.size(), '\0'), "the upload is 4001 bytes"},
        {"bot.py", "", "the file is empty"},
        {"team.exe", BOT, "a team is a .py, .js or .mjs file"},
        {"team.pyc", BOT, "a team is a .py"},
        {".py", BOT, "a team is a .py"},
        {std::string("bot.so\0.py", 10), BOT, "a team is a .py"},
        {"team.so", "#!/bin/sh\necho hello\n", "not a team module: the file is not a 64-bit ELF shared object"},
        {"team.so", "\177ELF", "not a team module"},
        {"team.so", ElfHeader(ET_EXEC), "not a team module"},
        {"team.so", ElfHeader(ET_REL), "not a team module"},
        {"team.zip", "PK not really", "not a zip archive"},
        {"team.tgz", zip, "not a gzip-compressed tar archive"},
        {"team.tar.gz", "", "not a gzip-compressed tar archive"},
    };
    for (const CaseRc& c : cases) {
        SCOPED_TRACE(c.name);
        const UploadRc upload = Unpack(c.bytes, c.name, mFolder, limits);
        ExpectRefused(upload, c.reason);
        EXPECT_EQ(upload.digest, ZOLTModules::BytesDigest(c.bytes));
    }
}

// An archive of 100,000 empty files is stopped at the entries' limit, and
// gigabytes of zeros at the byte limits, read no further than the limit:
// one file too big by its header, and files each within the file limit
// together too big, counted as they are unpacked.
TEST_F(Uploads, ArchiveBombsStopAtTheLimit) {
    std::vector<EntryRc> many{{"zolt-team.json", MANIFEST}, {"bot.py", BOT}};
    for (int i = 0; i < 100000; i++) many.push_back({"f/" + std::to_string(i), ""});
    LimitsRc limits;
    limits.fileBytes = 16u << 20;
    limits.unpackedBytes = 64u << 20;
    struct CaseRc {
        const char* what;
        std::string bytes;
        std::string reason;
    } const cases[] = {
        {"100,000 entries", Archive(TAR_GZ, many), "more than 1000 files and folders in the archive"},
        {"one file of 3 GiB", ZeroBomb(1, 3ull << 30), "\"zeros-0\": a file of more than 16777216 bytes"},
        {"192 files of 16 MiB", ZeroBomb(192, 16u << 20), "the archive unpacks to more than 67108864 bytes"},
    };
    for (const CaseRc& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_LE(c.bytes.size(), limits.uploadBytes);
        ExpectRefused(Unpack(c.bytes, "bomb.tar.gz", mFolder, limits), c.reason);
    }
    // The bomb is a sound archive: below its size, the same bytes are let through to the manifest's check.
    limits.fileBytes = limits.unpackedBytes = 4ull << 30;
    ExpectRefused(Unpack(ZeroBomb(2, 1u << 20), "bomb.tar.gz", mFolder, limits), "no zolt-team.json");
}

// Archives with the manifest at their top, or in their one top folder, are
// unpacked without that folder, files mode 0600 in a folder of mode 0700,
// with the manifest's command, its words made plain.
TEST_F(Uploads, ArchivesUnpackWithTheirCommand) {
    const std::string util = "def helper(): pass\n";
    struct CaseRc {
        const char* what;
        WrittenEn written;
        std::vector<EntryRc> entries;
        std::vector<std::string> command;
    } const cases[] = {
        {"tarball with one top folder",
         TAR_GZ,
         {{"team/", "", AE_IFDIR}, {"team/zolt-team.json", MANIFEST}, {"team/bot.py", BOT}, {"team/lib/util.py", util}},
         {"python3", "bot.py"}},
        {"files at the top",
         ZIP,
         {{"zolt-team.json", MANIFEST}, {"bot.py", BOT}, {"lib/util.py", util}},
         {"python3", "bot.py"}},
        {"tar of '.'",
         TAR_GZ,
         {{"./", "", AE_IFDIR},
          {"./zolt-team.json", R"({"command": ["node", "./bot.js", "lib//util.py"], "name": "later"})"},
          {"./bot.py", BOT},
          {"./bot.js", BOT},
          {"./lib/util.py", util}},
         {"node", "bot.js", "lib/util.py"}},
        {"a folder after its files",
         ZIP,
         {{"zolt-team.json", MANIFEST}, {"bot.py", BOT}, {"lib/util.py", util}, {"lib/", "", AE_IFDIR}},
         {"python3", "bot.py"}},
        {"top folder implied",
         ZIP,
         {{"t/zolt-team.json", MANIFEST}, {"t/bot.py", BOT}, {"t/lib/util.py", util}},
         {"python3", "bot.py"}},
    };
    for (const CaseRc& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bytes = Archive(c.written, c.entries);
        const UploadRc upload = Unpack(bytes, c.written == ZIP ? "Team.ZIP" : "team.tgz", mFolder, LimitsRc());
        ASSERT_EQ(upload.kind, PROGRAM_FOLDER) << upload.refusal;
        EXPECT_EQ(upload.command, c.command);
        EXPECT_EQ(upload.folder, mFolder);
        EXPECT_EQ(upload.digest, ZOLTModules::BytesDigest(bytes));
        EXPECT_EQ(Slurp(mFolder + "/bot.py"), BOT);
        EXPECT_EQ(Slurp(mFolder + "/lib/util.py"), util);
        EXPECT_FALSE(Exists(mFolder + "/team") || Exists(mFolder + "/t"));
        struct stat folder {
        }, file{};
        ASSERT_EQ(stat(mFolder.c_str(), &folder), 0);
        ASSERT_EQ(stat((mFolder + "/bot.py").c_str(), &file), 0);
        EXPECT_EQ(folder.st_mode & 07777, 0700u);
        EXPECT_EQ(file.st_mode & 07777, 0600u);
        TearDown(); // the next case in a folder of its own
        SetUp();
    }
}

// A single program file or module is kept as team.EXT, whatever its name;
// the digest is the SHA-256 of the bytes as uploaded.
TEST_F(Uploads, SingleFilesAreKeptWithTheirCommand) {
    const std::string module = Slurp(ProgramRun::Module("zolt_test_walker"));
    ASSERT_FALSE(module.empty());
    struct CaseRc {
        std::string name;
        std::string bytes;
        KindEn kind;
        std::vector<std::string> command;
    } const cases[] = {
        {"My Bot.py", "abc", PROGRAM_FILE, {"python3", "team.py"}},
        {"../../etc/bot.js", BOT, PROGRAM_FILE, {"node", "team.js"}},
        {"bot.MJS", BOT, PROGRAM_FILE, {"node", "team.mjs"}},
        {"walker.so", module, TEAM_MODULE, {"team.so"}},
    };
    for (const CaseRc& c : cases) {
        SCOPED_TRACE(c.name);
        const UploadRc upload = Unpack(c.bytes, c.name, mFolder, LimitsRc());
        ASSERT_EQ(upload.kind, c.kind) << upload.refusal;
        EXPECT_EQ(upload.command, c.command);
        EXPECT_EQ(Slurp(mFolder + "/" + c.command.back()), c.bytes);
        std::string error;
        if (c.kind == TEAM_MODULE) {
            EXPECT_TRUE(ZOLTModules::IsModuleFile(mFolder + "/team.so", error)) << error;
        }
        if (c.bytes == "abc") {
            EXPECT_EQ(upload.digest, "sha256:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
        }
        TearDown(); // the next case in a folder of its own
        SetUp();
    }
}

// The team's folder is made fresh: one that is there already, even as a
// link, is left as it was and the upload refused.
TEST_F(Uploads, TheFolderMustBeNew) {
    for (const bool asLink : {false, true}) {
        SCOPED_TRACE(asLink ? "a link" : "a folder");
        const std::string other = mBase + "/other";
        ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
        ASSERT_EQ(asLink ? symlink(other.c_str(), mFolder.c_str()) : mkdir(mFolder.c_str(), 0755), 0);
        const UploadRc upload = Unpack(BOT, "bot.py", mFolder, LimitsRc());
        EXPECT_EQ(upload.kind, REFUSED);
        EXPECT_NE(upload.refusal.find("cannot make the team's folder"), std::string::npos) << upload.refusal;
        EXPECT_TRUE(Exists(mFolder));
        EXPECT_FALSE(Exists(mFolder + "/team.py") || Exists(other + "/team.py"));
        TearDown(); // the next case in a folder of its own
        SetUp();
    }
}

// The two starter kits, zipped as a folder, unpack to their command, and
// the team so unpacked plays a game.
TEST_F(Uploads, TheKitsZippedPlayAGame) {
    struct CaseRc {
        const char* kit;
        std::vector<std::string> files;
        std::vector<std::string> command;
        const char* team;
    } const cases[] = {
        {"python-team",
         {"zolt-team.json", "bot.py", "zolt.py", "README.md"},
         {"python3", "bot.py"},
         "The Python Walkers"},
        {"node-team", {"zolt-team.json", "bot.js", "zolt.js", "README.md"}, {"node", "bot.js"}, "The Node Walkers"},
    };
    for (const CaseRc& c : cases) {
        SCOPED_TRACE(c.kit);
        std::vector<EntryRc> entries{{std::string(c.kit) + "/", "", AE_IFDIR}};
        for (const std::string& file : c.files)
            entries.push_back({std::string(c.kit) + "/" + file,
                               Slurp(std::string(ZOLT_SOURCE_DIR) + "/examples/" + c.kit + "/" + file)});
        const UploadRc upload = Unpack(Archive(ZIP, entries), std::string(c.kit) + ".zip", mFolder, LimitsRc());
        ASSERT_EQ(upload.kind, PROGRAM_FOLDER) << upload.refusal;
        EXPECT_EQ(upload.command, c.command);
        for (const std::string& file : c.files) EXPECT_TRUE(Exists(mFolder + "/" + file)) << file;
        if (std::system(("command -v " + c.command[0] + " >/dev/null").c_str()) == 0) {
            const auto run = ProgramRun::RunProgram(
                "ZOLT", "--no-window --refresh 0 --arena small --black simple --white 'exec:" + c.command[0] + " " +
                            mFolder + "/" + c.command[1] + "'");
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_NE(run.out.find("TURN 30"), std::string::npos);
            EXPECT_NE(run.out.find(c.team), std::string::npos);
        }
        TearDown(); // the next case in a folder of its own
        SetUp();
    }
}
