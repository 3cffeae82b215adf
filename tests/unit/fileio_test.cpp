// Binary files: the record's state table, every status code, and how
// CheckIo ends the process on one.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "recording_os.h"
#include "runtime/fileio/fileio.h"
#include "runtime/fileio/iostatus.h"
#include "runtime/terminate/terminate.h"
#include "runtime/textio/textio.h"

namespace {

using fake::ExpectEveryKindRefused;
using fake::kKinds;
using fake::OpenPath;
using fake::ReportPattern;
using fake::ShowOffsetOf;
using fake::SiteInsideFunction;
using fake::StartConsoleProgram;
using Calls = std::vector<std::string>;

// Values of State that mean "never bound": zero and the neighbours of the
// four valid values.
constexpr std::uint32_t kNeverBoundStates[] = {0, StateClosed - 1, StateInputOutput + 1,
                                               0xFFFFFFFFu};

// Builds `length` bytes cycling through 'a' to 'z'; length 28 gives
// "abcdefghijklmnopqrstuvwxyzab". The bytes are predictable, so a byte that is misplaced, dropped
// or repeated in a transfer shows up in a comparison.
std::string Pattern(std::size_t length) {
    std::string bytes;
    for (std::size_t i = 0; i < length; ++i) bytes.push_back(static_cast<char>('a' + i % 26));
    return bytes;
}

// A record bound to `name` and opened through the fake table.
void OpenNamed(FileVar& file, const char* name, std::uint32_t recordSize, std::uint8_t kind) {
    // The record is bound first, because the open takes its path from the bound name. The check
    // uses Peek rather than Take, so the zero status is still there for whatever the caller
    // expects next.
    AssignName(file, name);
    OpenWithAccess(file, recordSize, kind);
    ASSERT_EQ(PeekIoStatus(), 0u);
}

}  // namespace

// --- The state table -------------------------------------------------------

TEST(FileRecord, OpenOfNeverBoundRecordStores102AndAsksNothing) {
    // Each never-bound state is tried with a real name and with an empty one. An empty name would
    // otherwise open standard input, so passing both shows the state is checked before the name is
    // looked at.
    for (std::uint32_t state : kNeverBoundStates) {
        for (const char* name : {"data.bin", ""}) {
            SCOPED_TRACE(testing::Message()
                         << "State " << std::hex << state << " name '" << name << "'");
            fake::RecordingOs fakeOs;
            FileVar file{};
            // State and PathName are written directly rather than through AssignName, so the
            // record holds a name without ever being bound.
            file.State = state;
            std::strcpy(file.PathName, name);

            // Every open kind and OpenExisting must each store the never-bound code. TakeIoStatus
            // clears it each time, so one call's code cannot mask another's.
            for (std::uint8_t kind : kKinds) {
                OpenWithAccess(file, 1, kind);
                EXPECT_EQ(TakeIoStatus(), StatusNeverBound);
            }
            OpenExisting(file, 1);
            EXPECT_EQ(TakeIoStatus(), StatusNeverBound);

            // The refusal leaves the state as it was and comes before any system call, since the
            // fake records none.
            EXPECT_EQ(file.State, state);
            EXPECT_EQ(fakeOs.calls, Calls{});
        }
    }
}

TEST(FileRecord, TransferLengthAndCloseOfNeverBoundRecordStore103) {
    for (std::uint32_t state : kNeverBoundStates) {
        SCOPED_TRACE(testing::Message() << "State " << std::hex << state);
        fake::RecordingOs fakeOs;
        FileVar file{};
        file.State = state;
        file.RecordSize = 1;
        char buffer[4] = {};
        // Preset to 77 so that any write to the moved count by a refused transfer shows.
        std::uint32_t moved = 77;

        EXPECT_EQ(ReadRecords(file, buffer, 1, &moved), 0u);
        EXPECT_EQ(TakeIoStatus(), StatusNotOpen);
        EXPECT_EQ(WriteRecords(file, buffer, 1, &moved), 0u);
        EXPECT_EQ(TakeIoStatus(), StatusNotOpen);
        // Neither refused transfer touched the moved count, even though one was asked for.
        EXPECT_EQ(moved, 77u);
        EXPECT_EQ(FileLength(file), FileLengthFailed);
        EXPECT_EQ(TakeIoStatus(), StatusNotOpen);
        // Closing a record that was never bound is refused with the not-open code rather than the
        // never-bound one, and the state is left unchanged (checked below).
        CloseFileVar(file);
        EXPECT_EQ(TakeIoStatus(), StatusNotOpen);

        EXPECT_EQ(file.State, state);
        EXPECT_EQ(fakeOs.calls, Calls{});
    }
}

// Two ways of being closed are covered: bound but never opened, and opened then closed. The call
// log is cleared so that only calls from the loop are checked.
TEST(FileRecord, TransferLengthAndCloseOfClosedRecordStore103) {
    fake::RecordingOs fakeOs;
    FileVar justBound{};
    AssignName(justBound, "data.bin");
    FileVar closedAgain{};
    OpenNamed(closedAgain, "data.bin", 1, AccessReadWrite);
    CloseFileVar(closedAgain);
    // Take clears the close's status, so each expectation in the loop starts from zero.
    ASSERT_EQ(TakeIoStatus(), 0u);
    fakeOs.calls.clear();

    for (FileVar* file : {&justBound, &closedAgain}) {
        char buffer[4] = {};
        // A null moved count is passed here, so the refusal must not depend on having somewhere to
        // write.
        EXPECT_EQ(ReadRecords(*file, buffer, 1, nullptr), 0u);
        EXPECT_EQ(TakeIoStatus(), StatusNotOpen);
        EXPECT_EQ(WriteRecords(*file, buffer, 1, nullptr), 0u);
        EXPECT_EQ(TakeIoStatus(), StatusNotOpen);
        EXPECT_EQ(FileLength(*file), ~std::uint64_t{0});
        EXPECT_EQ(TakeIoStatus(), StatusNotOpen);
        CloseFileVar(*file);
        EXPECT_EQ(TakeIoStatus(), StatusNotOpen);
        // The failed operations leave the state at StateClosed, not at some not-open marker.
        EXPECT_EQ(file->State, StateClosed);
    }
    EXPECT_EQ(fakeOs.calls, Calls{});
}

TEST(FileRecord, OpenSetsStateAndSystemAccessByKind) {
    struct Row {
        std::uint8_t kind;
        std::uint32_t state;
        os::Access access;
    };
    // The open kind decides both the record's state and the access asked of the system. Any kind
    // above 2 is taken as read-write, as the rows for 3 and 255 show.
    const Row rows[] = {
        {AccessRead, StateInput, os::Access::Read},
        {AccessWrite, StateOutput, os::Access::Write},
        {AccessReadWrite, StateInputOutput, os::Access::ReadWrite},
        {3, StateInputOutput, os::Access::ReadWrite},  // above 2 acts as 2
        {255, StateInputOutput, os::Access::ReadWrite},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "kind " << int{row.kind});
        fake::RecordingOs fakeOs;
        FileVar file{};
        AssignName(file, "data.bin");
        OpenWithAccess(file, 7, row.kind);

        EXPECT_EQ(TakeIoStatus(), 0u);
        EXPECT_EQ(file.State, row.state);
        // With a fresh fake, the first handle it gives out is 40; the reopen test below gets 41
        // for the second.
        EXPECT_EQ(file.SysHandle, 40u);
        EXPECT_EQ(file.RecordSize, 7u);
        ASSERT_EQ(fakeOs.opens.size(), 1u);
        EXPECT_EQ(fakeOs.opens[0].path, "data.bin");
        EXPECT_EQ(fakeOs.opens[0].access, row.access);
    }
}

TEST(FileRecord, OpenExistingOpensWithDefaultOpenMode) {
    struct Row {
        std::uint8_t mode;
        std::uint32_t state;
    };
    // OpenExisting takes its access from the global DefaultOpenMode. Each mode maps exactly as the
    // open kinds do, with 3 and 200 acting as read-write.
    const Row rows[] = {{0, StateInput},
                        {1, StateOutput},
                        {2, StateInputOutput},
                        {3, StateInputOutput},
                        {200, StateInputOutput}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "DefaultOpenMode " << int{row.mode});
        fake::RecordingOs fakeOs;
        DefaultOpenMode = row.mode;
        FileVar file{};
        AssignName(file, "data.bin");
        OpenExisting(file, 1);
        EXPECT_EQ(TakeIoStatus(), 0u);
        EXPECT_EQ(file.State, row.state);
    }
}

TEST(FileRecord, FailedOpenLeavesClosedWithSystemCode) {
    fake::RecordingOs fakeOs;
    // The fake refuses every open with ENOENT. The shared helper is given the path and the code it
    // must see for each kind.
    fakeOs.openError = ENOENT;
    ExpectEveryKindRefused("missing.bin", ENOENT);
}

// Another program's hold is waited out for half a second; a missing file,
// or one this process holds itself, is refused at once.
TEST(FileRecord, OpenWaitsOutAnotherProgramsBriefHoldOnly) {
    // This is the order for a hold released after three tries. The first failed open asks once
    // whether this process holds the file, then each pause is followed by one more open until the
    // fourth succeeds.
    const Calls kWaited = {"OpenExisting", "HeldHere",     "Pause", "OpenExisting",
                           "Pause",        "OpenExisting", "Pause", "OpenExisting"};
    struct Row {
        const char* name;
        os::Error error;
        std::uint32_t failures;
        bool heldHere;
        std::uint32_t status;
        std::vector<std::uint32_t> pauses;
        std::size_t opens;
    };
    // Pauses are in milliseconds. Held throughout, the six pauses add up to 10+20+40+80+150+200 =
    // 500, one half second, over seven opens. The own-hold and missing rows fail after one open
    // with no pause.
    const Row rows[] = {
        {"released after three tries", EAGAIN, 3, false, 0, {10, 20, 40}, 4},
        {"held throughout", EAGAIN, UINT32_MAX, false, EAGAIN, {10, 20, 40, 80, 150, 200}, 7},
        {"held by this process", EAGAIN, UINT32_MAX, true, EAGAIN, {}, 1},
        {"missing", ENOENT, UINT32_MAX, false, ENOENT, {}, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fake::RecordingOs fakeOs;
        fakeOs.openError = row.error;
        fakeOs.openFailures = row.failures;
        fakeOs.heldHere = row.heldHere;
        FileVar file{};
        AssignName(file, "held.bin");
        OpenExisting(file, 1);
        EXPECT_EQ(TakeIoStatus(), row.status);
        EXPECT_EQ(fakeOs.pauses, row.pauses);
        EXPECT_EQ(fakeOs.opens.size(), row.opens);
        // A record ends open exactly when the status is zero, whichever row it is.
        EXPECT_EQ(IsOpenState(file.State), row.status == 0);
        // Only the released row's full call order is compared; the other rows are checked by their
        // pauses and open counts.
        if (row.failures == 3) {
            EXPECT_EQ(fakeOs.calls, kWaited);
        }
    }
}

TEST(FileRecord, ReopenClosesOldHandleBeforeOpening) {
    fake::RecordingOs fakeOs;
    FileVar file{};
    OpenNamed(file, "data.bin", 1, AccessRead);
    fakeOs.calls.clear();

    // Opening a record that is already open needs no close first. The new record size and kind
    // replace the old ones.
    OpenWithAccess(file, 4, AccessReadWrite);

    EXPECT_EQ(TakeIoStatus(), 0u);
    // The old handle is released before the new open, so the record never holds two handles at
    // once.
    EXPECT_EQ(fakeOs.calls, (Calls{"Close", "OpenExisting"}));
    EXPECT_EQ(fakeOs.closes, std::vector<os::Handle>{40});
    EXPECT_EQ(file.SysHandle, 41u);
    EXPECT_EQ(file.State, StateInputOutput);
    EXPECT_EQ(file.RecordSize, 4u);
}

TEST(FileRecord, ReopenKeepsFailedCloseCodeAndStillOpens) {
    fake::RecordingOs fakeOs;
    FileVar file{};
    OpenNamed(file, "data.bin", 1, AccessReadWrite);
    fakeOs.closeError = EIO;

    // The fake's close fails with EIO, but the open still goes ahead and gets handle 41.
    OpenWithAccess(file, 1, AccessReadWrite);

    EXPECT_EQ(fakeOs.closes, std::vector<os::Handle>{40});
    EXPECT_EQ(file.SysHandle, 41u);
    EXPECT_EQ(file.State, StateInputOutput);
    // The close's code survives the open's later success, since success never clears a stored
    // code.
    EXPECT_EQ(TakeIoStatus(), static_cast<std::uint32_t>(EIO));
}

TEST(FileRecord, CloseOfNamedFileEndsClosedEvenWhenSystemCloseFails) {
    for (std::uint8_t kind : kKinds) {
        // A close error of 0 is a successful close, so the expected status is then zero too.
        for (os::Error closeError : {0, EIO}) {
            SCOPED_TRACE(testing::Message()
                         << "kind " << int{kind} << " close error " << closeError);
            fake::RecordingOs fakeOs;
            FileVar file{};
            OpenNamed(file, "data.bin", 1, kind);
            fakeOs.closeError = closeError;

            // Whether or not the system close fails, the handle is passed to it exactly once and
            // the record ends closed.
            CloseFileVar(file);

            EXPECT_EQ(file.State, StateClosed);
            EXPECT_EQ(fakeOs.closes, std::vector<os::Handle>{40});
            EXPECT_EQ(TakeIoStatus(), closeError);
        }
    }
}

// Only a record written since its open is flushed, just before its close;
// a failed flush is the close's code, and the handle is released anyway.
TEST(FileRecord, CloseFlushesWhatWasWrittenThenReleasesTheHandle) {
    struct Row {
        const char* name;
        bool write;
        os::Error flushError, closeError;
        Calls calls;
        std::uint32_t status;
    };
    // A read alone does not bring a flush; a write does. When both flush and close fail, the
    // stored code is the flush's (ENOSPC) and not the close's (EBADF).
    const Row rows[] = {
        {"read only", false, 0, 0, {"Read", "Close"}, 0},
        {"written", true, 0, 0, {"Read", "Write", "FlushToDisk", "Close"}, 0},
        {"flush fails", true, EIO, 0, {"Read", "Write", "FlushToDisk", "Close"}, EIO},
        {"both fail", true, ENOSPC, EBADF, {"Read", "Write", "FlushToDisk", "Close"}, ENOSPC},
        {"close fails", true, 0, EBADF, {"Read", "Write", "FlushToDisk", "Close"}, EBADF},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fake::RecordingOs fakeOs;
        // The fake file holds one byte, so the read moves one record of size 1.
        fakeOs.readData = "x";
        FileVar file{};
        OpenNamed(file, "data.bin", 1, AccessReadWrite);
        // Clearing the log means the expected calls start at this test's Read.
        fakeOs.calls.clear();
        char byte = 0;
        ReadRecords(file, &byte, 1, nullptr);
        if (row.write) WriteRecords(file, &byte, 1, nullptr);
        fakeOs.flushError = row.flushError;
        fakeOs.closeError = row.closeError;

        CloseFileVar(file);

        EXPECT_EQ(fakeOs.calls, row.calls);
        // The flush, when it happens, goes to the record's own handle, 40.
        EXPECT_EQ(fakeOs.flushes,
                  row.write ? std::vector<os::Handle>{40} : std::vector<os::Handle>{});
        EXPECT_EQ(file.State, StateClosed);
        EXPECT_EQ(TakeIoStatus(), row.status);
    }
}

// The system is asked about an open record only: a closed one's handle
// may name anything by now.
TEST(FileRecord, RecheckNameAsksOnlyAboutAnOpenRecord) {
    fake::RecordingOs fakeOs;
    // NamesOpenFile is set to fail before anything runs. The closed record's check must therefore
    // yield the not-open code, which shows the system was not asked.
    fakeOs.namesOpenFileError = ENOENT;
    FileVar file{};
    AssignName(file, "data.bin");
    RecheckName(file);
    EXPECT_EQ(TakeIoStatus(), StatusNotOpen);
    EXPECT_EQ(fakeOs.calls, Calls{});

    OpenNamed(file, "data.bin", 1, AccessReadWrite);
    RecheckName(file);
    EXPECT_EQ(TakeIoStatus(), static_cast<std::uint32_t>(ENOENT));
    // The open record is checked by asking the system, and the system's ENOENT becomes the status.
    EXPECT_EQ(fakeOs.calls, (Calls{"OpenExisting", "NamesOpenFile"}));
}

TEST(FileRecord, CloseOfClosedConsoleInIsSilentButOtherTextRecordsStore103) {
    fake::RecordingOs fakeOs;  // binds both consoles, closed

    // ConsoleIn is bound but closed here, and closing it stores nothing.
    CloseFileVar(ConsoleIn);
    EXPECT_EQ(TakeIoStatus(), 0u);
    EXPECT_EQ(ConsoleIn.State, StateClosed);

    // A State of 0 is outside the valid values, yet ConsoleIn is still passed over without a code.
    ConsoleIn.State = 0;  // never bound: still passed over quietly
    CloseFileVar(ConsoleIn);
    EXPECT_EQ(TakeIoStatus(), 0u);

    // ConsoleOut gets no such exemption and stores the not-open code. No console close reaches the
    // system at all.
    CloseFileVar(ConsoleOut);
    EXPECT_EQ(TakeIoStatus(), StatusNotOpen);
    EXPECT_EQ(fakeOs.calls, Calls{});
}

TEST(FileRecord, EmptyNameOpensStandardInputForReadingAndWritingAndCloseKeepsIt) {
    // An empty name and a null name are treated alike; AssignName stores null as empty.
    for (const char* name : {"", static_cast<const char*>(nullptr)}) {
        for (std::uint8_t kind : kKinds) {
            SCOPED_TRACE(testing::Message() << "kind " << int{kind} << (name ? " empty" : " null"));
            fake::RecordingOs fakeOs;
            FileVar file{};
            AssignName(file, name);
            OpenWithAccess(file, 1, kind);

            EXPECT_EQ(TakeIoStatus(), 0u);
            // The name is not opened as a path. Instead, the standard input handle is requested
            // exactly once.
            EXPECT_EQ(fakeOs.stdHandleRequests, std::vector<os::StdStream>{os::StdStream::Input});
            EXPECT_TRUE(fakeOs.opens.empty());
            EXPECT_EQ(file.State, StateInputOutput);  // whatever the kind
            EXPECT_EQ(file.SysHandle, fakeOs.stdHandle);

            CloseFileVar(file);
            EXPECT_EQ(TakeIoStatus(), 0u);
            EXPECT_TRUE(fakeOs.closes.empty());
            // Closing a record on standard input stores no code, releases nothing, and leaves it
            // open on the same handle.
            EXPECT_EQ(file.State, StateInputOutput);
            EXPECT_EQ(file.SysHandle, fakeOs.stdHandle);
        }
    }
}

TEST(FileRecord, UnavailableStandardInputLeavesClosedWithSystemCode) {
    fake::RecordingOs fakeOs;
    // The request for standard input fails with EBADF, so the record stays closed and the system
    // code is stored.
    fakeOs.stdHandleError = EBADF;
    FileVar file{};
    OpenPath(file, "", 1);
    EXPECT_EQ(TakeIoStatus(), static_cast<std::uint32_t>(EBADF));
    EXPECT_EQ(file.State, StateClosed);
}

TEST(FileRecord, AssignNameForgetsOpenHandleWithoutClosingIt) {
    fake::RecordingOs fakeOs;
    FileVar file{};
    OpenNamed(file, "first.bin", 1, AccessReadWrite);

    // Rebinding an open record forgets its handle. The handle is not passed to the system close,
    // and the state drops to closed with the handle zeroed.
    AssignName(file, "second.bin");

    EXPECT_TRUE(fakeOs.closes.empty());
    EXPECT_EQ(file.State, StateClosed);
    EXPECT_EQ(file.SysHandle, 0u);
    EXPECT_STREQ(file.PathName, "second.bin");
    EXPECT_EQ(TakeIoStatus(), 0u);
}

// --- Binding names ---------------------------------------------------------

// A never-bound record's fields are not its own: binding it gives nothing
// back, whatever they hold (giving back what the heap never handed out is
// a run-time error).
TEST(AssignName, NeverBoundRecordGivesNothingBack) {
    // LongPathName is pointed at the record's own PathName buffer. The test can pass for every
    // never-bound state only if AssignName leaves that pointer alone.
    for (std::uint32_t state : kNeverBoundStates) {
        FileVar file{};
        file.State = state;
        file.LongPathName = file.PathName;
        AssignName(file, "data.bin");
        EXPECT_EQ(file.State, StateClosed);
        EXPECT_STREQ(file.PathName, "data.bin");
    }
}

TEST(AssignName, NullNameStoresEmptyPathName) {
    FileVar file{};
    AssignName(file, "was.bin");
    // Null is stored as an empty name, and it clears both an earlier name and the too-long mark.
    AssignName(file, nullptr);
    EXPECT_EQ(file.PathName[0], '\0');
    EXPECT_FALSE(file.PathTooLong);
    EXPECT_EQ(file.State, StateClosed);
}

TEST(AssignName, KeepsNameOfCapacityMinusOneCharactersWhole) {
    fake::RecordingOs fakeOs;
    // A name of capacity minus one characters still leaves room for its terminating null in a
    // buffer of PathCapacity.
    const std::string name(os::PathCapacity - 1, 'n');
    FileVar file{};
    AssignName(file, name.c_str());

    EXPECT_FALSE(file.PathTooLong);
    // The bound name reads back whole, and the same string is handed to the system open unchanged.
    EXPECT_EQ(std::string(BoundName(file)), name);
    OpenWithAccess(file, 1, AccessRead);
    EXPECT_EQ(TakeIoStatus(), 0u);
    ASSERT_EQ(fakeOs.opens.size(), 1u);
    EXPECT_EQ(fakeOs.opens[0].path, name);
}

TEST(AssignName, NeverTouchesIoStatus) {
    // CleanRuntime gives a known runtime state. Status 55 is then set so that any reset or
    // overwrite by AssignName would show.
    fake::CleanRuntime clean;
    const std::string tooLong(os::PathCapacity + 10, 'n');
    SetIoStatus(55);
    FileVar file{};
    // This covers a normal name, an empty one, a null one and a too-long one, none of which may
    // change the status.
    for (const char* name : {"a.bin", "", static_cast<const char*>(nullptr), tooLong.c_str()}) {
        AssignName(file, name);
        EXPECT_EQ(PeekIoStatus(), 55u);
    }
}

// A name that does not fit is refused at every open; no prefix of it is
// ever handed to the system, since the prefix may name another file.
TEST(AssignName, TooLongNameFailsEveryOpenWithoutAskingTheSystem) {
    // The code stored for a too-long name is the system's ENAMETOOLONG, so callers see one code
    // however the name failed.
    EXPECT_EQ(os::NameTooLongError, static_cast<os::Error>(ENAMETOOLONG));
    // Capacity itself is already one too many, since one character must be left for the
    // terminator. Capacity + 1 and three times capacity are covered as well.
    for (std::size_t length : {os::PathCapacity, os::PathCapacity + 1, 3 * os::PathCapacity}) {
        SCOPED_TRACE(testing::Message() << "length " << length);
        fake::RecordingOs fakeOs;
        const std::string name(length, 'n');
        FileVar file{};
        AssignName(file, name.c_str());
        EXPECT_TRUE(file.PathTooLong);

        // Two rounds over every kind show that the too-long mark persists after a failed open
        // rather than being used up by one.
        for (int attempt = 0; attempt < 2; ++attempt) {
            for (std::uint8_t kind : kKinds) {
                OpenWithAccess(file, 1, kind);
                EXPECT_EQ(TakeIoStatus(), os::NameTooLongError);
                EXPECT_EQ(file.State, StateClosed);
            }
        }
        // No open, not even of a truncated prefix, reached the fake.
        EXPECT_EQ(fakeOs.calls, Calls{});

        AssignName(file, "short.bin");  // a new name clears the mark
        OpenWithAccess(file, 1, AccessRead);
        EXPECT_EQ(TakeIoStatus(), 0u);
    }
}

// --- Transfers -------------------------------------------------------------

namespace {

// A row of a transfer table: the records asked for, the bytes the system
// moves, and how the call must end.
struct TransferRow {
    // Bytes in one record; the system is asked for count times this.
    std::uint32_t recordSize;
    std::uint32_t systemBytes;  // a read: what the file still holds; a write: what it takes
    // The number of records asked for.
    std::uint32_t count;
    // Whether a moved count is passed. Without one, a short transfer is reported by status instead
    // of by count.
    bool withMoved;
    // What the transfer call must return, and what moved must hold when passed.
    std::uint32_t result;
    // The status code left after the transfer.
    std::uint32_t status;
};

testing::Message Described(const TransferRow& row) {
    return testing::Message() << "size " << row.recordSize << " system " << row.systemBytes
                              << " count " << row.count << (row.withMoved ? " moved" : " no moved");
}

// One transfer of the row: `transfer` is given the moved count to fill,
// or none, and must end with the row's result and status.
template <typename Transfer>
void ExpectTransfer(const TransferRow& row, Transfer transfer) {
    // Preset so that a transfer which leaves moved alone cannot pass by accident. When moved is
    // passed, it must end equal to the return value.
    std::uint32_t moved = 12345;
    EXPECT_EQ(transfer(row.withMoved ? &moved : nullptr), row.result);
    EXPECT_EQ(TakeIoStatus(), row.status);
    if (row.withMoved) {
        EXPECT_EQ(moved, row.result);
    }
}

}  // namespace

TEST(ReadRecords, MovesWholeRecordsInOneSystemReadAndReportsShortReads) {
    // From {4, 10, 3}: 12 bytes are asked for and 10 arrive, and 10 / 4 = 2 whole records. Without
    // moved, that short transfer returns 0 and stores StatusShortRead instead. From {500, 999, 1}:
    // only the 500 asked bytes are read, so 1 record.
    const TransferRow rows[] = {
        {1, 300, 500, false, 0, StatusShortRead},
        {1, 300, 500, true, 300, 0},
        {4, 10, 3, true, 2, 0},  // the trailing partial record is not counted
        {4, 10, 3, false, 0, StatusShortRead},
        {1, 500, 500, false, 500, 0},
        {500, 999, 1, false, 1, 0},
        {1, 0, 1, false, 0, StatusShortRead},  // end of file
        {1, 0, 1, true, 0, 0},
    };
    for (const TransferRow& row : rows) {
        SCOPED_TRACE(Described(row));
        fake::RecordingOs fakeOs;
        fakeOs.readData = Pattern(row.systemBytes);
        const std::string expected = fakeOs.readData;
        FileVar file{};
        OpenNamed(file, "data.bin", row.recordSize, AccessRead);

        // One extra byte set to '#' guards the end, so a read that wrote past count times
        // recordSize would show.
        std::vector<char> buffer(std::size_t{row.count} * row.recordSize + 1, '#');
        ExpectTransfer(row, [&](std::uint32_t* moved) {
            return ReadRecords(file, buffer.data(), row.count, moved);
        });
        // Each call makes exactly one system read of the full byte count, with no retry for the
        // remainder.
        ASSERT_EQ(fakeOs.reads.size(), 1u);
        EXPECT_EQ(fakeOs.reads[0].handle, 40u);
        EXPECT_EQ(fakeOs.reads[0].size, row.count * row.recordSize);
        // Whatever arrived is in the buffer, counted or not.
        std::size_t arrived = std::min<std::size_t>(row.systemBytes, buffer.size() - 1);
        EXPECT_EQ(std::string(buffer.data(), arrived), expected.substr(0, arrived));
        EXPECT_EQ(buffer[arrived], '#');
    }
}

TEST(ReadRecords, SystemFailureStoresItsCodeAndLeavesMovedAlone) {
    fake::RecordingOs fakeOs;
    fakeOs.readError = EIO;
    FileVar file{};
    OpenNamed(file, "data.bin", 1, AccessReadWrite);
    char buffer[8];
    std::uint32_t moved = 77;
    // On a system failure the call returns 0 and the moved count is left at 77, not set to 0.
    EXPECT_EQ(ReadRecords(file, buffer, 8, &moved), 0u);
    EXPECT_EQ(moved, 77u);
    EXPECT_EQ(TakeIoStatus(), static_cast<std::uint32_t>(EIO));
}

TEST(ReadRecords, AllowedInEveryOpenState) {
    // The record layer lets every open state read, write-only included, so here the fake's read
    // succeeds for each kind.
    for (std::uint8_t kind : kKinds) {
        SCOPED_TRACE(testing::Message() << "kind " << int{kind});
        fake::RecordingOs fakeOs;
        fakeOs.readData = "xy";
        FileVar file{};
        OpenNamed(file, "data.bin", 1, kind);
        char buffer[2];
        EXPECT_EQ(ReadRecords(file, buffer, 2, nullptr), 2u);
        EXPECT_EQ(TakeIoStatus(), 0u);
        EXPECT_EQ(fakeOs.reads.size(), 1u);
    }
}

TEST(WriteRecords, MovesWholeRecordsInOneSystemWriteAndReportsShortWrites) {
    // The fake takes at most writeLimit bytes, and UINT32_MAX means it takes all. From {1, 0, 1,
    // true}: nothing is taken, which with moved gives 0 and no status.
    const TransferRow rows[] = {
        {1, 3, 5, false, 0, StatusShortWrite},
        {1, 3, 5, true, 3, 0},
        {4, 10, 3, true, 2, 0},
        {4, 10, 3, false, 0, StatusShortWrite},
        {1, UINT32_MAX, 500, false, 500, 0},
        {1, 0, 1, true, 0, 0},
    };
    for (const TransferRow& row : rows) {
        SCOPED_TRACE(Described(row));
        fake::RecordingOs fakeOs;
        fakeOs.writeLimit = row.systemBytes;
        FileVar file{};
        OpenNamed(file, "data.bin", row.recordSize, AccessReadWrite);
        const std::string bytes = Pattern(std::size_t{row.count} * row.recordSize);

        ExpectTransfer(row, [&](std::uint32_t* moved) {
            return WriteRecords(file, bytes.data(), row.count, moved);
        });
        ASSERT_EQ(fakeOs.writes.size(), 1u);
        EXPECT_EQ(fakeOs.writes[0].handle, 40u);
        // The one system write is handed every requested byte, in order, even when the fake takes
        // fewer.
        EXPECT_EQ(fakeOs.writes[0].bytes, bytes);
    }
}

TEST(WriteRecords, RefusedOnReadOnlyRecordWith103AndWritesNothing) {
    fake::RecordingOs fakeOs;
    FileVar file{};
    OpenNamed(file, "data.bin", 1, AccessRead);
    std::uint32_t moved = 77;
    // A write to an input-only record is refused before the system is asked. It returns 0, keeps
    // moved at 77 and leaves the state at StateInput.
    EXPECT_EQ(WriteRecords(file, "abc", 3, &moved), 0u);
    EXPECT_EQ(TakeIoStatus(), StatusNotOpen);
    EXPECT_EQ(moved, 77u);
    EXPECT_TRUE(fakeOs.writes.empty());
    EXPECT_EQ(file.State, StateInput);
}

TEST(WriteRecords, SystemFailureStoresItsCode) {
    fake::RecordingOs fakeOs;
    fakeOs.writeError = ENOSPC;
    FileVar file{};
    OpenNamed(file, "data.bin", 1, AccessWrite);
    // The system's ENOSPC is returned as a count of 0 and stored as the code.
    EXPECT_EQ(WriteRecords(file, "abc", 3, nullptr), 0u);
    EXPECT_EQ(TakeIoStatus(), static_cast<std::uint32_t>(ENOSPC));
}

// --- Length ----------------------------------------------------------------

TEST(FileLength, CountsWholeRecordsOfTheFull64BitSize) {
    constexpr std::uint64_t kFourGiBPlus500 = (std::uint64_t{1} << 32) + 500;
    struct Row {
        std::uint64_t size;
        std::uint32_t recordSize;
        std::uint64_t records;
    };
    // Length is the size divided by the record size, with any partial record dropped. For
    // (1<<32)+500 bytes, record size 1 gives 4294967796, beyond 32 bits. Record size 500 gives
    // 8589935 remainder 296.
    const Row rows[] = {
        {999, 1, 999},
        {999, 500, 1},
        {1000, 500, 2},
        {499, 500, 0},
        {0, 1, 0},
        {kFourGiBPlus500, 1, 4294967796u},  // never taken for 500
        {kFourGiBPlus500, 500, 8589935},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message()
                     << "size " << row.size << " record size " << row.recordSize);
        fake::RecordingOs fakeOs;
        fakeOs.fileSize = row.size;
        FileVar file{};
        OpenNamed(file, "data.bin", row.recordSize, AccessRead);
        EXPECT_EQ(FileLength(file), row.records);
        EXPECT_EQ(TakeIoStatus(), 0u);
        // Each FileLength call asks the system for the size of the record's handle exactly once.
        EXPECT_EQ(fakeOs.fileSizeRequests, std::vector<os::Handle>{40});
    }
}

TEST(FileLength, SystemFailureReturnsAllBitsSetAndStoresItsCode) {
    fake::RecordingOs fakeOs;
    fakeOs.fileSizeError = EIO;
    FileVar file{};
    OpenNamed(file, "data.bin", 1, AccessReadWrite);
    // A failed size request returns the failure value rather than a count, and stores the system
    // code.
    EXPECT_EQ(FileLength(file), FileLengthFailed);
    EXPECT_EQ(TakeIoStatus(), static_cast<std::uint32_t>(EIO));
}

// --- The status itself -----------------------------------------------------

TEST(IoStatus, TakeReturnsCodeThenZero) {
    // CleanRuntime starts the status at a known state before it is set by hand.
    fake::CleanRuntime clean;
    SetIoStatus(StatusShortRead);
    EXPECT_EQ(PeekIoStatus(), StatusShortRead);  // peeking clears nothing
    EXPECT_EQ(TakeIoStatus(), StatusShortRead);
    EXPECT_EQ(TakeIoStatus(), 0u);
}

TEST(IoStatus, SuccessKeepsEarlierCodeAndLaterFailureReplacesIt) {
    fake::RecordingOs fakeOs;
    fakeOs.readData = "abcd";
    FileVar closed{};
    AssignName(closed, "closed.bin");
    FileVar open{};
    OpenNamed(open, "data.bin", 1, AccessReadWrite);

    // FileLength on a closed record stores the not-open code. The successful read that follows
    // keeps that code.
    FileLength(closed);
    char buffer[2];
    EXPECT_EQ(ReadRecords(open, buffer, 2, nullptr), 2u);
    EXPECT_EQ(PeekIoStatus(), StatusNotOpen);

    ReadRecords(open, buffer, 2, nullptr);  // only 2 bytes left: a short read
    // The earlier reads took all four bytes, so this one finds none, and its short-read code
    // replaces the not-open code.
    ReadRecords(open, buffer, 2, nullptr);
    EXPECT_EQ(PeekIoStatus(), StatusShortRead);
    fakeOs.writeError = EIO;
    // The write failure replaces the short-read code in turn, so the latest failure is what Take
    // returns.
    WriteRecords(open, "xy", 2, nullptr);
    EXPECT_EQ(TakeIoStatus(), static_cast<std::uint32_t>(EIO));
}

TEST(IoStatusDeathTest, CheckIoAfterLaterSuccessEndsWithFirstCode) {
    // The child sets ConsoleProgram so that CheckIo's report has a console to go to. The exit code
    // must be the not-open code from FileLength, even though the write after it succeeded.
    EXPECT_EXIT(
        {
            fake::RecordingOs fakeOs;  // the report goes to the fake console
            ConsoleProgram = true;
            FileVar closed{};
            AssignName(closed, "closed.bin");
            FileLength(closed);  // 103
            FileVar open{};
            OpenNamed(open, "data.bin", 1, AccessReadWrite);
            WriteRecords(open, "x", 1, nullptr);  // succeeds
            CheckIo();
        },
        testing::ExitedWithCode(103), "");
}

// --- CheckIo: ending the process on a stored code --------------------------
// Each runs in a child process; the console's output is checked on its
// captured standard error.

TEST(CheckIoDeathTest, ReturnsWhenStatusIsZero) {
    // With a zero status CheckIo returns. The _exit(42) proves it returned, and nothing may reach
    // standard error.
    EXPECT_EXIT(
        {
            StartConsoleProgram();
            CheckIo();
            _exit(42);
        },
        testing::ExitedWithCode(42), testing::Eq(std::string()));
}

TEST(CheckIoDeathTest, EndsWithStatusAsExitCodeAndReportsIt) {
    // The stored code becomes the exit code. The report prints the code right-aligned in four
    // places, so 5 appears as "   5".
    EXPECT_EXIT(
        {
            StartConsoleProgram();
            SetIoStatus(5);
            CheckIo();
        },
        testing::ExitedWithCode(5), testing::MatchesRegex(ReportPattern(" error   5")));
}

// The report shows the whole code; the exit status is all the system
// passes on, and a non-zero one never arrives as 0.
TEST(CheckIoDeathTest, ReportsCodeAboveByteRangeWhole) {
    // Codes above 255 exit with 255. Cut to a byte, 256 would be 0, which is why it is checked
    // next to 1000; 256 still prints whole as " 256".
    EXPECT_EXIT(
        {
            StartConsoleProgram();
            SetIoStatus(1000);
            CheckIo();
        },
        testing::ExitedWithCode(255), testing::MatchesRegex(ReportPattern(" error1000")));
    EXPECT_EXIT(
        {
            StartConsoleProgram();
            SetIoStatus(256);
            CheckIo();
        },
        testing::ExitedWithCode(255), testing::MatchesRegex(ReportPattern(" error 256")));
}

// noinline keeps CallCheckIo a separate function with its own call to CheckIo, so the reported
// site can be checked to lie inside it.
__attribute__((noinline)) void CallCheckIo() { CheckIo(); }

TEST(CheckIoDeathTest, SiteIsJustBehindTheCallInTheCaller) {
    // The report must name a site inside CallCheckIo, the function that made the call, rather than
    // one inside CheckIo.
    EXPECT_EXIT(
        {
            StartConsoleProgram();
            ShowOffsetOf(CallCheckIo);
            SetIoStatus(5);
            CallCheckIo();
        },
        testing::ExitedWithCode(5), SiteInsideFunction());
}

TEST(CheckIoDeathTest, ReportContinuesAnUnfinishedLine) {
    // "Ok" is written without a line end, and the report must follow straight after it on the same
    // output.
    EXPECT_EXIT(
        {
            StartConsoleProgram();
            WriteZText(ConsoleOut, "Ok");
            SetIoStatus(2);
            CheckIo();
        },
        testing::ExitedWithCode(2), testing::MatchesRegex("Ok" + ReportPattern(" error   2")));
}

TEST(CheckIoDeathTest, FailingConsoleKeepsTheErrorNumber) {
    // Every console write fails with EIO, so nothing is reported. The process still exits with the
    // stored 5 and not with the console's EIO.
    EXPECT_EXIT(
        {
            StartConsoleProgram();
            fake::RecordingOs fakeOs;
            fakeOs.writeError = EIO;
            SetIoStatus(5);
            CheckIo();
        },
        testing::ExitedWithCode(5), testing::Eq(std::string()));
}
