#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>

#include "TempFolder.h"
#include "uFileNames.h"

namespace fs = std::filesystem;

namespace {

// Sets an environment variable for one test and puts the old value back.
class TEnvVar {
 public:
  TEnvVar(const char* AName, const char* AValue) : FName(AName) {
    if (const char* Old = ::getenv(AName)) FOld = Old;
    if (AValue)
      ::setenv(AName, AValue, 1);
    else
      ::unsetenv(AName);
  }
  ~TEnvVar() {
    if (FOld)
      ::setenv(FName, FOld->c_str(), 1);
    else
      ::unsetenv(FName);
  }

 private:
  const char* FName;
  std::optional<std::string> FOld;
};

TEST(FileNames, TheIniFileTakesTheExecutablesNameWithIni) {
  const std::pair<const char*, const char*> Cases[] = {
      {"/usr/bin/sonorelle", "/usr/bin/sonorelle.ini"},
      {"/opt/Sonorelle.exe", "/opt/Sonorelle.ini"},
      {"/opt/my.app/sonorelle", "/opt/my.app/sonorelle.ini"},
      {"/opt/sonorelle.1.2", "/opt/sonorelle.1.ini"},
  };
  for (const auto& [Exe, Ini] : Cases) EXPECT_EQ(IniFileNameBesideExe(Exe), Ini);
}

TEST(FileNames, BesideAnExecutableInAWritableFolder) {
  TTempFolder Dir;
  const auto Names = GetFileNames(Dir / "sonorelle");
  EXPECT_EQ(Names.ExePath, Dir.Path.string() + "/");
  EXPECT_EQ(Names.IniFileName, Dir / "sonorelle.ini");
  EXPECT_EQ(Names.ReadmeFileName, Dir / "a_lire.txt");
}

// Root can write into any folder, so these use folders that cannot take a
// file for anyone: one that does not exist and one under a regular file.
TEST(FileNames, InTheUsersConfigurationFolderWhenTheExecutablesFolderIsNotWritable) {
  TTempFolder Dir;
  WriteWholeFile(Dir / "plain", "");
  TEnvVar Home("HOME", (Dir / "home").c_str());
  for (const std::string& Exe : {Dir / "missing/sonorelle", Dir / "plain/sonorelle"}) {
    SCOPED_TRACE(Exe);
    {
      TEnvVar Xdg("XDG_CONFIG_HOME", (Dir / "cfg").c_str());
      const auto Names = GetFileNames(Exe);
      EXPECT_EQ(Names.IniFileName, Dir / "cfg/sonorelle/sonorelle.ini");
      // The read-me stays with the executable.
      EXPECT_EQ(Names.ReadmeFileName, fs::path(Exe).parent_path().string() + "/a_lire.txt");
    }
    // Unset, empty or relative: ~/.config.
    for (const char* Xdg : {static_cast<const char*>(nullptr), "", "relative/cfg"}) {
      TEnvVar Var("XDG_CONFIG_HOME", Xdg);
      EXPECT_EQ(GetFileNames(Exe).IniFileName, Dir / "home/.config/sonorelle/sonorelle.ini");
    }
  }
  EXPECT_FALSE(fs::exists(Dir / "cfg"));
  EXPECT_FALSE(fs::exists(Dir / "home"));
}

// The read-me beside the executable wins; installed, it is in the
// documentation folder of the executable's prefix; with neither, the name
// beside the executable is given (the desktop then says it is missing).
TEST(FileNames, TheReadmeBesideTheExecutableElseInTheInstalledDocumentationFolder) {
  struct TCase {
    bool Beside;
    bool Installed;
    const char* Expected;
  };
  const TCase Cases[] = {
      {true, true, "prefix/bin/a_lire.txt"},
      {false, true, "prefix/share/doc/sonorelle/a_lire.txt"},
      {false, false, "prefix/bin/a_lire.txt"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Expected);
    TTempFolder Dir;
    fs::create_directories(Dir / "prefix/bin");
    fs::create_directories(Dir / "prefix/share/doc/sonorelle");
    if (Case.Beside) WriteWholeFile(Dir / "prefix/bin/a_lire.txt", "");
    if (Case.Installed) WriteWholeFile(Dir / "prefix/share/doc/sonorelle/a_lire.txt", "");
    EXPECT_EQ(GetFileNames(Dir / "prefix/bin/Sonorelle").ReadmeFileName, Dir / Case.Expected);
  }
}

}  // namespace
