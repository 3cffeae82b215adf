// Which names may reach CreateFileW: a file on a volume, named by a drive
// or a UNC share, never a device. Windows maps many names to devices (CON,
// NUL, COM1, and up to Windows 10 also nul.txt or C:\x\lpt1.bin), takes
// \\.\ names as devices and raw disks, and strips trailing dots and spaces
// from a name's last part, so that "t." opens "t". GetFullPathNameW applies
// the very rules the open would, without a kernel call; these routines
// judge its result. No system header: the native unit tests build it too.
#pragma once

namespace os {

// Whether `name`, as typed, is taken literally by the system (\\?\...):
// no device name, no stripping, no "..", and GetFullPathNameW is not asked.
bool IsLiteralName(const char16_t* name);

// Whether `full`, a full name from GetFullPathNameW or a literal name, is
// a drive path (X:\...) or a UNC share path (\\server\share\...), also in
// \\?\ form (\\?\X:\..., \\?\UNC\server\share\...), whose share is no
// server's PIPE or MAILSLOT, and whose last part is no console name (CON,
// CONIN$, CONOUT$), which CreateFileW opens itself.
bool NamesFileOnVolume(const char16_t* full);

// Whether the last part of `typed` is the last part of `full` unchanged:
// not where Windows stripped trailing dots or spaces. A part ends at a
// slash, a backslash or a colon (C:name, a stream).
bool KeepsLastPart(const char16_t* typed, const char16_t* full);

}  // namespace os
