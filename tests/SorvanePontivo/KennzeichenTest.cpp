#include "SorvanePontivo/Kennzeichen.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QWidget>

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

// Task bars find the desktop entry of a window by its desktop file name or its window class, and
// label the tray item by its title; all three name the shipped entry, and windows carry its icon.
TEST(Kennzeichen, FensterUndSymbolNennenDenDesktopEintrag) {
  test::qtApp();
  anwendungKennzeichnen();
  EXPECT_EQ(QGuiApplication::desktopFileName(), desktopName);
  EXPECT_EQ(QCoreApplication::applicationName(), desktopName);  // window class, tray id and title
  EXPECT_EQ(eintrag(QStringLiteral("StartupWMClass")), QCoreApplication::applicationName());
  EXPECT_EQ(eintrag(QStringLiteral("Icon")), desktopName);
  EXPECT_FALSE(QGuiApplication::windowIcon().isNull());
  QWidget fenster;
  EXPECT_FALSE(fenster.windowIcon().pixmap(32, 32).isNull());
}

}  // namespace
}  // namespace pontivo
