// The program entry: the application object, the main window, the event loop.
#include <QApplication>
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "QtMainThreadWakeUp.h"
#include "frmMain.h"
#include "uAppIcon.h"

namespace {

// A desktop session gives a display; without one Qt would abort with a
// message about platform plugins that says little to a user. A local X
// display (":N") must also have its socket.
bool HasDisplay() {
  if (std::getenv("QT_QPA_PLATFORM") || std::getenv("WAYLAND_DISPLAY")) return true;
  const char* Display = std::getenv("DISPLAY");
  if (!Display || !*Display) return false;
  if (Display[0] != ':') return true;  // a remote display: let Qt try it
  const std::string Number(Display + 1, std::strcspn(Display + 1, "."));
  return std::filesystem::exists("/tmp/.X11-unix/X" + Number);
}

}  // namespace

int main(int argc, char** argv) {
  if (!HasDisplay()) {
    std::fprintf(stderr,
                 "Sonorelle : aucun affichage graphique n'est disponible "
                 "(DISPLAY ou WAYLAND_DISPLAY ne désigne aucun écran).\n");
    return 1;
  }
  QApplication Application(argc, argv);
  Application.setWindowIcon(AppIcon());
  // The desktop ties the window to its entry (sonorelle.desktop) by this
  // name on Wayland, and by the window class (the executable's name,
  // "Sonorelle") on X11.
  QGuiApplication::setDesktopFileName("sonorelle");
  TQtMainThreadWakeUp WakeUp;
  int Result = 0;
  {
    TfmMain Main;
    Main.show();
    Result = Application.exec();
  }
  return Result;
}
