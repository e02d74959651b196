#pragma once
// The application's core: one `Pontivo` with its stores in the support folder and the real job
// paths, behind the interface start-up uses.
#include <memory>

#include "QuenorKern/pairing/Pontivo.h"
#include "SorvanePontivo/Anwendung.h"

namespace pontivo {

// Why a new pairing's secret could not be kept now: the keyring cannot be asked (with its reason),
// or a probe item cannot be stored; nothing when it can. Blocks on the Secret Service.
std::optional<std::string> schluesselbundPruefen(SecretSpeicher& secrets);

class PontivoKern final : public AnwendungsKern {
 public:
  // Throws PrivatOrdnerFehler with the reason when the support folder cannot be made private (the
  // agent then serves no jobs and says why).
  static std::unique_ptr<AnwendungsKern> erstellen(const KernBauteile& teile);

  // `secrets`: the store of the pairings' secrets, asked before an interactive pairing starts.
  explicit PontivoKern(std::shared_ptr<Pontivo> pontivo, std::shared_ptr<SecretSpeicher> secrets = nullptr)
      : p_(std::move(pontivo)), secrets_(std::move(secrets)) {}

  void setzeOcrDienst(std::shared_ptr<OcrDienst> ocr) override { p_->setzeOcrDienst(std::move(ocr)); }
  void setzeScanVorschau(VorschauHaken haken) override { p_->setzeScanVorschau(std::move(haken)); }
  void beiAenderung(std::function<void()> f) override { p_->setzeBeiAenderung(std::move(f)); }
  void beiMeldung(std::function<void(const std::string&)> f) override { p_->setzeBeiMeldung(std::move(f)); }
  void beiGespeichert(std::function<void(const std::filesystem::path&)> f) override {
    p_->setzeBeiGespeichert(std::move(f));
  }
  void starten() override { p_->starten(); }
  void stoppen(std::chrono::milliseconds grenze) override;
  ErstStart ersteinrichtung() override;
  ErstStartLage lage(const std::string& basis) override;
  std::vector<KopplungsAnzeige> zeilen() override { return p_->anzeigen(); }
  KopplungsAnschluss kopplung() override;
  void entfernen(const KopplungEintrag& e) override { p_->entfernen(e); }
  void trennen(const KopplungEintrag& e, std::stop_token stopp) override { p_->trennen(e, stopp); }
  std::optional<UpdateInfo> updateAngebot() override { return p_->verfuegbaresUpdate(); }
  void beiUpdate(std::function<void(const UpdateInfo&)> f) override { p_->setzeBeiUpdate(std::move(f)); }
  std::filesystem::path updateHerunterladen(const UpdateInfo& angebot, std::stop_token stopp) override {
    return p_->updateHerunterladen(angebot, stopp);
  }

  const std::shared_ptr<Pontivo>& pontivo() const { return p_; }

 private:
  std::shared_ptr<Pontivo> p_;
  std::shared_ptr<SecretSpeicher> secrets_;
};

// The outcome of one silent attempt as the application's retry rule sees it.
StilleVersuch stilleVersuch(const StilleKopplungErgebnis& e);

}  // namespace pontivo
