// Compiled by compile_must_fail.cmake, not linked: with one DROP_* macro
// defined it drops a result and the build must refuse it.
#include "error/io_error.hpp"
#include "error/result.hpp"

zev::Result<int> make_result();
zev::Result<void> make_void_result();
zev::error::IoResult<int> make_io_result();
zev::error::IoResult<void> make_void_io_result();

void use_results() {
#if defined(DROP_RESULT)
    make_result();
#elif defined(DROP_VOID_RESULT)
    make_void_result();
#elif defined(DROP_IO_RESULT)
    make_io_result();
#elif defined(DROP_VOID_IO_RESULT)
    make_void_io_result();
#else
    (void)make_result();
    (void)make_void_result();
    (void)make_io_result();
    (void)make_void_io_result();
#endif
}
