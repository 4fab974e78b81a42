# Fails unless the plug-in PLUGIN defines, among its dynamic symbols, exactly
# mexFunction under the version node MEX and the node itself:
#     0000000000000000 A MEX
#     0000000000001290 T mexFunction@@MEX
#   cmake -DNM=<nm> -DPLUGIN=<file> -P check_exports.cmake
# A Windows DLL instead (OBJDUMP given): its export table, as objdump -p
# prints it, must name mexFunction alone (SYMBOL, when given, instead).
#   cmake -DOBJDUMP=<objdump> -DPLUGIN=<file> [-DSYMBOL=<name>] -P check_exports.cmake
if(OBJDUMP)
  if(NOT SYMBOL)
    set(SYMBOL mexFunction)
  endif()
  set(want ${SYMBOL})
  execute_process(COMMAND ${OBJDUMP} -p ${PLUGIN} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  # The name table's rows:  "\t[   0] +base[   1] 0000 mexFunction".
  string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table[^\n]*\n((\t\\[[^\n]*\n)*)" table "${out}")
  string(REGEX MATCHALL "[^\n]+" lines "${CMAKE_MATCH_1}")
  set(row "^.* ")
else()
  set(want "MEX;mexFunction@@MEX")
  execute_process(COMMAND ${NM} -D --defined-only ${PLUGIN}
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  string(REGEX MATCHALL "[^\n]+" lines "${out}")
  set(row "^[0-9a-fA-F]* *[A-Za-z] ")
endif()
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot read the symbols of ${PLUGIN}")
endif()
set(symbols)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "${row}" "" sym "${line}")
  list(APPEND symbols "${sym}")
endforeach()
list(SORT symbols)
if(NOT symbols STREQUAL want)
  message(FATAL_ERROR "${PLUGIN} exports more or less than ${want}: [${symbols}]\n${out}")
endif()
message(STATUS "${PLUGIN}: ${symbols}")
