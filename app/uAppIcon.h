// The program's icon, compiled into the executable as a Qt resource.
#pragma once

#include <QIcon>

// The program's icon; a null icon when its picture is missing.
QIcon AppIcon();
