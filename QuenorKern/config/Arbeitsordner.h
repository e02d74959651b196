#pragma once
// The folder of one helper run (a scan's pages, a recognition's pages) in the private temporary
// root: "<prefix><UUID>", mode 0700, removed with all in it on every way out. Its maker holds an
// exclusive flock on it for as long as it lives, so the sweep at start can tell the folders of a
// process that was killed (the kernel dropped the lock) from those of a process that still works
// in them, this very one included. Removal never follows a link: a link is removed, never entered.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace pontivo {

class Arbeitsordner {
 public:
  // Makes and locks a new folder "<vorsatz><UUID>" in `basis`, which must exist. Throws
  // std::system_error when it cannot be made.
  Arbeitsordner(const std::filesystem::path& basis, std::string_view vorsatz);
  // Removes the folder with all in it, then lets the lock go. Declare it before the helper's
  // process, so the helper is gone before its files are.
  ~Arbeitsordner();
  Arbeitsordner(const Arbeitsordner&) = delete;
  Arbeitsordner& operator=(const Arbeitsordner&) = delete;

  const std::filesystem::path& pfad() const { return pfad_; }

  // Removes the folders "<vorsatz><UUID>" in `basis` that are real folders of ours and that no
  // process holds: what a killed process left. `basis` itself must be a real folder, ours or sticky
  // (/tmp); links, other names and held folders stay. Gives the count; never throws.
  static std::size_t aufraeumen(const std::filesystem::path& basis, std::string_view vorsatz);

 private:
  std::filesystem::path pfad_;
  int fd_ = -1;
};

// Removes the folder `ordner` with all in it without following any link (the folder itself may
// not be a link either); a folder deeper than a sane bound stays. Never throws.
void ordnerEntfernen(const std::filesystem::path& ordner);

}  // namespace pontivo
