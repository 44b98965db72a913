// <fnmatch.h> for the Windows build: fnmatch is in posix_windows.h.
#pragma once
#include "platform/posix_windows.h"
