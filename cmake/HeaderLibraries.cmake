# The header-only libraries the project's code includes: CLI11 for
# launch-host's command line, and the JSON library for launch-host's output
# and the start's JSON line. Found once here for every target that uses them.
#
# Cross-compiling, the build's own include folder for them (made by
# scripts/lib/win32.sh) keeps the build host's other headers out.
if(TARGET nlohmann_json::nlohmann_json AND TARGET CLI11::CLI11)
    # A project that builds this one as its part found them already.
elseif(WIN32 AND CMAKE_CROSSCOMPILING)
    find_path(KESTRIN_CLI11_INCLUDE CLI/CLI.hpp PATHS ${CMAKE_PREFIX_PATH}
        PATH_SUFFIXES include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
    add_library(CLI11::CLI11 INTERFACE IMPORTED)
    target_include_directories(CLI11::CLI11 INTERFACE ${KESTRIN_CLI11_INCLUDE})
    find_path(KESTRIN_JSON_INCLUDE nlohmann/json.hpp PATHS ${CMAKE_PREFIX_PATH}
        PATH_SUFFIXES include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
    add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
    target_include_directories(nlohmann_json::nlohmann_json INTERFACE ${KESTRIN_JSON_INCLUDE})
else()
    find_package(CLI11 2.1 CONFIG REQUIRED)
    find_package(nlohmann_json 3.10 CONFIG REQUIRED)
endif()
