#include "engine/DryRunFileSystem.h"

#include "base/PathText.h"

namespace vandrel {

bool DryRunFileSystem::BelowCreated(const std::string& folder) const {
    if (created_.empty()) {
        return false;
    }
    const std::string path = WithSeparator(folder);
    for (std::size_t at = path.find(kPathSeparator); at != std::string::npos;
         at = path.find(kPathSeparator, at + 1)) {
        if (created_.count(path.substr(0, at + 1)) != 0) {
            return true;
        }
    }
    return false;
}

bool DryRunFileSystem::ListDirectory(const std::string& folder,
                                     std::vector<DirectoryEntry>& entries) {
    if (BelowCreated(folder)) {
        return true;
    }
    return real_.ListDirectory(folder, entries);
}

std::uint32_t DryRunFileSystem::GetAttributes(const std::string& path) {
    if (created_.count(WithSeparator(path)) != 0) {
        return kAttributeDirectory;
    }
    return BelowCreated(path) ? kAttributesInvalid : real_.GetAttributes(path);
}

bool DryRunFileSystem::IsLink(const std::string& path) {
    return created_.count(WithSeparator(path)) == 0 && !BelowCreated(path) && real_.IsLink(path);
}

bool DryRunFileSystem::CreateDirectory(const std::string& path) {
    created_.insert(WithSeparator(path));
    return true;
}

}  // namespace vandrel
