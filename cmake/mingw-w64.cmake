# Cross-build for 64-bit Windows with Debian's mingw-w64 (posix threads);
# test programs run under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(DALVOREN_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${DALVOREN_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DALVOREN_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${DALVOREN_MINGW_PREFIX}-windres)
# cpack strips with it: the host's strip does not know Windows programs.
set(CMAKE_STRIP ${DALVOREN_MINGW_PREFIX}-strip)

# Beside the compiler's own libraries, those built for the target by
# .ci/windows (liblzma, static).
set(DALVOREN_MINGW_LIBS ${CMAKE_CURRENT_LIST_DIR}/../build-windows-libs)
set(CMAKE_FIND_ROOT_PATH /usr/${DALVOREN_MINGW_PREFIX} ${DALVOREN_MINGW_LIBS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One self-contained .exe: no mingw runtime DLLs to carry along.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(DALVOREN_WINE NAMES wine wine64)
if(DALVOREN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${DALVOREN_WINE})
endif()
