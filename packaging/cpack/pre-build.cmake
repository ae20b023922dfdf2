# Run by CPack once the components are staged, before it splits the
# debugging information off: the files lose what Debian's strip removes too.
# Static libraries keep no debugging information (no dbgsym package holds
# it), and no ELF file keeps the compiler's .comment or a bare .note.
find_program(KESTRIN_STRIP strip REQUIRED)
find_program(KESTRIN_OBJCOPY objcopy REQUIRED)
set(unneeded --remove-section=.comment --remove-section=.note)

file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(file IN LISTS staged)
    if(IS_SYMLINK "${file}")
        continue()
    endif()
    if(file MATCHES "\\.a$")
        execute_process(
            COMMAND ${KESTRIN_STRIP} --strip-debug --enable-deterministic-archives ${unneeded}
                    "${file}"
            COMMAND_ERROR_IS_FATAL ANY)
        continue()
    endif()
    file(READ "${file}" magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46")
        execute_process(COMMAND ${KESTRIN_OBJCOPY} ${unneeded} "${file}"
            COMMAND_ERROR_IS_FATAL ANY)
    endif()
endforeach()
