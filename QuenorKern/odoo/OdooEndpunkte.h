#pragma once
// The server's job endpoints as the agent uses them: the fixed request paths and how each answer's
// status is judged. Pure functions; every caller judges statuses through these, never by hand.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "QuenorKern/odoo/HTTPTransport.h"

namespace pontivo::OdooEndpunkte {

inline constexpr std::string_view warten = "/hardware/v1/warten";
inline constexpr std::string_view geraeteInfo = "/hardware/v1/geraete-info";
inline constexpr std::string_view trennen = "/hardware/v1/trennen";
inline constexpr std::string_view update = "/hardware/v1/update?os=linux";

// "/hardware/v1/auftrag/<job id>/ergebnis" and ".../zustand". The job id comes from the server and
// is percent-encoded (everything but unreserved characters), so it cannot add segments or a query.
std::string ergebnisPfad(std::string_view auftragId);
std::string zustandPfad(std::string_view auftragId);

inline constexpr std::string_view dokument = "/dokument";  // GET, 60 s
inline constexpr std::string_view status = "/status";      // POST {"state": ...}, 20 s
inline constexpr std::string_view datei = "/datei";        // POST multipart, 120 s
inline constexpr std::string_view ergebnis = "/ergebnis";  // POST result, 20 s

bool istErfolg(std::int64_t status);  // 200..299

// POST "<target>/status".
enum class StartUrteil { angenommen, abgelehnt, fehler };
StartUrteil startUrteil(std::int64_t status);

// POST "<target>/datei".
enum class DateiUrteil { angenommen, zuGross, fehler };
DateiUrteil dateiUrteil(std::int64_t status);

// POST of a job result.
enum class ErgebnisUrteil { zugestellt, endgueltig, nochmal };
ErgebnisUrteil ergebnisUrteil(std::int64_t status);

// POST ".../zustand": the text of "zustand" in a 2xx JSON object answer, else nothing.
std::optional<std::string> zustand(const HTTPAntwort& antwort);
// "fertig", "fehler", "abgelaufen" and "abgebrochen" close a job on the server.
bool zustandAbgeschlossen(std::string_view zustand);

}  // namespace pontivo::OdooEndpunkte
