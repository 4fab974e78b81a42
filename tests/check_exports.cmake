# Fails unless the module PLUGIN of kind KIND defines, among its dynamic
# symbols, exactly what its host looks up: a MEX file (mex) mexFunction under
# the version node MEX, and the node itself; an Octave-native module (oct)
# G<command> alone, <command> being the file's name:
#     0000000000000000 A MEX                    (mex)
#     0000000000001290 T mexFunction@@MEX
#     0000000000004a10 T GfillVoids             (oct, fillVoids.oct)
#   cmake -DNM=<nm> -DKIND=<mex|oct> -DPLUGIN=<file> -P check_exports.cmake
# Several files may be given, separated by semicolons (PLUGIN="a.mex;b.mex").
# A Windows DLL instead (OBJDUMP given): its export table, as objdump -p
# prints it, must name the same symbol alone (no version nodes there):
#     [   0] mexFunction
#   cmake -DOBJDUMP=<objdump> -DKIND=<mex|oct> -DPLUGIN=<file> -P check_exports.cmake
foreach(plugin IN LISTS PLUGIN)
  if(OBJDUMP)
    execute_process(COMMAND ${OBJDUMP} -p ${plugin} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
    # The rows of the name table, up to the blank line after it.
    string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table[^\n]*\n((\t\\[[^\n]*\n)*)" table "${out}")
    string(REGEX MATCHALL "[^\n]+" lines "${CMAKE_MATCH_1}")
    set(row "^.* ")
  else()
    execute_process(COMMAND ${NM} -D --defined-only ${plugin}
                    OUTPUT_VARIABLE out RESULT_VARIABLE rc)
    string(REGEX MATCHALL "[^\n]+" lines "${out}")
    set(row "^[0-9a-fA-F]* *[A-Za-z] ")
  endif()
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP}${NM} failed on ${plugin}")
  endif()
  set(symbols)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "${row}" "" sym "${line}")
    # llvm-nm names the version node after itself (MEX@@MEX), GNU nm plainly.
    string(REGEX REPLACE "^MEX@@MEX$" "MEX" sym "${sym}")
    list(APPEND symbols "${sym}")
  endforeach()
  list(SORT symbols)
  get_filename_component(command ${plugin} NAME_WE)
  if(KIND STREQUAL "mex" AND OBJDUMP)
    set(want "mexFunction")
  elseif(KIND STREQUAL "mex")
    set(want "MEX;mexFunction@@MEX")
  elseif(KIND STREQUAL "oct")
    set(want "G${command}")
  else()
    message(FATAL_ERROR "KIND is \"${KIND}\", not mex or oct")
  endif()
  if(NOT symbols STREQUAL want)
    message(FATAL_ERROR "${plugin} exports more or less than ${want}:\n${out}")
  endif()
  message(STATUS "${plugin}: ${symbols}")
endforeach()
