/*
 * Tests the scan preview across two threads: a job thread hands in the pages and waits in zeigen
 * for the decision, while the main thread runs the event loop, operates the window and waits for
 * the job. Uploading yields a plan of source indices and angles; discarding, closing, the time
 * limit, shutdown and a stopped job yield nothing. The event loop must keep running while a job
 * waits, because the window lives on the main thread.
 */
#include "SorvanePontivo/ScanVorschau.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <thread>

#include "QuenorKern/config/Journal.h"
#include "QuenorKern/config/Texte.h"
#include "tests/SorvanePontivo/QtTestApp.h"

namespace pontivo {
namespace {

using Knopf = ScanVorschauFenster::Knopf;
using namespace std::chrono_literals;

// Encodes a page of one colour in memory, so the tests need no image files.
std::string jpeg(QColor farbe, QSize groesse = {200, 280}) {
  QImage bild(groesse, QImage::Format_RGB32);
  bild.fill(farbe);
  QByteArray bytes;
  QBuffer puffer(&bytes);
  puffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(bild.save(&puffer, "JPEG", 90));
  return bytes.toStdString();
}

// A scan job on its own thread waiting for the preview.
class Job {
 public:
  // The pages are copied into the thread, but the preview is only referenced and must outlive the
  // job. The tests therefore declare the preview first: the job is destroyed before it, which
  // requests a stop and joins the thread.
  Job(ScanVorschau& vorschau, std::vector<std::string> seiten)
      : faden_([this, &vorschau, seiten](std::stop_token stopp) {
          ergebnis_ = vorschau.zeigen(seiten, stopp);
          // Set after the result is stored: whoever sees the atomic flag as true can read
          // ergebnis_ without a lock.
          fertig_ = true;
        }) {}
  bool fertig() const { return fertig_; }
  const VorschauAntwort::Plan& ergebnis() const { return ergebnis_; }
  void stoppen() { faden_.request_stop(); }

 private:
  VorschauAntwort::Plan ergebnis_;
  std::atomic<bool> fertig_{false};
  // Declared last because the thread starts during construction and writes the members above,
  // which must exist by then. On destruction it is joined before they go.
  std::jthread faden_;
};

class ScanVorschauTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qtApp();
    Texte::setzeSprache("de");
  }
  void TearDown() override { Texte::setzeSprache("auto"); }

  ScanVorschauFenster* fensterAbwarten(ScanVorschau& v) {
    EXPECT_TRUE(test::warteBis([&] { return !v.fenster().empty(); }));
    // The expectation above does not end the test, so null is returned when no window appeared and
    // callers must check for it.
    return v.fenster().empty() ? nullptr : v.fenster().front();
  }
  static QStringList beschriftungen(ScanVorschauFenster& f) {
    QStringList t;
    for (int i = 0; i < f.seitenListe()->count(); ++i) t << f.seitenListe()->item(i)->text();
    return t;
  }

  Journal journal_;
  // The middle entry is no image, which leaves the source indices 0 and 2 as readable pages.
  const std::vector<std::string> dreiSeiten_ = {jpeg(Qt::red), "kein Bild", jpeg(Qt::blue, {3000, 4200})};
};

TEST(VorschauBild, GrosseSeitenWerdenVerkleinertGelesen) {
  test::qtApp();
  const QImage b = vorschauBild(jpeg(Qt::green, {3000, 4200}), 360);
  // 3000 by 4200 fitted into a square of 360 gives a height of 360 and a width of about 257.
  EXPECT_EQ(b.height(), 360);
  EXPECT_LE(b.width(), 360);
  EXPECT_TRUE(vorschauBild("nicht jpeg", 360).isNull());
  // An image that already fits keeps its size and is not enlarged.
  EXPECT_EQ(vorschauBild(jpeg(Qt::green, {100, 50}), 360).size(), QSize(100, 50));
}

TEST_F(ScanVorschauTest, UnlesbareSeiteFehltUndHochladenBehaeltDieIndizes) {
  ScanVorschau vorschau(journal_);
  Job job(vorschau, dreiSeiten_);
  ScanVorschauFenster* f = fensterAbwarten(vorschau);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->windowTitle(), "Scan prüfen");
  EXPECT_EQ(beschriftungen(*f), (QStringList{"Seite 1", "Seite 2"}));
  f->knopf(Knopf::hochladen)->click();
  ASSERT_TRUE(test::warteBis([&] { return job.fertig(); }));
  // The labels count the readable pages, but the plan keeps the source indices: "Seite 2" is index
  // 2 here, and index 1 is absent.
  EXPECT_EQ(job.ergebnis(), (std::vector<SeitenPlan>{{0, 0}, {2, 0}}));
  EXPECT_TRUE(test::warteBis([&] { return vorschau.fenster().empty(); }));
}

TEST_F(ScanVorschauTest, BearbeitenImFensterLandetImPlan) {
  ScanVorschau vorschau(journal_);
  Job job(vorschau, dreiSeiten_);
  ScanVorschauFenster* f = fensterAbwarten(vorschau);
  ASSERT_NE(f, nullptr);
  f->seitenListe()->setCurrentRow(1);  // the page with source index 2
  // The left turn takes page 2 from 0 to 270 degrees and the next click moves it to the front, so
  // the plan becomes {2, 270}, {0, 0}.
  f->knopf(Knopf::links)->click();
  f->knopf(Knopf::vor)->click();
  EXPECT_EQ(f->seitenListe()->currentRow(), 0) << "the selection follows the page";
  // Labels follow the place and not the page, so they read the same after the swap.
  EXPECT_EQ(beschriftungen(*f), (QStringList{"Seite 1", "Seite 2"}));
  f->knopf(Knopf::hochladen)->click();
  ASSERT_TRUE(test::warteBis([&] { return job.fertig(); }));
  EXPECT_EQ(job.ergebnis(), (std::vector<SeitenPlan>{{2, 270}, {0, 0}}));
}

TEST_F(ScanVorschauTest, OhneSeitenNurNochVerwerfen) {
  ScanVorschau vorschau(journal_);
  Job job(vorschau, {jpeg(Qt::red)});
  ScanVorschauFenster* f = fensterAbwarten(vorschau);
  ASSERT_NE(f, nullptr);
  f->knopf(Knopf::loeschen)->click();
  for (const Knopf k : {Knopf::links, Knopf::rechts, Knopf::vor, Knopf::zurueck, Knopf::loeschen, Knopf::hochladen}) {
    EXPECT_FALSE(f->knopf(k)->isEnabled());
  }
  EXPECT_TRUE(f->knopf(Knopf::verwerfen)->isEnabled());
  f->knopf(Knopf::verwerfen)->click();
  ASSERT_TRUE(test::warteBis([&] { return job.fertig(); }));
  EXPECT_FALSE(job.ergebnis().has_value());
}

TEST_F(ScanVorschauTest, JedesAndereEndeGibtNichts) {
  struct Fall {
    const char* name;
    std::chrono::milliseconds frist;
    std::function<void(ScanVorschau&, ScanVorschauFenster&, Job&)> ende;
  };
  // A limit of one hour cannot run out during the other cases; "frist" uses 50 ms and does nothing
  // else, so only the limit can end it.
  const Fall faelle[] = {
      {"schliessen", 1h, [](ScanVorschau&, ScanVorschauFenster& f, Job&) { f.close(); }},
      {"escape", 1h, [](ScanVorschau&, ScanVorschauFenster& f, Job&) { f.reject(); }},
      {"frist", 50ms, [](ScanVorschau&, ScanVorschauFenster&, Job&) {}},
      {"beenden", 1h, [](ScanVorschau& v, ScanVorschauFenster&, Job&) { v.beenden(); }},
      {"jobGestoppt", 1h, [](ScanVorschau&, ScanVorschauFenster&, Job& j) { j.stoppen(); }},
  };
  for (const auto& fall : faelle) {
    SCOPED_TRACE(fall.name);
    ScanVorschau vorschau(journal_, fall.frist);
    Job job(vorschau, dreiSeiten_);
    ScanVorschauFenster* f = fensterAbwarten(vorschau);
    ASSERT_NE(f, nullptr);
    // The window is deleted after it closes, which would leave f dangling; the QPointer turns null
    // instead and can be waited on.
    QPointer<ScanVorschauFenster> fenster = f;
    fall.ende(vorschau, *f, job);
    ASSERT_TRUE(test::warteBis([&] { return job.fertig(); }));
    EXPECT_FALSE(job.ergebnis().has_value());
    EXPECT_TRUE(test::warteBis([&] { return fenster.isNull(); })) << "the window closes in every case";
    EXPECT_TRUE(vorschau.fenster().empty());
  }
}

TEST_F(ScanVorschauTest, NachHochladenAendernSchliessenUndFristNichts) {
  ScanVorschau vorschau(journal_, 100ms);
  Job job(vorschau, dreiSeiten_);
  ScanVorschauFenster* f = fensterAbwarten(vorschau);
  ASSERT_NE(f, nullptr);
  QPointer<ScanVorschauFenster> fenster = f;
  f->knopf(Knopf::hochladen)->click();
  // The click may already have deleted the window, hence the check. Closing after the upload must
  // not replace the plan with nothing.
  if (fenster) fenster->close();
  ASSERT_TRUE(test::warteBis([&] { return job.fertig(); }));
  // Let the time limit pass as well.
  QPointer<QObject> marke = new QObject;
  // 300 ms lies beyond the preview's limit of 100 ms. The marker's deletion ends the wait, and the
  // event loop runs meanwhile, so a pending limit could still act.
  QTimer::singleShot(300, marke, &QObject::deleteLater);
  ASSERT_TRUE(test::warteBis([&] { return marke.isNull(); }));
  EXPECT_EQ(job.ergebnis(), (std::vector<SeitenPlan>{{0, 0}, {2, 0}}));
  EXPECT_TRUE(fenster.isNull());
}

TEST_F(ScanVorschauTest, NachBeendenUndOhneLesbareSeiteSofortNichts) {
  {
    ScanVorschau vorschau(journal_);
    Job job(vorschau, {"a", "b"});
    // With no readable page there is nothing to decide, so the job ends without any click.
    ASSERT_TRUE(test::warteBis([&] { return job.fertig(); }));
    EXPECT_FALSE(job.ergebnis().has_value());
    EXPECT_TRUE(vorschau.fenster().empty());
  }
  {
    ScanVorschau vorschau(journal_);
    // Shutdown comes before the job here: a later request must end with nothing as well, instead
    // of waiting for a window.
    vorschau.beenden();
    Job job(vorschau, dreiSeiten_);
    ASSERT_TRUE(test::warteBis([&] { return job.fertig(); }));
    EXPECT_FALSE(job.ergebnis().has_value());
  }
}

TEST_F(ScanVorschauTest, AufDemGuiFadenNieBlockieren) {
  ScanVorschau vorschau(journal_);
  std::stop_source quelle;
  // Called directly on the main thread, where waiting would stop the event loop that the window
  // needs. The call must therefore return at once with nothing, open no window and leave a line in
  // the journal.
  EXPECT_FALSE(vorschau.zeigen(dreiSeiten_, quelle.get_token()).has_value());
  EXPECT_TRUE(vorschau.fenster().empty());
  ASSERT_FALSE(journal_.letzteZeilen().empty());
}

}  // namespace
}  // namespace pontivo
