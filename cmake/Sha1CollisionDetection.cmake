# The collision-detecting SHA-1: lib/sha1.c and lib/ubc_check.c of Debian's
# librust-sha1collisiondetection-dev, which scripts/setup unpacks outside the
# source tree (installing the package would pull some 150 Rust packages).
# They build as a C library of their own, outside our warning flags.
if(NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(zev_cache_home "$ENV{XDG_CACHE_HOME}")
else()
  set(zev_cache_home "$ENV{HOME}/.cache")
endif()
set(ZEV_SHA1DC_DIR "${zev_cache_home}/zev-fsmonitor/sha1collisiondetection"
    CACHE PATH "The unpacked source of the collision-detecting SHA-1 (scripts/setup fills it)")
foreach(file IN ITEMS lib/sha1.c lib/sha1.h lib/ubc_check.c lib/ubc_check.h)
  if(NOT EXISTS "${ZEV_SHA1DC_DIR}/${file}")
    message(FATAL_ERROR
      "The collision-detecting SHA-1 source ${ZEV_SHA1DC_DIR}/${file} is missing. Run "
      "scripts/setup, which unpacks the Debian package librust-sha1collisiondetection-dev "
      "there, or point ZEV_SHA1DC_DIR at the folder that holds its lib/ and test/.")
  endif()
endforeach()

add_library(sha1collisiondetection STATIC
  ${ZEV_SHA1DC_DIR}/lib/sha1.c
  ${ZEV_SHA1DC_DIR}/lib/ubc_check.c)
target_include_directories(sha1collisiondetection SYSTEM PUBLIC ${ZEV_SHA1DC_DIR}/lib)
# On x86 it would read message words straight from the caller's unaligned
# bytes, which is undefined behaviour and stops the sanitized builds; the
# aligned road copies each block first.
target_compile_definitions(sha1collisiondetection PRIVATE SHA1DC_FORCE_ALIGNED_ACCESS)
# Instrumented like the rest, so the sanitizers see its reads of our buffers.
if(ZEV_FUZZ)
  target_compile_options(sha1collisiondetection PRIVATE -fsanitize=address,fuzzer-no-link)
elseif(ZEV_SANITIZE)
  target_compile_options(sha1collisiondetection PRIVATE ${zev_sanitize_flags})
endif()
