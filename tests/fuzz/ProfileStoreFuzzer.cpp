// Loads arbitrary bytes as the settings file and checks that whatever loads can be saved, that
// the saved file loads as the same profiles, and that saving those again changes nothing.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "profiles/ProfileStore.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

// One folder for the whole run, in memory where the system has such a folder.
class ScratchFile {
  public:
    ScratchFile() {
        std::string pattern = access("/dev/shm", W_OK) == 0 ? "/dev/shm/vandrel-fuzz-XXXXXX"
                                                            : "/tmp/vandrel-fuzz-XXXXXX";
        CHECK(mkdtemp(pattern.data()) != nullptr);
        folder_ = pattern;
        path_ = folder_ + "/Vandrel.ini";
    }
    ~ScratchFile() {
        unlink(path_.c_str());
        rmdir(folder_.c_str());
    }
    const std::string& Path() const { return path_; }

  private:
    std::string folder_;
    std::string path_;
};

std::vector<vandrel::MirrorProfile> AsVector(const vandrel::ProfileList& list) {
    return std::vector<vandrel::MirrorProfile>(list.begin(), list.end());
}

std::string ReadFile(const std::string& path) {
    std::string bytes;
    std::string error;
    CHECK(vandrel::ReadWholeFile(path, bytes, error) == vandrel::ReadStatus::Ok);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static ScratchFile scratch;
    std::FILE* file = std::fopen(scratch.Path().c_str(), "wb");
    CHECK(file != nullptr);
    CHECK(std::fwrite(data, 1, size, file) == size);
    CHECK(std::fclose(file) == 0);

    const vandrel::ProfileStore store(scratch.Path());
    std::string error;
    vandrel::ProfileList first;
    CHECK(store.LoadProfiles(first, error));
    for (const vandrel::MirrorProfile& profile : first) {
        CHECK(!profile.name.empty());
    }
    CHECK(store.SaveProfiles(first, error));
    const std::string saved = ReadFile(scratch.Path());

    vandrel::ProfileList second;
    CHECK(store.LoadProfiles(second, error));
    CHECK(AsVector(second) == AsVector(first));
    CHECK(store.SaveProfiles(second, error));
    CHECK(ReadFile(scratch.Path()) == saved);
    return 0;
}
