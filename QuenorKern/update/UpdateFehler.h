#pragma once
// The errors of the update check and of the package download. what() is the text form that log
// lines and alerts insert: the case name, with its value in parentheses for the two cases that
// carry one, e.g. abgelehnt(404), netz("Zeitüberschreitung"), antwortUngueltig.
#include <cstdint>
#include <string>

#include "QuenorKern/Fehler.h"

namespace pontivo {

enum class UpdateFehlerArt { netz, abgelehnt, antwortUngueltig, adresseNichtErlaubt, zuGross, pruefsummeFalsch };

class UpdateFehler : public Fehler<UpdateFehlerArt> {
 public:
  // The request failed on the way; `meldung` is the underlying failure's message.
  static UpdateFehler netz(std::string meldung) { return {UpdateFehlerArt::netz, std::move(meldung), 0}; }
  // A status outside 200...299.
  static UpdateFehler abgelehnt(std::int64_t status) { return {UpdateFehlerArt::abgelehnt, {}, status}; }
  // No usable answer or offer, or no offer to download.
  static UpdateFehler antwortUngueltig() { return {UpdateFehlerArt::antwortUngueltig, {}, 0}; }
  // The package address leaves the offering server.
  static UpdateFehler adresseNichtErlaubt() { return {UpdateFehlerArt::adresseNichtErlaubt, {}, 0}; }
  static UpdateFehler zuGross() { return {UpdateFehlerArt::zuGross, {}, 0}; }
  static UpdateFehler pruefsummeFalsch() { return {UpdateFehlerArt::pruefsummeFalsch, {}, 0}; }

  const std::string& meldung() const noexcept { return meldung_; }  // netz
  std::int64_t status() const noexcept { return status_; }          // abgelehnt

  friend bool operator==(const UpdateFehler& a, const UpdateFehler& b) {
    return a.art() == b.art() && a.meldung_ == b.meldung_ && a.status_ == b.status_;
  }

  static std::string textForm(UpdateFehlerArt art, const std::string& meldung, std::int64_t status);

 private:
  UpdateFehler(UpdateFehlerArt art, std::string meldung, std::int64_t status)
      : Fehler(art, textForm(art, meldung, status)), meldung_(std::move(meldung)), status_(status) {}
  std::string meldung_;
  std::int64_t status_;
};

}  // namespace pontivo
