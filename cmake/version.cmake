# The versions of the build, written as CMakeLists.txt states them once: the product's
# (PROJECT_VERSION: the program, and the product version in the module's resource), the
# export module's own (VOSTRA_MODULE_VERSION) and the release date (VOSTRA_RELEASE_DATE,
# YYYY-MM-DD). They become generated/vostra_version.h in the build tree, which the program, the
# module, its version resource and the check of the Windows DLL read; the target
# vostra_version gives its folder.
#
# A version is four numbers; its text is the form the resource and the export file's INFO
# header show: the third number with four digits, then "g" (1.1.305.3622 is "1.1.0305.3622g").
# The date is shown as D.M.YYYY in the Polish table, M/D/YYYY in the English one, and as the
# compiler writes a build date ("Mar  5 2024") in the INFO header.

function(vostra_version_forms version prefix)
  if(NOT version MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
    message(FATAL_ERROR "version \"${version}\" is not four numbers")
  endif()
  foreach(i 1 2 3 4)
    set(n${i} ${CMAKE_MATCH_${i}})
    if(n${i} GREATER 65535)
      message(FATAL_ERROR "version \"${version}\": ${n${i}} does not fit 16 bits")
    endif()
  endforeach()
  string(LENGTH "${n3}" length)
  set(third "${n3}")
  if(length LESS 4)
    math(EXPR pad "4 - ${length}")
    string(REPEAT "0" ${pad} zeros)
    set(third "${zeros}${n3}")
  endif()
  set(${prefix}_NUMBERS "${n1},${n2},${n3},${n4}" PARENT_SCOPE)
  set(${prefix}_TEXT "${n1}.${n2}.${third}.${n4}g" PARENT_SCOPE)
endfunction()

function(vostra_date_forms date prefix)
  if(NOT date MATCHES "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
    message(FATAL_ERROR "release date \"${date}\" is not YYYY-MM-DD")
  endif()
  set(year ${CMAKE_MATCH_1})
  math(EXPR month "${CMAKE_MATCH_2}")
  math(EXPR day "${CMAKE_MATCH_3}")
  if(month LESS 1 OR month GREATER 12 OR day LESS 1 OR day GREATER 31)
    message(FATAL_ERROR "release date \"${date}\" is no calendar day")
  endif()
  set(names Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  math(EXPR index "${month} - 1")
  list(GET names ${index} name)
  set(padded "${day}")
  if(day LESS 10)
    set(padded " ${day}")
  endif()
  set(${prefix}_PL "${day}.${month}.${year}" PARENT_SCOPE)
  set(${prefix}_EN "${month}/${day}/${year}" PARENT_SCOPE)
  set(${prefix}_BUILD "${name} ${padded} ${year}" PARENT_SCOPE)
endfunction()

vostra_version_forms(${PROJECT_VERSION} VOSTRA_PRODUCT_VERSION)
vostra_version_forms(${VOSTRA_MODULE_VERSION} VOSTRA_MODULE_VERSION)
vostra_date_forms(${VOSTRA_RELEASE_DATE} VOSTRA_RELEASE_DATE)
configure_file(${CMAKE_CURRENT_LIST_DIR}/vostra_version.h.in
               ${CMAKE_BINARY_DIR}/generated/vostra_version.h @ONLY)
add_library(vostra_version INTERFACE)
target_include_directories(vostra_version INTERFACE ${CMAKE_BINARY_DIR}/generated)
