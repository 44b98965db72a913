// Linux implementation of platform/terminal.h: the locale's code set, through iconv.
#include "platform/terminal.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cerrno>

namespace platform {

namespace {

// The plain C locale's code set: no choice of the user's, so the program's UTF-8 holds.
bool IsPlainAscii(const std::string& codeSet) {
  return codeSet == "ANSI_X3.4-1968" || codeSet == "ASCII" || codeSet == "US-ASCII";
}

std::string EffectiveCodeSet() {
  const std::string codeSet = TerminalCodeSet();
  return IsPlainAscii(codeSet) ? "UTF-8" : codeSet;
}

bool Convert(std::string_view text, const std::string& from, const std::string& to,
             std::string* out) {
  out->clear();
  if (text.empty()) return true;
  iconv_t cd = ::iconv_open(to.c_str(), from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string input(text);
  char* in = input.data();
  std::size_t inLeft = input.size();
  bool ok = true;
  char block[1024];
  while (ok && inLeft > 0) {
    char* dst = block;
    std::size_t room = sizeof block;
    const std::size_t done = ::iconv(cd, &in, &inLeft, &dst, &room);
    out->append(block, static_cast<std::size_t>(dst - block));
    // E2BIG: the block is full, go on; anything else is a byte or character without a place.
    if (done == static_cast<std::size_t>(-1) && errno != E2BIG) ok = false;
  }
  if (ok) {  // the shift back to the initial state, for the code sets that have one
    char* dst = block;
    std::size_t room = sizeof block;
    ok = ::iconv(cd, nullptr, nullptr, &dst, &room) != static_cast<std::size_t>(-1);
    out->append(block, static_cast<std::size_t>(dst - block));
  }
  ::iconv_close(cd);
  return ok;
}

}  // namespace

std::string TerminalCodeSet() {
  // The environment's locale, without changing the process's own.
  locale_t locale = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) return "ANSI_X3.4-1968";  // an unknown locale: C's
  std::string codeSet = ::nl_langinfo_l(CODESET, locale);
  ::freelocale(locale);
  return codeSet;
}

bool TerminalToUtf8(std::string_view text, std::string* utf8) {
  return Convert(text, EffectiveCodeSet(), "UTF-8", utf8);
}

bool Utf8ToTerminal(std::string_view utf8, std::string* text) {
  return Convert(utf8, "UTF-8", EffectiveCodeSet(), text);
}

}  // namespace platform
