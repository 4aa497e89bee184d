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
