# cmake -DCOMPILER=... -DINCLUDE=... -DSOURCE=... -DCASES=A;B -P compile_must_fail.cmake
# SOURCE must compile as it stands, and be refused for a dropped result with
# each macro of CASES defined.
set(flags -std=c++23 -fsyntax-only -Wall -Werror -I${INCLUDE})
execute_process(COMMAND ${COMPILER} ${flags} ${SOURCE} RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${SOURCE} does not compile without a dropped result:\n${err}")
endif()
foreach(case IN LISTS CASES)
  execute_process(COMMAND ${COMPILER} ${flags} -D${case} ${SOURCE}
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(rc EQUAL 0)
    message(FATAL_ERROR "${case}: a dropped result compiled")
  endif()
  if(NOT err MATCHES "unused-result")
    message(FATAL_ERROR "${case}: refused for another reason:\n${err}")
  endif()
endforeach()
