#include "SorvanePontivo/Kennzeichen.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>

namespace pontivo {

void anwendungKennzeichnen() {
  QCoreApplication::setApplicationName(desktopName);
  QGuiApplication::setDesktopFileName(desktopName);
  // The installed theme's icon, else the copy built into the program (a build-folder start).
  QGuiApplication::setWindowIcon(QIcon::fromTheme(desktopName, QIcon(QStringLiteral(":/com.sorvane.pontivo.svg"))));
}

}  // namespace pontivo
