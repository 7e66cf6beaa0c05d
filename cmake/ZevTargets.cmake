# Shared compile settings and the two helpers every component uses.

add_library(zev_options INTERFACE)
# ccache (CCACHE_BASEDIR) hands the compiler source paths relative to the
# build directory, so that form is mapped to the source root as well.
file(RELATIVE_PATH zev_source_from_build ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
string(REGEX REPLACE "/$" "" zev_source_from_build "${zev_source_from_build}")
target_compile_options(zev_options INTERFACE
  # Source locations in error reports are relative to the source root ("src/...").
  -ffile-prefix-map=${CMAKE_SOURCE_DIR}/= -ffile-prefix-map=${zev_source_from_build}/=)
if(NOT ZEV_FUZZ)
  target_compile_options(zev_options INTERFACE
    -Wall -Wextra -Wpedantic -Werror -Wshadow -Wconversion -Wno-sign-conversion
    -Wnon-virtual-dtor -Wold-style-cast -Wimplicit-fallthrough
    # g++ 12 reports these falsely inside the standard library once inlining
    # is on (std::string copies, std::optional members); unoptimised builds
    # keep them.
    $<$<NOT:$<CONFIG:Debug>>:-Wno-restrict -Wno-maybe-uninitialized>)
endif()
target_include_directories(zev_options INTERFACE ${CMAKE_SOURCE_DIR}/src)

# The release build's linking, in one place. The hook is a new process on
# every `git status`, so what the dynamic loader does before `main` counts:
# optimised builds without sanitizers use {fmt} header-only (Debian ships no
# static archive) and carry libstdc++, libgcc and zlib inside; glibc stays shared
# (its user-database lookups load modules). Debug and sanitizer builds link
# them shared, which keeps their compiles short.
if(ZEV_FUZZ)
  # The fuzzing build: libFuzzer comes with clang, and g++'s <expected> needs
  # clang paired with libc++, against which no shared {fmt} is built. Only
  # what the fuzz targets link gets compiled; the g++ builds are the warning
  # gate.
  set(zev_fuzz_flags -stdlib=libc++ -fsanitize=address,fuzzer-no-link -w)
  target_compile_options(zev_options INTERFACE ${zev_fuzz_flags})
  target_link_options(zev_options INTERFACE -stdlib=libc++ -fsanitize=address)
  set(zev_release_link 1)
elseif(ZEV_SANITIZE)
  set(zev_release_link 0)
else()
  set(zev_release_link "$<NOT:$<CONFIG:Debug>>")
endif()
target_link_libraries(zev_options INTERFACE
  "$<IF:${zev_release_link},fmt::fmt-header-only,fmt::fmt>")
if(NOT ZEV_FUZZ)
  target_link_options(zev_options INTERFACE "$<${zev_release_link}:-static-libstdc++;-static-libgcc>")
endif()
# zlib (the object-store handle's CRC-32 and inflate state) likewise: its
# static archive in release builds, when Debian's -dev package ships one.
find_library(ZEV_ZLIB_STATIC NAMES libz.a)
if(ZEV_ZLIB_STATIC)
  set(ZEV_ZLIB "$<IF:${zev_release_link},${ZEV_ZLIB_STATIC},ZLIB::ZLIB>")
else()
  set(ZEV_ZLIB ZLIB::ZLIB)
endif()

if(ZEV_SANITIZE)
  set(zev_sanitize_flags -fsanitize=${ZEV_SANITIZE} -fno-omit-frame-pointer)
  if(ZEV_SANITIZE MATCHES "undefined")
    list(APPEND zev_sanitize_flags -fno-sanitize-recover=all)
  endif()
  target_compile_options(zev_options INTERFACE ${zev_sanitize_flags})
  target_link_options(zev_options INTERFACE ${zev_sanitize_flags})
endif()

# zev_component(NAME SOURCES ... DEPS ...): the library zev_<NAME>, from src/<NAME>.
function(zev_component name)
  cmake_parse_arguments(arg "" "" "SOURCES;DEPS" ${ARGN})
  if("fmt::fmt" IN_LIST arg_DEPS)
    # The shared library would be loaded again by the release executable.
    message(FATAL_ERROR "zev_${name}: drop fmt::fmt from DEPS; zev_options brings {fmt}")
  endif()
  add_library(zev_${name} STATIC ${arg_SOURCES})
  target_link_libraries(zev_${name} PUBLIC zev_options ${arg_DEPS})
endfunction()

# zev_test(NAME SOURCES ... DEPS ... [LABELS ...]): one GoogleTest executable.
# Tests labelled "threaded" are also built in the ThreadSanitizer configuration.
function(zev_test name)
  cmake_parse_arguments(arg "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  if(ZEV_TEST_LABELS)
    set(wanted FALSE)
    foreach(label IN LISTS arg_LABELS)
      if(label IN_LIST ZEV_TEST_LABELS)
        set(wanted TRUE)
      endif()
    endforeach()
    if(NOT wanted)
      return()
    endif()
  endif()
  add_executable(${name} ${arg_SOURCES})
  # Shared test helpers (tests/support): #include "support/...".
  target_link_libraries(${name} PRIVATE zev_options ${arg_DEPS} zev_test_support GTest::gtest
                                        GTest::gtest_main)
  gtest_discover_tests(${name}
    PROPERTIES LABELS "${arg_LABELS}"
    DISCOVERY_TIMEOUT 60)
endfunction()

# zev_fuzz_target(NAME SOURCES ... DEPS ...): one libFuzzer executable (ZEV_FUZZ builds).
function(zev_fuzz_target name)
  cmake_parse_arguments(arg "" "" "SOURCES;DEPS" ${ARGN})
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-resource-dir
    OUTPUT_VARIABLE resource_dir OUTPUT_STRIP_TRAILING_WHITESPACE)
  # libFuzzer's runtime is built against g++'s standard library, ours is
  # libc++: the runtime archive links beside libstdc++.
  execute_process(COMMAND g++ -print-file-name=libstdc++.so
    OUTPUT_VARIABLE libstdcxx OUTPUT_STRIP_TRAILING_WHITESPACE)
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE zev_options ${arg_DEPS}
    ${resource_dir}/lib/linux/libclang_rt.fuzzer-${CMAKE_SYSTEM_PROCESSOR}.a ${libstdcxx})
endfunction()
