#include "SorvanePontivo/Kennzeichen.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QWidget>

#include "QuenorKern/config/Texte.h"
#include "tests/SorvanePontivo/QtTestApp.h"

namespace pontivo {
namespace {

// A key's value in the desktop entry shipped with the package.
QString eintrag(const QString& schluessel) {
  QFile datei(QStringLiteral(PONTIVO_QUELLEN "/SorvanePontivo/paket/com.sorvane.pontivo.desktop"));
  EXPECT_TRUE(datei.open(QIODevice::ReadOnly));
  for (const QByteArray& zeile : datei.readAll().split('\n'))
    if (zeile.startsWith(schluessel.toUtf8() + "=")) return QString::fromUtf8(zeile.mid(schluessel.size() + 1));
  return {};
}

// Task bars find the desktop entry of a window by its desktop file name or its window class (the
// X11 class is checked on a real X server in TrayITest); what the desktop shows of the application,
// the tray item's title among it, is the product's name, as the entry's Name says. Windows carry
// the entry's icon.
TEST(Kennzeichen, FensterNennenDenDesktopEintragUndZeigenDenProduktnamen) {
  test::qtApp();
  anwendungKennzeichnen();
  EXPECT_EQ(QGuiApplication::desktopFileName(), desktopName);
  EXPECT_EQ(eintrag(QStringLiteral("StartupWMClass")), desktopName);
  EXPECT_EQ(QCoreApplication::applicationName(), QString::fromStdString(Texte::produkt()));
  EXPECT_EQ(QGuiApplication::applicationDisplayName(), QString::fromStdString(Texte::produkt()));
  EXPECT_EQ(eintrag(QStringLiteral("Name")), QString::fromStdString(Texte::produkt()));
  EXPECT_EQ(eintrag(QStringLiteral("Icon")), desktopName);
  EXPECT_FALSE(QGuiApplication::windowIcon().isNull());
  QWidget fenster;
  EXPECT_FALSE(fenster.windowIcon().pixmap(32, 32).isNull());
}

}  // namespace
}  // namespace pontivo
