# The code of the module is built as layers, one library per src/ folder,
# and so are the parts around it (token/, devices/, host/, tools/). A layer
# sees only its own headers and those of the layers it links, each under its
# folder's name ("card/apdu.h"): a layer's include root holds one link named
# after the folder, so an include from a layer above it fails.

# varkel_layer_headers(TARGET FOLDER [INTERFACE] [ONLY headers...]): TARGET
# gives FOLDER's headers; with ONLY just those, for code that may use no more
# of the folder (a contract, identifiers).
function(varkel_layer_headers target folder)
  cmake_parse_arguments(H "INTERFACE" "" "ONLY" ${ARGN})
  if(H_ONLY)
    set(root ${CMAKE_BINARY_DIR}/include/${target})
    file(MAKE_DIRECTORY ${root}/${folder})
    foreach(header ${H_ONLY})
      file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${root}/${folder}/${header} SYMBOLIC)
    endforeach()
  else()
    set(root ${CMAKE_BINARY_DIR}/include/${folder})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)
  endif()
  if(H_INTERFACE)
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

# varkel_unloadable(TARGETS...): code of a library that is loaded and freed
# at run time (the module, the device libraries). GCC's unique symbols would
# keep such a library loaded after its last FreeLibrary.
function(varkel_unloadable)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    foreach(target ${ARGN})
      target_compile_options(${target} PRIVATE -fno-gnu-unique)
    endforeach()
  endif()
endfunction()

# varkel_layer(NAME SOURCES... USES layers-and-libraries...): the static
# library varkel_NAME from the calling folder, a part of the module.
function(varkel_layer name)
  cmake_parse_arguments(L "" "" "SOURCES;USES" ${ARGN})
  set(target varkel_${name})
  add_library(${target} STATIC ${L_SOURCES} ${L_UNPARSED_ARGUMENTS})
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  varkel_layer_headers(${target} ${folder})
  target_link_libraries(${target} PUBLIC ${L_USES})
  varkel_unloadable(${target})
  set_property(GLOBAL APPEND PROPERTY VARKEL_MODULE_LAYERS ${target})
endfunction()

# varkel_link_module_code(TARGET): TARGET links every layer whole, as the
# module does, so the module's global objects (the device library binding
# among them) are in it even where nothing names them.
function(varkel_link_module_code target)
  get_property(layers GLOBAL PROPERTY VARKEL_MODULE_LAYERS)
  # The top layer brings the others, each once.
  list(GET layers -1 top)
  target_link_libraries(${target} PRIVATE ${top})
  list(JOIN layers "," joined)
  set_property(TARGET ${target} APPEND PROPERTY LINK_LIBRARY_OVERRIDE "WHOLE_ARCHIVE,${joined}")
endfunction()
