#pragma once
// The folder of one helper run, removed with all in it on every way out. Declared before the
// helper's process, so the helper is gone before its files are.
#include <filesystem>
#include <system_error>

namespace pontivo {

struct Wegwerfordner {
  std::filesystem::path pfad;
  ~Wegwerfordner() {
    std::error_code ec;
    std::filesystem::remove_all(pfad, ec);
  }
};

}  // namespace pontivo
