/*
 * Builds the commands that start this project's programs in the end-to-end tests, and helpers that
 * make their input and check their output. Native programs come from the program folder, after any
 * emulator words. Windows builds go through the tree's tools/wine script with a 32- or 64-bit
 * flag. Run chooses between the two, sets the environment, timeout and, for another user, a
 * reachable copy, then hands the command to RunProgram. The other helpers make fixed pseudo-random
 * bytes, show control bytes readably, and match report lines whose address digits vary.
 */
#include "programs.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <utility>

#include "runtime/terminate/terminate.h"
#include "tests/common/files.h"

namespace e2e {

namespace {
const std::string kSourceDir = P5_SOURCE_DIR;
// The tree's programs, or where P5_PROGRAM_DIR says copies of them are.
const std::string kNativeDir =
    std::getenv("P5_PROGRAM_DIR") != nullptr ? std::getenv("P5_PROGRAM_DIR") : P5_NATIVE_DIR;
const std::string kEmulator = P5_EMULATOR;  // words separated by spaces; empty: none

std::string ToolOr(const char* configured, const char* fallback) {
    // An empty configured value, whose first character is NUL, selects the fallback tool name.
    return *configured != 0 ? configured : fallback;
}
}  // namespace

const std::string kReadelf = ToolOr(P5_READELF, "readelf");
const std::string kNm = ToolOr(P5_NM, "nm");
const std::string kAddr2line = ToolOr(P5_ADDR2LINE, "addr2line");
const std::string kLinkage = P5_LINKAGE;
const std::string kWindowsBuild =
    std::getenv("P5_WINDOWS") != nullptr ? std::getenv("P5_WINDOWS") : "win64";

std::string ProgramPath(bool windows, const std::string& program) {
    // Windows programs always come from the source tree's build folder; P5_PROGRAM_DIR affects
    // only native ones.
    return windows ? kSourceDir + "/build/" + kWindowsBuild + "/" + program + ".exe"
                   : kNativeDir + "/" + program;
}

std::string WindowsTool(const std::string& tool) {
    return (kWindowsBuild == "win32" ? "i686-w64-mingw32-" : "x86_64-w64-mingw32-") + tool;
}

std::vector<std::string> WineCommand(const std::string& exe, const std::vector<std::string>& args) {
    std::vector<std::string> command{kSourceDir + "/tools/wine",
                                     kWindowsBuild == "win32" ? "--32" : "--64", exe};
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

std::vector<std::string> NativeCommand(const std::string& program,
                                       const std::vector<std::string>& args) {
    std::vector<std::string> command;
    std::istringstream words(kEmulator);
    // Splitting on whitespace means an empty kEmulator adds no words, so the command then starts
    // with the program path.
    for (std::string word; words >> word;) command.push_back(word);
    command.push_back(ProgramPath(false, program));
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

RunResult Run(bool windows, const std::string& program, const std::vector<std::string>& args,
              RunOptions options) {
    std::string path = ProgramPath(windows, program);
    if (!windows) {
        // In a sanitizer build, faults must reach the program's own handler,
        // whatever the inherited settings say; other builds ignore this.
        const char* inherited = std::getenv("ASAN_OPTIONS");
        std::string asan = inherited != nullptr ? inherited : "";
        // The option goes after any inherited ones: "detect_leaks=0" becomes
        // "ASAN_OPTIONS=detect_leaks=0:allow_user_segv_handler=1".
        if (!asan.empty()) asan += ':';
        options.setEnv.push_back("ASAN_OPTIONS=" + asan + "allow_user_segv_handler=1");
        std::vector<std::string> command = NativeCommand(program, args);
        // Another user reaches the program by its path under qemu-user,
        // which lacks execveat; a folder only its owner may enter (a clone
        // in /root, a mktemp -d folder) would hide it. A copy in a folder
        // open to all is the same program.
        std::optional<testfs::TempDir> reachable;
        if (options.user) {
            reachable.emplace();
            namespace fs = std::filesystem;
            std::string copy = reachable->Path(program);
            std::error_code error;
            fs::permissions(reachable->path(), fs::perms(0755), error);
            if (!error) fs::copy_file(path, copy, error);
            if (!error) fs::permissions(copy, fs::perms(0755), error);
            // ADD_FAILURE does not stop the test: the run still goes ahead, with the program at
            // its original path.
            if (error) {
                ADD_FAILURE() << "no copy of " << path << " open to all: " << error.message();
            } else {
                // This swaps every command word equal to the original path, which is the path
                // NativeCommand put after the emulator words.
                std::replace(command.begin(), command.end(), path, copy);
            }
        }
        return RunProgram(command, options);
    }
    // Where 32-bit programs run only under an emulator, each run takes long.
    if (const char* seconds = std::getenv("P5_RUN_SECONDS"); seconds != nullptr) {
        // The value is taken as whole seconds; atoi gives 0 for text that is not a number.
        options.timeout = std::chrono::seconds(std::atoi(seconds));
    }
    return RunProgram(WineCommand(path, args), options);
}

std::string Visible(const std::string& bytes) {
    std::string shown;
    for (unsigned char c : bytes) {
        if (c == '\r') shown += "\\r";
        else if (c == '\n') shown += "\\n";
        else if (c < 0x20 || c >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            shown += hex;
        } else shown += static_cast<char>(c);
    }
    return '"' + shown + '"';
}

std::string ReportLine(std::uint32_t number) {
    std::string line = ErrorLineTemplate;
    char digits[8];
    // %4u right-aligns the number in four places, so 5 gives "   5" and 1234 gives "1234".
    std::snprintf(digits, sizeof digits, "%4u", number);
    line.replace(13, 4, digits);      // positions 14 to 17
    // Eight '#' characters let Matches accept any eight upper-case hex digits of the address.
    line.replace(21, 8, "########");  // the address, 22 to 29
    return line + "\r\n";
}

bool Matches(const std::string& pattern, const std::string& text) {
    if (pattern.size() != text.size()) return false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        char c = text[i];
        // Only 0-9 and A-F count, so a lower-case address does not match '#'.
        bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
        if (pattern[i] == '#' ? !hex : pattern[i] != c) return false;
    }
    return true;
}

std::string WithoutWineCursorCodes(const std::string& raw, std::vector<std::string>* writes) {
    const std::string hide = "\x1b[?25l", show = "\x1b[?25h";
    std::string text, current;
    for (std::size_t i = 0; i < raw.size();) {
        bool isHide = raw.compare(i, hide.size(), hide) == 0;
        if (isHide || raw.compare(i, show.size(), show) == 0) {
            if (!current.empty()) writes->push_back(current);
            current.clear();
            // Both codes are six bytes long, so advancing by hide.size() skips either one.
            i += hide.size();
        } else {
            text += raw[i];
            current += raw[i++];
        }
    }
    // Text after the last code is a write of its own; writes is dereferenced whenever any segment
    // is non-empty.
    if (!current.empty()) writes->push_back(current);
    return text;
}

std::string Bytes(std::size_t count, std::uint32_t seed) {
    std::string bytes(count, '\0');
    // For seed 0 the state starts at 1 rather than 0, which the xorshift steps would keep at zero.
    std::uint32_t x = seed * 2654435761u + 1;
    for (char& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Each byte is the top eight bits of the state after one xorshift step.
        b = static_cast<char>(x >> 24);
    }
    return bytes;
}

std::string SourceBytes() {
    std::string bytes = Bytes(500, 1);
    // The explicit length keeps the embedded NULs that a C-string constructor would stop at.
    const std::string marks("\0\r\n\x1a\r\r\n\n\x1a\0", 10);
    bytes.replace(0, marks.size(), marks);
    bytes.replace(250, marks.size(), marks);
    // The marks land at offsets 0, 250 and 490, and the string stays 500 bytes.
    bytes.replace(500 - marks.size(), marks.size(), marks);
    return bytes;
}

std::string Over(const std::string& target, const std::string& bytes) {
    // An 800-byte target under 500 bytes gives those bytes plus target bytes 500 to 799, 800 in
    // all. A shorter target gives just `bytes`.
    return bytes + (target.size() > bytes.size() ? target.substr(bytes.size()) : "");
}

}  // namespace e2e
