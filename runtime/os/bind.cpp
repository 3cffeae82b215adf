// The call table `sys`, filled by code when the program starts, so that
// no table of routine addresses needs relocating by the loader.
#include "runtime/os/backend.h"

namespace os {

constinit Calls sys = {};

void BindSystemCalls() {
    // Stored by code, so that no table of addresses is one the loader
    // must relocate. A braced assignment, as posix/calls.cpp makes, comes
    // to the same stores; the build checks the x86-64 image for anything
    // left to relocate (cmake/check-image.cmake).
    sys.OpenExisting = backend::OpenExisting;
    sys.GetStdHandle = backend::GetStdHandle;
    sys.Read = backend::Read;
    sys.Write = backend::Write;
    sys.FileSize = backend::FileSize;
    sys.FlushToDisk = backend::FlushToDisk;
    sys.Close = backend::Close;
    sys.GetFileType = backend::GetFileType;
    sys.HeldHere = backend::HeldHere;
    sys.NamesOpenFile = backend::NamesOpenFile;
    sys.Pause = backend::Pause;
    sys.Reserve = backend::Reserve;
    sys.Commit = backend::Commit;
    sys.Release = backend::Release;
    backend::BindOwnCalls();
}

}  // namespace os
