// A control that scrolls lines of text upward: while it is active, the lines
// rise from its bottom edge by one pixel at each tick of its timer, and once
// the last line has left the top edge they start again from the bottom.
// Text colour and background are the palette's WindowText and Window.
#pragma once

#include <QStringList>
#include <QTimer>
#include <QWidget>

class TScrollText : public QWidget {
 public:
  // Milliseconds between two one-pixel steps.
  static constexpr int ScrollInterval = 100;

  explicit TScrollText(QWidget* AParent = nullptr);

  QStringList GetLines() const { return FLines; }
  void SetLines(const QStringList& AValue);
  bool GetActive() const { return FTimer.isActive(); }
  // True starts the scrolling, false stops it where it is.
  void SetActive(bool AValue);
  // Where the top of the first line is, in pixels from the control's top;
  // starts at the control's height, just below the bottom edge.
  int GetPosition() const { return height() - FRisen; }
  // The time between two steps, in milliseconds.
  int GetInterval() const { return FTimer.interval(); }
  // One tick of the timer: the lines move up one pixel, or start again from
  // the bottom edge once they have all left the top.
  void Step();

 protected:
  void paintEvent(QPaintEvent* AEvent) override;

 private:
  QStringList FLines;
  // How far the lines have risen from the bottom edge, in pixels.
  int FRisen = 0;
  QTimer FTimer;
};
