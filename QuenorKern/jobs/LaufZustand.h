#pragma once
// The state of one pairing's run: how the conversation with its server stands. A plain value; the
// run owns the only writable copy under its lock and hands out copies.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace pontivo {

using Zeitpunkt = std::chrono::system_clock::time_point;

class LaufArt {
 public:
  // In this order; only serverNichtErreichbar carries a message.
  enum class Fall { serverNichtErreichbar, start, verbunden, getrennt, uhrPruefen };

  LaufArt() = default;
  static LaufArt serverNichtErreichbar(std::string meldung) { return LaufArt(Fall::serverNichtErreichbar, std::move(meldung)); }
  static LaufArt start() { return LaufArt(Fall::start); }
  static LaufArt verbunden() { return LaufArt(Fall::verbunden); }
  static LaufArt getrennt() { return LaufArt(Fall::getrennt); }
  static LaufArt uhrPruefen() { return LaufArt(Fall::uhrPruefen); }

  Fall fall() const { return fall_; }
  // The failure's text for serverNichtErreichbar, else empty.
  const std::string& meldung() const { return meldung_; }

  // Same case and, for serverNichtErreichbar, the same message byte for byte.
  bool operator==(const LaufArt&) const = default;

 private:
  explicit LaufArt(Fall f, std::string meldung = {})
      : fall_(f), meldung_(f == Fall::serverNichtErreichbar ? std::move(meldung) : std::string()) {}

  Fall fall_ = Fall::start;
  std::string meldung_;
};

struct LaufZustand {
  // The time limit of one poll; a server may hold a poll that long.
  static constexpr std::chrono::seconds pollGrenze{45};

  LaufArt art;
  std::optional<Zeitpunkt> letzterErfolg;   // last good poll answer
  std::int64_t naechsterAufrufIn = 3;       // seconds, as the server announced it
  std::optional<Zeitpunkt> letzteAktivitaet;  // end of the run's last job, whatever its outcome
  // When the poll under way began; nothing between polls. Only for verbunden(): not part of the
  // equality, so the start and end of a poll are no change of the state.
  std::optional<Zeitpunkt> pollSeit;

  // A good poll answer; every one is a change because the time is new.
  void guteAntwort(Zeitpunkt jetzt, std::int64_t intervall);
  // A failed poll (getrennt, uhrPruefen or serverNichtErreichbar); the other fields stay.
  void fehlschlag(LaufArt art);
  void auftragBeendet(Zeitpunkt jetzt);

  // Connected while the last good answer is at most max(15, 2 × interval) seconds old, and also
  // while the poll under way began after that answer and is within its limit: a server may hold
  // a poll that long, so a held poll is no sign of a lost connection. A time before that answer or
  // poll (clock set back) still counts as connected; every failure kind ends it at once.
  bool verbunden(Zeitpunkt jetzt) const;

  // Over the four fields above; `pollSeit` is left out.
  bool operator==(const LaufZustand& o) const {
    return art == o.art && letzterErfolg == o.letzterErfolg && naechsterAufrufIn == o.naechsterAufrufIn &&
           letzteAktivitaet == o.letzteAktivitaet;
  }
};

}  // namespace pontivo
