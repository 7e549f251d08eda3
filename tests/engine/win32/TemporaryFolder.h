#pragma once

#include <cstdint>
#include <string>

namespace vandrel::testing {

// A fresh folder under the Windows temporary folder, removed with everything in it (read-only,
// hidden and long paths included) when the object goes. Paths are UTF-8 with backslashes.
class TemporaryFolder {
  public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& relative) const { return path_ + "\\" + relative; }

  private:
    std::string path_;
};

// Helpers on real files through the wide API, independent of the layer under test.
void WriteFile(const std::string& path, const std::string& content);
std::string ReadFile(const std::string& path);
void MakeDirectory(const std::string& path);
bool Exists(const std::string& path);
std::uint32_t Attributes(const std::string& path);
void SetAttributes(const std::string& path, std::uint32_t attributes);

}  // namespace vandrel::testing
