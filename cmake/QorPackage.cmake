# Installs one of the C libraries as a package: its header, its shared and static builds as the
# imported targets qor::<name> and qor::<name>_static, a CMake package config and a pkg-config file.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The libraries a C linker does not add by itself but the C++ code in a static library needs.
set(QOR_CXX_RUNTIME_LIBS ${CMAKE_CXX_IMPLICIT_LINK_LIBRARIES})
if(CMAKE_C_IMPLICIT_LINK_LIBRARIES)
  list(REMOVE_ITEM QOR_CXX_RUNTIME_LIBS ${CMAKE_C_IMPLICIT_LINK_LIBRARIES})
endif()
list(REMOVE_DUPLICATES QOR_CXX_RUNTIME_LIBS)

# qor_library_settings(<target>): what both builds of each C library share. Its header is
# "<dir>/<name>.h" from the project root and "<name>.h" from its own folder in the tree, and
# <name>.h once installed; only the qor_ functions are exported; the sanitizer build also checks
# that every double the library converts to an integer is in range, which -fsanitize=undefined
# leaves out.
function(qor_library_settings target)
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
                                              $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}>
                                              $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  set_target_properties(${target} PROPERTIES C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden
                                             VISIBILITY_INLINES_HIDDEN ON)
  # The math bridge calls only the math library, so the linker would leave the C library out of
  # its dependencies; a shared library names it all the same, so that it is loaded first.
  get_target_property(type ${target} TYPE)
  if(type STREQUAL SHARED_LIBRARY)
    target_link_options(${target} PRIVATE LINKER:--push-state,--no-as-needed,-lc,--pop-state)
    if(NOT EMSCRIPTEN)
      target_link_options(${target} PRIVATE LINKER:--version-script=${PROJECT_SOURCE_DIR}/cmake/qor_exports.map)
      set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/qor_exports.map)
    endif()
  endif()
  if(LUVEX_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=float-cast-overflow)
    target_link_options(${target} PUBLIC $<BUILD_INTERFACE:-fsanitize=float-cast-overflow>)
  endif()
endfunction()

# qor_install_library(<package> HEADER <file> [PRIVATE_LIBS <lib>...] [CXX_RUNTIME])
#   <package> is both the shared target and the package name; <package>_static is its static twin.
#   PRIVATE_LIBS are what static linking needs beyond the libraries' own link dependencies;
#   CXX_RUNTIME adds the C++ runtime to them, for a static library whose code uses it.
function(qor_install_library package)
  cmake_parse_arguments(PARSE_ARGV 1 arg "CXX_RUNTIME" "HEADER" "PRIVATE_LIBS")
  if(arg_CXX_RUNTIME)
    # A program linked by the C++ compiler gets the runtime anyway; one linked by the C compiler
    # (a C project that never enabled C++) must be given it.
    foreach(lib ${QOR_CXX_RUNTIME_LIBS})
      target_link_libraries(${package}_static INTERFACE $<$<NOT:$<LINK_LANGUAGE:CXX>>:${lib}>)
    endforeach()
    list(PREPEND arg_PRIVATE_LIBS ${QOR_CXX_RUNTIME_LIBS})
    list(REMOVE_DUPLICATES arg_PRIVATE_LIBS)
  endif()
  string(REGEX REPLACE "^qor_" "" short ${package})
  get_target_property(version ${package} VERSION)
  set_target_properties(${package} PROPERTIES EXPORT_NAME ${short})
  set_target_properties(${package}_static PROPERTIES EXPORT_NAME ${short}_static)
  add_library(qor::${short} ALIAS ${package})
  add_library(qor::${short}_static ALIAS ${package}_static)

  # Two install components, which the Debian packages follow: the shared library under its
  # SONAME is the runtime component <package>; the link-time name, the static library, the
  # header and the package files are the development component qor_dev.
  set(cmakedir ${CMAKE_INSTALL_LIBDIR}/cmake/${package})
  install(TARGETS ${package} ${package}_static EXPORT ${package}-targets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${package} NAMELINK_COMPONENT qor_dev
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT qor_dev
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${package})
  install(FILES ${arg_HEADER} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT qor_dev)
  install(EXPORT ${package}-targets NAMESPACE qor:: DESTINATION ${cmakedir} COMPONENT qor_dev)

  configure_package_config_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/${package}-config.cmake.in
                                ${CMAKE_CURRENT_BINARY_DIR}/${package}-config.cmake
                                INSTALL_DESTINATION ${cmakedir})
  write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/${package}-config-version.cmake
                                   VERSION ${version} COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${package}-config.cmake
                ${CMAKE_CURRENT_BINARY_DIR}/${package}-config-version.cmake
          DESTINATION ${cmakedir} COMPONENT qor_dev)

  # The .pc file names the prefix that `cmake --install --prefix` is given, so it is written
  # when installing, not when configuring.
  set(libs_private "")
  foreach(lib ${arg_PRIVATE_LIBS})
    string(APPEND libs_private " -l${lib}")
  endforeach()
  string(STRIP "${libs_private}" libs_private)
  foreach(kind LIBDIR INCLUDEDIR)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
      set(pc_${kind} "${CMAKE_INSTALL_${kind}}")
    else()
      set(pc_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
    endif()
  endforeach()
  set(pc_file ${CMAKE_CURRENT_BINARY_DIR}/pkgconfig/${package}.pc)
  install(CODE "
    set(QOR_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    set(QOR_PC_LIBDIR [[${pc_LIBDIR}]])
    set(QOR_PC_INCLUDEDIR [[${pc_INCLUDEDIR}]])
    set(QOR_PC_VERSION [[${version}]])
    set(QOR_PC_LIBS_PRIVATE [[${libs_private}]])
    configure_file([[${CMAKE_CURRENT_FUNCTION_LIST_DIR}/${package}.pc.in]] [[${pc_file}]] @ONLY)"
    COMPONENT qor_dev)
  install(FILES ${pc_file} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT qor_dev)
endfunction()
