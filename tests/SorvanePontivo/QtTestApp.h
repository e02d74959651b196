#pragma once
// One QApplication per test process, made on first use on the main thread. Without a display
// setting the tests run on the offscreen platform.
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>
#include <QThread>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

// Failure lines show a QString as its text, not as the bytes of its characters (found by gtest
// through the argument's namespace, the global one).
inline void PrintTo(const QString& s, std::ostream* os) { *os << ::testing::PrintToString(s.toStdString()); }

namespace pontivo::test {

inline QApplication& qtApp() {
  static QApplication* app = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "app_tests";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);  // lives until the process ends
  }();
  return *app;
}

// Runs the event loop until `bedingung` holds or a generous limit passes (no timing is asserted).
template <class F>
bool warteBis(F bedingung, int grenzeMs = 20000) {
  QDeadlineTimer frist(grenzeMs);
  while (!bedingung()) {
    if (frist.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(1);
  }
  return true;
}

}  // namespace pontivo::test
