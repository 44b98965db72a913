// libFuzzer target: arbitrary bytes as a host's one-line address (Mazovia, up to its NUL). The
// splitter must never read past the 255 characters it may take nor write past its 256-byte
// pieces, must end every piece inside its field, and every piece it gives must be a piece of
// the address it was given. The splitter calls the host's text services through the module's
// import table; the target points those entries at the host's functions, as binding would.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "abi/host_services.h"
#include "core/host.h"
#include "format/address.h"
#include "frame/host_imports.h"

// The fuzzer links the host's code without TOVRAN, which defines these.
namespace host {
__attribute__((weak)) extern const TovranVariant kTovranVariant = {112, nullptr, 0, 0, 0, 0};
}
extern "C" const std::uint32_t TOVRAN_22980 = 256;

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// The piece ends inside its field and, blanks at its ends aside, occurs in the address.
void CheckPiece(const char (&piece)[256], const std::string& address) {
  const void* end = std::memchr(piece, 0, sizeof piece);
  Check(end != nullptr);
  std::string text(piece);
  std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return;
  std::size_t last = text.find_last_not_of(" \t");
  Check(address.find(text.substr(first, last - first + 1)) != std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  auto bind = [](int position, auto* function) {
    plugin::HostImportTable[position - 1] = reinterpret_cast<plugin::HostEntry>(function);
  };
  bind(kPos_HostStrCopyN, &::HostStrCopyN);
  bind(kPos_HostTrimText, &::HostTrimText);
  bind(kPos_HostNormalizeText, &::HostNormalizeText);
  bind(kPos_HostUpperText, &::HostUpperText);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1024) return 0;
  // The address on the heap, exactly as long as given plus its NUL: a read past it is found.
  std::vector<char> text(data, data + size);
  text.push_back(0);
  const std::string address = std::string(text.data()).substr(0, 255);
  plugin::AddressParts parts;
  plugin::SplitAddressLine(text.data(), &parts);
  for (const auto* piece :
       {&parts.street, &parts.postalCode, &parts.city, &parts.house, &parts.flat})
    CheckPiece(*piece, address);
  Check(parts.house[0] == 0 && parts.flat[0] == 0);
  plugin::SplitAddress(text.data(), &parts);
  for (const auto* piece :
       {&parts.street, &parts.postalCode, &parts.city, &parts.house, &parts.flat})
    CheckPiece(*piece, address);
  return 0;
}
