# Run by CPack on the packages it made, to give them what Debian's own tools
# would; each is unpacked and built again with dpkg-deb, its other contents
# as CPack made them.
#
# - CPack gives a package with shared libraries in /usr/lib a postinst and a
#   postrm that call ldconfig. Debian's libraries activate the ldconfig
#   trigger instead (their triggers file), and lintian warns of the call:
#   the two scripts go.
# - A dbgsym package's md5sums names CPack's staging folder in place of the
#   installed paths, and it has neither copyright nor changelog: the sums are
#   made again, and its documentation folder becomes a link to its package's,
#   on which it depends at the same version, as with Debian's dbgsym
#   packages. Its detached debugging files need no execute bits.
# - CPack cannot say Multi-Arch: the run-time package, whose files lie in the
#   multiarch libdir or are the same on every architecture, and its dbgsym
#   package are Multi-Arch: same, so that both architectures' libraries
#   install side by side.
find_program(KESTRIN_DPKG_DEB dpkg-deb REQUIRED)
find_program(KESTRIN_MD5SUM md5sum REQUIRED)

set(packages ${CPACK_PACKAGE_FILES})
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    get_filename_component(folder "${package}" DIRECTORY)
    file(GLOB dbgsym "${folder}/*.ddeb")
    list(APPEND packages ${dbgsym})
endforeach()
list(REMOVE_DUPLICATES packages)

function(drop_ldconfig_scripts tree name)
    foreach(script postinst postrm)
        if(NOT EXISTS "${tree}/DEBIAN/${script}")
            message(FATAL_ERROR "${name} has no ${script}: CPack has changed, "
                "see whether packaging/cpack/post-build.cmake is still needed")
        endif()
        file(READ "${tree}/DEBIAN/${script}" text)
        string(REGEX REPLACE "\n+" "\n" lines "${text}")
        if(NOT lines MATCHES "^#!/bin/sh\nset -e\nif \\[ \"\\$1\" = \"(configure|remove)\" \\]; then\n\tldconfig\nfi\n$")
            message(FATAL_ERROR "${name}'s ${script} does more than call ldconfig:\n${text}")
        endif()
        file(REMOVE "${tree}/DEBIAN/${script}")
    endforeach()
endfunction()

function(complete_dbgsym tree name)
    if(NOT name MATCHES "^([^_]+)-dbgsym_")
        message(FATAL_ERROR "${name} is not named as a dbgsym package")
    endif()
    set(of ${CMAKE_MATCH_1})
    file(STRINGS "${tree}/DEBIAN/control" depends REGEX "^Depends: ")
    if(NOT depends MATCHES "^Depends: ${of} \\(= [^)]+\\)$")
        message(FATAL_ERROR "${name} does not depend on ${of} at its own version: ${depends}")
    endif()
    file(MAKE_DIRECTORY "${tree}/usr/share/doc")
    file(CREATE_LINK ${of} "${tree}/usr/share/doc/${of}-dbgsym" SYMBOLIC)
    file(GLOB_RECURSE debug_files LIST_DIRECTORIES false RELATIVE "${tree}"
        "${tree}/usr/lib/debug/*")
    list(SORT debug_files)
    file(CHMOD_RECURSE "${tree}/usr/lib/debug" FILE_PERMISSIONS OWNER_READ OWNER_WRITE
        GROUP_READ WORLD_READ DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
        GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    execute_process(COMMAND ${KESTRIN_MD5SUM} ${debug_files}
        WORKING_DIRECTORY "${tree}" OUTPUT_FILE "${tree}/DEBIAN/md5sums"
        COMMAND_ERROR_IS_FATAL ANY)
endfunction()

# Multi-Arch: same, after the Architecture field.
function(multi_arch_same tree name)
    # A leading line break, so that the first field matches as every other.
    file(READ "${tree}/DEBIAN/control" control)
    string(PREPEND control "\n")
    if(control MATCHES "\nMulti-Arch:")
        message(FATAL_ERROR "${name} has a Multi-Arch field already: CPack has changed, "
            "see whether packaging/cpack/post-build.cmake is still needed")
    endif()
    string(REGEX REPLACE "(\nArchitecture: [^\n]+\n)" "\\1Multi-Arch: same\n" control
        "${control}")
    if(NOT control MATCHES "\nMulti-Arch: same\n")
        message(FATAL_ERROR "${name}'s control file has no Architecture field")
    endif()
    string(SUBSTRING "${control}" 1 -1 control)
    file(WRITE "${tree}/DEBIAN/control" "${control}")
endfunction()

foreach(package IN LISTS packages)
    get_filename_component(name "${package}" NAME)
    if(name MATCHES "^${CPACK_KESTRIN_RUNTIME_PACKAGE}_.*\\.deb$")
        set(fixes drop_ldconfig_scripts multi_arch_same)
    elseif(name MATCHES "^${CPACK_KESTRIN_RUNTIME_PACKAGE}-dbgsym_.*\\.ddeb$")
        set(fixes complete_dbgsym multi_arch_same)
    elseif(name MATCHES "\\.ddeb$")
        set(fixes complete_dbgsym)
    else()
        continue()
    endif()
    set(tree "${package}.tree")
    file(REMOVE_RECURSE "${tree}")
    execute_process(COMMAND ${KESTRIN_DPKG_DEB} --raw-extract "${package}" "${tree}"
        COMMAND_ERROR_IS_FATAL ANY)
    foreach(fix IN LISTS fixes)
        cmake_language(CALL ${fix} "${tree}" "${name}")
    endforeach()
    execute_process(
        COMMAND ${KESTRIN_DPKG_DEB} --root-owner-group -Zxz --build "${tree}" "${package}"
        OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE "${tree}")
endforeach()
