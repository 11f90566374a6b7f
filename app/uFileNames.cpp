#include "uFileNames.h"

#include <pwd.h>
#include <unistd.h>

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
  // The base directory rules: a relative XDG_CONFIG_HOME is ignored.
  if (const char* Xdg = std::getenv("XDG_CONFIG_HOME"); Xdg && *Xdg && fs::path(Xdg).is_absolute())
    return Xdg;
  return fs::path(HomeFolder()) / ".config";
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
  Names.ReadmeFileName = Names.ExePath + std::string(rsReadmeFileName);
  const bool Writable = ::access(Folder.empty() ? "." : Folder.c_str(), W_OK) == 0;
  Names.IniFileName = Writable ? IniFileNameBesideExe(AExeName) : IniFileNameInConfig(AExeName);
  return Names;
}
