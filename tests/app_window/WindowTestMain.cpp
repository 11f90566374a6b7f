// The main of the window tests: one application object for the whole run,
// offscreen, with the executors' wake-up bound to its event loop.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>
#include <cstdlib>

#include "QtMainThreadWakeUp.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // No sound server unless a test starts its own.
  setenv("PULSE_SERVER", "unix:/nonexistent/sonorelle-test", 0);
  testing::InitGoogleTest(&argc, argv);
  // Kept to the end of the process: Qt must not be taken down by exit handlers.
  auto* Application = new QApplication(argc, argv);
  (void)Application;
  QLocale::setDefault(QLocale::c());
  TQtMainThreadWakeUp WakeUp;
  return RUN_ALL_TESTS();
}
