#include "uFileNames.h"

#include <pwd.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <cstdlib>
#include <filesystem>

#include "uRes.h"

namespace fs = std::filesystem;

namespace {

std::string HomeFolder() {
  if (const char* Home = std::getenv("HOME"); Home && *Home) return Home;
  // No HOME: the account's home folder.
  if (const passwd* Pw = ::getpwuid(::getuid()); Pw && Pw->pw_dir) return Pw->pw_dir;
  return "/";
}

fs::path ConfigFolder() {
  // Qt's lookup gives XDG_CONFIG_HOME, else ~/.config. It takes a relative
  // XDG_CONFIG_HOME as it stands, which the base directory rules ignore, and
  // without HOME it puts ~ at the root folder, where the account's home
  // folder belongs: those two cases are looked up here.
  const char* Xdg = std::getenv("XDG_CONFIG_HOME");
  const char* Home = std::getenv("HOME");
  const bool XdgAbsolute = Xdg && *Xdg && fs::path(Xdg).is_absolute();
  const bool XdgRelative = Xdg && *Xdg && !XdgAbsolute;
  const QString Location = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  if (QDir::isAbsolutePath(Location) && (XdgAbsolute || (!XdgRelative && Home && *Home)))
    return QFile::encodeName(Location).toStdString();
  return fs::path(HomeFolder()) / ".config";
}

std::string ReadmeFileNameFor(const std::string& AExePath) {
  const std::string Beside = AExePath + std::string(rsReadmeFileName);
  std::error_code Ec;
  if (fs::exists(Beside, Ec)) return Beside;
  // Installed: the documentation folder, found from the executable's folder
  // whatever the prefix.
  const fs::path Installed = (fs::path(AExePath.empty() ? "." : AExePath) /
                              SONORELLE_README_DIR_FROM_BINDIR / rsReadmeFileName)
                                 .lexically_normal();
  if (fs::exists(Installed, Ec)) return Installed.string();
  return Beside;
}

}  // namespace

std::string IniFileNameBesideExe(const std::string& AExeName) {
  return fs::path(AExeName).replace_extension(rsIniFileExt).string();
}

std::string IniFileNameInConfig(const std::string& AExeName) {
  const fs::path Beside(IniFileNameBesideExe(AExeName));
  return (ConfigFolder() / rsConfigFolderName / Beside.filename()).string();
}

TFileNames GetFileNames(const std::string& AExeName) {
  TFileNames Names;
  const std::string Folder = fs::path(AExeName).parent_path().string();
  Names.ExePath = Folder.empty() ? "" : (Folder.ends_with('/') ? Folder : Folder + "/");
  Names.ReadmeFileName = ReadmeFileNameFor(Names.ExePath);
  // A folder that takes new files: the temporary file of a save goes there.
  const char* Dir = Folder.empty() ? "." : Folder.c_str();
  std::error_code Ec;
  const bool Writable = fs::is_directory(Dir, Ec) && ::access(Dir, W_OK) == 0;
  Names.IniFileName = Writable ? IniFileNameBesideExe(AExeName) : IniFileNameInConfig(AExeName);
  return Names;
}
