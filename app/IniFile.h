// A small INI file: named sections, each followed by lines "key=value".
//
// Reads and writes follow the private-profile rules: section and key names
// match without regard to ASCII letter case, the first matching section and
// the first matching key in it count, an absent file or key reads as the
// caller's default, and a write replaces an existing key's value in place or
// adds the key (and its section) where needed, keeping every other line of
// the file byte for byte.
//
// Writes change the object's copy of the file; UpdateFile puts the whole copy
// on disk at once, through a temporary file in the same folder renamed over
// the old one (QSaveFile), so that the file is never seen half-written.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The write error: "Impossible d'écrire dans <file name>".
class EIniFileException : public std::runtime_error {
 public:
  explicit EIniFileException(const std::string& AFileName);
};

class TIniFile {
 public:
  // Touches no file: the file is read at the first read or write.
  explicit TIniFile(std::string AFileName);

  const std::string& FileName() const { return FFileName; }

  // The text after the first "=" of the key's line, exactly as it stands.
  std::string ReadString(std::string_view ASection, std::string_view AIdent,
                         std::string_view ADefault);
  // The value as a whole number: optional sign, then decimal digits or "0x"
  // and hexadecimal digits, within the 32-bit range; blanks around it are
  // ignored. Anything else reads as ADefault.
  int32_t ReadInteger(std::string_view ASection, std::string_view AIdent, int32_t ADefault);
  // ReadInteger != 0; a value that is not a whole number reads as ADefault.
  bool ReadBool(std::string_view ASection, std::string_view AIdent, bool ADefault);

  // The value is written as given; a line break in it, which the file could
  // not hold, is written as a space.
  void WriteString(std::string_view ASection, std::string_view AIdent, std::string_view AValue);
  // Decimal, with a leading minus sign when negative.
  void WriteInteger(std::string_view ASection, std::string_view AIdent, int32_t AValue);
  // "1" or "0".
  void WriteBool(std::string_view ASection, std::string_view AIdent, bool AValue);

  // Writes the whole file: creates its folder when missing, writes a
  // temporary file beside it and renames it over the old file, which keeps
  // its permission bits. Raises EIniFileException when any step fails, or
  // when the file is there but could not be read (writing it would lose what
  // it holds) or is read-only; the old file then stays as it was.
  void UpdateFile();

 private:
  // One line of the file without its line ending, and that ending ("\n",
  // "\r\n", or "" for a last line without one).
  struct TLine {
    std::string Text;
    std::string Eol;
  };
  enum TLoadState : uint8_t { lsNotLoaded, lsLoaded, lsAbsent, lsUnreadable };

  void Load();
  // Index of the first line of the section's body (after its header), or
  // nullopt when the section is not in the file.
  std::optional<size_t> FindSection(std::string_view ASection) const;
  // Index of the key's line in the section whose body starts at ABody.
  std::optional<size_t> FindKey(size_t ABody, std::string_view AIdent) const;
  size_t SectionEnd(size_t ABody) const;
  std::string NewEol() const;

  std::string FFileName;
  TLoadState FState = lsNotLoaded;
  bool FHasBom = false;
  std::vector<TLine> FLines;
};
