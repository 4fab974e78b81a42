# How a plug-in is built for its hosts.
#
#   matx_add_plugin(NAME <command> [SOURCES <files...>] [OUTPUT_DIR <dir>])
#
# makes, from the same sources (without SOURCES: the layers of a module of
# the command for each host, cmake/layers.cmake):
#   <command>_mex     -> build/<command>.mex for GNU Octave (when mkoctfile is found)
#   <command>_native  -> build/<command>.oct, the Octave-native module (without
#                        SOURCES, when mkoctfile is found); Octave prefers it
#                        to the .mex in the same folder
#   <command>_matlab  -> build/matlab/<command>.mexa64 / .mexmaci64 / .mexw64
#                        for MATLAB (when MATLAB is found; FindMatlab's
#                        matlab_add_mex)
# Each module exports only the symbol its host looks up (cmake/exports.txt):
# the MEX file mexFunction, the native module G<command>; on Windows too.

set(MATX_EXPORT_RULES ${CMAKE_CURRENT_LIST_DIR}/exports.txt)
set_property(DIRECTORY ${CMAKE_CURRENT_LIST_DIR}/.. APPEND PROPERTY
  CMAKE_CONFIGURE_DEPENDS ${MATX_EXPORT_RULES})
file(STRINGS ${MATX_EXPORT_RULES} MATX_EXPORT_LINES REGEX "^[a-z]+:")

if(MATX_OCTAVE)
  find_program(MKOCTFILE NAMES mkoctfile)
  if(MKOCTFILE)
    execute_process(COMMAND ${MKOCTFILE} -p OCTINCLUDEDIR
                    OUTPUT_VARIABLE OCTAVE_INCLUDE_DIR OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND ${MKOCTFILE} -p OCTLIBDIR
                    OUTPUT_VARIABLE OCTAVE_LIB_DIR OUTPUT_STRIP_TRAILING_WHITESPACE)
    message(STATUS "Octave MEX headers: ${OCTAVE_INCLUDE_DIR}")
  else()
    message(STATUS "mkoctfile not found: the Octave plug-ins are not built")
  endif()
endif()

if(MATX_MATLAB)
  find_package(Matlab QUIET COMPONENTS MX_LIBRARY)
endif()

# The rule of cmake/exports.txt for a module of <command> of <kind> (mex,
# oct), in the linker's form, written to the build tree and linked with.
function(matx_export_flags target command kind)
  set(symbol)
  foreach(line IN LISTS MATX_EXPORT_LINES)
    if(line MATCHES "^${kind}:[ \t]*([^ \t]+)[ \t]*([^ \t]*)")
      string(REPLACE "<command>" "${command}" symbol "${CMAKE_MATCH_1}")
      set(node "${CMAKE_MATCH_2}")
    endif()
  endforeach()
  if(NOT symbol)
    message(FATAL_ERROR "cmake/exports.txt: no rule for the kind ${kind}")
  endif()
  set(base ${PROJECT_BINARY_DIR}/exports/${command}.${kind})
  if(APPLE)
    file(CONFIGURE OUTPUT ${base}.exports CONTENT "_${symbol}\n")
    target_link_options(${target} PRIVATE "LINKER:-exported_symbols_list,${base}.exports")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${base}.exports)
  elseif(UNIX)
    file(CONFIGURE OUTPUT ${base}.map CONTENT "${node} { global: ${symbol}; local: *; };\n")
    target_link_options(${target} PRIVATE "LINKER:--version-script=${base}.map")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${base}.map)
  elseif(WIN32)
    matx_windows_exports(${target} ${symbol} ${base}.def)
  endif()
endfunction()

# On Windows MinGW-w64's linker exports every global name of a DLL that
# names no export, and a build's own flags may ask for it outright
# (--export-all-symbols): --exclude-all-symbols overrides both, whatever the
# order, and leaves what the module-definition file def lists: symbol alone.
# (DEFUN_DLD marks G<command> dllexport only where Octave was built with
# visibility flags, so the native module needs the file too.)
function(matx_windows_exports target symbol def)
  file(CONFIGURE OUTPUT ${def} CONTENT "EXPORTS\n    ${symbol}\n")
  target_link_options(${target} PRIVATE "LINKER:--exclude-all-symbols" "${def}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${def})
endfunction()

# The help-only <command>.m beside the sources, copied next to the plug-in
# so that `help <command>` works from the output folder.
function(matx_copy_help name dir)
  set(m ${CMAKE_CURRENT_SOURCE_DIR}/${name}.m)
  if(EXISTS ${m})
    configure_file(${m} ${dir}/${name}.m COPYONLY)
  endif()
endfunction()

function(matx_add_plugin)
  cmake_parse_arguments(P "" "NAME;OUTPUT_DIR" "SOURCES" ${ARGN})
  if(NOT P_OUTPUT_DIR)
    set(P_OUTPUT_DIR ${PROJECT_BINARY_DIR})
  endif()
  # Without SOURCES: the layers of cmake/layers.cmake, compiled once for
  # every module that holds them; MATLAB's mex builds compile the two
  # layers that include mex.h against MATLAB's own header.
  set(mex_layers)
  set(oct_layers)
  set(matlab_sources ${P_SOURCES})
  set(matlab_layers)
  if(NOT P_SOURCES)
    matx_module_layers(${P_NAME} mex mex_layers)
    matx_module_layers(${P_NAME} oct oct_layers)
    matx_source_list("${P_NAME} mex" entry)
    matx_source_list("plugin mex" adapter)
    set(matlab_sources ${entry} ${adapter})
    matx_module_layers(${P_NAME} mex matlab_layers)
    list(REMOVE_ITEM matlab_layers ${P_NAME}_entry_mex matx_adapter_mex)
  endif()
  if(MKOCTFILE AND OCTAVE_INCLUDE_DIR)
    set(t ${P_NAME}_mex)
    add_library(${t} MODULE ${P_SOURCES})
    target_link_libraries(${t} PRIVATE matx_root matx_octave_mex_header ${mex_layers})
    target_link_directories(${t} PRIVATE ${OCTAVE_LIB_DIR})
    target_link_libraries(${t} PRIVATE octinterp octave m)
    set_target_properties(${t} PROPERTIES
      PREFIX "" SUFFIX ".mex" OUTPUT_NAME ${P_NAME}
      LIBRARY_OUTPUT_DIRECTORY ${P_OUTPUT_DIR})
    matx_export_flags(${t} ${P_NAME} mex)
    # Octave's help reads the .m of the same name beside the plug-in.
    matx_copy_help(${P_NAME} ${P_OUTPUT_DIR})
  endif()
  if(MKOCTFILE AND OCTAVE_INCLUDE_DIR AND oct_layers)
    set(t ${P_NAME}_native)
    add_library(${t} MODULE)
    target_link_libraries(${t} PRIVATE matx_octave_headers ${oct_layers} m)
    set_target_properties(${t} PROPERTIES
      PREFIX "" SUFFIX ".oct" OUTPUT_NAME ${P_NAME}
      LIBRARY_OUTPUT_DIRECTORY ${P_OUTPUT_DIR})
    matx_export_flags(${t} ${P_NAME} oct)
    # The module reads its help from this .m when Octave loads it.
    matx_copy_help(${P_NAME} ${P_OUTPUT_DIR})
  endif()
  if(Matlab_FOUND)
    set(t ${P_NAME}_matlab)
    # matlab_add_mex links MATLAB's own export map (mexFunction, plus the
    # API-version symbol that MATLAB R2016b and later look for), so no
    # export flags of ours are added here.
    matlab_add_mex(NAME ${t} MODULE SRC ${matlab_sources} OUTPUT_NAME ${P_NAME}
      LINK_TO matx_root ${matlab_layers} m)
    set_target_properties(${t} PROPERTIES
      LIBRARY_OUTPUT_DIRECTORY ${P_OUTPUT_DIR}/matlab)
    matx_copy_help(${P_NAME} ${P_OUTPUT_DIR}/matlab)
  endif()
endfunction()
