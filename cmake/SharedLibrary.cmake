# kestrin_shared_library(TARGET [EXPORTS MAP]): what every shared library of
# the project has: the project's version, $ORIGIN to find the libraries
# installed beside it (and, built as installed, beside it in the build tree),
# and on Windows the name NAME.dll with the import library NAME.dll.a. With EXPORTS, on ELF platforms only what the version
# script MAP names leaves the library: template code instantiated from the
# standard library keeps default visibility despite the hidden preset.
#
# kestrin_built_as_installed(TARGET DIR): on ELF platforms, TARGET is built
# into DIR (CMAKE_INSTALL_LIBDIR or _BINDIR) of the build tree, as it is
# installed, and runs there with its install RUNPATH. CMake would otherwise
# link it with the build tree's RUNPATH padded for an edit at install time,
# and the padding ends in an empty element, which the loader takes for the
# working folder: a libglog.so.1 there would be loaded. The install RUNPATHs
# are relative ($ORIGIN), so the same one serves both trees, and installing
# edits nothing.
function(kestrin_built_as_installed target dir)
    if(WIN32 OR APPLE)
        return()
    endif()
    set_target_properties(${target} PROPERTIES BUILD_WITH_INSTALL_RPATH ON
        LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/${dir}
        RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/${dir})
endfunction()

function(kestrin_shared_library target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "EXPORTS" "")
    set_target_properties(${target} PROPERTIES
        VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR} INSTALL_RPATH "$ORIGIN")
    kestrin_built_as_installed(${target} ${CMAKE_INSTALL_LIBDIR})
    if(WIN32)
        set_target_properties(${target} PROPERTIES PREFIX "" IMPORT_PREFIX "")
    elseif(arg_EXPORTS)
        target_link_options(${target} PRIVATE "LINKER:--version-script=${arg_EXPORTS}")
        set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${arg_EXPORTS}")
    endif()
endfunction()
