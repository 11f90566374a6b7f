// A fresh folder for one test, removed with everything in it afterwards, and
// whole-file reads and writes.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

struct TTempFolder {
  std::filesystem::path Path;

  TTempFolder() {
    // mkdtemp rewrites the six X in place, so it needs a writable buffer.
    std::string Pattern = (std::filesystem::temp_directory_path() / "sonorelle-XXXXXX").string();
    if (!::mkdtemp(Pattern.data())) throw std::runtime_error("mkdtemp");
    Path = Pattern;
  }
  ~TTempFolder() {
    std::error_code Ec;
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    std::filesystem::remove_all(Path, Ec);
  }
  // Gives a string path under the folder, taken where functions expect std::string.
  std::string operator/(const std::string& AName) const { return (Path / AName).string(); }
};

inline std::string ReadWholeFile(const std::string& AName) {
  std::ifstream In(AName, std::ios::binary);
  std::ostringstream S;
  S << In.rdbuf();
  return S.str();
}

inline void WriteWholeFile(const std::string& AName, const std::string& AText) {
  // The temporary stream is flushed and closed when the statement ends.
  std::ofstream(AName, std::ios::binary) << AText;
}
