#pragma once
// One settings source: its level and its root dictionary, read anew on every call.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

#include "QuenorKern/config/KonfigRang.h"
#include "QuenorKern/config/PlistWert.h"

namespace pontivo {

struct KonfigLesung {
  PlistWert::Dict wurzel;
  // Why a file that is present does not count (shown in the display), nothing when it counts or
  // is simply absent.
  std::optional<std::string> ignoriert;
};

class KonfigQuelle {
 public:
  virtual ~KonfigQuelle() = default;
  virtual KonfigRang rang() const = 0;
  // Never fails: any fault gives the empty dictionary.
  virtual KonfigLesung lesen() const = 0;
  // How the display names this source (a file path).
  virtual std::string beschreibung() const = 0;
  PlistWert::Dict wurzel() const { return lesen().wurzel; }
};

// A property-list file (XML or binary). With `verwalter` set the file counts only when it is a
// regular file (not a link) owned by that uid and not writable by group or others; that is the
// rule for the managed levels, whose owner is root.
class PlistDateiQuelle : public KonfigQuelle {
 public:
  PlistDateiQuelle(KonfigRang rang, std::filesystem::path url,
                   std::optional<uid_t> verwalter = std::nullopt)
      : rang_(rang), url_(std::move(url)), verwalter_(verwalter) {}
  KonfigRang rang() const override { return rang_; }
  KonfigLesung lesen() const override;
  std::string beschreibung() const override { return url_.string(); }
  const std::filesystem::path& url() const { return url_; }

 private:
  KonfigRang rang_;
  std::filesystem::path url_;
  std::optional<uid_t> verwalter_;
};

}  // namespace pontivo
