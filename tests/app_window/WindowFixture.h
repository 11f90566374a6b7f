// A main window made in a folder of its own, so that its preferences file
// lives there.
#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <string>

#include "frmMain.h"

class TWindowFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Makes the window; `AIni` is written first as its preferences file.
  void MakeWindow(const std::string& AIni = {});
  std::string IniPath() const;
  std::string ReadIni() const;
  // Runs the event loop until `ACondition` holds or `AMilliseconds` pass.
  static bool WaitUntil(const std::function<bool()>& ACondition, int AMilliseconds);

  QTemporaryDir Folder;
  std::unique_ptr<TfmMain> Form;
};

// Readable geometry in test failures.
void PrintTo(const QRect& ARect, std::ostream* AOut);
void PrintTo(const QSize& ASize, std::ostream* AOut);
void PrintTo(const QColor& AColor, std::ostream* AOut);
void PrintTo(const QString& AText, std::ostream* AOut);
