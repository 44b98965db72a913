// A DLL that imports the C++ runtime's DLLs, for alone_test.cpp's control case.
#include <string>

extern "C" __declspec(dllexport) int NeedsRuntime(const char* text) {
  return static_cast<int>(std::string(text).size());
}
