find_package(PkgConfig REQUIRED)
pkg_check_modules(MOSQUITTO REQUIRED IMPORTED_TARGET libmosquitto)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
# libcups: through pkg-config where the package has a cups.pc, else through
# CMake's own FindCups (Debian 12's libcups2-dev ships only cups-config).
# Either way the layers link PkgConfig::CUPS.
pkg_check_modules(CUPS QUIET IMPORTED_TARGET cups)
if(NOT CUPS_FOUND)
  find_package(Cups REQUIRED)
  add_library(PkgConfig::CUPS INTERFACE IMPORTED)
  target_link_libraries(PkgConfig::CUPS INTERFACE Cups::Cups)
endif()
find_package(nlohmann_json 3.11 REQUIRED)
find_package(simdjson 3.0 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(OpenSSL REQUIRED)

# Qt's automoc of a target is not rerun when a globbed folder gains a header
# (its dependency file lists only the headers it saw before), so a new
# Q_OBJECT class would stay without its meta-object code. When the target's
# source list differs from the last configure, the automoc stamp is removed,
# which makes the next build run automoc again.
function(orvento_automoc_follows name)
  list(JOIN ARGN "\n" listing)
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${name}_sources.txt)
  set(previous "")
  if(EXISTS ${file})
    file(READ ${file} previous)
  endif()
  if(NOT previous STREQUAL listing)
    file(WRITE ${file} "${listing}")
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen/timestamp)
  endif()
endfunction()

# orvento_layer(NAME DIRS dir... LINK target...)
# A static library made of every source file in the given folders. A layer
# without sources yet is an interface library, so the link graph stays whole.
function(orvento_layer name)
  cmake_parse_arguments(L "" "" "DIRS;LINK" ${ARGN})
  set(sources)
  foreach(dir IN LISTS L_DIRS)
    file(GLOB found CONFIGURE_DEPENDS
      ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.h)
    list(APPEND sources ${found})
  endforeach()
  set(has_cpp FALSE)
  foreach(s IN LISTS sources)
    if(s MATCHES "\\.cpp$")
      set(has_cpp TRUE)
    endif()
  endforeach()
  if(has_cpp)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${L_LINK})
    set_target_properties(${name} PROPERTIES AUTOMOC ON POSITION_INDEPENDENT_CODE ON)
    orvento_automoc_follows(${name} ${sources})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${L_LINK})
  endif()
endfunction()
