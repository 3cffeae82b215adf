#include "recording_os.h"

#include <algorithm>
#include <cfenv>
#include <cstdint>
#include <cstdio>
#include <ostream>

#include <gtest/gtest.h>

#include "runtime/fileio/fileio.h"
#include "runtime/fileio/iostatus.h"
#include "runtime/terminate/terminate.h"
#include "runtime/textio/textio.h"

namespace fake {

namespace {

// The test process starts as a program's entry starts one: the OS table
// bound, and the backend's start-up done (it blocks the SIGIO by which the
// kernel tells a lease holder of another open).
class ProgramStartUp : public testing::Environment {
    // Binding comes first, so the table that each RecordingOs copies into `saved` holds the bound
    // calls.
    void SetUp() override {
        os::BindSystemCalls();
        os::StartUp();
    }
};
// Registered during static initialisation; gtest takes ownership of the environment and runs its
// SetUp before the first test.
const testing::Environment* const kProgramStartUp =
    testing::AddGlobalTestEnvironment(new ProgramStartUp);

// The stand-ins are plain functions; they find their object here.
RecordingOs* current = nullptr;

// Every call is recorded as the runtime made it, spoiled or not.
void Record(const Seen& seen) {
    // NamesOpenFile and HeldHere still reach `calls` without a list of their own; the memory calls
    // take the default and never enter `calls`.
    switch (seen.call) {
    case kOpenExisting: current->opens.push_back({seen.path, seen.access}); break;
    case kGetStdHandle: current->stdHandleRequests.push_back(seen.stream); break;
    case kGetFileType: current->fileTypeRequests.push_back(seen.handle); break;
    case kRead: current->reads.push_back({seen.handle, seen.size}); break;
    case kWrite: current->writes.push_back({seen.handle, {seen.bytes, seen.size}}); break;
    case kFileSize: current->fileSizeRequests.push_back(seen.handle); break;
    case kFlushToDisk: current->flushes.push_back(seen.handle); break;
    case kNamesOpenFile: break;
    case kClose: current->closes.push_back(seen.handle); break;
    case kHeldHere: break;
    case kPause: current->pauses.push_back(seen.size); break;
    default: return;  // the memory calls are counted where they are answered
    }
    current->calls.push_back(CallName(seen.call));
}

// A stand-in's answer: the field's error, or success with the value.
template <typename T>
os::Error Answer(os::Error error, T* out, T value) {
    // On failure `out` is left as it was.
    if (error == 0) *out = value;
    return error;
}

os::Error FakeOpenExisting(const char*, os::Access, os::Handle* handle) {
    // openFailures counts down only while openError is set. With openFailures 1 and openError
    // ENOENT, the first open fails and the second gets handle 40, leaving 41 for the next.
    os::Error planned = current->openFailures > 0 ? current->openError : 0;
    if (planned != 0) --current->openFailures;
    os::Error error = Answer(planned, handle, current->nextOpenHandle);
    if (error == 0) ++current->nextOpenHandle;
    return error;
}

os::Error FakeGetStdHandle(os::StdStream, os::Handle* handle) {
    return Answer(current->stdHandleError, handle, current->stdHandle);
}

os::FileType FakeGetFileType(os::Handle) { return current->fileType; }

os::Error FakeRead(os::Handle, void* buffer, std::uint32_t size, std::uint32_t* done) {
    std::string& data = current->readData;
    auto n = static_cast<std::uint32_t>(std::min<std::size_t>(size, data.size()));
    // Data is consumed only on success, so after a failed read the bytes are still there for the
    // next one. With readData "abc" and size 2, "ab" is copied, "c" stays and done is 2.
    if (current->readError == 0) data.erase(0, data.copy(static_cast<char*>(buffer), n));
    return Answer(current->readError, done, n);
}

os::Error FakeWrite(os::Handle, const void*, std::uint32_t size, std::uint32_t* done) {
    // Reports at most writeLimit bytes taken, so the runtime sees short writes.
    return Answer(current->writeError, done, std::min(size, current->writeLimit));
}

os::Error FakeFileSize(os::Handle, std::uint64_t* size) {
    return Answer(current->fileSizeError, size, current->fileSize);
}

os::Error FakeClose(os::Handle) { return current->closeError; }

os::Error FakeFlushToDisk(os::Handle) { return current->flushError; }

os::Error FakeNamesOpenFile(const char*, os::Handle) { return current->namesOpenFileError; }

bool FakeHeldHere(const char*) { return current->heldHere; }

void NoPause(std::uint32_t) {}

os::Error CountingReserve(std::size_t size, void** base) {
    // Fails before the saved call, so nothing is reserved and nothing is counted.
    if (current->reserveError != 0) return current->reserveError;
    os::Error error = current->saved.Reserve(size, base);
    if (error == 0) {
        ++current->reserves;
        current->reserved[*base] = size;
    }
    return error;
}

os::Error CountingRelease(void* base, std::size_t size) {
    auto region = current->reserved.find(base);
    // Flagged when the base is unknown or the size differs; the saved Release is called either
    // way.
    if (region == current->reserved.end() || region->second != size) {
        current->releaseMismatch = true;
    } else {
        current->reserved.erase(region);
    }
    os::Error error = current->saved.Release(base, size);
    if (error == 0) ++current->releases;
    return error;
}

os::Error StderrForOutput(os::StdStream which, os::Handle* handle) {
    *handle = which == os::StdStream::Input ? 0 : 2;
    return 0;
}

class SiteInsideFunctionMatcher : public testing::MatcherInterface<const std::string&> {
public:
    bool MatchAndExplain(const std::string& output,
                         testing::MatchResultListener* listener) const override {
        unsigned function = 0;
        unsigned site = 0;
        char tail[3] = {};
        int fields =
            std::sscanf(output.c_str(), "%8xRuntime error %*u at %8x%2c", &function, &site, tail);
        if (fields != 3 || std::string(tail) != "\r\n") {
            *listener << "unexpected output";
            return false;
        }
        *listener << "site is " << (site - function) << " bytes into the function";
        // A function at 000003A0 with a site of 000003AC is 12 bytes in and matches; a site at or
        // before the function's start fails.
        return site > function && site - function < 256;
    }
    void DescribeTo(std::ostream* out) const override {
        *out << "a report sited inside the calling function";
    }
};

}  // namespace

void ResetRuntime() {
    std::fenv_t testsOwn;
    // InitRuntime sets the program's floating-point environment; saving and restoring it keeps the
    // test process's own settings.
    std::fegetenv(&testsOwn);
    InitRuntime();
    std::fesetenv(&testsOwn);
}

RecordingOs::RecordingOs() {
    current = this;
    // In the table's order; Commit goes on to the saved one uncounted.
    InstallDouble({FakeOpenExisting, FakeGetStdHandle, FakeRead, FakeWrite, FakeFileSize,
                   FakeFlushToDisk, FakeClose, FakeGetFileType, FakeHeldHere, FakeNamesOpenFile,
                   NoPause, CountingReserve, saved.Commit, CountingRelease},
                  plan, Record);
    ResetRuntime();
}

RecordingOs::~RecordingOs() {
    ResetRuntime();
    os::sys = saved;
    current = nullptr;
}

void RouteConsoleToStderr() { os::sys.GetStdHandle = StderrForOutput; }

void StartConsoleProgram() {
    InitRuntime();
    ConsoleProgram = true;
    RouteConsoleToStderr();
}

void ShowOffsetOf(void (*function)()) {
    // Truncated to 32 bits, like the report's eight-digit site.
    auto offset =
        static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(function) - os::CodeStart());
    char digits[9];
    // Filled from the right, one nibble per digit: 0x3AC gives "000003AC". No line end follows, so
    // the report continues the same line.
    for (int i = 7; i >= 0; --i, offset >>= 4) digits[i] = "0123456789ABCDEF"[offset & 15];
    digits[8] = 0;
    WriteZText(ConsoleOut, digits);
}

testing::Matcher<const std::string&> SiteInsideFunction() {
    return testing::MakeMatcher(new SiteInsideFunctionMatcher);
}

std::string ReportPattern(const char* numberField) {
    // The caller supplies everything between "Runtime" and " at", spaces included: " error 216"
    // gives "Runtime error 216 at ...".
    return std::string("Runtime") + numberField + " at [0-9A-F]{8}\r\n";
}

void OpenPath(FileVar& file, const std::string& path, std::uint32_t recordSize,
              std::optional<std::uint8_t> kind) {
    AssignName(file, path.c_str());
    if (kind) {
        OpenWithAccess(file, recordSize, *kind);
    } else {
        OpenExisting(file, recordSize);
    }
}

void ExpectEveryKindRefused(const std::string& path, std::uint32_t code) {
    for (std::uint8_t kind : kKinds) {
        SCOPED_TRACE(testing::Message() << "kind " << int{kind});
        // A zeroed record for each kind, so no state carries over from the previous attempt.
        FileVar file{};
        OpenPath(file, path, 1, kind);
        EXPECT_EQ(TakeIoStatus(), code);
        EXPECT_EQ(file.State, StateClosed);
    }
}

}  // namespace fake
