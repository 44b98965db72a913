# What the 32-bit Windows build does differently (included by the top-level CMakeLists.txt when
# the toolchain file cmake/mingw-i686.cmake is in use).
#
# - The plug-in carries its C++ runtime inside (libstdc++, libgcc and winpthread linked
#   statically): it imports nothing but TOVRAN.dll and Windows' own DLLs. The host (vostra.exe,
#   TOVRAN.dll) and the test programs share the runtime's DLLs, as their C++ interfaces pass
#   C++ objects and exceptions between them. No C++ exception crosses between TOVRAN and the
#   plug-in: structured exceptions cross as Windows exceptions (platform/module_entry.h).
# - Processor faults become SE_Exception at the faulting instruction (platform_windows.cpp):
#   every instruction that can fault gets unwind information (-fnon-call-exceptions).
# - TOVRAN.dll exports the host functions by ordinal only, each through its entry (a .def file
#   made from abi/host_services.h); its own C++ interface, for vostra.exe and the tests, by name.
# - The plug-in exports its four functions by ordinal only (plugin/frame/windows/plugin.def),
#   imports TOVRAN's data word 22980 from an import library made from a .def, and carries its
#   version resource.
enable_language(RC)

add_compile_options(-fnon-call-exceptions -fasynchronous-unwind-tables)
# "visibility" means nothing to PE modules: their exports are listed explicitly.
add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:-Wno-attributes>)
# Every module but those with a runtime of their own (vostra_windows_static_runtime) takes
# libgcc from its DLL, as libstdc++ does.
add_link_options($<$<NOT:$<BOOL:$<TARGET_PROPERTY:VOSTRA_STATIC_RUNTIME>>>:-shared-libgcc>)
# Quiet the linker's note that it matched an undecorated name of a .def to a stdcall symbol.
add_link_options(-Wl,--enable-stdcall-fixup)

set(VOSTRA_WINDOWS_DIR ${CMAKE_CURRENT_LIST_DIR})

# The host's code: POSIX calls the host makes that MinGW lacks (platform/posix_windows.h).
function(vostra_windows_host target)
  target_compile_options(${target} INTERFACE
    "SHELL:-include ${PROJECT_SOURCE_DIR}/platform/posix_windows.h")
  # POSIX headers that MinGW lacks (fnmatch.h, sys/resource.h).
  target_include_directories(${target} SYSTEM INTERFACE ${PROJECT_SOURCE_DIR}/platform/windows)
  target_link_libraries(${target} INTERFACE ws2_32 psapi)
endfunction()

# TOVRAN.def: every host function of abi/host_services.h under its ordinal without a name, each
# through its entry (vostra_entry_<name>, host/tovran/exports.cpp), the notification function
# 30006 and the data word 22980, less the ordinals of TOVRAN_OMIT. `entries` gets the names of
# the entries and of their table, which are not exported by name.
function(vostra_tovran_def out entries)
  set(omit "")
  foreach(definition ${ARGN})
    if(definition MATCHES "^TOVRAN_OMIT=(.*)$")
      string(REPLACE "," ";" omit "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  file(READ ${PROJECT_SOURCE_DIR}/abi/host_services.h header)
  # (The rows end in backslashes, which a CMake list would take as escapes: match in the text.)
  string(REGEX MATCHALL "\n *X\\([0-9]+, [0-9]+, [A-Za-z0-9_]+," rows "${header}")
  set(text "LIBRARY TOVRAN.dll\nEXPORTS\n")
  set(count 0)
  set(names vostra_tovran_entries vostra_entry_HostNotify)
  foreach(row ${rows})
    string(REGEX MATCH "X\\(([0-9]+), ([0-9]+), ([A-Za-z0-9_]+)," _ "${row}")
    set(ordinal ${CMAKE_MATCH_2})
    set(name ${CMAKE_MATCH_3})
    math(EXPR count "${count} + 1")
    list(APPEND names vostra_entry_${name})
    if(NOT ordinal IN_LIST omit)
      string(APPEND text "  ${name} = vostra_entry_${name} @${ordinal} NONAME\n")
    endif()
  endforeach()
  if(NOT count EQUAL 135)
    message(FATAL_ERROR "abi/host_services.h: ${count} host functions found, 135 expected")
  endif()
  if(NOT 30006 IN_LIST omit)
    string(APPEND text "  HostNotify = vostra_entry_HostNotify @30006 NONAME\n")
  endif()
  string(APPEND text "  TOVRAN_22980 @22980 NONAME DATA\n")
  file(WRITE ${out}.new "${text}")
  file(COPY_FILE ${out}.new ${out} ONLY_IF_DIFFERENT)
  set(${entries} ${names} PARENT_SCOPE)
endfunction()

function(vostra_windows_tovran target outdir)
  set(def ${CMAKE_CURRENT_BINARY_DIR}/${target}.def)
  vostra_tovran_def(${def} entries ${ARGN})
  target_sources(${target} PRIVATE ${def})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME TOVRAN PREFIX "" SUFFIX ".dll"
                        RUNTIME_OUTPUT_DIRECTORY ${outdir}
                        ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/${target})
  # The host's C++ interface by name as well (for vostra.exe and the tests); the host
  # functions keep the ordinal-only entries of the .def. What the static libraries bring
  # (the platform seam, SQLite, ...) stays inside: every module has its own copy.
  list(JOIN entries "," excluded)
  target_link_options(${target} PRIVATE -Wl,--export-all-symbols -Wl,--exclude-libs,ALL
                      "SHELL:-Xlinker --exclude-symbols -Xlinker ${excluded}")
endfunction()

# A module with the C++ runtime inside: libstdc++, libgcc and winpthread linked statically, so
# that it needs no DLL of the tool-chain beside it.
function(vostra_windows_static_runtime target)
  set_target_properties(${target} PROPERTIES VOSTRA_STATIC_RUNTIME ON)
  target_link_options(${target} PRIVATE -static)
endfunction()

# The plug-in DLL.
function(vostra_windows_plugin target)
  set(dir ${PROJECT_SOURCE_DIR}/plugin/frame/windows)
  # The import library that brings TOVRAN's word 22980 by ordinal.
  set(word_lib ${CMAKE_CURRENT_BINARY_DIR}/libtovran_word.a)
  add_custom_command(OUTPUT ${word_lib}
    COMMAND i686-w64-mingw32-dlltool -d ${dir}/tovran_word.def -l ${word_lib}
    DEPENDS ${dir}/tovran_word.def
    COMMENT "Import library of TOVRAN's word 22980")
  add_custom_target(tovran_word DEPENDS ${word_lib})
  add_dependencies(${target} tovran_word)
  target_sources(${target} PRIVATE ${dir}/plugin.def ${dir}/version.rc)
  set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX ".dll"
                        LIBRARY_OUTPUT_DIRECTORY ${VOSTRA_PLUGIN_DIR})
  target_link_libraries(${target} PRIVATE vostra_platform vostra_version ${word_lib})
  vostra_windows_static_runtime(${target})
endfunction()

# The test programs run under Wine and start Linux tools (tests/support/wine_unix.h).
function(vostra_windows_test target)
  target_compile_options(${target} PRIVATE
    "SHELL:-include ${PROJECT_SOURCE_DIR}/tests/support/wine_unix.h")
endfunction()

# Tests run through Wine; the prefix lives in the build folder (scripts/wine-run).
set(VOSTRA_WINE_RUN ${PROJECT_SOURCE_DIR}/scripts/wine-run)
