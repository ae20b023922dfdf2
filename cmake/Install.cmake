# Installs what was built for this platform: the libraries with their headers,
# launch-host, a CMake package with one component per service, and one
# pkg-config file per part, in three install components: Runtime (the shared
# libraries and the licence), Development (headers, static and import
# libraries, the CMake package, pkg-config files) and Tools (launch-host).
#
#   find_package(KestrinLaunchTypeProcessor CONFIG REQUIRED COMPONENTS InMemoryHost)
#
# The core (Kestrin::LaunchTypeProcessor, Kestrin::Version,
# Kestrin::HostInterfaces and Kestrin::SettingsCommon, what every store shares) always
# comes and needs nothing but glog at run time; a component brings its targets
# and looks for its own dependencies only when it is asked for.
include(CMakePackageConfigHelpers)

set(kestrin_package_dir "${CMAKE_INSTALL_LIBDIR}/cmake/KestrinLaunchTypeProcessor")
set(KESTRIN_COMPONENTS)

# kestrin_install_part(PART TARGET...): installs the targets with their
# headers and an export file of their own for the part.
function(kestrin_install_part part)
    install(TARGETS ${ARGN}
        EXPORT Kestrin${part}Targets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
            COMPONENT Runtime NAMELINK_COMPONENT Development
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime
        FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Development)
    install(EXPORT Kestrin${part}Targets
        NAMESPACE Kestrin::
        FILE KestrinLaunchTypeProcessor${part}Targets.cmake
        DESTINATION ${kestrin_package_dir}
        COMPONENT Development)
    if(NOT part STREQUAL "Core")
        set(KESTRIN_COMPONENTS ${KESTRIN_COMPONENTS} ${part} PARENT_SCOPE)
    endif()
endfunction()

kestrin_install_part(Core LaunchTypeProcessor KestrinVersion KestrinHostInterfaces
    KestrinSettingsCommon)
kestrin_install_part(InMemoryHost KestrinInMemoryHost)
if(TARGET LaunchTypeProcessorC)
    kestrin_install_part(CInterface LaunchTypeProcessorC)
endif()
kestrin_install_part(SystemClock KestrinSystemClock)
if(TARGET KestrinSqliteStore)
    kestrin_install_part(SqliteStore KestrinSqliteStore)
endif()
# A static library's private dependencies go with it: the registry store's
# part carries the record's archive.
if(TARGET KestrinRegistryStore)
    kestrin_install_part(RegistryStore KestrinRegistryStore KestrinRegistryRecord)
endif()
if(TARGET KestrinLaunchStart)
    kestrin_install_part(LaunchStart KestrinLaunchStart)
endif()

# The C interface's .def and the MSVC import library made from it, for hosts
# of other compilers.
if(KESTRIN_C_MSVC_IMPORT_LIBRARY)
    install(FILES ${KESTRIN_C_MSVC_IMPORT_LIBRARY}
        ${PROJECT_SOURCE_DIR}/App/LaunchTypeProcessorC/LaunchTypeProcessorC.def
        DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
endif()

if(TARGET launch-host)
    install(TARGETS launch-host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Tools)
endif()

# On Windows the DLLs that the libraries load go beside them, so that a host
# finds everything in one folder.
if(KESTRIN_WIN32_RUNTIME_DLLS)
    install(FILES ${KESTRIN_WIN32_RUNTIME_DLLS} DESTINATION ${CMAKE_INSTALL_BINDIR}
        COMPONENT Runtime)
endif()

# A C++ host of the same toolchain builds against glog as the C++ DLLs do:
# the package carries glog's headers, import library and CMake package,
# built from the same sources.
if(WIN32 AND CMAKE_CROSSCOMPILING)
    get_target_property(glog_includes glog::glog INTERFACE_INCLUDE_DIRECTORIES)
    get_target_property(glog_import glog::glog IMPORTED_IMPLIB_RELEASE)
    if(NOT glog_import)
        get_target_property(glog_import glog::glog IMPORTED_IMPLIB)
    endif()
    foreach(include IN LISTS glog_includes)
        if(EXISTS ${include}/glog)
            install(DIRECTORY ${include}/glog DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
                COMPONENT Development)
        endif()
    endforeach()
    install(FILES ${glog_import} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
    install(DIRECTORY ${glog_DIR}/ DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/glog
        COMPONENT Development)
endif()

list(JOIN KESTRIN_COMPONENTS ", " KESTRIN_COMPONENT_NAMES)
configure_package_config_file(cmake/KestrinLaunchTypeProcessorConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/KestrinLaunchTypeProcessorConfig.cmake
    INSTALL_DESTINATION ${kestrin_package_dir})
write_basic_package_version_file(
    ${CMAKE_CURRENT_BINARY_DIR}/KestrinLaunchTypeProcessorConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES
    ${CMAKE_CURRENT_BINARY_DIR}/KestrinLaunchTypeProcessorConfig.cmake
    ${CMAKE_CURRENT_BINARY_DIR}/KestrinLaunchTypeProcessorConfigVersion.cmake
    DESTINATION ${kestrin_package_dir}
    COMPONENT Development)

# The pkg-config files find their prefix from where they lie; a staged
# (DESTDIR) installation names its final prefix, never the DESTDIR, and is
# read with PKG_CONFIG_SYSROOT_DIR (InstallPkgConfig.cmake.in).
set(KESTRIN_PKGCONFIG_FILES kestrin-host kestrin-launchtypeprocessor kestrin-inmemory
    kestrin-systemclock)
if(TARGET LaunchTypeProcessorC)
    list(APPEND KESTRIN_PKGCONFIG_FILES kestrin-c)
endif()
if(TARGET KestrinSqliteStore)
    list(APPEND KESTRIN_PKGCONFIG_FILES kestrin-sqlite)
endif()
if(TARGET KestrinLaunchStart)
    list(APPEND KESTRIN_PKGCONFIG_FILES kestrin-launchstart)
endif()
configure_file(cmake/InstallPkgConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/InstallPkgConfig.cmake @ONLY)
install(SCRIPT ${CMAKE_CURRENT_BINARY_DIR}/InstallPkgConfig.cmake COMPONENT Development)

# The licence and the change history go with the run-time libraries, which
# every other part needs.
install(FILES LICENSE CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT Runtime)
include(${PROJECT_SOURCE_DIR}/cmake/Packaging.cmake)
