/*
 * Creates a uniquely named folder when the object is made and deletes its whole tree when it goes,
 * and reads and writes whole files as unaltered bytes.
 */
#include "support/TempOrdner.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace pontivo::test {

TempOrdner::TempOrdner() {
  std::string muster = (std::filesystem::temp_directory_path() / "pontivo-test-XXXXXX").string();
  // mkdtemp replaces the six X in place, so it needs a writable buffer, and `muster` then holds
  // the real path.
  if (!mkdtemp(muster.data())) throw std::runtime_error("mkdtemp failed");
  pfad_ = muster;
}

TempOrdner::~TempOrdner() {
  std::error_code ec;
  // Tests may leave read-only folders behind; make them removable first.
  for (auto it = std::filesystem::recursive_directory_iterator(pfad_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // permissions() follows symbolic links, so links are skipped to leave their targets alone. A
    // folder gets its rights before the iterator steps into it.
    if (it->is_directory(ec) && !it->is_symlink(ec))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(pfad_, ec);
}

std::string leseDatei(const std::filesystem::path& pfad) {
  std::ifstream ein(pfad, std::ios::binary);
  std::ostringstream puffer;
  puffer << ein.rdbuf();
  return puffer.str();
}

void schreibeDatei(const std::filesystem::path& pfad, std::string_view inhalt) {
  std::ofstream aus(pfad, std::ios::binary | std::ios::trunc);
  aus.write(inhalt.data(), static_cast<std::streamsize>(inhalt.size()));
}

}  // namespace pontivo::test
