# Cross-builds the 64-bit Windows program on Debian with mingw-w64 (GCC, posix threads)
# and runs the built programs under Wine wherever CMake runs them (test discovery, ctest).
#
# TWK_WINDOWS_DEPS: the folder holding the static libraries that Debian packages for
# Linux only (libpng, libjpeg, GoogleTest); scripts/build-windows.sh builds them there.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TWK_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TWK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TWK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TWK_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TWK_MINGW_TRIPLE} ${TWK_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The find root hides the host's packages; the framework's package serves both builds
# (its juceaide is a host program, its module sources hold the Windows code).
if(NOT JUCE_DIR)
    file(GLOB twk_juce_dirs /usr/lib/x86_64-linux-gnu/cmake/JUCE-*)
    if(twk_juce_dirs)
        list(GET twk_juce_dirs 0 twk_juce_dir)
        set(JUCE_DIR ${twk_juce_dir} CACHE PATH "The host's JUCE package")
    endif()
endif()

# The C and C++ runtimes and zlib linked in: the programs import nothing but system DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT -s)
set(ZLIB_USE_STATIC_LIBS ON)

# Wine in a prefix inside the build folder, never the user's own.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh ${CMAKE_BINARY_DIR}/wine-prefix)
