// Holds on files on posix: the files this process opened, which refusals
// another program's open causes, whether a name is a file this process
// holds itself, and the pause between two tries of an open.
#include "runtime/os/backend.h"
#include "runtime/os/posix/posix.h"

#include <time.h>

#include <cerrno>

namespace os {

constinit std::uint32_t openedHere = 0;

// A lease refused for another open, and a lock held elsewhere.
bool IsSharingError(Error error) { return error == EAGAIN || error == EWOULDBLOCK; }

// The standard handles, and the files OpenExisting opened.
bool backend::HeldHere(const char* path) {
    struct stat named;
    if (posixCalls.Stat(path, &named) != 0) return false;
    for (int fd = 0; fd < kTracked; ++fd) {
        if ((fd <= 2 || (openedHere & (1u << fd))) && IsOpenOn(fd, named)) return true;
    }
    return false;
}

// Pauses are under a second.
void backend::Pause(std::uint32_t milliseconds) {
    struct timespec duration = {0, static_cast<long>(milliseconds) * 1000000L};
    posixCalls.Nanosleep(&duration, nullptr);
}

}  // namespace os
