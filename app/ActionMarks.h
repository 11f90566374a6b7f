// Check marks of actions as the handlers see them. A checkable QAction flips
// its own mark when it is clicked; the window's handlers decide the marks
// themselves, so the mark they read and write is kept apart and the shown
// mark only mirrors it.
#pragma once

#include <QAction>
#include <QSignalBlocker>

inline bool Checked(const QAction* AAction) { return AAction->property("Checked").toBool(); }

inline void SetChecked(QAction* AAction, bool AValue) {
  AAction->setProperty("Checked", AValue);
  QSignalBlocker Block(AAction);
  AAction->setChecked(AValue);
}
