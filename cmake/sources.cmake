# Reads sources.txt, the one list of sources and bit-fixing flags:
#
#   matx_source_list(<list> <var>)   the items of <list> ("fillVoids kernel",
#                                    "library", ...), as absolute paths
#   MATX_BIT_FLAGS                   the items of "flags"
#   MATX_COMMANDS                    the items of "commands"
set(MATX_SOURCE_MANIFEST ${CMAKE_CURRENT_LIST_DIR}/../sources.txt)
set_property(DIRECTORY ${CMAKE_CURRENT_LIST_DIR}/.. APPEND PROPERTY
  CMAKE_CONFIGURE_DEPENDS ${MATX_SOURCE_MANIFEST})
file(STRINGS ${MATX_SOURCE_MANIFEST} MATX_MANIFEST_LINES REGEX "^[^#].*:")
get_filename_component(MATX_MANIFEST_ROOT ${MATX_SOURCE_MANIFEST} DIRECTORY)

function(matx_manifest_items list var)
  set(items)
  foreach(line IN LISTS MATX_MANIFEST_LINES)
    if(line MATCHES "^([^:]+):(.*)$")
      string(STRIP "${CMAKE_MATCH_1}" name)
      if(name STREQUAL list)
        string(STRIP "${CMAKE_MATCH_2}" rest)
        separate_arguments(more UNIX_COMMAND "${rest}")
        list(APPEND items ${more})
      endif()
    endif()
  endforeach()
  if(NOT items)
    message(FATAL_ERROR "sources.txt: no list \"${list}\"")
  endif()
  set(${var} ${items} PARENT_SCOPE)
endfunction()

function(matx_source_list list var)
  matx_manifest_items("${list}" items)
  set(paths)
  foreach(f IN LISTS items)
    list(APPEND paths ${MATX_MANIFEST_ROOT}/${f})
  endforeach()
  set(${var} ${paths} PARENT_SCOPE)
endfunction()

# The entry side of a module of <command> for <host>: "<command> <host>" and
# "<command> command" into <entry_var>, "plugin" and "plugin <host>" into
# <plugin_var> (the kernel and the library are the other lists).
function(matx_module_sources command host entry_var plugin_var)
  matx_source_list("${command} ${host}" entry)
  matx_source_list("${command} command" cmd)
  matx_source_list(plugin rules)
  matx_source_list("plugin ${host}" adapter)
  set(${entry_var} ${entry} ${cmd} PARENT_SCOPE)
  set(${plugin_var} ${rules} ${adapter} PARENT_SCOPE)
endfunction()

matx_manifest_items(flags MATX_BIT_FLAGS)
matx_manifest_items(commands MATX_COMMANDS)
