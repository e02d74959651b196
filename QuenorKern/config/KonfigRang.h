#pragma once
// The level of a settings source and of a value found in it; a lower raw value wins.
#include <array>
#include <optional>
#include <string_view>

namespace pontivo {

enum class KonfigRang : int {
  verwaltetGeraet = 1,
  verwaltetBenutzer = 2,
  benutzer = 3,
  installation = 4,
  standard = 5,
};

inline constexpr std::array<KonfigRang, 5> alleKonfigRaenge = {
    KonfigRang::verwaltetGeraet, KonfigRang::verwaltetBenutzer, KonfigRang::benutzer,
    KonfigRang::installation, KonfigRang::standard};

// Accepts 1 to 5 only.
inline std::optional<KonfigRang> konfigRangAusZahl(int roh) {
  if (roh < 1 || roh > 5) return std::nullopt;
  return static_cast<KonfigRang>(roh);
}

inline std::string_view name(KonfigRang r) {
  switch (r) {
    case KonfigRang::verwaltetGeraet: return "Profil (Gerät, verwaltet)";
    case KonfigRang::verwaltetBenutzer: return "Profil (Benutzer, verwaltet)";
    case KonfigRang::benutzer: return "Benutzer (Einstellungen der App)";
    case KonfigRang::installation: return "Installation/Firma (/etc/xdg)";
    case KonfigRang::standard: return "Standardwert";
  }
  return "";
}

// Values of the managed levels lock their key against the user-level writer.
inline constexpr bool gesperrt(KonfigRang r) {
  return r == KonfigRang::verwaltetGeraet || r == KonfigRang::verwaltetBenutzer;
}

}  // namespace pontivo
