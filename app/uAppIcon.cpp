#include "uAppIcon.h"

#include <QString>

// The resource lives in a static library: registering it here, in the
// function that reads it, also keeps the linker from leaving it out.
static void InitIconResource() { Q_INIT_RESOURCE(sonorelle_icon); }

QIcon AppIcon() {
  InitIconResource();
  return QIcon(QStringLiteral(":/sonorelle/sonorelle.png"));
}
