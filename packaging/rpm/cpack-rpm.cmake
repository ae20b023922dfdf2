# RPM packages of the install components, made by CPack's RPM generator when
# KESTRIN_RPM_PACKAGES is on (scripts/package-rpm):
#
#   Runtime      liblaunchtypeprocessorN       the shared libraries
#   Development  liblaunchtypeprocessor-devel
#   Tools        launch-host
#
# The packages require the run-time package at its exact version, and
# rpmbuild finds what the ELF files need. The programs and shared libraries
# are stripped by the install, and the staged files lose what the Debian
# packages' lose too (packaging/cpack/pre-build.cmake: the static libraries'
# debugging information among it); rpmbuild's own stripping is off. There is
# no debuginfo package: the debugging information is not kept. The demo
# product's package is made beside these by scripts/package-rpm.
kestrin_check_package_build(KESTRIN_RPM_PACKAGES)
find_program(KESTRIN_RPMBUILD rpmbuild REQUIRED)

kestrin_install_launch_host_manual(${PROJECT_BINARY_DIR}/packaging)

set(KESTRIN_RPM_RELEASE 1 CACHE STRING "The Release of the RPM packages")
set(CPACK_PACKAGE_CONTACT "Kestrin maintainers <maintainers@kestrin.example>")
set(CPACK_GENERATOR RPM)
set(CPACK_PACKAGE_NAME kestrin)
set(CPACK_PACKAGE_VENDOR Kestrin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RPM_PACKAGE_RELEASE ${KESTRIN_RPM_RELEASE})
set(CPACK_RPM_PACKAGE_LICENSE MIT)
set(CPACK_RPM_PACKAGE_URL "https://kestrin.example/")
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Runtime Development Tools)
set(CPACK_SET_DESTDIR ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_RPM_PACKAGE_RELOCATABLE OFF)
# The folders that the filesystem package owns are no package's of ours.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
    /usr/${CMAKE_INSTALL_LIBDIR} /usr/${CMAKE_INSTALL_LIBDIR}/pkgconfig
    /usr/${CMAKE_INSTALL_LIBDIR}/cmake /usr/share/doc /usr/share/man /usr/share/man/man1
    /usr/include /usr/share/licenses)
# The same sources give the same packages.
set(CPACK_RPM_SPEC_MORE_DEFINE "%define _buildhost kestrin.example
%define packager ${CPACK_PACKAGE_CONTACT}
%define use_source_date_epoch_as_buildtime 1
%define clamp_mtime_to_source_date_epoch 1
%define __os_install_post %{nil}")
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/cpack/pre-build.cmake)
# One changelog entry for the version, dated SOURCE_DATE_EPOCH when it is set.
string(TIMESTAMP changelog_date "%a %b %d %Y" UTC)
file(WRITE ${PROJECT_BINARY_DIR}/packaging/rpm-changelog
    "* ${changelog_date} ${CPACK_PACKAGE_CONTACT} - ${PROJECT_VERSION}-${KESTRIN_RPM_RELEASE}\n"
    "- Kestrin LaunchTypeProcessor ${PROJECT_VERSION}; its changes are in "
    "/usr/${CMAKE_INSTALL_DOCDIR}/CHANGELOG.md.\n")
set(CPACK_RPM_CHANGELOG_FILE ${PROJECT_BINARY_DIR}/packaging/rpm-changelog)

# The run-time package is named after the libraries' SONAME
# (kestrin_check_package_build), and so is its documentation folder.
set(kestrin_rpm_runtime ${kestrin_runtime_package})
set(CPACK_RPM_RUNTIME_PACKAGE_NAME ${kestrin_rpm_runtime})
# Shared libraries are executable where RPM ships them.
set(CPACK_RPM_RUNTIME_USER_FILELIST)
foreach(library LaunchTypeProcessor KestrinVersion LaunchTypeProcessorC)
    list(APPEND CPACK_RPM_RUNTIME_USER_FILELIST
        "%attr(0755, root, root) /usr/${CMAKE_INSTALL_LIBDIR}/lib${library}.so.${PROJECT_VERSION}")
endforeach()
# The licence and the third-party notices are its licence files, the change
# history one of its documents.
install(FILES ${kestrin_notices} DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT Runtime)
list(APPEND CPACK_RPM_RUNTIME_USER_FILELIST "%license /usr/${CMAKE_INSTALL_DOCDIR}/LICENSE"
    "%license /usr/${CMAKE_INSTALL_DOCDIR}/THIRD-PARTY-NOTICES.txt"
    "%doc /usr/${CMAKE_INSTALL_DOCDIR}/CHANGELOG.md")
set(CPACK_RPM_RUNTIME_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_RUNTIME_PACKAGE_SUMMARY "Decides how each start of a desktop application stands")
set(CPACK_RPM_RUNTIME_PACKAGE_GROUP "System Environment/Libraries")
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
    "The Kestrin launch-type processor tells, at each start of an application,
whether its product and the application were just installed, reinstalled or
updated, or start as usual, from settings kept in per-user durable stores.

This package holds the shared libraries: the C++ library, its version
library and the C interface.

The packages are for distributions of x86-64 with glibc 2.34 or later and
GCC 12's libstdc++ or later (GLIBCXX_3.4.30): Fedora 36 or later, RHEL 10,
openSUSE Tumbleweed.")
# The libraries' links for the loader come from ldconfig.
set(CPACK_RPM_RUNTIME_POST_INSTALL_SCRIPT_FILE ${PROJECT_SOURCE_DIR}/packaging/rpm/ldconfig.sh)
set(CPACK_RPM_RUNTIME_POST_UNINSTALL_SCRIPT_FILE ${PROJECT_SOURCE_DIR}/packaging/rpm/ldconfig.sh)

set(CPACK_RPM_DEVELOPMENT_PACKAGE_NAME liblaunchtypeprocessor-devel)
set(CPACK_RPM_DEVELOPMENT_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_DEVELOPMENT_PACKAGE_SUMMARY "Development files of the Kestrin launch-type processor")
set(CPACK_RPM_DEVELOPMENT_PACKAGE_GROUP "Development/Libraries")
# What the package's own files require beside the libraries: the headers
# and pkg-config files name glog and SQLite's.
set(kestrin_rpm_runtime_exact "${kestrin_rpm_runtime} = ${PROJECT_VERSION}-${KESTRIN_RPM_RELEASE}")
set(CPACK_RPM_DEVELOPMENT_PACKAGE_REQUIRES
    "${kestrin_rpm_runtime_exact}, pkgconfig(libglog), pkgconfig(sqlite3) >= 3.33")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
    "The headers, the static libraries of the stores and services, the CMake
package KestrinLaunchTypeProcessor and the pkg-config files of the Kestrin
launch-type processor.")

set(CPACK_RPM_TOOLS_PACKAGE_NAME launch-host)
set(CPACK_RPM_TOOLS_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_TOOLS_PACKAGE_SUMMARY "Reference host of the Kestrin launch-type processor")
set(CPACK_RPM_TOOLS_PACKAGE_GROUP "Applications/System")
set(CPACK_RPM_TOOLS_PACKAGE_REQUIRES "${kestrin_rpm_runtime_exact}")
set(CPACK_COMPONENT_TOOLS_DESCRIPTION
    "launch-host plays a product's installer and starts its applications over
the product's durable settings store, printing each start's launch types,
also as JSON. As root it records an installation for every user of the
machine, as a package's scriptlet does.")

include(CPack)
