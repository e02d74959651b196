#pragma once
#include <filesystem>
#include <functional>

namespace pontivo {

// An opened storage folder. Whoever receives one calls `freigeben` exactly once when done; on
// Linux it does nothing, as there is no security-scoped access to end.
struct AblageOrdner {
  std::filesystem::path url;
  std::function<void()> freigeben = [] {};
};

}  // namespace pontivo
