// Test-only: prints a configuration file in the form of
// `git config --file F --list -z`, or the parse error and exit status 1.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "config/file/file.hpp"
#include "error/error_object.hpp"
#include "support/config_listing.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: config_dump FILE\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "cannot open " << argv[1] << "\n";
        return 2;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    auto parsed = zev::config::parse::from_bytes(bytes.str());
    if (!parsed) {
        std::cerr << zev::error::display_string(parsed.error()) << "\n";
        return 1;
    }
    auto meta = std::make_shared<const zev::config::file::Metadata>(zev::config::file::Metadata{
        argv[1], zev::config::Source::Local, 0, zev::config_value::Trust::Full});
    auto file = zev::config::File::from_events(std::move(*parsed), meta);
    std::string listed = zev::testing::list_z(file);
    std::fwrite(listed.data(), 1, listed.size(), stdout);
    return 0;
}
