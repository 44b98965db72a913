# Shared by the Windows scripts: whether this kernel runs 32-bit (i386) Linux programs, and the
# emulator that runs them where it does not. Sourced, not run.
#
# Wine's 32-bit half is an i386 Linux program. Some kernels run none (32-bit emulation switched
# off, or a hypervisor without 32-bit user mode); there Wine's 32-bit half runs under
# qemu-user, registered for i386 programs in a binfmt_misc instance of a private user and
# mount namespace (i386_enter), so that nothing of the machine changes. Debian 12's qemu-user
# (7.2) spends about a minute of processor time starting each Wine process (its emulation of
# Wine's address-space reservation); Debian 13's takes a fraction of a second, so the emulator
# is that one: a static program, fetched with a private apt configuration and kept in the
# cache.

i386_cache=${VOSTRA_WIN_CACHE:-/var/cache/vostra-win}

# i386_probe: prints the path of a tiny i386 program that exits with 42, made once with the
# assembler and linker of binutils.
i386_probe() {
  local probe=$i386_cache/probe-i386
  if [ ! -x "$probe" ]; then
    mkdir -p "$i386_cache"
    local work
    work=$(mktemp -d "$i386_cache/.probe.XXXXXX")
    printf '.globl _start\n_start:\n movl $1, %%eax\n movl $42, %%ebx\n int $0x80\n' >"$work/p.s"
    as --32 "$work/p.s" -o "$work/p.o" && ld -m elf_i386 "$work/p.o" -o "$work/probe" &&
      mv "$work/probe" "$probe"
    rm -rf "$work"
  fi
  echo "$probe"
}

# i386_runs: true when an i386 program runs here now (natively, or through an emulator that a
# caller has registered already).
i386_runs() {
  local probe status=0
  probe=$(i386_probe) || return 1
  "$probe" 2>/dev/null || status=$?
  [ $status -eq 42 ]
}

# i386_emulator: prints the path of the qemu-user emulator for i386 programs, fetching it into
# the cache when it is not there. Needs network access the first time, not root.
i386_qemu_suite=trixie
i386_emulator() {
  local found
  found=$(ls -d "$i386_cache"/qemu-*/qemu-i386 2>/dev/null | sort -V | tail -n 1)
  if [ -n "$found" ] && [ -x "$found" ]; then
    echo "$found"
    return 0
  fi
  local apt=$i386_cache/apt-$i386_qemu_suite
  mkdir -p "$apt/lists/partial" "$apt/archives/partial"
  printf 'deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian %s main\n' \
    "$i386_qemu_suite" >"$apt/sources.list"
  local opts=(-o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
              -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt" -o Dir::Cache::archives="$apt/archives"
              -o APT::Architecture=amd64 -o APT::Architectures::=amd64
              -o Debug::NoLocking=1 -o APT::Sandbox::User=root)
  apt-get "${opts[@]}" -q update >/dev/null || {
    echo "i386: cannot read the $i386_qemu_suite package lists for qemu-user" >&2
    return 1
  }
  local version
  version=$(apt-cache "${opts[@]}" show --no-all-versions qemu-user | sed -n 's/^Version: //p' | head -n 1)
  [ -n "$version" ] || { echo "i386: no qemu-user in $i386_qemu_suite" >&2; return 1; }
  local work
  work=$(mktemp -d "$i386_cache/.qemu.XXXXXX")
  (cd "$work" && apt-get "${opts[@]}" -q download qemu-user >/dev/null) || {
    rm -rf "$work"
    echo "i386: cannot download qemu-user $version" >&2
    return 1
  }
  dpkg-deb -x "$work"/qemu-user_*.deb "$work/x"
  local final=$i386_cache/qemu-${version#*:}
  mkdir -p "$work/out"
  cp "$work/x/usr/bin/qemu-i386" "$work/out/qemu-i386"
  rm -rf "$final"
  mv "$work/out" "$final"
  rm -rf "$work"
  echo "$final/qemu-i386"
}

# i386_enter COMMAND...: runs COMMAND where i386 programs run. Natively when the kernel runs
# them; otherwise in a new user and mount namespace whose own binfmt_misc sends i386 programs to
# the emulator (the rule's F flag opens the emulator once, so it works wherever the program
# is). VOSTRA_I386 tells the command which way it went: "native" or "qemu-user".
# VOSTRA_FORCE_EMULATION=1 takes the emulated way where the kernel would run them too (to try
# it on such a machine). Replaces the calling shell.
i386_enter() {
  if [ "${VOSTRA_FORCE_EMULATION:-0}" != 1 ] && i386_runs; then
    VOSTRA_I386=${VOSTRA_I386:-native} exec "$@"
  fi
  local qemu
  qemu=$(i386_emulator) || return 1
  # The ELF header of an i386 executable, and which of its bits to compare.
  local magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
  local mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
  VOSTRA_I386=qemu-user exec unshare --user --map-root-user --mount sh -c '
    mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc &&
      printf "%s" "$1" >/proc/sys/fs/binfmt_misc/register || {
        echo "i386: this kernel runs no 32-bit program and offers no binfmt_misc of its own in a user namespace (Linux 6.7 or later)" >&2
        exit 126
      }
    shift
    exec "$@"' i386-enter ":qemu-i386:M::$magic:$mask:$qemu:F" "$@"
}
