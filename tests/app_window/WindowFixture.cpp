/*
 * Implements the window fixture: each test gets a temporary folder, fresh global UserPrefs and
 * VuState, and a main window built on a path in that folder, so its preferences file is read and
 * written there. MakeWindow writes that file before the window exists; WaitUntil pumps the event
 * loop against a deadline.
 */
#include "WindowFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <fstream>
#include <sstream>

#include "uUserPrefs.h"

void TWindowFixture::SetUp() {
  ASSERT_TRUE(Folder.isValid());
  // These are globals; without the reset one test's settings would carry into the next.
  UserPrefs = TUserPrefs{};
  VuState = TVuState{};
}

void TWindowFixture::TearDown() { Form.reset(); }

void TWindowFixture::MakeWindow(const std::string& AIni) {
  // Written before the window is made, as it reads its preferences while being built; an empty
  // AIni writes no file at all.
  if (!AIni.empty()) std::ofstream(IniPath()) << AIni;
  Form = std::make_unique<TfmMain>(Folder.filePath("Sonorelle"));
  Form->show();
  // Runs the events the first show queues, so the first layout is done before the test reads any
  // geometry.
  QCoreApplication::processEvents();
}

std::string TWindowFixture::IniPath() const {
  return Folder.filePath("Sonorelle.ini").toStdString();
}

std::string TWindowFixture::ReadIni() const {
  std::ifstream In(IniPath());
  std::stringstream Text;
  Text << In.rdbuf();
  return Text.str();
}

// Checks the condition, then processes events for up to 20 ms and sleeps 5 ms until it holds; with
// a condition that never holds it serves as a plain timed wait.
bool TWindowFixture::WaitUntil(const std::function<bool()>& ACondition, int AMilliseconds) {
  QElapsedTimer Timer;
  Timer.start();
  while (!ACondition()) {
    if (Timer.elapsed() > AMilliseconds) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

void PrintTo(const QRect& ARect, std::ostream* AOut) {
  *AOut << ARect.x() << "," << ARect.y() << " " << ARect.width() << "x" << ARect.height();
}

void PrintTo(const QSize& ASize, std::ostream* AOut) {
  *AOut << ASize.width() << "x" << ASize.height();
}

void PrintTo(const QColor& AColor, std::ostream* AOut) { *AOut << AColor.name().toStdString(); }

void PrintTo(const QString& AText, std::ostream* AOut) {
  *AOut << '"' << AText.toStdString() << '"';
}
