// A control that fills itself with a linear gradient from one colour at its
// top to another at its bottom; the about window lies it behind its controls.
#pragma once

#include <QColor>
#include <QWidget>

class TGradient : public QWidget {
 public:
  explicit TGradient(QWidget* AParent = nullptr);

  QColor GetStartColor() const { return FStartColor; }
  QColor GetEndColor() const { return FEndColor; }
  // Each setter repaints when the colour changes.
  void SetStartColor(const QColor& AValue);
  void SetEndColor(const QColor& AValue);

 protected:
  void paintEvent(QPaintEvent* AEvent) override;

 private:
  QColor FStartColor = Qt::black;
  QColor FEndColor = Qt::white;
};
