#pragma once
#include <string>
#include <string_view>

namespace pontivo::Hex {
// Lower-case, two digits per byte, high half first.
std::string kodieren(std::string_view bytes);
}
