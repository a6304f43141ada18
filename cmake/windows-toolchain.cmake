# Cross-building for 64-bit Windows with Debian's mingw-w64 (posix thread model,
# so std::thread and friends work), for the Windows edition (scripts/windows.sh)
# and its third-party libraries (scripts/deps/windows.sh).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${triplet}-windres)
set(CMAKE_AR ${triplet}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${triplet}-ranlib CACHE FILEPATH "")
set(CMAKE_FIND_ROOT_PATH /usr/${triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Windows keeps the stack 16-byte aligned, and GCC cannot realign it for the
# 32- and 64-byte vectors it spills in AVX code: the assembler writes every
# aligned vector move as an unaligned one, which is as fast on aligned data.
set(CMAKE_C_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
set(CMAKE_CXX_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
# Programs that start on a stock Windows: the C++ runtime, libgcc and winpthreads
# linked in, so only DLLs of Windows itself are imported.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
