# Fast paths are written for x86-64; elsewhere the plain route does all the
# work.
set(ICV_FAST_PATHS_BUILT OFF)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(ICV_FAST_PATHS_BUILT ON)
endif()

# Code that becomes part of a conversion module: hidden unless exported on
# purpose, and with its assertions kept in every build type.
function(icv_module_code target)
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_compile_options(${target} PRIVATE -UNDEBUG)
  target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}")
endfunction()

# icv_add_module(<target> NAME <FROM%TO> PAIRING <source>
#                [SOURCES ...] [LIBRARIES ...] [TRANSLIT_PATH <path>] [DIRECTORY <dir>])
# Builds the module <dir>/<FROM%TO>.so from a pairing source and the engine.
# It exports exactly the entry points and the engine's three functions.
function(icv_add_module target)
  cmake_parse_arguments(M "" "NAME;PAIRING;TRANSLIT_PATH;DIRECTORY" "SOURCES;LIBRARIES" ${ARGN})
  if(NOT M_TRANSLIT_PATH)
    set(M_TRANSLIT_PATH "${GENERIC_ICONV_TRANSLIT_PATH}")
  endif()
  if(NOT M_DIRECTORY)
    set(M_DIRECTORY "${ICV_MODULE_DIR}")
  endif()
  add_library(${target} MODULE
    "${M_PAIRING}" "${PROJECT_SOURCE_DIR}/generic_iconv/generic_iconv_open_close.cpp" ${M_SOURCES})
  icv_module_code(${target})
  target_compile_definitions(${target} PRIVATE
    GENERIC_ICONV_TRANSLIT_PATH="${M_TRANSLIT_PATH}")
  target_link_libraries(${target} PRIVATE icv_engine ${M_LIBRARIES} ${CMAKE_DL_LIBS})
  set(exports "${PROJECT_SOURCE_DIR}/modules/exports.map")
  target_link_options(${target} PRIVATE "-Wl,--version-script=${exports}")
  if(NOT ICV_SANITIZE)
    target_link_options(${target} PRIVATE "-Wl,-z,defs")
  endif()
  set_target_properties(${target} PROPERTIES
    PREFIX "" SUFFIX ".so" OUTPUT_NAME "${M_NAME}"
    LIBRARY_OUTPUT_DIRECTORY "${M_DIRECTORY}"
    LINK_DEPENDS "${exports}")
  if(M_DIRECTORY STREQUAL ICV_MODULE_DIR)
    set_property(GLOBAL APPEND PROPERTY ICV_MODULES_IN_MODULE_DIR ${target})
  endif()
endfunction()
