# Reads sources.txt, the one list of sources and bit-fixing flags:
#
#   matx_source_list(<list> <var>)   the items of <list> ("fillVoids kernel",
#                                    "library", ...), as absolute paths
#   MATX_BIT_FLAGS                   the items of "flags"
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

matx_manifest_items(flags MATX_BIT_FLAGS)
