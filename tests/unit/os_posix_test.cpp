// The posix backend on real files: what its opens refuse and share (the
// writer's hold, the lease, the look for other opens of a disk), and how
// its descriptors read, write, measure and close.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

#include "recording_os.h"
#include "runtime/fileio/fileio.h"
#include "runtime/fileio/iostatus.h"
#include "runtime/os/posix/calls.h"
#include "runtime/os/posix/device_holders.h"
#include "tests/common/files.h"

namespace {

using fake::ExpectEveryKindRefused;
using fake::kKinds;
using fake::OpenPath;
using testfs::ReadWholeFile;
using testfs::TempDir;

// Builds directories under `root` so that the returned path, a file that
// exists, is exactly `length` characters long.
std::string CreateFileWithPathLength(const std::string& root, std::size_t length) {
    if (root.size() + 2 > length) return "";
    std::string path = root;
    while (length - path.size() > 256) {  // components stay within NAME_MAX
        path += "/" + std::string(200, 'd');
        if (mkdir(path.c_str(), 0755) != 0) return "";
    }
    path += "/" + std::string(length - path.size() - 1, 'f');
    return testfs::WriteWholeFile(path, "prefix file") ? path : "";
}

}  // namespace

// --- Real files on the posix backend ---------------------------------------

// Each test starts from a clean runtime in a fresh folder.
class PosixFile : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.ok()); }

    fake::CleanRuntime clean;
    TempDir dir;
};

TEST_F(PosixFile, OpenNeverCreatesAMissingFile) {
    const std::string path = dir.Path("missing.bin");
    ExpectEveryKindRefused(path, ENOENT);
    EXPECT_FALSE(std::filesystem::exists(path));
}

// Reading is shared, writing is not: a second open that asks to write, or
// any open while a writer holds the file, fails; closing ends the hold.
TEST_F(PosixFile, SharesForReadingOnly) {
    struct Row {
        std::uint8_t first;
        std::uint8_t second;
        bool refused;
    };
    const Row rows[] = {
        // clang-format off
        {AccessRead,      AccessRead,      false},
        {AccessRead,      AccessWrite,     true},
        {AccessRead,      AccessReadWrite, true},
        {AccessWrite,     AccessRead,      true},
        {AccessWrite,     AccessWrite,     true},
        {AccessReadWrite, AccessRead,      true},
        {AccessReadWrite, AccessReadWrite, true},
        // clang-format on
    };
    const std::string path = dir.File("shared.bin", "0123456789");
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message()
                     << "first " << int{row.first} << " second " << int{row.second});
        fake::CleanRuntime clean;
        FileVar holder{};
        OpenPath(holder, path, 1, row.first);
        ASSERT_EQ(TakeIoStatus(), 0u);

        FileVar other{};
        OpenPath(other, path, 1, row.second);
        if (row.refused) {
            std::uint32_t code = TakeIoStatus();
            EXPECT_TRUE(code == EWOULDBLOCK || code == EAGAIN) << "code " << code;
            EXPECT_EQ(other.State, StateClosed);

            CloseFileVar(holder);
            OpenWithAccess(other, 1, row.second);
        }
        EXPECT_EQ(TakeIoStatus(), 0u);
        EXPECT_TRUE(IsOpenState(other.State));
        CloseFileVar(other);
        if (IsOpenState(holder.State)) CloseFileVar(holder);
        EXPECT_EQ(TakeIoStatus(), 0u);
    }
}

TEST_F(PosixFile, HardLinkSharesTheWriterHold) {
    const std::string path = dir.File("original.bin", "abc");
    const std::string alias = dir.Path("alias.bin");
    ASSERT_EQ(link(path.c_str(), alias.c_str()), 0);

    FileVar first{};
    OpenPath(first, path, 1);
    ASSERT_EQ(TakeIoStatus(), 0u);
    FileVar second{};
    OpenPath(second, alias, 1);
    std::uint32_t code = TakeIoStatus();
    EXPECT_TRUE(code == EWOULDBLOCK || code == EAGAIN) << "code " << code;
    EXPECT_EQ(second.State, StateClosed);
    CloseFileVar(first);
    EXPECT_EQ(TakeIoStatus(), 0u);
}

// The lease refused for a conflict is a sharing refusal. Refused for want
// of support, the open falls back: another flock holder and the program's
// own standard input are still seen.
namespace lease {
int error = 0;
int (*realFcntl)(int, int, int) = nullptr;
int Refused(int fd, int command, int argument) {
    if (command != F_SETLEASE) return realFcntl(fd, command, argument);
    errno = error;
    return -1;
}
}  // namespace lease

TEST_F(PosixFile, LeaseRefusedForConflictRefusesAndForWantOfSupportFallsBack) {
    const std::string path = dir.File("leased.bin", "abc");
    const os::PosixCalls saved = os::posixCalls;
    lease::realFcntl = saved.Fcntl;
    os::posixCalls.Fcntl = lease::Refused;
    for (int error : {EAGAIN, EACCES, EINVAL, ENOSYS}) {
        SCOPED_TRACE(testing::Message() << "lease error " << error);
        fake::CleanRuntime clean;
        lease::error = error;
        FileVar file{};
        OpenPath(file, path, 1);
        if (error == EAGAIN) {
            EXPECT_EQ(TakeIoStatus(), static_cast<std::uint32_t>(EAGAIN));
            EXPECT_EQ(file.State, StateClosed);
            continue;
        }
        ASSERT_EQ(TakeIoStatus(), 0u);
        int other = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_NE(flock(other, LOCK_SH | LOCK_NB), 0) << "the fallback took no flock";
        close(other);
        CloseFileVar(file);

        int savedInput = dup(0);
        int input = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(dup2(input, 0), 0);
        OpenExisting(file, 1);
        EXPECT_EQ(TakeIoStatus(), static_cast<std::uint32_t>(EAGAIN)) << "standard input not seen";
        dup2(savedInput, 0);
        close(savedInput);
        close(input);
    }
    os::posixCalls = saved;
}

// The look for other opens of a disk, on a block device node of a number
// no driver has (experimental major 240), held through O_PATH descriptors,
// which open no device: this process's own descriptor does not count;
// another does, in this process or a child; a descriptor the look may not
// examine refuses. A process this test itself may not look at (a
// sandbox's agent) is taken here for one that holds nothing.
namespace look {
int (*realStat)(const char*, struct stat*) = nullptr;
bool hidden = false;
int Stat(const char* path, struct stat* status) {
    bool descriptor = std::strncmp(path, "/proc/", 6) == 0 && std::strstr(path, "/fd/") != nullptr;
    if (descriptor && hidden) {
        errno = EACCES;
        return -1;
    }
    int result = realStat(path, status);
    if (result != 0 && errno == EACCES && descriptor) errno = ENOENT;
    return result;
}
}  // namespace look

TEST_F(PosixFile, DiskOpenAnywhereElseIsInUse) {
    const std::string node = dir.Path("disk");
    if (mknod(node.c_str(), S_IFBLK | 0600, makedev(240, 250)) != 0) {
        GTEST_SKIP() << "no device node here: " << std::strerror(errno);
    }
    const dev_t device = makedev(240, 250);
    const os::PosixCalls saved = os::posixCalls;
    look::realStat = saved.Stat;
    os::posixCalls.Stat = look::Stat;
    int own = open(node.c_str(), O_PATH | O_CLOEXEC);
    ASSERT_GE(own, 0);
    EXPECT_EQ(os::LookForOtherOpens(device, own), 0u);

    int other = open(node.c_str(), O_PATH);
    EXPECT_EQ(os::LookForOtherOpens(device, own), static_cast<std::uint32_t>(EAGAIN));
    int gate[2];
    ASSERT_EQ(pipe2(gate, O_CLOEXEC), 0);
    pid_t child = fork();
    if (child == 0) {
        close(gate[1]);
        char byte;
        _exit(read(gate[0], &byte, 1) == 0 ? 0 : 1);  // holds `other` until the gate closes
    }
    close(other);
    EXPECT_EQ(os::LookForOtherOpens(device, own), static_cast<std::uint32_t>(EAGAIN)) << "child";
    close(gate[1]);
    waitpid(child, nullptr, 0);
    close(gate[0]);
    EXPECT_EQ(os::LookForOtherOpens(device, own), 0u);

    look::hidden = true;
    EXPECT_EQ(os::LookForOtherOpens(device, own), static_cast<std::uint32_t>(EACCES));
    look::hidden = false;
    close(own);
    os::posixCalls = saved;
}

// Mode 0444 means read-only for everyone; the tests run as root, whom the
// system itself would let write.
TEST_F(PosixFile, ReadOnlyFileRefusesWriteAccessEvenToRoot) {
    const std::string path = dir.File("readonly.bin", "abc");
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);

    struct Row {
        std::uint8_t kind;
        std::uint32_t code;
        std::uint32_t state;
    };
    const Row rows[] = {{AccessRead, 0, StateInput},
                        {AccessWrite, EACCES, StateClosed},
                        {AccessReadWrite, EACCES, StateClosed}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "kind " << int{row.kind});
        FileVar file{};
        OpenPath(file, path, 1, row.kind);
        EXPECT_EQ(TakeIoStatus(), row.code);
        EXPECT_EQ(file.State, row.state);
        if (IsOpenState(file.State)) CloseFileVar(file);
    }
    EXPECT_EQ(ReadWholeFile(path), "abc");
}

TEST_F(PosixFile, DirectoryDoesNotOpen) { ExpectEveryKindRefused(dir.path(), EISDIR); }

// Nothing written to these would stay in place.
TEST_F(PosixFile, CharacterDeviceOrFifoDoesNotOpen) {
    ExpectEveryKindRefused("/dev/zero", ENXIO);
    const std::string fifo = dir.Path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    ExpectEveryKindRefused(fifo, ENXIO);
}

TEST_F(PosixFile, DescriptorIsCloseOnExec) {
    const std::string path = dir.File("data.bin", "abc");
    for (std::uint8_t kind : kKinds) {
        FileVar file{};
        OpenPath(file, path, 1, kind);
        ASSERT_EQ(TakeIoStatus(), 0u);
        int flags = fcntl(static_cast<int>(file.SysHandle), F_GETFD);
        EXPECT_NE(flags & FD_CLOEXEC, 0) << "kind " << int{kind};
        CloseFileVar(file);
    }
}

TEST_F(PosixFile, ReadOnWriteOnlyRecordStoresSystemCodeNot103) {
    FileVar file{};
    OpenPath(file, dir.File("data.bin", "abc"), 1, AccessWrite);
    ASSERT_EQ(file.State, StateOutput);
    char buffer[3];
    std::uint32_t moved = 77;
    EXPECT_EQ(ReadRecords(file, buffer, 3, &moved), 0u);
    EXPECT_EQ(TakeIoStatus(), static_cast<std::uint32_t>(EBADF));
    EXPECT_EQ(moved, 77u);
    CloseFileVar(file);
}

TEST_F(PosixFile, TransfersStartAtZeroAndAdvance) {
    const std::string path = dir.File("data.bin", "0123456789");
    FileVar file{};
    OpenPath(file, path, 4);
    ASSERT_EQ(TakeIoStatus(), 0u);

    char buffer[9] = {};
    EXPECT_EQ(ReadRecords(file, buffer, 1, nullptr), 1u);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    std::uint32_t moved = 0;
    EXPECT_EQ(ReadRecords(file, buffer, 2, &moved), 1u);  // six bytes were left
    EXPECT_EQ(std::string(buffer, 6), "456789");
    EXPECT_EQ(WriteRecords(file, "abcd", 1, nullptr), 1u);
    EXPECT_EQ(FileLength(file), 3u);  // 14 bytes
    EXPECT_EQ(TakeIoStatus(), 0u);
    CloseFileVar(file);
    EXPECT_EQ(TakeIoStatus(), 0u);
    EXPECT_EQ(ReadWholeFile(path), "0123456789abcd");
}

TEST_F(PosixFile, LengthOf999ByteFileInRecords) {
    const std::string path = dir.File("data.bin", std::string(999, 'x'));
    for (auto [recordSize, records] : {std::pair{1u, 999u}, std::pair{500u, 1u}}) {
        FileVar file{};
        OpenPath(file, path, recordSize);
        EXPECT_EQ(FileLength(file), records) << "record size " << recordSize;
        EXPECT_EQ(TakeIoStatus(), 0u);
        CloseFileVar(file);
    }
}

TEST_F(PosixFile, FailedSystemCloseStillLeavesRecordClosed) {
    FileVar file{};
    OpenPath(file, dir.File("data.bin", "abc"), 1);
    ASSERT_EQ(TakeIoStatus(), 0u);
    ASSERT_GT(file.SysHandle, 2u);
    ASSERT_EQ(close(static_cast<int>(file.SysHandle)), 0);  // behind the record's back

    CloseFileVar(file);
    EXPECT_EQ(TakeIoStatus(), static_cast<std::uint32_t>(EBADF));
    EXPECT_EQ(file.State, StateClosed);
}

// The first PathCapacity-1 characters of the too-long name name a real
// file; the record must fail rather than open it.
TEST_F(PosixFile, TooLongNameNeverOpensFileNamedByItsPrefix) {
    const std::string prefix = CreateFileWithPathLength(dir.path(), os::PathCapacity - 1);
    ASSERT_EQ(prefix.size(), os::PathCapacity - 1) << "could not build the deep path";

    FileVar reachable{};
    OpenPath(reachable, prefix, 1, AccessRead);
    ASSERT_EQ(TakeIoStatus(), 0u) << "the prefix file itself must open";
    CloseFileVar(reachable);

    ExpectEveryKindRefused(prefix + "x", ENAMETOOLONG);
    EXPECT_EQ(ReadWholeFile(prefix), "prefix file");
}
