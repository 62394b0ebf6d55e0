// An uploaded archive read twice from memory: once to check it, every entry
// and every byte it unpacks to, with nothing written; then, only if all was
// well, once more to write it into the team's folder.
//
// An entry is a regular file or a folder, with a plain relative path; links
// of both sorts are refused, whatever they point at, and so are devices,
// fifos and sockets. The bytes are counted as they come out of the
// decompressor, never taken from the headers alone, so a file that unpacks
// to gigabytes stops at the limit.
//
// Writing uses libarchive's secure extraction, whose flags take relative
// paths only: the working folder must be the team's. That is the whole
// process's, so the writing runs in a child process that moves there, with
// its files held to the file limit by the kernel too.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>

#include "UploadsInternal.h"
#include "ZOLTProcess.h"

namespace ZOLTUploads {

namespace {

const char* FORMAT_NAME[] = {"zip archive", "gzip-compressed tar archive"}; // ORDER ArchiveFormatEn

// libarchive's own words for its last fault, which may quote the archive's names.
std::string FaultOf(archive* which) {
    const char* why = archive_error_string(which);
    return why != nullptr ? Shown(why) : "no reason given";
}

// A reader of the bytes that knows the one format their extension names.
archive* OpenReader(const std::string& bytes, ArchiveFormatEn format, std::string& refusal) {
    archive* reader = archive_read_new();
    if (reader == nullptr) {
        refusal = "the archive cannot be read (out of memory)";
        return nullptr;
    }
    if (format == ZIP_ARCHIVE) {
        archive_read_support_format_zip(reader);
    } else {
        archive_read_support_filter_gzip(reader);
        archive_read_support_format_tar(reader);
    }
    if (archive_read_open_memory(reader, bytes.data(), bytes.size()) != ARCHIVE_OK) {
        refusal = std::string("not a ") + FORMAT_NAME[format] + " (" + FaultOf(reader) + ")";
        archive_read_free(reader);
        return nullptr;
    }
    return reader;
}

std::string ReadFault(archive* reader) { return "the archive cannot be read: " + FaultOf(reader); }

// The next entry checked, its path made plain; FALSE at the end (refusal
// empty) or with the reason.
bool NextEntry(archive* reader, ArchiveFormatEn format, const LimitsRc& limits, archive_entry*& entry,
               std::string& path, bool& isFolder, std::string& refusal) {
    const int status = archive_read_next_header(reader, &entry);
    if (status == ARCHIVE_EOF) return false;
    // A warning is about a name's character set, not about its bytes: those are checked below.
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
        refusal = archive_file_count(reader) == 0
                      ? std::string("not a ") + FORMAT_NAME[format] + " (" + FaultOf(reader) + ")"
                      : ReadFault(reader);
        return false;
    }
    if (format == TAR_GZ_ARCHIVE && archive_filter_code(reader, 0) != ARCHIVE_FILTER_GZIP) {
        refusal = "not a gzip-compressed tar archive (a .tar.gz or .tgz is compressed with gzip)";
        return false;
    }
    const char* name = archive_entry_pathname(entry);
    if (name == nullptr) {
        refusal = "an entry of the archive has no readable name";
        return false;
    }
    std::string reason;
    if (!PlainPath(name, path, reason)) {
        refusal = Shown(name) + ": " + reason;
        return false;
    }
    const mode_t type = archive_entry_filetype(entry);
    if (archive_entry_hardlink(entry) != nullptr || type == AE_IFLNK) {
        refusal = Shown(name) + ": a link; links are not accepted, put the file itself in the archive";
        return false;
    }
    if (type != AE_IFREG && type != AE_IFDIR) {
        const char* what = type == AE_IFCHR || type == AE_IFBLK ? "a device"
                           : type == AE_IFIFO                   ? "a fifo"
                           : type == AE_IFSOCK                  ? "a socket"
                                                                : "not a file or a folder";
        refusal = Shown(name) + ": " + what + "; an archive holds only files and folders";
        return false;
    }
    isFolder = type == AE_IFDIR;
    if (path.empty() && !isFolder) {
        refusal = "a file of the archive has no name";
        return false;
    }
    if (PathDepth(path) > limits.pathDepth) {
        refusal = Shown(name) + ": more than " + std::to_string(limits.pathDepth) + " names deep";
        return false;
    }
    if (archive_entry_is_encrypted(entry)) {
        refusal = Shown(name) + ": encrypted; upload the archive without a password";
        return false;
    }
    if (archive_entry_size_is_set(entry) && uint64_t(archive_entry_size(entry)) > limits.fileBytes) {
        refusal = Shown(name) + ": a file of more than " + std::to_string(limits.fileBytes) + " bytes";
        return false;
    }
    return true;
}

// The counts of the bytes unpacked, against the limits; FALSE with the
// reason once a file's end or the archive's total would pass one.
struct CountRc {
    uint64_t entries = 0;
    uint64_t total = 0;
};
bool Count(CountRc& count, const std::string& path, uint64_t fileEnd, uint64_t added, const LimitsRc& limits,
           std::string& refusal) {
    if (fileEnd > limits.fileBytes) {
        refusal = Shown(path) + ": a file of more than " + std::to_string(limits.fileBytes) + " bytes";
        return false;
    }
    count.total += added;
    if (count.total > limits.unpackedBytes) {
        refusal = "the archive unpacks to more than " + std::to_string(limits.unpackedBytes) + " bytes";
        return false;
    }
    return true;
}

bool CountEntry(CountRc& count, const LimitsRc& limits, std::string& refusal) {
    if (++count.entries > limits.entries) {
        refusal = "more than " + std::to_string(limits.entries) + " files and folders in the archive";
        return false;
    }
    return true;
}

// The one folder that holds every entry, or empty when there is none.
std::string TopFolder(const std::map<std::string, bool>& isFolderOf) {
    std::string top;
    for (const auto& [path, isFolder] : isFolderOf) {
        const std::string first = path.substr(0, path.find('/'));
        if (first == path && !isFolder) return ""; // a file at the top
        if (!top.empty() && first != top) return "";
        top = first;
    }
    return top;
}

std::string WithoutTop(const std::string& path, const std::string& top) {
    return top.empty() ? path : path == top ? "" : path.substr(top.size() + 1);
}

// The child's side of the extraction: the reason goes to `report`; never returns.
[[noreturn]] void ExtractInChild(const std::string& bytes, ArchiveFormatEn format, const LimitsRc& limits,
                                 const std::string& top, int folderFd, int report, pid_t parent) {
    std::string refusal;
    const auto fail = [&](const std::string& reason) {
        const ssize_t written = write(report, reason.data(), reason.size());
        (void)written;
        _exit(1);
    };
    if (!ZOLTProcess::TieToParent(parent, SIGKILL)) _exit(1);
    // A file passing the limit fails its write instead of ending the child.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit size{rlim_t(limits.fileBytes), rlim_t(limits.fileBytes)};
    setrlimit(RLIMIT_FSIZE, &size);
    umask(077);
    if (fchdir(folderFd) != 0) fail(std::string("cannot enter the team's folder: ") + std::strerror(errno));
    archive* reader = OpenReader(bytes, format, refusal);
    if (reader == nullptr) fail(refusal);
    archive* disk = archive_write_disk_new();
    if (disk == nullptr) fail("cannot unpack the archive (out of memory)");
    archive_write_disk_set_options(disk, ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                             ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS | ARCHIVE_EXTRACT_NO_OVERWRITE);
    CountRc count;
    archive_entry* entry = nullptr;
    std::string path;
    bool isFolder = false;
    while (NextEntry(reader, format, limits, entry, path, isFolder, refusal)) {
        if (!CountEntry(count, limits, refusal)) fail(refusal);
        const std::string inFolder = WithoutTop(path, top);
        if (inFolder.empty()) continue;
        // A new entry of ours: the path checked, our modes, and nothing else of the archive's
        // (owner, times, attributes, flags).
        archive_entry* written = archive_entry_new();
        archive_entry_set_pathname(written, inFolder.c_str());
        archive_entry_set_filetype(written, isFolder ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(written, isFolder ? 0700 : 0600);
        if (!isFolder && archive_entry_size_is_set(entry)) archive_entry_set_size(written, archive_entry_size(entry));
        if (archive_write_header(disk, written) != ARCHIVE_OK)
            fail(Shown(path) + ": cannot be unpacked (" + FaultOf(disk) + ")");
        archive_entry_free(written);
        const void* block = nullptr;
        size_t blockSize = 0;
        la_int64_t offset = 0;
        int status = ARCHIVE_EOF;
        while (!isFolder && (status = archive_read_data_block(reader, &block, &blockSize, &offset)) == ARCHIVE_OK) {
            if (!Count(count, path, uint64_t(offset) + blockSize, blockSize, limits, refusal)) fail(refusal);
            if (archive_write_data_block(disk, block, blockSize, offset) != ARCHIVE_OK)
                fail(Shown(path) + ": cannot be unpacked (" + FaultOf(disk) + ")");
        }
        if (status != ARCHIVE_EOF) fail(ReadFault(reader));
        if (archive_write_finish_entry(disk) != ARCHIVE_OK)
            fail(Shown(path) + ": cannot be unpacked (" + FaultOf(disk) + ")");
    }
    if (!refusal.empty()) fail(refusal);
    if (archive_write_close(disk) != ARCHIVE_OK) fail("cannot unpack the archive (" + FaultOf(disk) + ")");
    _exit(0);
}

} // namespace

bool ListArchive(const std::string& bytes, ArchiveFormatEn format, const LimitsRc& limits, ListingRc& listing,
                 std::string& refusal) {
    archive* reader = OpenReader(bytes, format, refusal);
    if (reader == nullptr) return false;
    std::map<std::string, bool> isFolderOf; // each path of the archive: a folder?
    std::map<std::string, std::string> manifests; // the text of each MANIFEST at the top or one folder down
    CountRc count;
    archive_entry* entry = nullptr;
    std::string path;
    bool isFolder = false;
    bool ok = true;
    while (ok) {
        if (!NextEntry(reader, format, limits, entry, path, isFolder, refusal)) break; // at the end, or refused
        ok = CountEntry(count, limits, refusal);
        if (!ok || path.empty()) continue;
        const auto [known, isNew] = isFolderOf.emplace(path, isFolder);
        if (!isNew && !(known->second && isFolder)) {
            refusal = Shown(path) + ": twice in the archive";
            break;
        }
        const size_t slash = path.find('/');
        const bool isManifest = path == MANIFEST || (slash != std::string::npos && path.substr(slash + 1) == MANIFEST);
        std::string* text = isManifest && !isFolder ? &manifests[path] : nullptr;
        uint64_t fileBytes = 0;
        char buffer[1 << 16];
        la_ssize_t got = 0;
        while (ok && !isFolder && (got = archive_read_data(reader, buffer, sizeof buffer)) > 0) {
            fileBytes += uint64_t(got);
            ok = Count(count, path, fileBytes, uint64_t(got), limits, refusal);
            if (text != nullptr && text->size() <= MANIFEST_BYTES)
                text->append(buffer, std::min(size_t(got), size_t(MANIFEST_BYTES + 1 - text->size())));
        }
        if (ok && got < 0) {
            refusal = ReadFault(reader);
            ok = false;
        }
    }
    ok = refusal.empty();
    archive_read_free(reader);
    if (!ok) return false;
    // A file's path may not be a folder of another's too; the folders only implied are folders.
    for (const auto& [file, folder] : isFolderOf) {
        for (size_t slash = file.find('/'); slash != std::string::npos; slash = file.find('/', slash + 1)) {
            const auto above = isFolderOf.find(file.substr(0, slash));
            if (above != isFolderOf.end() && !above->second) {
                refusal = Shown(above->first) + ": a file, and a folder of " + Shown(file);
                return false;
            }
        }
    }
    listing = ListingRc();
    listing.top = TopFolder(isFolderOf);
    for (const auto& [file, folder] : isFolderOf) {
        const std::string inFolder = WithoutTop(file, listing.top);
        if (inFolder.empty()) continue;
        (folder ? listing.folders : listing.files).insert(inFolder);
        for (size_t slash = inFolder.find('/'); slash != std::string::npos; slash = inFolder.find('/', slash + 1))
            listing.folders.insert(inFolder.substr(0, slash));
    }
    const auto manifest = manifests.find(listing.top.empty() ? MANIFEST : listing.top + "/" + MANIFEST);
    listing.hasManifest = manifest != manifests.end();
    if (listing.hasManifest) listing.manifest = manifest->second;
    return true;
}

bool ExtractArchive(const std::string& bytes, ArchiveFormatEn format, const LimitsRc& limits, const std::string& top,
                    int folderFd, std::string& refusal) {
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        refusal = std::string("cannot unpack the archive: ") + std::strerror(errno);
        return false;
    }
    std::fflush(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        close(report[0]);
        ExtractInChild(bytes, format, limits, top, folderFd, report[1], parent);
    }
    close(report[1]);
    std::string reason;
    char buffer[512];
    ssize_t got = 0;
    while (pid > 0 && ((got = read(report[0], buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)))
        if (got > 0 && reason.size() < 4096) reason.append(buffer, size_t(got));
    close(report[0]);
    if (pid < 0) {
        refusal = std::string("cannot unpack the archive: ") + std::strerror(errno);
        return false;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    refusal = !reason.empty()       ? reason
              : WIFSIGNALED(status) ? "cannot unpack the archive (its unpacking ended by " +
                                          ZOLTProcess::SignalName(WTERMSIG(status)) + ")"
                                    : "cannot unpack the archive";
    return false;
}

} // namespace ZOLTUploads
