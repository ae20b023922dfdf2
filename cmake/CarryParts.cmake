# kestrin_carry_parts(CARRIER ROOT...): compiles into CARRIER, a DLL that
# must stand alone, the project's own code that the ROOT targets are made of
# and link, each part compiled again with export macros that export nothing.
# What is carried comes from the targets themselves, so that a part that
# gains a source, a definition or a dependency is carried with it.
#
# From each ROOT the walk follows link libraries (through INTERFACE
# libraries too) and $<TARGET_OBJECTS:...> sources. Every compiled target of
# this project that it meets gets an object library of its own with the
# part's C++ sources and the part's own include folders, definitions and
# options, evaluated over the part's links as they are for the part itself.
# Imported targets (glog) are the carrier's business; plain library names
# (advapi32) are linked into CARRIER as they are. A source or a link that the
# walk cannot follow stops the configuration rather than leave a part out.
function(kestrin_carry_parts carrier)
    set(pending ${ARGN})
    set(seen)
    set(system_libraries)
    while(pending)
        list(POP_FRONT pending item)
        # The build-tree forms in which the parts name their links; what only
        # an installed copy links is not the build's.
        string(REGEX REPLACE "^\\$<(BUILD_INTERFACE|LINK_ONLY):(.*)>$" "\\2" item "${item}")
        if(item STREQUAL "" OR item MATCHES "^\\$<INSTALL_INTERFACE:" OR item IN_LIST seen)
            continue()
        endif()
        if(item MATCHES "^\\$<")
            message(FATAL_ERROR "kestrin_carry_parts: cannot follow the link ${item}")
        endif()
        list(APPEND seen ${item})
        if(NOT TARGET ${item})
            if(NOT item MATCHES "^[A-Za-z0-9_]+$")
                message(FATAL_ERROR "kestrin_carry_parts: ${item} is neither a target nor a "
                    "system library")
            endif()
            list(APPEND system_libraries ${item})
            continue()
        endif()
        get_target_property(imported ${item} IMPORTED)
        if(imported)
            continue()
        endif()
        get_target_property(type ${item} TYPE)
        if(type STREQUAL "INTERFACE_LIBRARY")
            get_target_property(links ${item} INTERFACE_LINK_LIBRARIES)
            if(links)
                list(APPEND pending ${links})
            endif()
            continue()
        endif()

        get_target_property(dir ${item} SOURCE_DIR)
        get_target_property(sources ${item} SOURCES)
        set(compiled)
        foreach(source IN LISTS sources)
            if(source MATCHES "^\\$<TARGET_OBJECTS:([^>]+)>$")
                list(APPEND pending ${CMAKE_MATCH_1})
                continue()
            elseif(source MATCHES "^\\$<")
                message(FATAL_ERROR "kestrin_carry_parts: cannot carry ${item}'s source ${source}")
            endif()
            # Only C++ travels: a part's resource script or export list is
            # its own DLL's, not the carrier's.
            get_filename_component(extension ${source} LAST_EXT)
            string(SUBSTRING "${extension}" 1 -1 extension)
            if(NOT extension IN_LIST CMAKE_CXX_SOURCE_FILE_EXTENSIONS)
                continue()
            endif()
            if(NOT IS_ABSOLUTE ${source})
                set(source ${dir}/${source})
            endif()
            list(APPEND compiled ${source})
        endforeach()
        if(compiled)
            set(copy ${item}_in_${carrier})
            add_library(${copy} OBJECT ${compiled})
            target_include_directories(${copy}
                PRIVATE $<TARGET_PROPERTY:${item},INCLUDE_DIRECTORIES>)
            target_compile_definitions(${copy}
                PRIVATE $<TARGET_PROPERTY:${item},COMPILE_DEFINITIONS> KESTRIN_STATIC_BUILD
                        GLOG_STATIC_DEFINE)
            target_compile_options(${copy} PRIVATE $<TARGET_PROPERTY:${item},COMPILE_OPTIONS>)
            target_sources(${carrier} PRIVATE $<TARGET_OBJECTS:${copy}>)
        endif()
        get_target_property(links ${item} LINK_LIBRARIES)
        if(links)
            list(APPEND pending ${links})
        endif()
    endwhile()
    if(system_libraries)
        target_link_libraries(${carrier} PRIVATE ${system_libraries})
    endif()
endfunction()
