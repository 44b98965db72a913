// Code stubs for a table of entries that are bound on first use (32-bit Windows, COFF).
//
// Every argument of a 32-bit call is on the stack; ECX carries the receiver of a member
// function and EAX and EDX may carry values of the caller's own. A lazy stub pushes its index
// and enters the common part, which saves EAX, ECX and EDX, calls resolver(index) to bind entry
// `index` of the table, restores them, drops the index and jumps through the entry, so the
// bound function gets the call exactly as the caller made it (the stack untouched, variadic
// calls included). A jump stub only jumps through its entry. Stubs are 16 bytes apart: stub k
// of a block is at block + 16 * k. C names carry the leading underscore of the platform.
#pragma once

#if !defined(__i386__) || !defined(_WIN32)
#error "trampolines_i386.h: 32-bit Windows only"
#endif

#define VOSTRA_STR2(x) #x
#define VOSTRA_STR(x) VOSTRA_STR2(x)

// Defines the symbol `block` holding `count` lazy stubs over the pointer array `table`;
// `resolver` is a C function void(int index).
#define VOSTRA_DEFINE_LAZY_STUBS(block, count, table, resolver) \
  __asm__(".text\n"                                                               \
          ".p2align 4\n"                                                          \
          "_" #block "_common:\n"                                                 \
          "  pushl %eax\n"                                                        \
          "  pushl %ecx\n"                                                        \
          "  pushl %edx\n"                                                        \
          "  pushl 12(%esp)\n"                                                    \
          "  call _" #resolver "\n"                                               \
          "  addl $4, %esp\n"                                                     \
          "  popl %edx\n"                                                         \
          "  popl %ecx\n"                                                         \
          "  movl 4(%esp), %eax\n"                                                \
          "  movl _" #table "(,%eax,4), %eax\n"                                   \
          "  movl %eax, 4(%esp)\n"                                                \
          "  popl %eax\n"                                                         \
          "  ret\n"                                                               \
          ".p2align 4\n"                                                          \
          ".globl _" #block "\n"                                                  \
          "_" #block ":\n"                                                        \
          ".set vostra_stub_index, 0\n"                                           \
          ".rept " VOSTRA_STR(count) "\n"                                         \
          "  .p2align 4\n"                                                        \
          "  pushl $vostra_stub_index\n"                                          \
          "  jmp _" #block "_common\n"                                            \
          "  .set vostra_stub_index, vostra_stub_index + 1\n"                     \
          ".endr\n"                                                               \
          ".p2align 4\n")

// Defines the symbol `block` holding `count` jump stubs; stub k jumps through
// table[first + step * k].
#define VOSTRA_DEFINE_JUMP_STUBS(block, count, table, first, step) \
  __asm__(".text\n"                                                               \
          ".p2align 4\n"                                                          \
          ".globl _" #block "\n"                                                  \
          "_" #block ":\n"                                                        \
          ".set vostra_jump_index, " VOSTRA_STR(first) "\n"                       \
          ".rept " VOSTRA_STR(count) "\n"                                         \
          "  .p2align 4\n"                                                        \
          "  jmp *(_" #table " + 4 * vostra_jump_index)\n"                        \
          "  .set vostra_jump_index, vostra_jump_index + (" VOSTRA_STR(step) ")\n" \
          ".endr\n"                                                               \
          ".p2align 4\n")

// Defines the C function `name` that passes its call unchanged (registers and stack as the
// caller left them) to the function whose address is in the pointer `hook`, or, while `hook`
// is null, returns the 32-bit `value` after removing `argBytes` bytes of arguments (0 for a
// caller-cleans function, the size of its arguments for one that removes its own). The code
// carries both the plain name and the decorated one ("_name@argBytes") of such a function.
#define VOSTRA_DEFINE_HOOKED_EXPORT_ARGS(name, hook, value, argBytes) \
  __asm__(".text\n"                                                               \
          ".p2align 4\n"                                                          \
          ".globl _" #name "\n"                                                   \
          ".globl _" #name "@" VOSTRA_STR(argBytes) "\n"                          \
          "_" #name ":\n"                                                         \
          "_" #name "@" VOSTRA_STR(argBytes) ":\n"                                \
          "  movl _" #hook ", %eax\n"                                             \
          "  testl %eax, %eax\n"                                                  \
          "  jz 1f\n"                                                             \
          "  jmp *%eax\n"                                                         \
          "1:\n"                                                                  \
          "  movl $" VOSTRA_STR(value) ", %eax\n"                                 \
          "  ret $" VOSTRA_STR(argBytes) "\n")
#define VOSTRA_DEFINE_HOOKED_EXPORT(name, hook, value) \
  VOSTRA_DEFINE_HOOKED_EXPORT_ARGS(name, hook, value, 0)
