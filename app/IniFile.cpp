#include "IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QSaveFile>
#include <cerrno>
#include <charconv>
#include <filesystem>

#include "uRes.h"

namespace {

constexpr std::string_view Bom = "\xEF\xBB\xBF";

std::string_view Trim(std::string_view S) {
  const auto First = S.find_first_not_of(" \t");
  if (First == std::string_view::npos) return {};
  const auto Last = S.find_last_not_of(" \t");
  return S.substr(First, Last - First + 1);
}

bool SameName(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t I = 0; I < A.size(); ++I) {
    const auto Lower = [](char C) { return (C >= 'A' && C <= 'Z') ? char(C - 'A' + 'a') : C; };
    if (Lower(A[I]) != Lower(B[I])) return false;
  }
  return true;
}

// The name of a section header line "[name]", or nullopt for any other line.
std::optional<std::string_view> SectionName(std::string_view ALine) {
  const auto T = Trim(ALine);
  if (T.empty() || T.front() != '[') return std::nullopt;
  const auto Close = T.find(']');
  if (Close == std::string_view::npos) return std::nullopt;
  return Trim(T.substr(1, Close - 1));
}

// The key of a line "key=value", or nullopt for a line without "=".
std::optional<std::string_view> KeyName(std::string_view ALine) {
  const auto Eq = ALine.find('=');
  if (Eq == std::string_view::npos) return std::nullopt;
  return Trim(ALine.substr(0, Eq));
}

std::optional<int32_t> ParseInteger(std::string_view AText) {
  auto S = Trim(AText);
  bool Negative = false;
  if (!S.empty() && (S.front() == '-' || S.front() == '+')) {
    Negative = S.front() == '-';
    S.remove_prefix(1);
  }
  int Base = 10;
  if (S.size() > 2 && S[0] == '0' && (S[1] == 'x' || S[1] == 'X')) {
    Base = 16;
    S.remove_prefix(2);
  }
  if (S.empty()) return std::nullopt;
  uint64_t Magnitude = 0;
  const auto [End, Err] = std::from_chars(S.data(), S.data() + S.size(), Magnitude, Base);
  if (Err != std::errc() || End != S.data() + S.size()) return std::nullopt;
  const uint64_t Limit = Negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
  if (Magnitude > Limit) return std::nullopt;
  return static_cast<int32_t>(Negative ? -static_cast<int64_t>(Magnitude)
                                       : static_cast<int64_t>(Magnitude));
}

std::string WriteErrorMessage(const std::string& AFileName) {
  std::string Message(rsIniWriteError);
  Message.replace(Message.find("%s"), 2, AFileName);
  return Message;
}

}  // namespace

EIniFileException::EIniFileException(const std::string& AFileName)
    : std::runtime_error(WriteErrorMessage(AFileName)) {}

TIniFile::TIniFile(std::string AFileName) : FFileName(std::move(AFileName)) {}

void TIniFile::Load() {
  FState = lsUnreadable;
  FLines.clear();
  FHasBom = false;
  // Non-blocking, so that a pipe in place of the file cannot stall the open.
  const int Fd = ::open(FFileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (Fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) FState = lsAbsent;
    return;
  }
  struct stat St {};
  std::string Data;
  bool Ok = ::fstat(Fd, &St) == 0 && S_ISREG(St.st_mode);
  char Chunk[8192];
  while (Ok) {
    const ssize_t N = ::read(Fd, Chunk, sizeof Chunk);
    if (N == 0) break;
    if (N < 0) {
      if (errno == EINTR) continue;
      Ok = false;
    } else {
      Data.append(Chunk, static_cast<size_t>(N));
    }
  }
  ::close(Fd);
  if (!Ok) return;

  std::string_view Rest(Data);
  if (Rest.starts_with(Bom)) {
    FHasBom = true;
    Rest.remove_prefix(Bom.size());
  }
  while (!Rest.empty()) {
    const auto Nl = Rest.find('\n');
    if (Nl == std::string_view::npos) {
      FLines.push_back({std::string(Rest), ""});
      break;
    }
    auto Text = Rest.substr(0, Nl);
    std::string Eol = "\n";
    if (Text.ends_with('\r')) {
      Text.remove_suffix(1);
      Eol = "\r\n";
    }
    FLines.push_back({std::string(Text), std::move(Eol)});
    Rest.remove_prefix(Nl + 1);
  }
  FState = lsLoaded;
}

std::optional<size_t> TIniFile::FindSection(std::string_view ASection) const {
  for (size_t I = 0; I < FLines.size(); ++I) {
    const auto Name = SectionName(FLines[I].Text);
    if (Name && SameName(*Name, ASection)) return I + 1;
  }
  return std::nullopt;
}

size_t TIniFile::SectionEnd(size_t ABody) const {
  size_t I = ABody;
  while (I < FLines.size() && !SectionName(FLines[I].Text)) ++I;
  return I;
}

std::optional<size_t> TIniFile::FindKey(size_t ABody, std::string_view AIdent) const {
  const size_t End = SectionEnd(ABody);
  for (size_t I = ABody; I < End; ++I) {
    const auto Key = KeyName(FLines[I].Text);
    if (Key && SameName(*Key, AIdent)) return I;
  }
  return std::nullopt;
}

std::string TIniFile::NewEol() const {
  // New lines take the ending that the file already uses.
  for (const auto& Line : FLines)
    if (!Line.Eol.empty()) return Line.Eol;
  return "\n";
}

std::string TIniFile::ReadString(std::string_view ASection, std::string_view AIdent,
                                 std::string_view ADefault) {
  if (FState == lsNotLoaded) Load();
  if (const auto Body = FindSection(ASection)) {
    if (const auto Line = FindKey(*Body, AIdent)) {
      const auto& Text = FLines[*Line].Text;
      return Text.substr(Text.find('=') + 1);
    }
  }
  return std::string(ADefault);
}

int32_t TIniFile::ReadInteger(std::string_view ASection, std::string_view AIdent,
                              int32_t ADefault) {
  // An absent key gives the empty text, which is not a whole number.
  return ParseInteger(ReadString(ASection, AIdent, "")).value_or(ADefault);
}

bool TIniFile::ReadBool(std::string_view ASection, std::string_view AIdent, bool ADefault) {
  return ReadInteger(ASection, AIdent, ADefault ? 1 : 0) != 0;
}

void TIniFile::WriteString(std::string_view ASection, std::string_view AIdent,
                           std::string_view AValue) {
  if (FState == lsNotLoaded) Load();
  // A line break would end the line and start another, possibly a section
  // header or someone else's key.
  std::string Value(AValue);
  for (auto& C : Value)
    if (C == '\n' || C == '\r') C = ' ';

  const std::string Eol = NewEol();
  // A last line without an ending gets one before anything follows it.
  const auto EndLineAt = [&](size_t AIndex) {
    if (AIndex > 0 && FLines[AIndex - 1].Eol.empty()) FLines[AIndex - 1].Eol = Eol;
  };

  const auto Body = FindSection(ASection);
  if (!Body) {
    EndLineAt(FLines.size());
    // A blank line between the file's last section and the new one.
    if (!FLines.empty() && !Trim(FLines.back().Text).empty()) FLines.push_back({"", Eol});
    FLines.push_back({"[" + std::string(ASection) + "]", Eol});
    FLines.push_back({std::string(AIdent) + "=" + Value, Eol});
    return;
  }
  if (const auto Line = FindKey(*Body, AIdent)) {
    auto& Text = FLines[*Line].Text;
    Text = Text.substr(0, Text.find('=') + 1) + Value;
    return;
  }
  // A new key goes after the section's last non-blank line, so that the blank
  // lines that part it from the next section stay after it.
  size_t At = *Body;
  const size_t End = SectionEnd(*Body);
  for (size_t I = *Body; I < End; ++I)
    if (!Trim(FLines[I].Text).empty()) At = I + 1;
  EndLineAt(At);
  FLines.insert(FLines.begin() + static_cast<std::ptrdiff_t>(At),
                {std::string(AIdent) + "=" + Value, Eol});
}

void TIniFile::WriteInteger(std::string_view ASection, std::string_view AIdent, int32_t AValue) {
  WriteString(ASection, AIdent, std::to_string(AValue));
}

void TIniFile::WriteBool(std::string_view ASection, std::string_view AIdent, bool AValue) {
  WriteString(ASection, AIdent, AValue ? "1" : "0");
}

void TIniFile::UpdateFile() {
  if (FState == lsNotLoaded) Load();
  // A file that is there but could not be read would lose its other lines;
  // a read-only file is one its owner does not want written.
  if (FState == lsUnreadable) throw EIniFileException(FFileName);
  if (FState == lsLoaded && ::access(FFileName.c_str(), W_OK) != 0)
    throw EIniFileException(FFileName);

  const std::filesystem::path Folder = std::filesystem::path(FFileName).parent_path();
  if (!Folder.empty()) {
    std::error_code Ec;
    std::filesystem::create_directories(Folder, Ec);
    if (Ec) throw EIniFileException(FFileName);
  }

  std::string Data;
  if (FHasBom) Data += Bom;
  for (const auto& Line : FLines) Data += Line.Text + Line.Eol;

  // A temporary file in the same folder, flushed to the disk and renamed
  // over the old file in one step: a crash leaves the old file or the new
  // one, never an empty one. An existing file's permission bits carry over;
  // a new file takes the umask's. Without a folder that takes the temporary
  // file the save fails: writing the file in place could leave it cut short.
  QSaveFile File(QFile::decodeName(FFileName.c_str()));
  File.setDirectWriteFallback(false);
  const bool Ok = File.open(QIODevice::WriteOnly) &&
                  File.write(Data.data(), qint64(Data.size())) == qint64(Data.size()) &&
                  File.commit();
  if (!Ok) throw EIniFileException(FFileName);
  FState = lsLoaded;
}
