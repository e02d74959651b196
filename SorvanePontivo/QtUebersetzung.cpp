/*
 * Swaps the single translator for Qt's own texts. The old one is taken out and deleted before the
 * file for the new language is looked up, so a failed load leaves Qt in English and not in the
 * previous language.
 */
#include "SorvanePontivo/QtUebersetzung.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

namespace pontivo {

namespace {
// Turns null by itself when the application object, the translator's parent, deletes it first.
QPointer<QTranslator> installiert;
std::string geladen = "en";  // Qt's own texts are English without a translation
}  // namespace

bool qtUebersetzungLaden(const std::string& sprache) {
  if (sprache == geladen) return true;
  if (installiert) {
    QCoreApplication::removeTranslator(installiert);
    delete installiert.data();
  }
  geladen = sprache;
  if (sprache == "en") return true;
  auto* neu = new QTranslator(QCoreApplication::instance());
  if (!neu->load(QLocale(QString::fromStdString(sprache)), QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete neu;
    return false;
  }
  QCoreApplication::installTranslator(neu);
  installiert = neu;
  return true;
}

}  // namespace pontivo
