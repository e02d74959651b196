#pragma once
// The shape of a property list, checked before libplist sees it, in time and memory linear in the
// file: libplist asserts on a text holding U+0000, copies a shared object of a binary list once
// per reference and recurses once per level. Each check gives nothing when the file keeps within
// the bounds of PlistWert, else the reason the display shows.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pontivo::plistform {

extern const std::string kKeine, kGross, kNul, kTief, kViele, kInhalt, kUtf16;

// A binary list: trailer, offset table and every object reached from the top, nothing expanded.
// Each date reached goes into `daten` with the place of its eight bytes in the file.
std::optional<std::string> binaer(std::string_view bytes, std::vector<std::pair<std::size_t, double>>& daten);

// A file in UTF-16: a byte-order mark, or the XML declaration in UTF-16.
bool utf16(std::string_view bytes);

// A value element whose text we read ourselves: where it starts, where its text
// starts and ends, and where it ends. An empty element (<real/>) has no text.
struct Blatt {
  std::string_view name;
  std::size_t anfang = 0, textAnfang = 0, textEnde = 0, ende = 0;
  bool leer = false;
};

// An XML list: NUL bytes, nesting and count; its integers, reals, dates, texts and keys go into
// `blaetter` in their order.
std::optional<std::string> xml(std::string_view x, std::vector<Blatt>& blaetter);

}  // namespace pontivo::plistform
