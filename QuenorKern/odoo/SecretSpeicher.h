#pragma once
// The store of per-pairing device secrets, one item per account text. A store that cannot be asked
// (no session bus, no Secret Service, keyring locked) throws SecretFehler on a read, so that it is
// never taken for a missing secret; a failed write gives false. Implementations never log a secret.
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "QuenorKern/Fehler.h"
#include "QuenorKern/odoo/Geheimnis.h"

namespace pontivo {

enum class SecretFehlerArt { nichtErreichbar };

// The store could not be asked; what() says why (the service's own words).
class SecretFehler : public Fehler<SecretFehlerArt> {
 public:
  explicit SecretFehler(const std::string& grund) : Fehler(SecretFehlerArt::nichtErreichbar, grund) {}
};

class SecretSpeicher {
 public:
  virtual ~SecretSpeicher() = default;
  // The secret of the account, or nothing when there is none or it is not UTF-8 text. Throws
  // SecretFehler when the store cannot be asked.
  virtual std::optional<Geheimnis> lesen(std::string_view konto) = 0;
  // Stores the secret, replacing an earlier one in one step: a failed write keeps the old secret.
  virtual bool schreiben(std::string_view konto, const Geheimnis& secret) = 0;
  // Removes the account's secret; a missing item is no failure.
  virtual void loeschen(std::string_view konto) = 0;
  // Whether a secret can be stored now: a probe item is written and removed again.
  virtual bool bereit() = 0;
};

// The Secret Service of the session (D-Bus), through libsecret: schema "com.sorvane.pontivo" with
// the attributes "service" and "account", label "Pontivo (Secret) <account>", default collection.
// Blocking; usable from any thread. Without a reachable Secret Service every write fails: there is
// no plain-text fallback. A session bus that appears later is used from then on.
class SchluesselbundSecrets final : public SecretSpeicher {
 public:
  static constexpr std::string_view dienst = "com.sorvane.pontivo";

  explicit SchluesselbundSecrets(std::string dienstName);
  std::optional<Geheimnis> lesen(std::string_view konto) override;
  bool schreiben(std::string_view konto, const Geheimnis& secret) override;
  void loeschen(std::string_view konto) override;
  bool bereit() override;

 private:
  const std::string dienstName_;
};

// In memory only, for tests; forgets everything when destroyed. Thread-safe. While it is switched
// to unreachable it behaves like a keyring that cannot be asked: reads throw, writes fail.
class SecretsImRam final : public SecretSpeicher {
 public:
  std::optional<Geheimnis> lesen(std::string_view konto) override;
  bool schreiben(std::string_view konto, const Geheimnis& secret) override;
  void loeschen(std::string_view konto) override;
  bool bereit() override { return erreichbar_; }
  void setzeErreichbar(bool ja) { erreichbar_ = ja; }

 private:
  std::atomic<bool> erreichbar_{true};
  std::mutex lock_;
  std::map<std::string, Geheimnis, std::less<>> werte_;  // guarded by lock_
};

}  // namespace pontivo
