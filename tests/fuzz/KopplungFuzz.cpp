// The answers to the three pairing requests. The first input byte picks the HTTP status, the rest
// is the body. `status` and `firma` turn every answer into a value, `start` gives a code or throws
// OdooFehler; a success needs a 2xx answer and everything a pairing needs to work (a secret, a
// device id); the code goes into the confirmation address so that it decodes back unchanged.
#include <memory>

#include "QuenorKern/odoo/OdooKlient.h"
#include "QuenorKern/odoo/UrlTeile.h"
#include "QuenorKern/pairing/KopplungsApi.h"
#include "Pruefen.h"

using namespace pontivo;

namespace {

class FesteAntwort final : public HTTPTransport {
 public:
  HTTPAntwort antwort;
  using HTTPTransport::senden;
  HTTPAntwort senden(const HTTPAnfrage&, std::stop_token) override { return antwort; }
};

constexpr std::int64_t kStatus[] = {100, 199, 200, 201, 204, 299, 300, 302,
                                    400, 401, 403, 404, 410, 499, 500, 599};

bool erfolg(std::int64_t s) { return s >= 200 && s <= 299; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t groesse) {
  if (groesse == 0) return 0;
  static const std::string kBase = "https://odoo.example";
  auto transport = std::make_shared<FesteAntwort>();
  transport->antwort.status = kStatus[daten[0] % std::size(kStatus)];
  transport->antwort.body = std::string(fuzz::text(daten + 1, groesse - 1));
  const std::int64_t status = transport->antwort.status;
  const KopplungsApi api(kBase, transport);

  try {
    const KopplungStart s = api.start("PC", "1.0.0", "lt", {});
    fuzz::muss(erfolg(status), "Start nur mit 2xx");
    const auto url = api.koppelUrl(s.code);
    fuzz::muss(url.has_value(), "Koppelseite fuer jeden Code");
    const std::string vorn = kBase + "/hardware/v1/koppeln?c=";
    fuzz::muss(url->rfind(vorn, 0) == 0, "Koppelseite auf dem eigenen Server");
    const std::string kodiert = url->substr(vorn.size());
    fuzz::muss(kodiert.find_first_of("&#?/ ") == std::string::npos, "Code bleibt ein Wert");
    fuzz::muss(UrlTeile::dekodieren(kodiert) == s.code, "Code kommt unveraendert an");
  } catch (const OdooFehler& f) {
    fuzz::muss(f.art() == OdooFehlerArt::abgelehnt, "Start lehnt nur ab");
  }

  const KopplungsStatus st = api.status("pt", {});
  if (st.art == KopplungsStatus::Art::ok) {
    fuzz::muss(erfolg(status), "Status ok nur mit 2xx");
    fuzz::muss(!st.secret.offenlegen().empty() && !st.geraetId.empty(), "ok mit Geheimnis und Id");
  }
  if (st.art == KopplungsStatus::Art::fehler) fuzz::muss(!st.fehler.empty(), "Fehler mit Text");

  const FirmaAntwort fa = api.firma("PC", "1.0.0", Geheimnis("rk"), {});
  if (fa.art == FirmaAntwort::Art::ok) {
    fuzz::muss(erfolg(status), "Firma ok nur mit 2xx");
    fuzz::muss(!fa.secret.offenlegen().empty() && !fa.geraetId.empty(), "ok mit Geheimnis und Id");
  } else {
    fuzz::muss(!fa.code.empty(), "Ablehnung mit Code");
    if (fa.dauerhaft) fuzz::muss(erfolg(status) || (status >= 400 && status <= 499), "dauerhaft nur bei 2xx oder 4xx");
  }
  return 0;
}
