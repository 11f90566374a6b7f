// The program entry: the application object, the main window, the event loop.
#include <QApplication>
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>

#include "QtMainThreadWakeUp.h"
#include "frmMain.h"

namespace {

// A desktop session gives a display; without one Qt would abort with a
// message about platform plugins that says little to a user.
bool HasDisplay() {
  return std::getenv("QT_QPA_PLATFORM") || std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
}

}  // namespace

int main(int argc, char** argv) {
  if (!HasDisplay()) {
    std::fprintf(stderr,
                 "Sonorelle : aucun affichage graphique n'est disponible "
                 "(ni DISPLAY ni WAYLAND_DISPLAY n'est défini).\n");
    return 1;
  }
  QApplication Application(argc, argv);
  TQtMainThreadWakeUp WakeUp;
  int Result = 0;
  {
    TfmMain Main;
    Main.show();
    Result = Application.exec();
  }
  return Result;
}
