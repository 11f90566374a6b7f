// The names of the files that the program finds through its executable's
// path: the preferences file and the read-me.
#pragma once

#include <string>

struct TFileNames {
  // The executable's folder, ending in "/" ("" for a bare name).
  std::string ExePath;
  // The preferences file: see GetFileNames.
  std::string IniFileName;
  // The read-me: ExePath followed by "a_lire.txt" when that file is there
  // (the build tree, a copy of the program); otherwise the installed one in
  // the documentation folder next to the executable's folder
  // (<ExePath>../share/doc/sonorelle/a_lire.txt) when that is there; else
  // the one beside the executable.
  std::string ReadmeFileName;
};

// The file names for the executable AExeName (its full path). The
// preferences file is the executable's path with its extension replaced by
// ".ini" (appended to a name without extension). When the executable's folder
// is not writable, as for an installed program, a file there could never be
// saved; the file of the same name then lives in the program's folder under
// the user's configuration folder: $XDG_CONFIG_HOME/sonorelle/, by default
// ~/.config/sonorelle/. Creates no file or folder.
TFileNames GetFileNames(const std::string& AExeName);

// AExeName's folder with the preferences file's name: "/a/b/prog" gives
// "/a/b/prog.ini".
std::string IniFileNameBesideExe(const std::string& AExeName);

// The preferences file's name in the user's configuration folder:
// "/a/b/prog" gives "$XDG_CONFIG_HOME/sonorelle/prog.ini", or
// "$HOME/.config/sonorelle/prog.ini" when XDG_CONFIG_HOME is unset, empty or
// not an absolute path.
std::string IniFileNameInConfig(const std::string& AExeName);
