// Entries: the functions of a module that another module calls (the host functions of TOVRAN,
// the plug-in's exports, its command handler and the operations of its dialog objects).
//
// On Windows the plug-in carries a C++ runtime of its own, so no C++ exception may pass from
// one module into another: each module's unwinder knows only its own frames. A structured
// exception crosses as a Windows exception instead. When SE_Exception leaves the function of
// an entry, the entry ends it there (the function's frames are unwound with their cleanups),
// returns to its caller and raises the exception's code right after the caller's call, as a
// continuable structured exception with the caller's registers. The calling module's handler
// (platform_windows.cpp) throws it as its own SE_Exception from that call. A caller of another
// kind sees an ordinary structured exception; if its handler lets it go on, the call returns 0.
// Other C++ exceptions are not carried: one that reaches an entry ends the program, as it did
// before it reached the entry.
//
// On Linux the process has one C++ runtime and an entry is its function itself.
#pragma once

#include <type_traits>

#include "platform/platform.h"

namespace platform {

#if defined(_WIN32)

namespace entry_detail {
// Ends the entry whose canonical frame address is `entryCfa` with `exception`: its return goes
// to this module's crossing stub, which raises the exception's code at the caller's call.
// `x87Result` says that the entry returns its result on the x87 stack.
void Leave(const SE_Exception& exception, void* entryCfa, bool x87Result);
}  // namespace entry_detail

// Runs `body` as the body of the entry whose canonical frame address is `entryCfa`
// (__builtin_dwarf_cfa() of the entry itself); for an entry written out by hand, such as a
// variadic one. The result of an entry that is left by an exception is R{}.
template <class R, class Body>
R RunEntry(void* entryCfa, Body&& body) {
  try {
    return body();
  } catch (const SE_Exception& exception) {
    entry_detail::Leave(exception, entryCfa, std::is_floating_point_v<R>);
  }
  if constexpr (!std::is_void_v<R>) return R{};
}

namespace entry_detail {
template <class Fn>
struct Entry;
// One specialisation per calling convention of the interface (abi/calls.h): the caller cleans
// up, the callee removes its arguments, the receiver in ECX.
#define VOSTRA_ENTRY_OF_CONVENTION(CONVENTION)                                      \
  template <class R, class... A>                                                    \
  struct Entry<R CONVENTION(A...)> {                                                \
    template <auto F>                                                               \
    static R CONVENTION Call(A... args) {                                           \
      return RunEntry<R>(__builtin_dwarf_cfa(), [&]() -> R { return F(args...); }); \
    }                                                                               \
  };
VOSTRA_ENTRY_OF_CONVENTION()
VOSTRA_ENTRY_OF_CONVENTION(__attribute__((stdcall)))
VOSTRA_ENTRY_OF_CONVENTION(__attribute__((thiscall)))
#undef VOSTRA_ENTRY_OF_CONVENTION
}  // namespace entry_detail

// The entry of the function F: a function of F's own type and calling convention.
template <auto F>
inline constexpr auto kEntry =
    &entry_detail::Entry<std::remove_pointer_t<decltype(F)>>::template Call<F>;

#else

template <class R, class Body>
R RunEntry(void*, Body&& body) {
  return body();
}

template <auto F>
inline constexpr auto kEntry = F;

#endif

}  // namespace platform

// The canonical frame address of the function it is written in, for RunEntry.
#if defined(_WIN32)
#define VOSTRA_ENTRY_FRAME() __builtin_dwarf_cfa()
#else
#define VOSTRA_ENTRY_FRAME() nullptr
#endif
