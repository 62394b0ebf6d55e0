// The uploads' entry: what the upload is, by its name's extension alone,
// the checks of its bytes, then its folder made and filled.
//
// The folder is made by us, fresh, mode 0700, and every file is written
// through its descriptor, created exclusively and never through a link; an
// upload refused after the folder was made (a disk fault, a module the
// loader would refuse) takes the folder away again.
#include <elf.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "UploadsInternal.h"
#include "ZOLTModules.h"

namespace ZOLTUploads {

namespace {

enum FormatEn {
    PYTHON_FILE,
    JAVASCRIPT_FILE,
    MODULE_JAVASCRIPT_FILE,
    ZIP_FILE,
    TAR_GZ_FILE,
    TGZ_FILE,
    MODULE_FILE,
    NO_FORMAT
};

// ORDER FormatEn
// clang-format off
const struct FormatRc {
    const char* extension; // of the upload's name, in any case
    KindEn kind;
    const char* interpreter; // of a program file
} FORMATS[] = {
    {".py",     PROGRAM_FILE,   "python3"}, // PYTHON_FILE
    {".js",     PROGRAM_FILE,   "node"},    // JAVASCRIPT_FILE
    {".mjs",    PROGRAM_FILE,   "node"},    // MODULE_JAVASCRIPT_FILE
    {".zip",    PROGRAM_FOLDER, nullptr},   // ZIP_FILE
    {".tar.gz", PROGRAM_FOLDER, nullptr},   // TAR_GZ_FILE
    {".tgz",    PROGRAM_FOLDER, nullptr},   // TGZ_FILE
    {".so",     TEAM_MODULE,    nullptr},   // MODULE_FILE
};
// clang-format on
static_assert(sizeof FORMATS / sizeof FORMATS[0] == NO_FORMAT, "a row for each format");

FormatEn FormatOf(const std::string& fileName) {
    std::string lower = fileName;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (int format = 0; format < NO_FORMAT; format++) {
        const std::string extension = FORMATS[format].extension;
        // The extension alone is no name: ".py" is refused with "x.pyc".
        if (lower.size() > extension.size() &&
            lower.compare(lower.size() - extension.size(), std::string::npos, extension) == 0)
            return FormatEn(format);
    }
    return NO_FORMAT;
}

// A team module is a shared object of this machine's ELF class; the loader's own file check follows once written.
bool IsSharedObject(const std::string& bytes) {
    Elf64_Ehdr header;
    if (bytes.size() < sizeof header) return false;
    std::memcpy(&header, bytes.data(), sizeof header);
    return std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 && header.e_ident[EI_CLASS] == ELFCLASS64 &&
           header.e_type == ET_DYN;
}

// The checks of the bytes that come before anything is written.
bool CheckBytes(const std::string& bytes, FormatEn format, const LimitsRc& limits, UploadRc& upload,
                ListingRc& listing) {
    switch (FORMATS[format].kind) {
    case PROGRAM_FILE:
        if (bytes.empty()) {
            upload.refusal = "the file is empty";
            return false;
        }
        upload.command = {FORMATS[format].interpreter, std::string("team") + FORMATS[format].extension};
        return true;
    case TEAM_MODULE:
        if (!IsSharedObject(bytes)) {
            upload.refusal = "not a team module: the file is not a 64-bit ELF shared object (build it with "
                             "zolt_add_team)";
            return false;
        }
        upload.command = {"team.so"};
        return true;
    case PROGRAM_FOLDER:
        return ListArchive(bytes, format == ZIP_FILE ? ZIP_ARCHIVE : TAR_GZ_ARCHIVE, limits, listing, upload.refusal) &&
               ReadCommand(listing, upload.command, upload.refusal);
    case REFUSED:
        break;
    }
    return false;
}

bool WriteFile(int folderFd, const std::string& name, const std::string& bytes, std::string& refusal) {
    const int fd = openat(folderFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    size_t done = 0;
    while (fd >= 0 && done < bytes.size()) {
        const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) break;
        done += size_t(written);
    }
    const int fault = errno;
    if (fd < 0 || done < bytes.size() || close(fd) != 0) {
        refusal = "cannot write the team's file " + name + ": " + std::strerror(done < bytes.size() ? fault : errno);
        return false;
    }
    return true;
}

// Takes away the folder we made, depth first, never following a link.
void RemoveFolder(const std::string& folder) {
    nftw(
        folder.c_str(), [](const char* path, const struct stat*, int, FTW*) { return remove(path) == 0 ? 0 : 1; }, 16,
        FTW_DEPTH | FTW_PHYS);
}

} // namespace

UploadRc Unpack(const std::string& bytes, const std::string& fileName, const std::string& folder,
                const LimitsRc& limits) {
    UploadRc upload;
    upload.folder = folder;
    upload.digest = ZOLTModules::BytesDigest(bytes);
    const auto refused = [&upload]() {
        upload.kind = REFUSED;
        upload.command.clear();
        return upload;
    };
    if (bytes.size() > limits.uploadBytes) {
        upload.refusal = "the upload is " + std::to_string(bytes.size()) + " bytes, more than the limit of " +
                         std::to_string(limits.uploadBytes);
        return refused();
    }
    const FormatEn format = fileName.find('\0') == std::string::npos ? FormatOf(fileName) : NO_FORMAT;
    if (format == NO_FORMAT) {
        upload.refusal = "a team is a .py, .js or .mjs file, a .zip, .tar.gz or .tgz archive with a zolt-team.json, "
                         "or a .so team module; the file's name says which";
        return refused();
    }
    ListingRc listing;
    if (!CheckBytes(bytes, format, limits, upload, listing)) return refused();

    if (mkdir(folder.c_str(), 0700) != 0) {
        upload.refusal = "cannot make the team's folder " + folder + ": " + std::strerror(errno);
        return refused();
    }
    const int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    bool ok = folderFd >= 0 && fchmod(folderFd, 0700) == 0; // whatever the umask
    if (!ok) upload.refusal = "cannot open the team's folder " + folder + ": " + std::strerror(errno);
    const FormatRc& row = FORMATS[format];
    if (ok && row.kind == PROGRAM_FOLDER)
        ok = ExtractArchive(bytes, format == ZIP_FILE ? ZIP_ARCHIVE : TAR_GZ_ARCHIVE, limits, listing.top, folderFd,
                            upload.refusal);
    else if (ok)
        ok = WriteFile(folderFd, upload.command.back(), bytes, upload.refusal);
    if (folderFd >= 0) close(folderFd);
    std::string error; // names our folder, not the entrant's file
    if (ok && row.kind == TEAM_MODULE && !ZOLTModules::IsModuleFile(folder + "/" + upload.command[0], error)) {
        upload.refusal = "not a team module (not a shared library)";
        ok = false;
    }
    if (!ok) {
        RemoveFolder(folder);
        return refused();
    }
    upload.kind = row.kind;
    return upload;
}

} // namespace ZOLTUploads
