/*
 * Fills the whole widget with a top-to-bottom gradient from the start colour to the end colour,
 * and repaints only when a setter actually changes a colour.
 */
#include "uGradient.h"

#include <QLinearGradient>
#include <QPainter>

TGradient::TGradient(QWidget* AParent) : QWidget(AParent) {
  // The whole area is painted: nothing behind it needs drawing first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TGradient::SetStartColor(const QColor& AValue) {
  if (AValue == FStartColor) return;
  FStartColor = AValue;
  update();
}

void TGradient::SetEndColor(const QColor& AValue) {
  if (AValue == FEndColor) return;
  FEndColor = AValue;
  update();
}

void TGradient::paintEvent(QPaintEvent*) {
  // The gradient spans only y, from 0 to height(), so every column is the same and the width plays
  // no part.
  QLinearGradient Gradient(0, 0, 0, height());
  Gradient.setColorAt(0, FStartColor);
  Gradient.setColorAt(1, FEndColor);
  QPainter Painter(this);
  Painter.fillRect(rect(), Gradient);
}
