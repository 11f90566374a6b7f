#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "IniFile.h"
#include "TempFolder.h"
#include "uUserPrefs.h"

namespace fs = std::filesystem;

namespace {

const std::string FirstStartFile =
    "[AudioDevice]\n"
    "Device=\n"
    "DeviceLine=\n"
    "ShowPeak=1\n"
    "ShowPeakDBFS=0\n"
    "SyncDelayOut=100\n"
    "SyncDelayVu=100\n"
    "OutMonitorEnabled=0\n"
    "\n"
    "[GUI]\n"
    "GUIShowPnlLevel=0\n"
    "GUIShowPnlConfig=1\n"
    "\n"
    "[AudioSource]\n"
    "InLevelCoefLeft=100\n"
    "InLevelCoefRight=100\n"
    "\n"
    "[Vumeter]\n"
    "VuDecayTime=300\n";

struct UserPrefsFixture : ::testing::Test {
  TTempFolder Dir;
  std::string Ini = Dir / "Sonorelle.ini";

  // Each test starts as a program does: the record empty and not loaded.
  void SetUp() override {
    UserPrefs = TUserPrefs{};
    UserPrefsLoaded = false;
  }
  void LoadText(const std::string& AText) {
    WriteWholeFile(Ini, AText);
    UserPrefs = TUserPrefs{};
    LoadUserPrefs(Ini);
  }
};

TEST_F(UserPrefsFixture, FirstStartGivesTheDefaultsThenAppliesAndWritesAllTwelveKeys) {
  int Applied = 0;
  LoadUserPrefs(Ini, [&] {
    // The record is complete when the window applies it.
    EXPECT_EQ(UserPrefs.VuDecayTime, 300);
    EXPECT_TRUE(UserPrefs.OutMonitorEnabled == false && UserPrefs.ShowPeak);
    ++Applied;
  });
  EXPECT_EQ(Applied, 1);
  const auto& P = UserPrefs;
  EXPECT_EQ(P.Device, "");
  EXPECT_EQ(P.DeviceLine, "");
  EXPECT_TRUE(P.GUIShowPnlConfig);
  EXPECT_FALSE(P.GUIShowPnlLevel);
  EXPECT_TRUE(P.ShowPeak);
  EXPECT_FALSE(P.ShowPeakDBFS);
  EXPECT_EQ(P.InLevelCoefLeft, 100);
  EXPECT_EQ(P.InLevelCoefRight, 100);
  EXPECT_EQ(P.VuDecayTime, 300);
  EXPECT_EQ(P.SyncDelayOut, 100);
  EXPECT_EQ(P.SyncDelayVu, 100);
  EXPECT_FALSE(P.OutMonitorEnabled);
  // Loading created nothing; the close does.
  EXPECT_FALSE(fs::exists(Ini));
  SaveUserPrefs(Ini);
  EXPECT_EQ(ReadWholeFile(Ini), FirstStartFile);
}

TEST_F(UserPrefsFixture, ValueFormsAsRead) {
  struct TCase {
    const char* Text;
    bool ShowPeak;
    int32_t Decay;
  };
  // Each text is given to a Boolean (ShowPeak, default true) and to an
  // integer (VuDecayTime, default 300).
  const TCase Cases[] = {
      {"0", false, 0},
      {"1", true, 1},
      {"2", true, 2},
      {"-1", true, -1},
      {"oui", true, 300},
      {"", true, 300},
      {"12abc", true, 300},
      {"1.5", true, 300},
      {"0x1F", true, 31},
      {"0X0", false, 0},
      {"-0x10", true, -16},
      {"0x", true, 300},
      {" 7 ", true, 7},
      {"+8", true, 8},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, INT32_MIN},
      {"2147483648", true, 300},
      {"0x80000000", true, 300},
      {"99999999999999999999999", true, 300},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Text);
    LoadText(std::string("[AudioDevice]\nShowPeak=") + C.Text +
             "\n[Vumeter]\nVuDecayTime=" + C.Text + "\n");
    EXPECT_EQ(UserPrefs.ShowPeak, C.ShowPeak);
    EXPECT_EQ(UserPrefs.VuDecayTime, C.Decay);
  }
}

TEST_F(UserPrefsFixture, AKeyInAnotherSectionIsNotFound) {
  const std::string Text =
      "[GUI]\n"
      "ShowPeak=0\n"
      "VuDecayTime=50\n"
      "[AudioDevice]\n"
      "GUIShowPnlConfig=0\n";
  LoadText(Text);
  EXPECT_TRUE(UserPrefs.ShowPeak);
  EXPECT_EQ(UserPrefs.VuDecayTime, 300);
  EXPECT_TRUE(UserPrefs.GUIShowPnlConfig);
  // Saved, the misplaced lines stay where they are and the keys are written
  // in their own sections.
  SaveUserPrefs(Ini);
  const std::string Saved = ReadWholeFile(Ini);
  LoadText(Saved);
  EXPECT_TRUE(Saved.starts_with("[GUI]\nShowPeak=0\nVuDecayTime=50\nGUIShowPnlLevel=0\n")) << Saved;
  EXPECT_NE(Saved.find("[AudioDevice]\nGUIShowPnlConfig=0\nDevice=\n"), std::string::npos) << Saved;
  EXPECT_TRUE(UserPrefs.ShowPeak);
  EXPECT_TRUE(UserPrefs.GUIShowPnlConfig);
}

TEST_F(UserPrefsFixture, ASaveChangesOnlyTheTwelveValuesInPlace) {
  // Comments, foreign keys and sections, odd spacing and letter case, a key
  // missing from its section, a section missing from the file.
  const std::string Before =
      "; Sonorelle\r\n"
      "[Other]\r\n"
      "Device=not ours\r\n"
      "\r\n"
      "[audiodevice]\r\n"
      "  showpeak = 1\r\n"
      "Device=Old mic\r\n"
      "Theme=dark\r\n"
      "DeviceLine=Old line\r\n"
      "ShowPeakDBFS=0\r\n"
      "SyncDelayOut=100\r\n"
      "SyncDelayVu=100\r\n"
      "OutMonitorEnabled=0\r\n"
      "\r\n"
      "[GUI]\r\n"
      "GUIShowPnlLevel=0\r\n"
      "\r\n"
      "[Vumeter]\r\n"
      "VuDecayTime=300\r\n"
      "# end";
  LoadText(Before);
  EXPECT_TRUE(UserPrefs.ShowPeak);
  UserPrefs.Device = "New mic";
  UserPrefs.ShowPeak = false;
  UserPrefs.GUIShowPnlConfig = false;
  UserPrefs.InLevelCoefLeft = -5;
  UserPrefs.InLevelCoefRight = 120;
  UserPrefs.VuDecayTime = 1500;
  SaveUserPrefs(Ini);
  const std::string After =
      "; Sonorelle\r\n"
      "[Other]\r\n"
      "Device=not ours\r\n"
      "\r\n"
      "[audiodevice]\r\n"
      "  showpeak =0\r\n"
      "Device=New mic\r\n"
      "Theme=dark\r\n"
      "DeviceLine=Old line\r\n"
      "ShowPeakDBFS=0\r\n"
      "SyncDelayOut=100\r\n"
      "SyncDelayVu=100\r\n"
      "OutMonitorEnabled=0\r\n"
      "\r\n"
      "[GUI]\r\n"
      "GUIShowPnlLevel=0\r\n"
      "GUIShowPnlConfig=0\r\n"
      "\r\n"
      "[Vumeter]\r\n"
      "VuDecayTime=1500\r\n"
      "# end\r\n"
      "\r\n"
      "[AudioSource]\r\n"
      "InLevelCoefLeft=-5\r\n"
      "InLevelCoefRight=120\r\n";
  EXPECT_EQ(ReadWholeFile(Ini), After);
}

TEST_F(UserPrefsFixture, DeviceAndLineNamesComeBackExactly) {
  const std::string Names[] = {
      " Micro interne, espaces autour ",
      "Audio intégré — Stéréo analogique",
      "a=b = c=",
      "[GUI]",
      "; pas un commentaire",
      "\ttab\t",
      "",
  };
  LoadUserPrefs(Ini);
  for (const auto& Name : Names) {
    SCOPED_TRACE(Name);
    UserPrefs.Device = Name;
    UserPrefs.DeviceLine = "Ligne " + Name;
    SaveUserPrefs(Ini);
    UserPrefs = TUserPrefs{};
    LoadUserPrefs(Ini);
    EXPECT_EQ(UserPrefs.Device, Name);
    EXPECT_EQ(UserPrefs.DeviceLine, "Ligne " + Name);
    EXPECT_NE(ReadWholeFile(Ini).find("\nDeviceLine=Ligne " + Name + "\n"), std::string::npos);
  }
}

TEST_F(UserPrefsFixture, ARecordNeverLoadedIsNeverSaved) {
  const std::string Stored = "[Vumeter]\nVuDecayTime=700\n";
  WriteWholeFile(Ini, Stored);
  SaveUserPrefs(Ini);
  EXPECT_EQ(ReadWholeFile(Ini), Stored);
  const std::string Absent = Dir / "absent.ini";
  SaveUserPrefs(Absent);
  EXPECT_FALSE(fs::exists(Absent));
}

TEST_F(UserPrefsFixture, ASaveCreatesTheMissingConfigurationFolder) {
  const std::string Nested = Dir / "config/sonorelle/Sonorelle.ini";
  LoadUserPrefs(Nested);
  SaveUserPrefs(Nested);
  EXPECT_EQ(ReadWholeFile(Nested), FirstStartFile);
}

// Writes that the file system refuses, made so that they fail for root too
// (the tests run as root, where permission bits stop no write): the error
// names the file and whatever stood there stays as it was, with no temporary
// file left behind.
TEST_F(UserPrefsFixture, AFailedWriteRaisesAndLeavesTheOldFileWhole) {
  LoadUserPrefs(Ini);
  UserPrefs.Device = "changed";

  // The file's folder is a regular file.
  const std::string Plain = Dir / "plain";
  WriteWholeFile(Plain, "not a folder\n");
  // A folder stands where the file should be.
  const std::string Folder = Dir / "folder.ini";
  fs::create_directory(Folder);
  WriteWholeFile(Folder + "/inside", "kept\n");
  // A file whose name is as long as a name can be: it can be read, but no
  // temporary file can be made beside it, so the replacement fails after the
  // old file was read.
  const std::string Long = Dir / std::string(255, 'p');
  const std::string LongText = "; foreign\n[AudioDevice]\nDevice=old\n";
  WriteWholeFile(Long, LongText);

  for (const std::string& Name : {Plain + "/Sonorelle.ini", Folder, Long}) {
    SCOPED_TRACE(Name);
    try {
      SaveUserPrefs(Name);
      ADD_FAILURE() << "no error";
    } catch (const EIniFileException& E) {
      EXPECT_EQ(std::string(E.what()), "Impossible d'écrire dans " + Name);
    }
  }
  EXPECT_EQ(ReadWholeFile(Plain), "not a folder\n");
  EXPECT_TRUE(fs::is_directory(Folder));
  EXPECT_EQ(ReadWholeFile(Folder + "/inside"), "kept\n");
  EXPECT_EQ(ReadWholeFile(Long), LongText);
  size_t Entries = 0;
  for ([[maybe_unused]] const auto& E : fs::directory_iterator(Dir.Path)) ++Entries;
  EXPECT_EQ(Entries, 3u);  // plain, folder.ini and the long name: no temporary file
}

TEST_F(UserPrefsFixture, AReadOnlyFileOrFolderIsNotWritten) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes through permission bits";
  LoadUserPrefs(Ini);
  const std::string Stored = "[Vumeter]\nVuDecayTime=700\n";
  WriteWholeFile(Ini, Stored);
  fs::permissions(Ini, fs::perms::owner_read);
  EXPECT_THROW(SaveUserPrefs(Ini), EIniFileException);
  EXPECT_EQ(ReadWholeFile(Ini), Stored);

  const std::string Locked = Dir / "locked";
  fs::create_directory(Locked);
  fs::permissions(Locked, fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_THROW(SaveUserPrefs(Locked + "/Sonorelle.ini"), EIniFileException);
  fs::permissions(Locked, fs::perms::owner_all);
}

}  // namespace
