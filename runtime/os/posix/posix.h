// What the posix backend's files share: the table of system calls, the
// record of the files OpenExisting opened (holds.cpp), and what
// became of the standard descriptors (files.cpp).
#pragma once

#include <sys/stat.h>

#include <cstdint>

#include "runtime/os/os.h"
#include "runtime/os/posix/calls.h"

// Hidden: a static program then reaches the record without a relocated
// entry.
#pragma GCC visibility push(hidden)
namespace os {

// The files OpenExisting opened, a bit per descriptor below kTracked
// (holds.cpp), and with it the length of each (files.cpp). A run opens its
// two files on 3 and 4; what a launcher leaves open can push them higher,
// and a file on a descriptor of kTracked or above is not recorded: its
// length is asked of the system, and HeldHere does not see it, so a
// second open of that file waits out the hold as another program's and is
// refused.
inline constexpr int kTracked = 16;
extern constinit std::uint32_t openedHere;

// Whether descriptor fd, if open, is the file `file` describes.
inline bool IsOpenOn(int fd, const struct stat& file) {
    struct stat st;
    return posixCalls.Fstat(fd, &st) == 0 && st.st_dev == file.st_dev && st.st_ino == file.st_ino;
}

// Bit n set: standard descriptor n was found closed (or was given up
// since) and now holds a placeholder only (files.cpp).
extern constinit unsigned closedStandard;

}  // namespace os
#pragma GCC visibility pop
