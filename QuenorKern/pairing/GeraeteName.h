#pragma once
// The names under which this computer registers with a server. "Characters" are user-perceived
// characters (grapheme clusters), so a cut never splits a letter and its accents.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace pontivo::GeraeteName {

inline constexpr std::size_t maxZeichen = 64;

// The first `n` characters of a UTF-8 text (invalid bytes become U+FFFD first).
std::string ersteZeichen(std::string_view text, std::size_t n);
std::size_t zeichenAnzahl(std::string_view text);

// PRETTY_HOSTNAME of machine-info (what hostnamed serves), else the kernel's host name, else
// "Computer". Reads one small file; never blocks on a service.
std::string rechnerName(const std::filesystem::path& machineInfo = "/etc/machine-info");
// The login name of the real user from the password database; empty when it has none.
std::string loginName();

// Interactive pairing: the computer's name cut to 64 characters.
std::string fuerKopplung(std::string_view rechner);
// Company pairing: host part + " (" + first 30 characters of the login + ")", at most 64 in all.
std::string fuerFirma(std::string_view rechner, std::string_view login);

}  // namespace pontivo::GeraeteName
