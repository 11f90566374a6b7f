// Check marks of actions as the handlers see them. A checkable QAction flips
// its own mark when it is clicked; the window's handlers decide the marks
// themselves, so the mark they read and write is kept apart and the shown
// mark only mirrors it.
#pragma once

#include <QAction>

inline bool Checked(const QAction* AAction) { return AAction->property("Checked").toBool(); }

// Sets the mark and shows it. The shown mark's change is signalled as usual,
// so that the menu items that copy the action follow it.
inline void SetChecked(QAction* AAction, bool AValue) {
  AAction->setProperty("Checked", AValue);
  AAction->setChecked(AValue);
}
