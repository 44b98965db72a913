# Shared by the build scripts: ccache_args prints, one a line, the CMake options that compile
# through ccache when it is installed (scripts/setup installs it), and nothing otherwise. A
# build tree made again, or another checkout of the same sources, then takes what an earlier
# build compiled; paths below the checkout are hashed relative to it so that checkouts share.
# The test programs compile GoogleTest's header once as a precompiled header; ccache takes such
# compilations only when told that the header's macros and __TIME__ may be ignored (no source
# of ours reads __DATE__ or __TIME__). The settings go with the launcher, so that ninja run by
# hand compiles the same way. The cache lives outside the checkout ($CCACHE_DIR, else ccache's
# default under $HOME). Sourced.
ccache_args() {
  command -v ccache >/dev/null || return 0
  ccache --max-size=8G >/dev/null
  local cache="env;CCACHE_BASEDIR=$PWD;CCACHE_NOHASHDIR=1;CCACHE_SLOPPINESS=pch_defines,time_macros;ccache"
  echo "-DCMAKE_C_COMPILER_LAUNCHER=$cache"
  echo "-DCMAKE_CXX_COMPILER_LAUNCHER=$cache"
}
