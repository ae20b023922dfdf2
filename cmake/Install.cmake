# Installs the module, the host headers and libraries, and a CMake package
# (find_package(KestrinLaunchTypeProcessor CONFIG)) with a pkg-config file.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(kestrin_include_dir "${CMAKE_INSTALL_INCLUDEDIR}/kestrin")
set(kestrin_package_dir "${CMAKE_INSTALL_LIBDIR}/cmake/KestrinLaunchTypeProcessor")

target_include_directories(KestrinHostInterfaces INTERFACE $<INSTALL_INTERFACE:${kestrin_include_dir}>)
set_target_properties(KestrinHostInterfaces PROPERTIES EXPORT_NAME HostInterfaces)
set_target_properties(KestrinVersion PROPERTIES
    EXPORT_NAME Version VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
set_target_properties(LaunchTypeProcessor PROPERTIES
    EXPORT_NAME LaunchTypeProcessor VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
    INSTALL_RPATH "$ORIGIN")
set_target_properties(KestrinInMemoryHost PROPERTIES EXPORT_NAME InMemoryHost)

set(installed_targets LaunchTypeProcessor KestrinVersion KestrinHostInterfaces KestrinInMemoryHost)
set(KESTRIN_INSTALLS_SQLITE_STORE FALSE)
if(TARGET KestrinSqliteStore)
    set_target_properties(KestrinSqliteStore PROPERTIES EXPORT_NAME SqliteStore)
    list(APPEND installed_targets KestrinSqliteStore)
    set(KESTRIN_INSTALLS_SQLITE_STORE TRUE)
endif()

install(TARGETS ${installed_targets}
    EXPORT KestrinLaunchTypeProcessorTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES
    App/LaunchTypeProcessor/LaunchTypeProcessor.h
    App/LaunchTypeProcessor/Export.h
    DESTINATION ${kestrin_include_dir}/App/LaunchTypeProcessor)
file(GLOB host_headers ${PROJECT_SOURCE_DIR}/host/*.h)
install(FILES ${host_headers} DESTINATION ${kestrin_include_dir}/host)

install(EXPORT KestrinLaunchTypeProcessorTargets
    NAMESPACE Kestrin::
    DESTINATION ${kestrin_package_dir})
configure_package_config_file(cmake/KestrinLaunchTypeProcessorConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/KestrinLaunchTypeProcessorConfig.cmake
    INSTALL_DESTINATION ${kestrin_package_dir})
write_basic_package_version_file(
    ${CMAKE_CURRENT_BINARY_DIR}/KestrinLaunchTypeProcessorConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES
    ${CMAKE_CURRENT_BINARY_DIR}/KestrinLaunchTypeProcessorConfig.cmake
    ${CMAKE_CURRENT_BINARY_DIR}/KestrinLaunchTypeProcessorConfigVersion.cmake
    DESTINATION ${kestrin_package_dir})

configure_file(cmake/kestrin-launchtypeprocessor.pc.in
    ${CMAKE_CURRENT_BINARY_DIR}/kestrin-launchtypeprocessor.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/kestrin-launchtypeprocessor.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
