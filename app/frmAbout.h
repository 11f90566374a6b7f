// The about window: the program's icon, name and description, its version
// strings and scrolling thanks, on an aqua-to-blue gradient. Made afresh for
// each showing, modal, and freed by its maker once closed.
#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;
class TGradient;
class TScrollText;

class TfmAbout : public QDialog {
 public:
  // Builds the window and runs its creation handler.
  explicit TfmAbout(QWidget* AOwner = nullptr);

  TGradient* VrGradient1 = nullptr;
  QLabel* ProgramIcon = nullptr;
  QLabel* RTFLabel1 = nullptr;
  QLabel* lblDescription = nullptr;
  QLabel* lblVersion = nullptr;
  QLabel* lblCopyright = nullptr;
  QLabel* lblComments = nullptr;
  TScrollText* JvScrollText1 = nullptr;
  QPushButton* btnOK = nullptr;

  // Creation: starts the thanks scrolling, shows the application's icon and
  // the version strings.
  void FormCreate(QObject* Sender);
  // Closing, whichever way ("OK", Enter, Escape, the close box): stops the
  // thanks scrolling.
  void FormClose(QObject* Sender);

  // Every way of closing a dialog ends here, the close box included (its
  // close event rejects the dialog).
  void done(int AResult) override;

 private:
  void CreateControls();
};
