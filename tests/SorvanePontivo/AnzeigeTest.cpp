/*
 * Checks that ohneAnzeigePlattform answers "offscreen" when the environment names neither a
 * display nor a platform, and otherwise leaves the choice to Qt.
 */
#include "SorvanePontivo/Anzeige.h"

#include <gtest/gtest.h>

#include <map>

namespace pontivo {
namespace {

TEST(Anzeige, OhneDisplayOffscreenSonstQtsWahl) {
  struct Fall { const char* name; std::map<std::string, std::string> umgebung; std::optional<std::string> plattform; };
  const Fall faelle[] = {
      {"nichts", {}, "offscreen"},
      {"leereWerte", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}}, "offscreen"},
      {"x11", {{"DISPLAY", ":0"}}, std::nullopt},
      {"wayland", {{"WAYLAND_DISPLAY", "wayland-0"}}, std::nullopt},
      {"gewaehltePlattform", {{"QT_QPA_PLATFORM", "vnc"}}, std::nullopt},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    // Behaves like getenv: null for an unset name, otherwise a pointer into the row's map. The row
    // "leereWerte" requires that empty values count like unset ones.
    const auto lesen = [&](const char* n) -> const char* {
      const auto it = f.umgebung.find(n);
      return it == f.umgebung.end() ? nullptr : it->second.c_str();
    };
    EXPECT_EQ(ohneAnzeigePlattform(lesen), f.plattform);
  }
}

}  // namespace
}  // namespace pontivo
