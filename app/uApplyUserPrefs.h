// Puts the preferences just loaded into effect in the main window, through
// the same handlers that the user's actions run, called with no sender.
#pragma once

void ApplyUserPrefs();
