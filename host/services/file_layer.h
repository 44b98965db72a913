// The services' own file layer: resolving the paths that the plug-in hands over, and the
// writes that every file of the services goes through (so a write fault can be injected in
// one place, see fault_injection.h). Files written whole: whole_file.h.
//
// Paths from the plug-in are Mazovia texts; the file system takes UTF-8. A backslash is taken
// as a folder separator (the module's settings may hold Windows-style names) and a relative
// path is taken against the export folder, never against the process's working directory.
#pragma once

#include <cstdio>
#include <string>

#include "core/host.h"

namespace host::services {

// The export folder as an absolute UTF-8 path (the current directory when none is set).
std::string ExportFolder(const Host& host);

// A Mazovia path of the plug-in as an absolute UTF-8 path; false for a null or empty path.
bool ModulePathToFs(const Host& host, const char* mazoviaPath, std::string* fsPath);

// One step of the fault layer's countdown, for a write not done by CheckedWrite (on a
// descriptor, say): true, with errno ENOSPC, when this write is the one that must fail.
bool InjectedFault();

// Writes through the fault layer; false with errno set on failure (ENOSPC when injected).
bool CheckedWrite(std::FILE* file, const void* data, std::size_t size);
bool CheckedFlush(std::FILE* file);

}  // namespace host::services
