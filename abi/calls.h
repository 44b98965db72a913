// Calling conventions of the binary interface between host and module.
//
// On 32-bit Windows the interface uses three conventions: the caller cleans up (the default,
// also every variadic call), the callee removes its own arguments (exports 30001, 30008 and
// 30010), and member functions of the host's classes take their object as receiver in a
// register (thiscall). On other platforms there is one convention and the macros are empty.
#pragma once

#if defined(_WIN32) && defined(__i386__)
#define VOSTRA_STDCALL __attribute__((stdcall))
#define VOSTRA_MEMBER __attribute__((thiscall))
#else
#define VOSTRA_STDCALL
#define VOSTRA_MEMBER
#endif
