/*
 * Turns one pairing record into its derived texts (pairing id, keyring account, file key) and to
 * and from JSON. The file key is a hash of the id, and the id is built from base and device id
 * alone, so changing the display name or device name moves none of the pairing's files.
 */
#include "QuenorKern/pairing/KopplungEintrag.h"

#include <openssl/sha.h>

#include "QuenorKern/config/Hex.h"
#include "QuenorKern/odoo/UrlTeile.h"

namespace pontivo {

std::string KopplungEintrag::id() const { return base + "/" + geraetId; }

std::string KopplungEintrag::schluesselbundKonto() const {
  std::string konto;
  if (auto teile = UrlTeile::zerlegen(base); teile && teile->host && !teile->host->empty()) {
    konto = *teile->host;
    if (teile->port) {
      konto.push_back(':');
      konto.append(std::to_string(*teile->port));
    }
  } else {
    konto = base;
  }
  konto.push_back('/');
  konto.append(geraetId);
  return konto;
}

std::string KopplungEintrag::dateiSchluessel() const { return kopplungsDateiSchluessel(id()); }

std::string kopplungsDateiSchluessel(std::string_view kopplungsId) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(kopplungsId.data()), kopplungsId.size(), digest);
  // Eight digest bytes give the 16 hex digits; taking another length would rename the files of
  // existing pairings.
  return Hex::kodieren(std::string_view(reinterpret_cast<const char*>(digest), 8));
}

JSONWert KopplungEintrag::json() const {
  JSONWert::Objekt o{{"base", base}, {"geraetId", geraetId}, {"geraetName", geraetName}};
  if (anzeigename) o.emplace("anzeigename", *anzeigename);
  return JSONWert(std::move(o));
}

std::optional<KopplungEintrag> KopplungEintrag::ausJSON(const JSONWert& wert) {
  const auto* o = wert.alsObjekt();
  if (!o) return std::nullopt;
  // A missing key and a value that is no text both give null, so one test below rejects either.
  auto text = [o](const char* schluessel) -> const std::string* {
    auto it = o->find(schluessel);
    return it == o->end() ? nullptr : it->second.alsText();
  };
  const auto* b = text("base");
  const auto* i = text("geraetId");
  const auto* n = text("geraetName");
  if (!b || !i || !n) return std::nullopt;
  KopplungEintrag e{*b, *i, *n, std::nullopt};
  // The display name is optional: absent or JSON null leaves it unset, and the entry still counts.
  if (auto it = o->find("anzeigename"); it != o->end()) {
    if (const auto* a = it->second.alsText()) {
      e.anzeigename = *a;
    } else if (it->second.art() != JSONWert::Art::null) {
      return std::nullopt;  // present with a wrong type: the entry is malformed
    }
  }
  return e;
}

}  // namespace pontivo
