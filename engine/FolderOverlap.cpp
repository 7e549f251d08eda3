#include "engine/FolderOverlap.h"

#include <algorithm>
#include <vector>

#include "base/PathText.h"

namespace vandrel {
namespace {

// The identities of the resolved folder `resolved` and of every existing folder above it.
std::vector<std::string> IdentityChain(FileSystem& fileSystem, const std::string& resolved) {
    std::vector<std::string> chain;
    const std::string path = WithSeparator(resolved);
    for (std::size_t at = path.find(kPathSeparator); at != std::string::npos;
         at = path.find(kPathSeparator, at + 1)) {
        std::string identity = fileSystem.EntryIdentity(path.substr(0, at + 1));
        if (!identity.empty()) {
            chain.push_back(std::move(identity));
        }
    }
    return chain;
}

// True when the existing folder `inner` is `outer` or lies below it, by identity.
bool IsWithin(FileSystem& fileSystem, const std::string& outer,
              const std::vector<std::string>& innerChain) {
    const std::string identity = fileSystem.EntryIdentity(WithSeparator(outer));
    return !identity.empty() &&
           std::find(innerChain.begin(), innerChain.end(), identity) != innerChain.end();
}

}  // namespace

bool FoldersOverlap(FileSystem& fileSystem, const std::string& source,
                    const std::string& destination) {
    const std::string a = fileSystem.ResolvePath(source);
    const std::string b = fileSystem.ResolvePath(destination);
    if (a.empty() || b.empty()) {
        return false;
    }
    const std::string left = WithSeparator(a);
    const std::string right = WithSeparator(b);
    if (left.starts_with(right) || right.starts_with(left)) {
        return true;
    }
    // The same folder under two names that the text cannot reveal (a bind mount, letter case
    // on a file system that folds it): compare the entries themselves along both paths.
    return IsWithin(fileSystem, a, IdentityChain(fileSystem, b)) ||
           IsWithin(fileSystem, b, IdentityChain(fileSystem, a));
}

}  // namespace vandrel
