# kestrin_shared_library(TARGET [EXPORTS MAP]): what every shared library of
# the project has: the project's version, $ORIGIN to find the libraries
# installed beside it, and on Windows the name NAME.dll with the import
# library NAME.dll.a. With EXPORTS, on ELF platforms only what the version
# script MAP names leaves the library: template code instantiated from the
# standard library keeps default visibility despite the hidden preset.
function(kestrin_shared_library target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "EXPORTS" "")
    set_target_properties(${target} PROPERTIES
        VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR} INSTALL_RPATH "$ORIGIN")
    if(WIN32)
        set_target_properties(${target} PROPERTIES PREFIX "" IMPORT_PREFIX "")
    elseif(arg_EXPORTS)
        target_link_options(${target} PRIVATE "LINKER:--version-script=${arg_EXPORTS}")
        set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${arg_EXPORTS}")
    endif()
endfunction()
