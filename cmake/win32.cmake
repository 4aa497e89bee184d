# The Windows form, cross-built with mingw-w64 (mingw-w64-i686.cmake): the
# layers on the real platform, Varkel.dll, Ombrel.dll and their tests.
add_compile_options(${VARKEL_WARNINGS})
add_compile_definitions(UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0601)

include(cmake/require.cmake)
include(cmake/layers.cmake)
varkel_require(Threads "g++-mingw-w64-i686-posix")
enable_testing()

# Where Debian's packages put what the cross build takes from the host: set
# these for another layout.
set(VARKEL_GTEST_SOURCES /usr/src/googletest CACHE PATH "GoogleTest's sources (googletest)")
set(VARKEL_BOOST_HEADERS /usr/include/boost CACHE PATH "Boost's headers (libboost1.81-dev)")
set(VARKEL_CLI11_HEADERS /usr/include/CLI CACHE PATH "CLI11's headers (libcli11-dev)")
set(VARKEL_WINE_IDL /usr/include/wine/wine/windows CACHE PATH
    "Wine's Windows IDL files, for widl (libwine-dev:i386)")
set(VARKEL_WINE_TLB /usr/lib/i386-linux-gnu/wine/i386-windows CACHE PATH
    "Wine's standard type library stdole2.tlb (wine32:i386)")

# GoogleTest from its sources, built with the cross compiler.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${VARKEL_GTEST_SOURCES} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# Debian has no Boost for mingw: Boost.JSON and Boost.URL from their headers,
# compiled once here. The include root holds Boost alone, not the Linux
# headers beside it.
set(_boost_root ${CMAKE_BINARY_DIR}/include/boost)
file(MAKE_DIRECTORY ${_boost_root})
file(CREATE_LINK ${VARKEL_BOOST_HEADERS} ${_boost_root}/boost SYMBOLIC)
foreach(part json url)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/boost_${part}.cpp CONTENT "#include <boost/${part}/src.hpp>\n")
  add_library(varkel_boost_${part} STATIC ${CMAKE_BINARY_DIR}/boost_${part}.cpp)
  target_include_directories(varkel_boost_${part} SYSTEM PUBLIC ${_boost_root})
  add_library(Boost::${part} ALIAS varkel_boost_${part})
endforeach()
# CLI11 from Debian's headers, in an include root of its own as Boost's.
set(_cli11_root ${CMAKE_BINARY_DIR}/include/cli11)
file(MAKE_DIRECTORY ${_cli11_root})
file(CREATE_LINK ${VARKEL_CLI11_HEADERS} ${_cli11_root}/CLI SYMBOLIC)
add_library(varkel_cli11 INTERFACE)
target_include_directories(varkel_cli11 SYSTEM INTERFACE ${_cli11_root})
add_library(CLI11::CLI11 ALIAS varkel_cli11)

# widl takes the Windows IDL files and standard type library that Wine brings
# (VARKEL_WINE_IDL, VARKEL_WINE_TLB above).
enable_language(RC)

foreach(dir src/base src/platform src/crypto src/device src/card src/pin src/control token devices/sim
            devices/pcsc host tools/varkel tests installer/windows)
  add_subdirectory(${dir})
endforeach()
