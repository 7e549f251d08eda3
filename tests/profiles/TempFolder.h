#pragma once

#include <string>

namespace vandrel::test {

// A fresh real folder under the system's temporary folder, removed with all it holds when the
// object goes.
class TempFolder {
  public:
    TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder();

    // The folder's path with a final '/'.
    const std::string& Path() const { return path_; }
    // Path() + relative.
    std::string operator/(const std::string& relative) const { return path_ + relative; }

    // Writes `bytes` to the file at `relative`, creating missing folders; returns its path.
    std::string Write(const std::string& relative, const std::string& bytes) const;
    // The bytes of the file at `relative`; empty, with `exists` false, when it cannot be read.
    std::string Read(const std::string& relative, bool* exists = nullptr) const;
    bool Exists(const std::string& relative) const;
    // The names in the folder at `relative`, sorted.
    std::string Listing(const std::string& relative = {}) const;

  private:
    std::string path_;
};

}  // namespace vandrel::test
