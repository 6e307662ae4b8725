# The dependency rule of the rooms, checked on every product source:
#   app -> archive -> formats -> support
# a file includes headers of its own room and of the rooms below it, never
# above; and only the hosts' folders (support/posix/, support/win/) include
# host headers (a C header <x.h> or one in a folder <sys/x.h>) or a host
# folder's own headers, each only its own; a library's header only in the
# one file that wraps it (below), except nlohmann's JSON (<nlohmann/...>),
# header-only, which may be included anywhere. Nothing outside the rooms
# (the tests' kit, the fuzz harness) is included, and with -DBINARY the
# built programs are checked to hold none of the tests' stand-ins.
#   cmake -DROOT=<source dir> [-DBINARY=<program>[;<program>...]] -P tests/include_rule.cmake
set(levels support formats archive app)
set(library_headers "support/raw_lzma.cpp:<lzma.h>")
set(broken "")
foreach(room IN LISTS levels)
  list(FIND levels ${room} own)
  file(GLOB_RECURSE sources "${ROOT}/${room}/*.h" "${ROOT}/${room}/*.cpp")
  foreach(source IN LISTS sources)
    file(RELATIVE_PATH shown "${ROOT}" "${source}")
    set(host "")
    if(shown MATCHES "^support/([a-z]+)/")
      set(host "${CMAKE_MATCH_1}")
    endif()
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS includes)
      if(line MATCHES "\"([a-z_]+)/")
        list(FIND levels "${CMAKE_MATCH_1}" target)
        if(target EQUAL -1)
          list(APPEND broken "${shown}: ${line} (outside the product)")
        elseif(target GREATER own)
          list(APPEND broken "${shown}: ${line} (${room} may not include ${CMAKE_MATCH_1}/)")
        endif()
      endif()
      set(library -1)
      if(line MATCHES "(<[^>]*>)")
        list(FIND library_headers "${shown}:${CMAKE_MATCH_1}" library)
      endif()
      if(host STREQUAL "" AND library EQUAL -1 AND line MATCHES "<[^>]*(\\.h|/)[^>]*>" AND NOT line MATCHES "<nlohmann/")
        list(APPEND broken "${shown}: ${line} (a host header outside support/posix/ and support/win/)")
      endif()
      if(line MATCHES "\"support/([a-z]+)/" AND NOT CMAKE_MATCH_1 STREQUAL host)
        list(APPEND broken "${shown}: ${line} (the inside of support/${CMAKE_MATCH_1}/ outside it)")
      endif()
    endforeach()
  endforeach()
endforeach()
foreach(program IN LISTS BINARY)
  file(STRINGS "${program}" fakes REGEX "MemoryFileStore|MemoryByteFile" LIMIT_COUNT 1)
  if(fakes)
    list(APPEND broken "${program} holds test code: ${fakes}")
  endif()
endforeach()
if(broken)
  list(JOIN broken "\n" text)
  message(FATAL_ERROR "includes against the dependency rule:\n${text}")
endif()
message(STATUS "every include follows app -> archive -> formats -> support")
