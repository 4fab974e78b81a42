# Every list of sources.txt compiled once, as an object library per layer,
# and linked into each module, test, fuzzer and benchmark that holds it:
#
#   matx_library              "library": the view library and the runtime
#   matx_rules                "plugin": the argument rules
#   <command>_kernel          "<command> kernel"
#   <command>_command         "<command> command"
#   matx_references           reference/: the straightforward algorithms
#
# The layers that include mex.h are compiled once for each mex.h they are
# built against (MATLAB's own mex builds compile theirs themselves):
#
#   matx_adapter_mex          "plugin mex"         Octave's mex.h (the .mex modules)
#   <command>_entry_mex       "<command> mex"
#   matx_adapter_testhost     "plugin mex"         testhost/mex.h (tests, fuzzers)
#   <command>_entry_testhost  "<command> mex"
#   matx_adapter_oct          "plugin oct"         Octave's own headers (the .oct modules)
#   <command>_entry_oct       "<command> oct"
#
#   matx_module_layers(<command> <host> <var>)
#       the layers of a module of <command> for <host> (mex, oct or
#       testhost) into <var>: the entry point, the adapter, the command, the
#       kernel, the rules and the library
#
# Every layer carries the global flags (the bit-fixing ones of sources.txt,
# the warnings, the sanitizers' and the fuzzers' instrumentation where they
# are on) and is position-independent (CMAKE_POSITION_INDEPENDENT_CODE), so
# the same objects serve a shared module and an executable.  A layer is
# built only where something links it (EXCLUDE_FROM_ALL).

# The project's root on the include path: every source includes its
# headers as "<folder>/<file>.h".
add_library(matx_root INTERFACE)
target_include_directories(matx_root INTERFACE ${PROJECT_SOURCE_DIR})

# Octave's headers as system headers: their own warnings are not ours and
# must not fail a -Werror build.
if(MKOCTFILE AND OCTAVE_INCLUDE_DIR)
  add_library(matx_octave_mex_header INTERFACE)
  target_include_directories(matx_octave_mex_header SYSTEM INTERFACE ${OCTAVE_INCLUDE_DIR})
  # <octave/oct.h> and the headers it includes by their bare names.
  add_library(matx_octave_headers INTERFACE)
  target_include_directories(matx_octave_headers SYSTEM INTERFACE
    ${OCTAVE_INCLUDE_DIR}/.. ${OCTAVE_INCLUDE_DIR})
  target_link_directories(matx_octave_headers INTERFACE ${OCTAVE_LIB_DIR})
  target_link_libraries(matx_octave_headers INTERFACE octinterp octave)
endif()

# matx_layer(<name> <list> [<usage targets>...]): the object library <name>
# of the items of <list>.
function(matx_layer name list)
  matx_source_list("${list}" sources)
  add_library(${name} OBJECT EXCLUDE_FROM_ALL ${sources})
  target_link_libraries(${name} PUBLIC matx_root ${ARGN})
endfunction()

matx_layer(matx_library library)
matx_layer(matx_rules plugin)
add_library(matx_references OBJECT EXCLUDE_FROM_ALL
  ${PROJECT_SOURCE_DIR}/reference/fill_positive_mean_ref.c
  ${PROJECT_SOURCE_DIR}/reference/max_filter_ref.c)
target_link_libraries(matx_references PUBLIC matx_root)

matx_layer(matx_adapter_testhost "plugin mex" testhost_mex_header)
if(TARGET matx_octave_mex_header)
  matx_layer(matx_adapter_mex "plugin mex" matx_octave_mex_header)
  matx_layer(matx_adapter_oct "plugin oct" matx_octave_headers)
endif()

foreach(cmd IN LISTS MATX_COMMANDS)
  matx_layer(${cmd}_kernel "${cmd} kernel")
  matx_layer(${cmd}_command "${cmd} command")
  matx_layer(${cmd}_entry_testhost "${cmd} mex" testhost_mex_header)
  if(TARGET matx_octave_mex_header)
    matx_layer(${cmd}_entry_mex "${cmd} mex" matx_octave_mex_header)
    matx_layer(${cmd}_entry_oct "${cmd} oct" matx_octave_headers)
  endif()
endforeach()

function(matx_module_layers command host var)
  set(${var} ${command}_entry_${host} matx_adapter_${host} ${command}_command
    ${command}_kernel matx_rules matx_library PARENT_SCOPE)
endfunction()
