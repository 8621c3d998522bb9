# Compiler settings shared by every target of the project.
add_library(brisklet_options INTERFACE)
target_compile_options(brisklet_options INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
    -Woverloaded-virtual -Wnull-dereference -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough
    -Wsuggest-override)
# g++ 12 reports false -Wrestrict errors on plain std::string assignments once it inlines them at
# -O3 (a Release build); later versions no longer do.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(brisklet_options INTERFACE -Wno-restrict)
endif()
target_compile_definitions(brisklet_options INTERFACE
    QT_NO_CAST_FROM_ASCII QT_NO_KEYWORDS
    BRISKLET_VERSION="${PROJECT_VERSION}")
if(BRISKLET_WERROR)
    target_compile_options(brisklet_options INTERFACE -Werror)
endif()
if(BRISKLET_SANITIZE)
    target_compile_options(brisklet_options INTERFACE
        -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    target_link_options(brisklet_options INTERFACE -fsanitize=address,undefined)
endif()
if(BRISKLET_FUZZ)
    # Coverage feedback for everything the fuzz programs reach; only those programs get the
    # fuzzer's own main.
    target_compile_options(brisklet_options INTERFACE -fsanitize=fuzzer-no-link)
endif()

# brisklet_library(NAME) : the static library of one layer, made of every .cpp of its folder;
# src/ is the include root, so headers are included as "layer/File.h".
function(brisklet_library name)
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC brisklet_options)
endfunction()

# brisklet_test(NAME [OWN_MAIN] LIBS libs...) : one GoogleTest executable of every .cpp of the
# folder, each case a CTest test. OWN_MAIN: the folder brings its own main (the GUI tests need a
# QApplication instead of the shared QCoreApplication).
function(brisklet_test name)
    cmake_parse_arguments(T "OWN_MAIN;SERIAL" "" "LIBS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    add_executable(${name} ${sources})
    target_link_libraries(${name} PRIVATE ${T_LIBS} testsupport GTest::gtest brisklet_options)
    if(NOT T_OWN_MAIN)
        target_link_libraries(${name} PRIVATE testmain)
    endif()
    # SERIAL: the cases run with no other test beside them (window tests waiting for a modal
    # dialog were seen to hang while another window test ran at the same time).
    set(serial FALSE)
    if(T_SERIAL)
        set(serial TRUE)
    endif()
    # gtest_discover_tests (CMake 3.19 and later) gives each case SKIP_REGULAR_EXPRESSION
    # "[  SKIPPED ]" itself, so a GTEST_SKIP shows as skipped in CTest's summary, not as passed.
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT 300 RUN_SERIAL ${serial} ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
