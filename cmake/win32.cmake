# The Windows form, cross-built with mingw-w64 (see mingw-w64-i686.cmake):
# the parts of the shared sources that build on the real platform so far.
add_compile_options(-Wall -Wextra -Werror -Wshadow)
add_compile_definitions(UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0601)

find_package(Threads REQUIRED)
include_directories(${CMAKE_SOURCE_DIR}/src)
enable_testing()

# Debian's GoogleTest sources, built with the cross compiler.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

add_library(varkel_crypto STATIC
  src/base/hex.cpp
  src/crypto/cryptoapi/provider.cpp
  src/crypto/cryptoapi/digest.cpp
  src/crypto/cryptoapi/ecb_cipher.cpp
)
target_link_libraries(varkel_crypto PUBLIC advapi32)

# varkel_wine_test(NAME SOURCES... [LIBS ...]): one GoogleTest program, run
# whole as one test under Wine (a fresh prefix boots for each run).
function(varkel_wine_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  add_test(NAME win32.${name} COMMAND ${name} --gtest_color=no)
endfunction()

varkel_wine_test(crypto_unit_tests
  SOURCES tests/unit/base/hex_test.cpp tests/unit/crypto/digest_primitives_test.cpp
          tests/unit/crypto/ecb_cipher_test.cpp
  LIBS varkel_crypto
)

# The control's resources; the type library is built by widl from the IDL
# that `varkel typelib` prints.
enable_language(RC)
set(VARKEL_WINE_IDL /usr/include/wine/wine/windows)
set(VARKEL_WINE_TLB /usr/lib/i386-linux-gnu/wine/i386-windows)
set(_win ${CMAKE_SOURCE_DIR}/src/control/win32)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/varkel.tlb
  COMMAND ${VARKEL_WIDL} -t -I${VARKEL_WINE_IDL} -I${_win} -L${VARKEL_WINE_TLB}
          -o ${CMAKE_BINARY_DIR}/varkel.tlb ${_win}/typelib.idl
  DEPENDS ${_win}/typelib.idl ${_win}/varkel.idl
  COMMENT "Type library (widl)")
set_source_files_properties(${_win}/varkel.rc PROPERTIES
  OBJECT_DEPENDS "${CMAKE_BINARY_DIR}/varkel.tlb;${_win}/varkel.bmp")
add_library(varkel_resources OBJECT ${_win}/varkel.rc)
target_include_directories(varkel_resources PRIVATE ${CMAKE_BINARY_DIR} ${_win})

add_executable(resources_test tests/win32/resources_test.cpp $<TARGET_OBJECTS:varkel_resources>)
target_link_libraries(resources_test PRIVATE GTest::gtest version oleaut32)
add_test(NAME win32.resources_test COMMAND resources_test --gtest_color=no)
