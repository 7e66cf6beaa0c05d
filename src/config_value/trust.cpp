/*
 * Gives a trust level its display name; anything but Full reads "Reduced".
 */
#include "config_value/trust.hpp"

namespace zev::config_value {

std::string_view trust_name(Trust trust) {
    return trust == Trust::Full ? "Full" : "Reduced";
}

} // namespace zev::config_value
