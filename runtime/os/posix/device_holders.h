// Who else has a disk open: the kernel keeps no count of a block device's
// opens that a program can ask for, so the look goes through every
// process's open descriptors in /proc, as fuser does.
#pragma once

#include <sys/types.h>

#include "runtime/os/os.h"

namespace os {

// 0 when no open of the block device `device` (its st_rdev) exists but
// this process's descriptor `own`; EAGAIN when one does, this process's
// others included; EACCES when the look cannot see every process (another
// user's descriptors hidden from a user who is not root, a process with
// capabilities beyond this one's, /proc mounted with hidepid), so that a
// disk nobody can vouch for is never written.
Error LookForOtherOpens(dev_t device, int own);

}  // namespace os
