/*
 * Tests TIniFile against files in a temporary folder. Reads of an absent file give the defaults.
 * Writes stay in memory until UpdateFile. Section and key names match without case, and the first
 * match is used. A byte order mark is kept, and line breaks in values are written as spaces. A
 * replaced file keeps its permission bits.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "IniFile.h"
#include "TempFolder.h"

namespace fs = std::filesystem;

namespace {

TEST(IniFile, ReadsTouchNoFileAndGiveTheDefaultWhenAbsent) {
  TTempFolder Dir;
  const std::string Name = Dir / "x.ini";
  TIniFile Ini(Name);
  EXPECT_EQ(Ini.ReadString("S", "K", "def"), "def");
  EXPECT_EQ(Ini.ReadInteger("S", "K", -3), -3);
  EXPECT_TRUE(Ini.ReadBool("S", "K", true));
  Ini.WriteString("S", "K", "v");
  EXPECT_EQ(Ini.ReadString("S", "K", ""), "v");
  // Nothing is on disk yet, although the written value reads back.
  EXPECT_FALSE(fs::exists(Name));
  Ini.UpdateFile();
  EXPECT_EQ(ReadWholeFile(Name), "[S]\nK=v\n");
}

TEST(IniFile, MatchesNamesWithoutCaseAndTakesTheFirstSectionAndKey) {
  TTempFolder Dir;
  const std::string Name = Dir / "x.ini";
  // The key above every section is in none. The brackets' inner spaces are ignored, and
  // "KeyLonger" is not taken as "key".
  WriteWholeFile(Name,
                 "K=before any section\n"
                 "[ Sec ]\n"
                 "KeyLonger=no\n"
                 "key=first\n"
                 "KEY=second\n"
                 "[sec]\n"
                 "Key=other section\n");
  TIniFile Ini(Name);
  EXPECT_EQ(Ini.ReadString("SEC", "Key", ""), "first");
  EXPECT_EQ(Ini.ReadString("Sec", "K", "none"), "none");
  // Only the first matching line is rewritten. The later "KEY" and the second section stay as they
  // were.
  Ini.WriteString("sEc", "kEy", "new");
  Ini.UpdateFile();
  EXPECT_EQ(ReadWholeFile(Name),
            "K=before any section\n"
            "[ Sec ]\n"
            "KeyLonger=no\n"
            "key=new\n"
            "KEY=second\n"
            "[sec]\n"
            "Key=other section\n");
}

TEST(IniFile, KeepsAByteOrderMarkAndWritesLineBreaksInValuesAsSpaces) {
  TTempFolder Dir;
  const std::string Name = Dir / "x.ini";
  // The last line has no break, so the added key must bring one.
  WriteWholeFile(Name, "\xEF\xBB\xBF[S]\nA=1");
  TIniFile Ini(Name);
  EXPECT_EQ(Ini.ReadInteger("S", "A", 0), 1);
  Ini.WriteString("S", "B", "two\nlines\r\n[S]");
  Ini.UpdateFile();
  // Each of \n, \r and \n becomes one space: "lines\r\n" gives "lines" and two spaces. "[S]" stays
  // inside the value instead of opening a section.
  EXPECT_EQ(ReadWholeFile(Name), "\xEF\xBB\xBF[S]\nA=1\nB=two lines  [S]\n");
}

TEST(IniFile, AReplacedFileKeepsItsPermissionBits) {
  TTempFolder Dir;
  const std::string Name = Dir / "x.ini";
  WriteWholeFile(Name, "[S]\nA=1\n");
  // Narrowed to 0600, so a file remade with the default bits would show.
  fs::permissions(Name, fs::perms::owner_read | fs::perms::owner_write);
  TIniFile Ini(Name);
  Ini.WriteInteger("S", "A", 2);
  Ini.UpdateFile();
  EXPECT_EQ(fs::status(Name).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(ReadWholeFile(Name), "[S]\nA=2\n");
}

}  // namespace
