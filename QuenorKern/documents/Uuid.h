#pragma once
#include <string>

namespace pontivo {

// A new random (version 4) UUID in canonical upper-case form, 36 characters.
std::string neueUuid();

}  // namespace pontivo
