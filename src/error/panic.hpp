#pragma once

#include <source_location>
#include <string>
#include <string_view>

namespace zev::error {

// A failed internal invariant. It is not an error value: it unwinds the
// thread that meets it to that thread's entry point, which reports it and
// ends the thread (see utils/thread.hpp) or, on the main thread, the process.
struct Panic {
    std::string message;
    std::source_location location;
};

[[noreturn]] void panic(std::string message,
                        std::source_location location = std::source_location::current());

inline void check_invariant(bool condition, std::string_view message,
                            std::source_location location = std::source_location::current()) {
    if (!condition) {
        panic(std::string(message), location);
    }
}

// "thread '<name>' panicked at src/x.cpp:12: <message>"
std::string panic_diagnostic(const Panic& panic, std::string_view thread_name);
// "thread '<name>' panicked: <what>", for an exception that carries no location.
std::string panic_diagnostic(std::string_view thread_name, std::string_view what);

} // namespace zev::error
