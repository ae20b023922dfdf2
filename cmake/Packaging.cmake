# Debian packages of the install components, made by CPack's DEB generator
# when KESTRIN_DEB_PACKAGES is on (scripts/package turns it on; no other
# build needs help2man or dpkg):
#
#   Runtime      liblaunchtypeprocessorN   the shared libraries, a shlibs file
#                                          and the ldconfig trigger
#   Development  liblaunchtypeprocessor-dev
#   Tools        launch-host               with its manual page
#
# each with a copyright file and a changelog, its ELF files stripped and
# their debugging information in a NAME-dbgsym package beside it.
option(KESTRIN_DEB_PACKAGES "Make Debian packages of the install components with CPack" OFF)
# RPM packages of the same components, by CPack's RPM generator
# (scripts/package-rpm turns it on; packaging/rpm/cpack-rpm.cmake).
option(KESTRIN_RPM_PACKAGES "Make RPM packages of the install components with CPack" OFF)
# What the packages of either kind need of the build, stopped at configure
# time rather than after it: a native build (help2man runs the built
# launch-host, and the package tools read this machine's libraries), with
# launch-host and the C interface, installed under /usr (the pkg-config and
# CMake files name the prefix, and only /usr gives Debian's multiarch
# libdir).
function(kestrin_check_package_build option)
    if(WIN32 OR APPLE OR CMAKE_CROSSCOMPILING)
        message(FATAL_ERROR "${option}: the packages are made natively, on the system they are for")
    endif()
    if(NOT TARGET launch-host OR NOT TARGET LaunchTypeProcessorC)
        message(FATAL_ERROR "${option} needs launch-host and the C interface built")
    endif()
    if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
        message(FATAL_ERROR "${option}: configure with -DCMAKE_INSTALL_PREFIX=/usr")
    endif()
    # One run-time package holds the three libraries, which the package
    # systems allow only while their SONAMEs change together; it is named
    # after that SONAME, in kestrin_runtime_package.
    foreach(library LaunchTypeProcessor KestrinVersion LaunchTypeProcessorC)
        get_target_property(soversion ${library} SOVERSION)
        if(NOT soversion STREQUAL PROJECT_VERSION_MAJOR)
            message(FATAL_ERROR "${library}'s SOVERSION ${soversion} is not the others': "
                "it needs a package of its own")
        endif()
    endforeach()
    set(runtime liblaunchtypeprocessor${PROJECT_VERSION_MAJOR})
    # Install.cmake puts the licence into the docdir: it has to be the
    # run-time package's own.
    if(NOT CMAKE_INSTALL_DOCDIR STREQUAL "share/doc/${runtime}")
        message(FATAL_ERROR "${option}: configure with -DCMAKE_INSTALL_DOCDIR=share/doc/${runtime}")
    endif()
    set(kestrin_runtime_package ${runtime} PARENT_SCOPE)
endfunction()

# launch-host's manual page, from its own help, written into `folder` and
# installed with the Tools component.
function(kestrin_install_launch_host_manual folder)
    find_program(KESTRIN_HELP2MAN help2man REQUIRED)
    set(manual ${folder}/launch-host.1.gz)
    add_custom_command(OUTPUT ${manual}
        COMMAND ${PROJECT_SOURCE_DIR}/packaging/launch-host-manual.sh $<TARGET_FILE:launch-host>
                ${KESTRIN_HELP2MAN} ${manual}
        DEPENDS launch-host ${PROJECT_SOURCE_DIR}/packaging/launch-host-manual.sh
        COMMENT "Writing launch-host's manual page"
        VERBATIM)
    add_custom_target(launch-host-manual ALL DEPENDS ${manual})
    install(FILES ${manual} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Tools)
endfunction()

# The third-party notices of the packages (scripts/lib/notices.sh, from the
# one list in packaging/notices/): the Debian packages' copyright file
# carries them, the RPM packages a licence file.
if(KESTRIN_RPM_PACKAGES OR KESTRIN_DEB_PACKAGES)
    file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/packaging)
    execute_process(
        COMMAND bash -c "source scripts/lib/notices.sh && notices_write \"$0\" system"
                ${PROJECT_BINARY_DIR}/packaging
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} COMMAND_ERROR_IS_FATAL ANY)
    set(kestrin_notices ${PROJECT_BINARY_DIR}/packaging/THIRD-PARTY-NOTICES.txt)
endif()

if(KESTRIN_RPM_PACKAGES)
    if(KESTRIN_DEB_PACKAGES)
        message(FATAL_ERROR "KESTRIN_RPM_PACKAGES and KESTRIN_DEB_PACKAGES want builds of their own")
    endif()
    include(${PROJECT_SOURCE_DIR}/packaging/rpm/cpack-rpm.cmake)
    return()
endif()
if(NOT KESTRIN_DEB_PACKAGES)
    return()
endif()

kestrin_check_package_build(KESTRIN_DEB_PACKAGES)

set(KESTRIN_DEB_MAINTAINER "Kestrin maintainers <maintainers@kestrin.example>"
    CACHE STRING "The Maintainer of the Debian packages")
set(KESTRIN_DEB_REVISION 1 CACHE STRING "The Debian revision of the packages' version")
set(kestrin_deb_version "${PROJECT_VERSION}-${KESTRIN_DEB_REVISION}")

set(kestrin_deb_runtime ${kestrin_runtime_package})
set(kestrin_deb_development liblaunchtypeprocessor-dev)
set(kestrin_deb_tools launch-host)

find_program(KESTRIN_GZIP gzip REQUIRED)
# What CPack and packaging/cpack/ run, missed now rather than after the build.
foreach(tool dpkg-deb dpkg-shlibdeps file objcopy readelf strip)
    find_program(KESTRIN_TOOL_${tool} ${tool} REQUIRED)
endforeach()
set(kestrin_deb_dir ${PROJECT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${kestrin_deb_dir})

# The copyright file, in Debian's machine-readable format, made from LICENSE
# so that the two cannot part.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE license_lines)
list(GET license_lines 0 license_title)
if(NOT license_title STREQUAL "MIT License")
    message(FATAL_ERROR "LICENSE is no longer the MIT licence: "
        "packaging/copyright.in needs the new licence's Debian name")
endif()
set(KESTRIN_COPYRIGHT_HOLDERS)
set(KESTRIN_LICENSE_TEXT)
set(license_body FALSE)
foreach(line IN LISTS license_lines)
    if(line MATCHES "^Copyright \\([cC]\\) (.+)$")
        set(KESTRIN_COPYRIGHT_HOLDERS "${CMAKE_MATCH_1}")
        set(license_body TRUE)
    elseif(license_body)
        if(line STREQUAL "")
            if(KESTRIN_LICENSE_TEXT)
                string(APPEND KESTRIN_LICENSE_TEXT "\n .")
            endif()
        else()
            string(APPEND KESTRIN_LICENSE_TEXT "\n ${line}")
        endif()
    endif()
endforeach()
if(NOT KESTRIN_COPYRIGHT_HOLDERS OR NOT KESTRIN_LICENSE_TEXT)
    message(FATAL_ERROR "LICENSE names no copyright holders or has no licence text after them")
endif()
# The notices, as the continued lines of a field (read whole: a list of
# lines would split them at their semicolons).
execute_process(COMMAND sed -e "s/^$/./" -e "s/^/ /" ${kestrin_notices}
    OUTPUT_VARIABLE KESTRIN_THIRD_PARTY_NOTICES OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
string(PREPEND KESTRIN_THIRD_PARTY_NOTICES "\n")
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${kestrin_deb_dir}/copyright @ONLY)

# One changelog entry for the version, dated SOURCE_DATE_EPOCH when it is
# set, so that the same sources give the same packages.
string(TIMESTAMP KESTRIN_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(KESTRIN_CHANGELOG_SOURCE kestrin)
set(KESTRIN_CHANGELOG_VERSION ${kestrin_deb_version})
set(KESTRIN_CHANGELOG_TEXT "Kestrin LaunchTypeProcessor ${PROJECT_VERSION}; its changes are in
    /usr/share/doc/${kestrin_deb_runtime}/CHANGELOG.md.")
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${kestrin_deb_dir}/changelog @ONLY)
execute_process(COMMAND ${KESTRIN_GZIP} -9nc ${kestrin_deb_dir}/changelog
    OUTPUT_FILE ${kestrin_deb_dir}/changelog.Debian.gz COMMAND_ERROR_IS_FATAL ANY)

foreach(component Runtime Development Tools)
    string(TOLOWER ${component} lower)
    install(FILES ${kestrin_deb_dir}/copyright ${kestrin_deb_dir}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${kestrin_deb_${lower}}
        COMPONENT ${component})
endforeach()

kestrin_install_launch_host_manual(${kestrin_deb_dir})

# The ldconfig trigger, which Debian's libraries use in place of a
# maintainer script's ldconfig call.
file(WRITE ${kestrin_deb_dir}/triggers "activate-noawait ldconfig\n")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrin)
set(CPACK_PACKAGE_VENDOR Kestrin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${KESTRIN_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_RELEASE ${KESTRIN_DEB_REVISION})
set(CPACK_DEBIAN_PACKAGE_SOURCE kestrin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Installed under DESTDIR with the prefix /usr, so that the pkg-config files
# name /usr and not the staging folder.
set(CPACK_SET_DESTDIR ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Runtime Development Tools)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# dpkg-shlibdeps finds the project's own libraries, which no installed
# package provides, in the build tree; the packages that hold them are named
# below instead.
file(GENERATE OUTPUT ${kestrin_deb_dir}/cpack-project.cmake CONTENT
    "set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS \"$<TARGET_FILE_DIR:LaunchTypeProcessor>;\
$<TARGET_FILE_DIR:KestrinVersion>;$<TARGET_FILE_DIR:LaunchTypeProcessorC>\")\n")
set(CPACK_PROJECT_CONFIG_FILE ${kestrin_deb_dir}/cpack-project.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/cpack/pre-build.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/cpack/post-build.cmake)
set(CPACK_KESTRIN_RUNTIME_PACKAGE ${kestrin_deb_runtime})

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${kestrin_deb_runtime})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${kestrin_deb_dir}/triggers)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
    "decides how each start of a desktop application stands
The Kestrin launch-type processor tells, at each start of an application,
whether its product and the application were just installed, reinstalled or
updated, or start as usual, from settings kept in per-user durable stores.
.
This package holds the shared libraries: the C++ library, its version
library and the C interface.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${kestrin_deb_development})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS Runtime)
# What the package's own files require: the core's targets and
# kestrin-launchtypeprocessor.pc link glog, and kestrin-sqlite.pc,
# kestrin-launchstart.pc and the SqliteStore component need SQLite 3.33.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libgoogle-glog-dev, libsqlite3-dev (>= 3.33)")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
    "decides how each start of a desktop application stands - development files
The Kestrin launch-type processor tells, at each start of an application,
whether its product and the application were just installed, reinstalled or
updated, or start as usual, from settings kept in per-user durable stores.
.
This package holds the headers, the static libraries of the stores and
services, the CMake package KestrinLaunchTypeProcessor and the pkg-config
files.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME ${kestrin_deb_tools})
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_TOOLS_DEPENDS Runtime)
set(CPACK_DEBIAN_TOOLS_DESCRIPTION
    "reference host of the Kestrin launch-type processor
launch-host plays a product's installer and starts its applications over
the product's durable settings store, printing each start's launch types,
also as JSON. As root it records an installation for every user of the
machine, as a package's maintainer script does.")

include(CPack)
