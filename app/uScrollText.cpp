/*
 * Scrolls the lines upward: the timer that SetActive starts and stops calls Step every
 * ScrollInterval milliseconds, which raises FRisen by one pixel and repaints, and paintEvent draws
 * the lines downward from GetPosition. Once the whole block has left the top, FRisen returns to
 * zero and the text starts again below the bottom edge.
 */
#include "uScrollText.h"

#include <QFontMetrics>
#include <QPainter>

TScrollText::TScrollText(QWidget* AParent) : QWidget(AParent) {
  setAutoFillBackground(true);
  FTimer.setInterval(ScrollInterval);
  connect(&FTimer, &QTimer::timeout, this, [this] { Step(); });
}

void TScrollText::SetLines(const QStringList& AValue) {
  if (AValue == FLines) return;
  FLines = AValue;
  update();
}

void TScrollText::SetActive(bool AValue) {
  if (AValue)
    FTimer.start();
  else
    FTimer.stop();
}

void TScrollText::Step() {
  ++FRisen;
  const int TextHeight = static_cast<int>(FLines.size()) * fontMetrics().lineSpacing();
  // With 3 lines of 15 px spacing in a 100 px control, FRisen 145 gives a position of -45, and -45
  // + 45 = 0, so the block has just gone and FRisen restarts at 0.
  if (GetPosition() + TextHeight <= 0) FRisen = 0;
  update();
}

void TScrollText::paintEvent(QPaintEvent*) {
  QPainter Painter(this);
  Painter.setPen(palette().color(QPalette::WindowText));
  const QFontMetrics Metrics = fontMetrics();
  int Top = GetPosition();
  for (const QString& Line : FLines) {
    // Left-aligned, one line each, cut at the right edge.
    Painter.drawText(QRect(0, Top, width(), Metrics.lineSpacing()),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, Line);
    Top += Metrics.lineSpacing();
  }
}
