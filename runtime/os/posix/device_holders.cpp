// The look for other opens of a block device through /proc/*/fd.
#include "runtime/os/posix/device_holders.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "runtime/os/posix/calls.h"

namespace os {

namespace {

// getdents64's record: the name follows the fixed fields.
struct DirectoryEntry {
    std::uint64_t inode;
    std::int64_t offset;
    unsigned short length;
    unsigned char type;
    char name[1];
};

bool IsNumber(const char* text) {
    if (*text == 0) return false;
    for (; *text != 0; ++text) {
        if (*text < '0' || *text > '9') return false;
    }
    return true;
}

bool SameText(const char* a, const char* b) {
    while (*a != 0 && *a == *b) ++a, ++b;
    return *a == *b;
}

// Appends `text` at `at` within a path buffer's `end`; null when full.
char* Append(char* at, const char* end, const char* text) {
    while (at != nullptr && *text != 0) {
        if (at == end) return nullptr;
        *at++ = *text++;
    }
    if (at == nullptr || at == end) return nullptr;
    *at = 0;
    return at;
}

// Calls `visit` with the name of every numbered entry of the folder
// `path`; stops at the first result that is not 0. ENOENT for a folder
// gone (a process that ended), or the listing's own code.
template <typename Visit>
Error ForEachNumbered(const char* path, Visit visit) {
    int folder = posixCalls.Open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return errno;
    alignas(8) char entries[4096];
    Error result = 0;
    while (result == 0) {
        ssize_t n = posixCalls.Getdents64(folder, entries, sizeof entries);
        if (n <= 0) {
            if (n < 0) result = errno;
            break;
        }
        for (ssize_t at = 0; at < n && result == 0;) {
            const auto* entry = reinterpret_cast<const DirectoryEntry*>(entries + at);
            if (IsNumber(entry->name)) result = visit(entry->name);
            at += entry->length;
        }
    }
    posixCalls.Close(folder);
    return result;
}

}  // namespace

Error LookForOtherOpens(dev_t device, int own) {
    char self[24] = {};
    ssize_t selfLength = posixCalls.Readlink("/proc/self", self, sizeof self - 1);
    if (selfLength <= 0) return EACCES;  // no /proc: nobody can vouch
    bool sawFirstProcess = false;
    Error result = ForEachNumbered("/proc", [&](const char* process) -> Error {
        sawFirstProcess = sawFirstProcess || SameText(process, "1");
        bool isSelf = SameText(process, self);
        char folder[64];
        char* end = folder + sizeof folder;
        char* tail = Append(Append(Append(folder, end, "/proc/"), end, process), end, "/fd");
        if (tail == nullptr) return EACCES;
        Error listed = ForEachNumbered(folder, [&](const char* descriptor) -> Error {
            char link[96];
            char* linkEnd = link + sizeof link;
            if (Append(Append(Append(link, linkEnd, folder), linkEnd, "/"), linkEnd, descriptor) ==
                nullptr) {
                return EACCES;
            }
            if (isSelf) {
                int number = 0;
                for (const char* d = descriptor; *d != 0; ++d) number = number * 10 + (*d - '0');
                if (number == own) return 0;
            }
            // A descriptor closed meanwhile holds nothing; one whose file
            // this process may not look at (a process with capabilities
            // beyond its own) may hold the disk.
            struct stat opened;
            if (posixCalls.Stat(link, &opened) != 0) return errno == ENOENT ? 0 : EACCES;
            return S_ISBLK(opened.st_mode) && opened.st_rdev == device ? EAGAIN : 0;
        });
        // A process that ended while it was looked at holds nothing.
        return listed == ENOENT || listed == ESRCH ? 0 : listed;
    });
    if (result == 0 && !sawFirstProcess) return EACCES;  // processes hidden from this one
    return result;
}

}  // namespace os
