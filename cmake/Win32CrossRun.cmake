# Running what a build for Windows makes, here on Linux: every program and
# DLL goes to one folder together with the DLLs they need at run time, and
# programs run under wine, with its prefix in the build tree: a 32-bit prefix
# for the 32-bit build, a 64-bit one (which runs 32-bit programs too) for the
# 64-bit build. The same run-time DLLs (the C++ runtime, libgcc, winpthread
# and glog) are what an installation carries in bin/
# (KESTRIN_WIN32_RUNTIME_DLLS).
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(KESTRIN_WINEARCH win64)
    set(kestrin_libgcc libgcc_s_seh-1.dll)
else()
    set(KESTRIN_WINEARCH win32)
    set(kestrin_libgcc libgcc_s_dw2-1.dll)
endif()
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
file(MAKE_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
set(KESTRIN_WIN32_RUNTIME_DLLS)

foreach(runtime libstdc++-6.dll ${kestrin_libgcc} libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
        OUTPUT_VARIABLE runtime_path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT EXISTS "${runtime_path}")
        find_file(runtime_path_found ${runtime} PATHS /usr/${CMAKE_CXX_COMPILER_TARGET}/lib
            /usr/${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32/lib NO_CACHE REQUIRED)
        set(runtime_path ${runtime_path_found})
    endif()
    list(APPEND KESTRIN_WIN32_RUNTIME_DLLS ${runtime_path})
endforeach()

get_target_property(glog_dll glog::glog IMPORTED_LOCATION_RELEASE)
if(NOT glog_dll)
    get_target_property(glog_dll glog::glog IMPORTED_LOCATION)
endif()
list(APPEND KESTRIN_WIN32_RUNTIME_DLLS ${glog_dll})
file(COPY ${KESTRIN_WIN32_RUNTIME_DLLS} DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})

find_program(KESTRIN_WINE wine REQUIRED)
set(KESTRIN_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
if(NOT EXISTS ${KESTRIN_WINEPREFIX}/system.reg)
    # Made once here, so that parallel test runs do not race to make it.
    execute_process(COMMAND env WINEPREFIX=${KESTRIN_WINEPREFIX} WINEARCH=${KESTRIN_WINEARCH}
        WINEDEBUG=-all ${KESTRIN_WINE} wineboot --init OUTPUT_QUIET ERROR_QUIET)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${KESTRIN_WINEPREFIX} WINEARCH=${KESTRIN_WINEARCH}
    WINEDEBUG=-all ${KESTRIN_WINE})
