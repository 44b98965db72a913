# What the 32-bit Windows build does differently (included by the top-level CMakeLists.txt when
# the toolchain file cmake/mingw-i686.cmake is in use).
#
# - Every module takes the C++ runtime from its DLLs (libstdc++, libgcc), so that a C++
#   exception (SE_Exception) thrown in TOVRAN.dll unwinds through the plug-in and back.
# - Processor faults become SE_Exception at the faulting instruction (platform_windows.cpp):
#   every instruction that can fault gets unwind information (-fnon-call-exceptions).
# - TOVRAN.dll exports the host functions by ordinal only (a .def file made from
#   abi/host_services.h); its own C++ interface, for vostra.exe and the tests, by name.
# - The plug-in exports its four functions by ordinal only (plugin/frame/windows/plugin.def),
#   imports TOVRAN's data word 22980 from an import library made from a .def, and carries its
#   version resource.
enable_language(RC)

add_compile_options(-fnon-call-exceptions -fasynchronous-unwind-tables)
# "visibility" means nothing to PE modules: their exports are listed explicitly.
add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:-Wno-attributes>)
add_link_options(-shared-libgcc)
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

# TOVRAN.def: every host function of abi/host_services.h under its ordinal without a name, the
# notification function 30006 and the data word 22980, less the ordinals of TOVRAN_OMIT.
function(vostra_tovran_def out)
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
  foreach(row ${rows})
    string(REGEX MATCH "X\\(([0-9]+), ([0-9]+), ([A-Za-z0-9_]+)," _ "${row}")
    set(ordinal ${CMAKE_MATCH_2})
    set(name ${CMAKE_MATCH_3})
    math(EXPR count "${count} + 1")
    if(NOT ordinal IN_LIST omit)
      string(APPEND text "  ${name} @${ordinal} NONAME\n")
    endif()
  endforeach()
  if(NOT count EQUAL 135)
    message(FATAL_ERROR "abi/host_services.h: ${count} host functions found, 135 expected")
  endif()
  if(NOT 30006 IN_LIST omit)
    string(APPEND text "  HostNotify @30006 NONAME\n")
  endif()
  string(APPEND text "  TOVRAN_22980 @22980 NONAME DATA\n")
  file(WRITE ${out}.new "${text}")
  file(COPY_FILE ${out}.new ${out} ONLY_IF_DIFFERENT)
endfunction()

function(vostra_windows_tovran target outdir)
  set(def ${CMAKE_CURRENT_BINARY_DIR}/${target}.def)
  vostra_tovran_def(${def} ${ARGN})
  target_sources(${target} PRIVATE ${def})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME TOVRAN PREFIX "" SUFFIX ".dll"
                        RUNTIME_OUTPUT_DIRECTORY ${outdir}
                        ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/${target})
  # The host's C++ interface by name as well (for vostra.exe and the tests); the host
  # functions keep the ordinal-only entries of the .def. What the static libraries bring
  # (the platform seam, SQLite, ...) stays inside: every module has its own copy.
  target_link_options(${target} PRIVATE -Wl,--export-all-symbols -Wl,--exclude-libs,ALL)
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
endfunction()

# The test programs run under Wine and start Linux tools (tests/support/wine_unix.h).
function(vostra_windows_test target)
  target_compile_options(${target} PRIVATE
    "SHELL:-include ${PROJECT_SOURCE_DIR}/tests/support/wine_unix.h")
endfunction()

# Tests run through Wine; the prefix lives in the build folder (scripts/wine-run).
set(VOSTRA_WINE_RUN ${PROJECT_SOURCE_DIR}/scripts/wine-run)
