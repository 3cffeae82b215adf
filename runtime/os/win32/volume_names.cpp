// The forms of a name that only a file on a volume can have.
#include "runtime/os/win32/volume_names.h"

#include <cstddef>

namespace os {

namespace {

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/' || c == u':'; }

char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

// Whether `text` starts with `prefix`, ASCII letters in any case; the
// rest of `text` after it, or null.
const char16_t* After(const char16_t* text, const char16_t* prefix) {
    for (; *prefix != 0; ++text, ++prefix) {
        if (Upper(*text) != Upper(*prefix)) return nullptr;
    }
    return text;
}

const char16_t* LastPart(const char16_t* name) {
    const char16_t* last = name;
    for (; *name != 0; ++name) {
        if (IsSeparator(*name)) last = name + 1;
    }
    return last;
}

// X:\ and what follows.
bool IsDrivePath(const char16_t* name) {
    return ((name[0] >= u'A' && name[0] <= u'Z') || (name[0] >= u'a' && name[0] <= u'z')) &&
           name[1] == u':' && name[2] == u'\\';
}

// server\share\ and what follows, where the server is a machine: "." and
// "?" are this machine's device namespaces.
bool IsSharePath(const char16_t* name) {
    const char16_t* server = name;
    while (*name != 0 && *name != u'\\') ++name;
    std::size_t serverLength = static_cast<std::size_t>(name - server);
    if (serverLength == 0 || *name == 0) return false;
    if (serverLength == 1 && (server[0] == u'.' || server[0] == u'?')) return false;
    const char16_t* share = ++name;
    while (*name != 0 && *name != u'\\') ++name;
    if (name == share || *name != u'\\') return false;
    // A server's named pipes and mailslots are no share of files.
    static constexpr const char16_t* kIpcShares[] = {u"PIPE\\", u"MAILSLOT\\"};
    for (const char16_t* ipc : kIpcShares) {
        if (After(share, ipc) == name + 1) return false;
    }
    return true;
}

bool IsConsoleName(const char16_t* part) {
    static constexpr const char16_t* kConsoleNames[] = {u"CON", u"CONIN$", u"CONOUT$"};
    for (const char16_t* console : kConsoleNames) {
        const char16_t* rest = After(part, console);
        if (rest != nullptr && *rest == 0) return true;
    }
    return false;
}

}  // namespace

bool IsLiteralName(const char16_t* name) { return After(name, u"\\\\?\\") != nullptr; }

bool NamesFileOnVolume(const char16_t* full) {
    if (IsConsoleName(LastPart(full))) return false;
    if (const char16_t* literal = After(full, u"\\\\?\\")) {
        if (const char16_t* unc = After(literal, u"UNC\\")) return IsSharePath(unc);
        return IsDrivePath(literal);
    }
    if (const char16_t* unc = After(full, u"\\\\")) return IsSharePath(unc);
    return IsDrivePath(full);
}

bool KeepsLastPart(const char16_t* typed, const char16_t* full) {
    const char16_t* a = LastPart(typed);
    const char16_t* b = LastPart(full);
    while (*a != 0 && *a == *b) ++a, ++b;
    return *a == *b;
}

}  // namespace os
