// libFuzzer target: arbitrary bytes as a key script (--keys). A script is refused with a
// message, or parsed into keys that, written back as a script (names, quoted text, Alt+),
// parse again into the same keys.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>
#include <string_view>

#include "abi/codepage.h"
#include "core/host.h"
#include "dialog/keys.h"

// The fuzzer links the host's code without TOVRAN's export directory, which defines this.
namespace host {
__attribute__((weak)) extern const TovranVariant kTovranVariant = {112, nullptr, 0, 0, 0, 0};
}

namespace {

using host::dialog::Key;
using host::dialog::KeyCode;

void Check(bool condition) {
  if (!condition) std::abort();
}

std::string Utf8(char32_t c) {
  char buffer[4];
  int n = codepage::EncodeUtf8(static_cast<std::int32_t>(c), buffer);
  return std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
}

// A script that stands for the keys: named keys by name, characters as quoted text, a
// character with Alt as Alt+character.
std::string Script(const std::deque<Key>& keys) {
  std::string script;
  for (const Key& key : keys) {
    if (!script.empty()) script += ' ';
    if (key.code != KeyCode::kChar) {
      script += host::dialog::KeyName(key);
    } else if (key.alt) {
      script += "Alt+" + Utf8(key.ch);
    } else {
      script += '"';
      for (char c : Utf8(key.ch)) {
        if (c == '"' || c == '\\') script += '\\';
        script += c;
      }
      script += '"';
    }
  }
  return script;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  std::string_view script(reinterpret_cast<const char*>(data), size);
  std::deque<Key> keys;
  std::string error;
  if (!host::dialog::ParseKeyScript(script, keys, &error)) {
    Check(!error.empty());
    return 0;
  }
  for (const Key& key : keys) Check(key.code != KeyCode::kNone);
  std::deque<Key> again;
  Check(host::dialog::ParseKeyScript(Script(keys), again, &error));
  Check(again == keys);
  return 0;
}
