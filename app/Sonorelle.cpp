// The program entry: the application object, the main window, the event loop.
#include <QApplication>
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>

#include "QtMainThreadWakeUp.h"
#include "frmMain.h"
#include "uAppIcon.h"
#include "uQuitSignals.h"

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

// A quit signal (logout, shutdown, Ctrl+C) is a close request that no one
// may be there to answer: the preferences are saved as on close, a save that
// fails is told on standard error instead of in a box, and the program ends
// either way.
void CloseOnSignal(TfmMain& AMain) {
  bool CanClose = true;
  try {
    AMain.FormCloseQuery(&AMain, CanClose);
  } catch (const std::exception& E) {
    std::fprintf(stderr, "Sonorelle : %s.\n", E.what());
  } catch (...) {
    std::fprintf(stderr, "Sonorelle : les préférences n'ont pas été enregistrées.\n");
  }
  // Ends every event loop, a modal window's too, without another close
  // request.
  QCoreApplication::exit(0);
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
  // Caught from before the window is made; handled once it is there.
  TQuitSignals QuitSignals;
  int Result = 0;
  {
    TfmMain Main;
    bool Closing = false;
    QuitSignals.Listen([&](int) {
      if (Closing) return;
      Closing = true;
      CloseOnSignal(Main);
    });
    Main.show();
    Result = Application.exec();
  }
  return Result;
}
