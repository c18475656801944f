// A temporary folder for a test, removed with everything in it when the test ends, and whole-file
// reads and writes inside it.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace vasp {

struct tempFolder {
  std::filesystem::path path;
  tempFolder() {
    char name[] = "/tmp/vasp-test-XXXXXX";
    path = std::filesystem::canonical(mkdtemp(name));
  }
  ~tempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  tempFolder(const tempFolder&) = delete;
  tempFolder& operator=(const tempFolder&) = delete;
  std::string operator/(const std::string& name) const { return (path / name).string(); }
  std::string str() const { return path.string(); }
};

// writeFile writes text as the whole file at path, making the folders above it.
inline void writeFile(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace vasp
