# Shared part of the mingw-w64 toolchain files; NORV_TRIPLE names the target.
set(CMAKE_C_COMPILER ${NORV_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${NORV_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${NORV_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${NORV_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Test programs run under Wine, in the build tree's own prefix.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
