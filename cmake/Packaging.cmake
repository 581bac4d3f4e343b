# Debian packages from the install components, made with `cpack -G DEB` in a build tree: the
# command with everything installed without a component of its own (programs, manual pages,
# completion, editor support, examples, library scripts), one runtime package per shared library
# named after its SONAME, and one development package.
get_target_property(qor_mathbridge_soversion qor_mathbridge SOVERSION)
get_target_property(qor_wendrel_soversion qor_wendrel SOVERSION)
set(qor_mathbridge_deb libqor-mathbridge${qor_mathbridge_soversion})
set(qor_wendrel_deb libqor-wendrel${qor_wendrel_soversion})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME luvex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Luvex developers")
set(CPACK_PACKAGE_CONTACT "Luvex maintainers <maintainers@luvex.invalid>")
set(CPACK_PACKAGE_HOMEPAGE_URL "")
# The files go to /usr through DESTDIR, so that what names the prefix (the pkg-config files) names
# /usr and not the staging folder.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
# One package per group: each library component is a group of its own, and every other install
# component (the command's, and any that a program added later names) joins the command's group.
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(luvex_library_components qor_mathbridge qor_wendrel qor_dev)
get_cmake_property(CPACK_COMPONENTS_ALL COMPONENTS)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY "=")
# dpkg-shlibdeps runs inside each package's staging folder; the media library needs the math
# bridge, which lies in its sibling's (and so would a program linked to the shared libraries).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ../qor_mathbridge/usr/${CMAKE_INSTALL_LIBDIR}
    ../qor_wendrel/usr/${CMAKE_INSTALL_LIBDIR})

set(CPACK_DEBIAN_LUVEX_PACKAGE_NAME luvex)
set(CPACK_DEBIAN_LUVEX_PACKAGE_SECTION interpreters)
set(CPACK_DEBIAN_LUVEX_PACKAGE_RECOMMENDS bash-completion)
set(CPACK_DEBIAN_LUVEX_DESCRIPTION "scripting language for reproducible sound, images and MIDI
Luvex turns a few numbers and a seed into WAV audio, PPM frames, MIDI files
and small JSON documents, the same bytes on every run and every machine.
This package holds the luvex command, luvex-lint, which finds the mistakes
that scripts make silently, and luvex-lsp, which shows them in editors, with
their manual pages and bash completion, the editor support, the examples and
the library scripts.")

# A library package refreshes the loader's cache through dpkg's ldconfig trigger and has no
# maintainer scripts: with none, `apt remove` leaves nothing of it behind. Naming postinst and
# postrm here keeps cpack from writing its own ldconfig calls into them; as these files do not
# exist, nothing is packed in their place. cpack has no other way to leave them out, and warns
# once for each file and library package ("missing file: .../no-maintainer-scripts/postinst"):
# the pre-build script says so just before the warnings print.
set(library_control ${CMAKE_CURRENT_LIST_DIR}/deb/triggers
    ${CMAKE_CURRENT_LIST_DIR}/deb/no-maintainer-scripts/postinst
    ${CMAKE_CURRENT_LIST_DIR}/deb/no-maintainer-scripts/postrm)
# Each library's symbols file lists the functions it exports, with the version that brought each.
set(CPACK_DEBIAN_QOR_MATHBRIDGE_PACKAGE_CONTROL_EXTRA ${library_control}
    ${CMAKE_CURRENT_LIST_DIR}/deb/qor_mathbridge/symbols)
set(CPACK_DEBIAN_QOR_WENDREL_PACKAGE_CONTROL_EXTRA ${library_control}
    ${CMAKE_CURRENT_LIST_DIR}/deb/qor_wendrel/symbols)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_QOR_MATHBRIDGE_PACKAGE_NAME ${qor_mathbridge_deb})
set(CPACK_DEBIAN_QOR_MATHBRIDGE_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_QOR_MATHBRIDGE_DESCRIPTION "Luvex math bridge: bit-identical series sine and cosine
The qor_mathbridge library: series sine and cosine with a fixed operation
order, the constant MEUM and its residual, and a finite hash and index, with
a plain C interface.")

set(CPACK_DEBIAN_QOR_WENDREL_PACKAGE_NAME ${qor_wendrel_deb})
set(CPACK_DEBIAN_QOR_WENDREL_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_QOR_WENDREL_PACKAGE_DEPENDS "${qor_mathbridge_deb} (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_QOR_WENDREL_DESCRIPTION "Luvex media writers: WAV, PPM, MIDI and JSON
The qor_wendrel library: a fingerprint, voice frequencies, and writers of WAV
audio, PPM frames, MIDI files and world, project and bundle JSON documents,
with a plain C interface.")

set(CPACK_DEBIAN_QOR_DEV_PACKAGE_NAME libqor-dev)
set(CPACK_DEBIAN_QOR_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_QOR_DEV_PACKAGE_DEPENDS
    "${qor_mathbridge_deb} (= ${PROJECT_VERSION}), ${qor_wendrel_deb} (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_QOR_DEV_DESCRIPTION "Luvex libraries: development files
Headers, static libraries, CMake package files and pkg-config files of the
qor_mathbridge and qor_wendrel libraries.")

# Debian's own rules for every package, applied to the staged files: compressed manual pages, and
# a copyright file and a compressed changelog in each package's documentation folder.
set(LUVEX_DEB_PACKAGES "luvex=luvex;qor_mathbridge=${qor_mathbridge_deb};qor_wendrel=${qor_wendrel_deb};qor_dev=libqor-dev")
set(LUVEX_DEB_DOC_DIR ${CMAKE_CURRENT_LIST_DIR}/deb)
configure_file(${CMAKE_CURRENT_LIST_DIR}/deb/prepare.cmake.in ${CMAKE_BINARY_DIR}/deb-prepare.cmake @ONLY)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_BINARY_DIR}/deb-prepare.cmake)
include(CPack)
include(CPackComponent)
foreach(component ${CPACK_COMPONENTS_ALL})
  if(component IN_LIST luvex_library_components)
    cpack_add_component(${component} GROUP ${component})
  else()
    cpack_add_component(${component} GROUP luvex)
  endif()
endforeach()
