# The Windows form, cross-built with mingw-w64 (mingw-w64-i686.cmake): the
# layers on the real platform, Varkel.dll, Ombrel.dll and their tests.
add_compile_options(${VARKEL_WARNINGS})
add_compile_definitions(UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0601)

include(cmake/require.cmake)
include(cmake/layers.cmake)
varkel_require(Threads "g++-mingw-w64-i686-posix")
enable_testing()

# Debian's GoogleTest sources, built with the cross compiler.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# Debian has no Boost for mingw: Boost.JSON from its headers, compiled once
# here. The include root holds Boost alone, not the Linux headers beside it.
set(_boost_root ${CMAKE_BINARY_DIR}/include/boost)
file(MAKE_DIRECTORY ${_boost_root})
file(CREATE_LINK /usr/include/boost ${_boost_root}/boost SYMBOLIC)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/boost_json.cpp CONTENT "#include <boost/json/src.hpp>\n")
add_library(varkel_boost_json STATIC ${CMAKE_BINARY_DIR}/boost_json.cpp)
target_include_directories(varkel_boost_json SYSTEM PUBLIC ${_boost_root})
add_library(Boost::json ALIAS varkel_boost_json)
# CLI11 from Debian's headers, in an include root of its own as Boost's.
set(_cli11_root ${CMAKE_BINARY_DIR}/include/cli11)
file(MAKE_DIRECTORY ${_cli11_root})
file(CREATE_LINK /usr/include/CLI ${_cli11_root}/CLI SYMBOLIC)
add_library(varkel_cli11 INTERFACE)
target_include_directories(varkel_cli11 SYSTEM INTERFACE ${_cli11_root})
add_library(CLI11::CLI11 ALIAS varkel_cli11)

# widl and the Windows IDL files and standard type library that Wine brings.
set(VARKEL_WINE_IDL /usr/include/wine/wine/windows)
set(VARKEL_WINE_TLB /usr/lib/i386-linux-gnu/wine/i386-windows)
enable_language(RC)

foreach(dir src/base src/platform src/crypto src/device src/card src/pin src/control token devices/sim
            devices/pcsc host tools/varkel tests installer/windows)
  add_subdirectory(${dir})
endforeach()
