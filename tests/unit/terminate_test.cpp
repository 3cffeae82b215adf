// Run-time errors: the report line, the fault table, and how
// RunTimeError and Terminate end the process.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "recording_os.h"
#include "runtime/os/win32/faults.h"
#include "runtime/terminate/terminate.h"
#include "runtime/textio/textio.h"

namespace {

constexpr std::uintptr_t kCodeStart = 0x55550000u;

std::string Fill(std::uint32_t number, std::uint64_t offset) {
    FillErrorLine(number, kCodeStart + static_cast<std::uintptr_t>(offset), kCodeStart);
    return std::string(ErrorLine);
}

using fake::ReportPattern;
using fake::ShowOffsetOf;
using fake::SiteInsideFunction;
using fake::StartConsoleProgram;

}  // namespace

// --- FillErrorLine ---------------------------------------------------------

TEST(ErrorLine, PlacesNumberRightAlignedAndSiteAsEightHexDigits) {
    struct Row {
        std::uint32_t number;
        std::uint64_t offset;  // site minus code start
        const char* line;
    };
    const Row rows[] = {
        {100, 0x3AC, "Runtime error 100 at 000003AC"},
        {2, 0x3AC, "Runtime error   2 at 000003AC"},
        {0, 0x3AC, "Runtime error   0 at 000003AC"},
        {1000, 0x3AC, "Runtime error1000 at 000003AC"},   // fills position 14
        {12345, 0x3AC, "Runtime erro12345 at 000003AC"},  // overwrites the last letter
        {4294967295u, 0x3AC, "Runtime4294967295 at 000003AC"},
        {216, 0, "Runtime error 216 at 00000000"},
        {216, 0xDEADBEEF, "Runtime error 216 at DEADBEEF"},
        {203, 0x100000000ull + 0x3AC, "Runtime error 203 at 000003AC"},  // 32-bit distance
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message()
                     << "number " << row.number << " offset " << std::hex << row.offset);
        EXPECT_EQ(Fill(row.number, row.offset), row.line);
        EXPECT_EQ(std::strlen(ErrorLine), ErrorLineLength);
    }
}

TEST(ErrorLine, SiteBelowCodeStartWrapsAround) {
    FillErrorLine(203, kCodeStart - 16, kCodeStart);
    EXPECT_STREQ(ErrorLine, "Runtime error 203 at FFFFFFF0");
}

TEST(ErrorLine, SecondFillLeavesNoDigitsOfTheFirst) {
    Fill(4294967295u, 0xFFFFFFFF);
    EXPECT_EQ(Fill(2, 0x3AC), "Runtime error   2 at 000003AC");
}

// --- MapFault --------------------------------------------------------------

// Windows' exception codes through the backend's naming of them and the
// runtime's numbering, the path a fault takes on Windows.
TEST(MapFault, MapsEachExceptionCodeToItsErrorNumber) {
    struct Row {
        std::uint32_t exceptionCode;
        std::uint32_t number;
    };
    const Row rows[] = {
        {0xC0000005, 216},
        {0xC000008C, 201},
        {0xC000008D, 206},
        {0xC000008E, 200},
        {0xC000008F, 207},
        {0xC0000090, 207},
        {0xC0000091, 205},
        {0xC0000092, 207},
        {0xC0000093, 206},
        {0xC0000094, 200},
        {0xC0000095, 215},
        {0xC0000096, 218},
        {0xC00000FD, 202},
        {0xC000013A, 217},
        // Everything else, neighbours of the table included.
        {0, 217},
        {0xC000001D, 217},
        {0xC0000004, 217},
        {0xC0000006, 217},
        {0xC000008B, 217},
        {0xC0000097, 217},
        {0xC00000FC, 217},
        {0xC00000FE, 217},
        {0xFFFFFFFF, 217},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(MapFault(os::FaultKindOfException(row.exceptionCode)), row.number)
            << "exception code 0x" << std::hex << row.exceptionCode;
    }
}

// --- Ending the process ----------------------------------------------------
// Each runs in a child process; the console's output is checked on its
// captured standard error.

__attribute__((noinline)) void CallRunTimeError() { RunTimeError(2); }

TEST(RunTimeErrorDeathTest, SiteIsJustBehindTheCallInTheCaller) {
    EXPECT_EXIT(
        {
            StartConsoleProgram();
            ShowOffsetOf(CallRunTimeError);
            CallRunTimeError();
        },
        testing::ExitedWithCode(2), SiteInsideFunction());
}

TEST(RunTimeErrorDeathTest, ReportsNumberOnConsole) {
    EXPECT_EXIT(
        {
            StartConsoleProgram();
            RunTimeError(216);
        },
        testing::ExitedWithCode(216), testing::MatchesRegex(ReportPattern(" error 216")));
}

// Without ConsoleProgram the report is the posix stand-in for a message
// box: one line on standard error; ConsoleOut gets nothing.
TEST(RunTimeErrorDeathTest, WithoutConsoleProgramReportsInErrorBox) {
    EXPECT_EXIT(
        {
            StartConsoleProgram();  // a stray console line would show too
            ConsoleProgram = false;
            RunTimeError(204);
        },
        testing::ExitedWithCode(204), testing::MatchesRegex(ReportPattern(" error 204")));
}

TEST(TerminateDeathTest, ExitsWithStatusWithoutReport) {
    EXPECT_EXIT(
        {
            StartConsoleProgram();
            ErrorSite = 0x1234;  // Terminate is never a run-time error
            Terminate(7);
        },
        testing::ExitedWithCode(7), testing::Eq(std::string()));
}

TEST(TerminateDeathTest, WritesOutPendingConsoleOutput) {
    EXPECT_EXIT(
        {
            StartConsoleProgram();
            WriteZText(ConsoleOut, "Ok");
            WriteLineEnd(ConsoleOut);
            Terminate(0);
        },
        testing::ExitedWithCode(0), testing::Eq(std::string("Ok\r\n")));
}

TEST(TerminateDeathTest, FailingFinalWriteKeepsExitStatus) {
    EXPECT_EXIT(
        {
            StartConsoleProgram();
            fake::RecordingOs fakeOs;
            fakeOs.fileType = os::FileType::Disk;
            WriteZText(ConsoleOut, "Ok");
            fakeOs.writeError = EIO;
            Terminate(3);
        },
        testing::ExitedWithCode(3), testing::Eq(std::string()));
}
