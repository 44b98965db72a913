// Windows implementation of platform/program.h.
#include "platform/program.h"
#include "platform/utf16_windows.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
// (after windows.h)
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>

namespace platform {

namespace {

using utf16::Utf8;

}  // namespace

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) {
    // (The system could not split its own command line: the C library's split is all there is.)
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
  }
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i) args.push_back(Utf8(wide[i]));
  LocalFree(wide);
  return args;
}

namespace {
UINT g_consoleCodePage = 0;  // the console's output code page before the program changed it
void RestoreConsoleCodePage() {
  if (g_consoleCodePage) SetConsoleOutputCP(g_consoleCodePage);
}
}  // namespace

void PrepareStandardStreams() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  DWORD mode = 0;
  const bool console = GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) ||
                       GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode);
  if (!console || g_consoleCodePage) return;
  UINT previous = GetConsoleOutputCP();
  if (previous == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8)) return;
  g_consoleCodePage = previous;
  std::atexit(RestoreConsoleCodePage);
}

}  // namespace platform
