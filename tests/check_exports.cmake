# Fails unless the plug-in PLUGIN defines, among its dynamic symbols, exactly
# mexFunction under the version node MEX and the node itself:
#     0000000000000000 A MEX
#     0000000000001290 T mexFunction@@MEX
#   cmake -DNM=<nm> -DPLUGIN=<file> -P check_exports.cmake
execute_process(COMMAND ${NM} -D --defined-only ${PLUGIN}
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${PLUGIN}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${out}")
set(symbols)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" sym "${line}")
  list(APPEND symbols "${sym}")
endforeach()
list(SORT symbols)
if(NOT symbols STREQUAL "MEX;mexFunction@@MEX")
  message(FATAL_ERROR "${PLUGIN} exports more or less than mexFunction@@MEX:\n${out}")
endif()
message(STATUS "${PLUGIN}: ${symbols}")
