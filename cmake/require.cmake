# varkel_require(PACKAGE DEBIAN_PACKAGE [find_package arguments...]): finds
# PACKAGE or stops the configure, naming the Debian package that brings it
# (scripts/setup installs them all).
macro(varkel_require package debian)
  find_package(${package} ${ARGN})
  if(NOT ${package}_FOUND)
    message(FATAL_ERROR "${package} not found: install the Debian package ${debian} (scripts/setup does)")
  endif()
endmacro()
