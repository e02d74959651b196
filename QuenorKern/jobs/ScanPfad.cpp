/*
 * Turns one scan job into a PDF that is stored locally, uploaded, or both. The start is asked for
 * first, since everything after it occupies the device or the user. The page images then pass
 * through preview, text recognition and the PDF build, each step working on the pages the one
 * before left. Long calls are followed by a stop check, and a stop found there ends the job with
 * an empty return instead of an error, while a cancellation by the server gives "abgebrochen".
 * Recognition and, when an upload follows, the local copy may fail without failing the job; their
 * notes travel in the result's detail.
 */
#include "QuenorKern/jobs/ScanPfad.h"

#include <ctime>

#include "QuenorKern/Speicher.h"
#include "QuenorKern/documents/Dateiname.h"
#include "QuenorKern/documents/PdfAblage.h"
#include "QuenorKern/documents/PdfWerkzeug.h"
#include "QuenorKern/documents/ScanDienst.h"
#include "QuenorKern/documents/SeitenBearbeitung.h"
#include "QuenorKern/jobs/AuftragsWege.h"
#include "QuenorKern/odoo/OdooEndpunkte.h"
#include "QuenorKern/odoo/Pv1.h"

namespace pontivo {

namespace {

using F = AuftragsErgebnis;

// A scan service that cannot scan at all. A missing helper: the server learns that without the
// local path the service names in the log and the test scan. A helper of another build (an update
// replaced it under this agent): the restart, as the scan itself fails with it, so the server hears
// the same whether the listing or the scan met that helper.
F gestoert(const std::string& stoerung) {
  if (stoerung == scanNeustartNoetig) return F::fehler("scanner_fehler", scanNeustartNoetig);
  return F::fehler("kein_scanner", "Scanhelfer fehlt");
}

// Only a general scanner fault passes its message on; the other kinds are told by their code
// alone, and unlisted kinds fall back to "scanner_fehler" without text.
F scanFehler(const GeraeteFehler& f) {
  switch (f.art()) {
    case GeraeteFehlerArt::scannerFehler: return F::fehler("scanner_fehler", f.meldung());
    case GeraeteFehlerArt::keinScanner: return F::fehler("kein_scanner");
    case GeraeteFehlerArt::scannerBelegt: return F::fehler("scanner_belegt");
    case GeraeteFehlerArt::papierFehlt: return F::fehler("papier_fehlt");
    default: return F::fehler("scanner_fehler");
  }
}

}  // namespace

// `ordner` may be null; kopieren then reports that no scan folder is set.
ScanPfad::ScanPfad(std::shared_ptr<const OrdnerAufloeser> ordner, std::int64_t maxUpload, Verkleinerung ziel)
    : ordner_(std::move(ordner)), maxUpload_(maxUpload), ziel_(ziel) {}

std::string ScanPfad::scanName(std::chrono::system_clock::time_point zeit) {
  const std::time_t t = std::chrono::system_clock::to_time_t(zeit);
  std::tm ort{};
  ::localtime_r(&t, &ort);
  char text[32];
  // A four-digit year gives 17 characters, well within the buffer. The returned length bounds the
  // string, so a text that did not fit would yield just the prefix.
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d_%H%M%S", &ort);
  return "Scan_" + std::string(text, n);
}

std::optional<std::string> ScanPfad::komprimiert(const std::vector<std::string>& seiten,
                                                 const std::optional<std::vector<std::vector<OcrZeile>>>& ocr,
                                                 Verkleinerung ziel) {
  std::vector<std::string> klein;
  klein.reserve(seiten.size());
  for (const auto& s : seiten) {
    auto k = SeitenBearbeitung::verkleinern(s, ziel.maxSeite, ziel.qualitaet, pdfDpi);
    // One page that cannot be shrunk abandons the whole rebuild, so no PDF with missing pages can
    // result.
    if (!k) return std::nullopt;
    klein.push_back(std::move(*k));
  }
  // Every shrunk page carries its own resolution, so the size given here never applies; the pages
  // were just decoded and encoded here, so the PDF build needs no test decode of them.
  return PdfWerkzeug::pdf(klein, pdfDpi, ocr, PdfWerkzeug::Bilder::dekodierbar);
}

std::string ScanPfad::neueGrenze() { return "sorvane-" + Pv1::zufallHex(12); }

std::string ScanPfad::uploadBody(std::string_view pdf, std::string_view grenze) {
  std::string body;
  // The fixed text takes 111 bytes and the boundary appears twice: with the 32 characters of
  // neueGrenze that is 111 + 64 = 175, so the PDF is copied without a reallocation.
  body.reserve(pdf.size() + 175);
  body += "--";
  body += grenze;
  body += "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"scan.pdf\"\r\n";
  body += "Content-Type: application/pdf\r\n\r\n";
  body += pdf;
  body += "\r\n--";
  body += grenze;
  body += "--\r\n";
  return body;
}

// Failures come back as a note, not as an exception, so the caller decides whether a missing copy
// matters.
ScanPfad::Kopie ScanPfad::kopieren(AuftragsAusfuehrer& a, const Auftrag& auftrag, const std::string& pdf,
                                   const std::vector<std::string>& seiten, bool einzelseiten) const {
  auto ordner = ordner_ ? ordner_->scanOrdner(AuftragsWege::jetztOrt(a)) : std::nullopt;
  if (!ordner) return {false, "speichern_fehlt: Kein Ordner für Scans eingestellt"};
  const std::string name = auftrag.dateiname
                               ? Dateiname::bereinigen(auftrag.dateiname, "scan", AuftragsWege::jetztOrt(a))
                               : scanName(AuftragsWege::jetztOrt(a));
  Kopie kopie;
  try {
    const std::string datei = PdfAblage::speichern(pdf, *ordner, name, ".pdf");
    if (a.beiGespeichert) a.beiGespeichert(ordner->url / datei);
    if (einzelseiten)
      for (std::size_t i = 0; i < seiten.size(); ++i)
        PdfAblage::speichern(seiten[i], *ordner, name + " Seite " + std::to_string(i + 1), ".jpg");
    // Reached only when the PDF and all requested page images are written; a page that fails
    // leaves this false although earlier files stay in the folder.
    kopie.gespeichert = true;
  } catch (const AblageFehler& f) {
    kopie.notiz = f.code() + ": " + f.detail();
  } catch (const std::exception&) {
    kopie.notiz = "speichern_fehlt";
  }
  // Runs after success and after a caught failure alike, because both handlers fall through to
  // here.
  ordner->freigeben();
  return kopie;
}

std::optional<AuftragsErgebnis> ScanPfad::ausfuehren(AuftragsAusfuehrer& a, const Auftrag& auftrag,
                                                     std::stop_token stopp) {
  // A scan holds pages, PDFs and upload bodies of tens of megabytes; once they are freed (this
  // guard is destroyed last), the allocator hands the pages back to the system instead of keeping
  // them for an agent that may not scan again for hours.
  struct Zurueckgeben {
    ~Zurueckgeben() { Speicher::zurueckgeben(); }
  } zurueckgeben;
  const std::string& id = auftrag.jobId;
  if (!a.startFreigabe(auftrag, stopp)) return std::nullopt;
  // Read once, so the scanner choice, the copy and the local-only decision follow the same
  // settings throughout the job.
  const auto einstellung = a.konfig().scanAblage();

  const auto scanner = a.scan().scanner(stopp);
  // Must come before the empty check: a listing cut short by the stop could otherwise be reported
  // as a missing scanner.
  if (stopp.stop_requested()) return std::nullopt;
  if (scanner.empty()) {
    if (const auto s = a.scan().stoerung()) return gestoert(*s);
    return F::fehler("kein_scanner");
  }
  ScanAuftrag wunsch{std::nullopt, auftrag.duplex, auftrag.farbe, auftrag.quelle};
  // The job's scanner takes precedence over the configured default, and either may be an id or a
  // name; the first match wins. With neither set, scannerId stays empty and the scan service gets
  // no preference. A wanted scanner that is not listed is an error, never replaced by another.
  if (const auto gewuenscht = auftrag.scanner ? auftrag.scanner : einstellung.standardScanner) {
    for (const auto& s : scanner)
      if (AuftragsWege::gleich(*gewuenscht, s.id) || AuftragsWege::gleich(*gewuenscht, s.name)) {
        wunsch.scannerId = s.id;
        break;
      }
    if (!wunsch.scannerId) return F::fehler("kein_scanner", "Scanner nicht gefunden");
  }

  std::vector<std::string> seiten;
  try {
    seiten = a.scan().scannen(wunsch, stopp);
  } catch (const GeraeteFehler& f) {
    // A stop can itself make the scan throw, so it is ruled out before the exception is read as a
    // device fault.
    if (stopp.stop_requested()) return std::nullopt;
    if (const auto s = a.scan().stoerung()) return gestoert(*s);  // since the listing
    // The local reason (a folder's path) stays here; the server gets the message alone.
    if (lokalerGrund(f)) a.journal().fehler("Scan " + id + ": " + f.meldung() + ": " + *lokalerGrund(f));
    return scanFehler(f);
  } catch (const std::exception&) {
    if (stopp.stop_requested()) return std::nullopt;
    return F::fehler("scanner_fehler");
  }
  if (stopp.stop_requested()) return std::nullopt;
  if (a.istAbgebrochen(id)) {
    a.journal().info("Scan " + id + " von Odoo abgebrochen, Ergebnis verworfen");
    return F::fehler("abgebrochen");
  }
  if (seiten.empty()) return F::fehler("scanner_fehler", "Keine Seiten");

  if (auftrag.bearbeiten && a.vorschau) {
    // No plan, a plan that cannot be applied and a plan that leaves no pages all count as
    // discarding the scan.
    const auto plan = a.vorschau(seiten, stopp);
    if (stopp.stop_requested()) return std::nullopt;
    auto bearbeitet = plan ? SeitenBearbeitung::anwenden(*plan, seiten) : std::nullopt;
    if (!bearbeitet || bearbeitet->empty()) {
      a.journal().info("Scan " + id + ": in der Vorschau verworfen");
      return F::fehler("abgebrochen", "Scan in der Vorschau verworfen");
    }
    // The preview may wait long for the user, so the cancellation is checked again before more
    // work is spent.
    if (a.istAbgebrochen(id)) return F::fehler("abgebrochen");
    seiten = std::move(*bearbeitet);
  }

  std::optional<std::vector<std::vector<OcrZeile>>> zeilen;
  std::optional<std::string> ocrNotiz;
  // A failure here leaves `zeilen` empty: the PDF is built without text and only the note tells of
  // it.
  if (auftrag.ocr) {
    if (a.ocrDienst) {
      try {
        zeilen = a.ocrDienst->erkennen(seiten, SeitenBearbeitung::ocrSprachen(auftrag.ocrSprache), stopp);
      } catch (const std::exception& e) {
        if (stopp.stop_requested()) return std::nullopt;
        const auto* g = dynamic_cast<const GeraeteFehler*>(&e);
        const bool neustart = g && g->meldung() == ocrNeustartNoetig;
        a.journal().info("Scan " + id + ": Texterkennung fehlgeschlagen" +
                         (neustart ? std::string(": ") + ocrNeustartNoetig : std::string()));
        ocrNotiz = std::string("ocr_fehler: ") + (neustart ? ocrNeustartNoetig : "Texterkennung nicht möglich");
      }
    } else {
      ocrNotiz = "ocr_fehler: Texterkennung nicht verfügbar";
    }
  }

  // Recognition has decoded every page in full: the PDF build need not test-decode them again.
  const auto pdf = PdfWerkzeug::pdf(seiten, pdfDpi, zeilen,
                                    zeilen ? PdfWerkzeug::Bilder::dekodierbar : PdfWerkzeug::Bilder::ungeprueft);
  if (!pdf) return F::fehler("scanner_fehler", "Keine Seiten");

  Kopie kopie;
  // Made before the upload and from the full-quality PDF, so the copy remains even if the upload
  // fails or needs a smaller version.
  if (einstellung.kopie) kopie = kopieren(a, auftrag, *pdf, seiten, einstellung.einzelseiten);

  F e;
  e.seiten = static_cast<std::int64_t>(seiten.size());
  if (zeilen) e.ocr = true;
  // With local-only storage the copy is the sole result, so its failure fails the job. A note
  // starting with "datentraeger_voll" keeps that code; one such as "speichern_fehlt: Kein Ordner
  // für Scans eingestellt" becomes "speichern_fehlt".
  if (einstellung.kopie && einstellung.nurLokal) {
    if (!kopie.gespeichert) {
      const std::string notiz = kopie.notiz.value_or("speichern_fehlt");
      return F::fehler(notiz.starts_with("datentraeger_voll") ? "datentraeger_voll" : "speichern_fehlt", notiz);
    }
    e.gespeichert = true;
    e.detail = ocrNotiz;
    return e;
  }

  // Points at `pdf` or `kleiner`, which both live until the function returns.
  const std::string* hochladen = &*pdf;
  std::optional<std::string> kleiner;
  if (static_cast<std::int64_t>(pdf->size()) > maxUpload_) {
    kleiner = komprimiert(seiten, zeilen, ziel_);
    if (kleiner) hochladen = &*kleiner;
  }
  // Catches both a rebuild that is still too large and one that failed, where the original is
  // still selected.
  if (static_cast<std::int64_t>(hochladen->size()) > maxUpload_) return F::fehler("zu_gross");

  const auto pfad = a.klient().pfad(auftrag.ziel, OdooEndpunkte::datei);
  if (!pfad) return F::fehler("intern");
  const std::string grenze = neueGrenze();
  try {
    const auto antwort = a.klient().anfrage("POST", *pfad, uploadBody(*hochladen, grenze),
                                            "multipart/form-data; boundary=" + grenze, uploadFrist, stopp);
    if (!OdooEndpunkte::istErfolg(antwort.status))
      return F::fehler(antwort.status == 413 ? "zu_gross" : "intern",
                       "Upload nicht angenommen (HTTP " + std::to_string(antwort.status) + ")");
  } catch (const OdooFehler& f) {
    // Tested before the stop, so a lost pairing is reported even while the run is ending.
    if (f.art() == OdooFehlerArt::getrennt) return F::fehler("nicht_gekoppelt");
    if (stopp.stop_requested()) return std::nullopt;
    return F::fehler("intern", "Upload fehlgeschlagen");
  } catch (const std::exception&) {
    if (stopp.stop_requested()) return std::nullopt;
    return F::fehler("intern", "Upload fehlgeschlagen");
  }
  e.gespeichert = kopie.gespeichert;
  // There is room for one note, and that of the copy displaces that of the recognition.
  e.detail = kopie.notiz ? kopie.notiz : ocrNotiz;
  return e;
}

}  // namespace pontivo
