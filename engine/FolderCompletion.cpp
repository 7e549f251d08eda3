#include "engine/FolderCompletion.h"

#include <functional>
#include <utility>

#include "engine/WorkerPool.h"

namespace vandrel {

void FolderCompletion::Enter(std::string_view created) {
    if (!created.empty() && !created_.empty()) {
        // Done as a level of its own when the walk leaves it.
        created_.back().Enter(created);
    }
    created_.emplace_back();
    changed_.push_back(!created.empty());
}

void FolderCompletion::Changed() {
    if (!changed_.empty()) {
        changed_.back() = true;
    }
}

void FolderCompletion::Created(std::string name, std::string target) {
    if (!created_.empty()) {
        created_.back().Add(target, name);
    }
}

void FolderCompletion::Leave(const std::shared_ptr<FileHandle>& source,
                             const std::shared_ptr<FileHandle>& destination, bool own) {
    if (created_.empty()) {
        return;
    }
    const bool open = source && destination && source->IsOpen() && destination->IsOpen();
    if (open) {
        // The folders below first: the level's own may lose its owner's access.
        const CreatedFolders& created = created_.back();
        for (std::size_t i = created.next; i < created.at.size(); ++i) {
            if (created.at[i] != CreatedFolders::kEntered) {
                waiting_.push_back(Waiting{source, destination, std::string(created.Name(i)),
                                           std::string(created.Target(i)), true});
            }
        }
        if (own) {
            waiting_.push_back(Waiting{source, destination, {}, {}, changed_.back()});
        }
    }
    created_.pop_back();
    changed_.pop_back();
}

void FolderCompletion::Apply(bool flush, WorkerPool* pool) {
    ApplyTo(waiting_, flush, pool);
    waiting_.clear();
}

std::function<void()> FolderCompletion::TakeApply(bool flush, WorkerPool* pool) {
    auto folders = std::make_shared<std::vector<Waiting>>(std::move(waiting_));
    waiting_.clear();
    return [this, folders, flush, pool] { ApplyTo(*folders, flush, pool); };
}

void FolderCompletion::ApplyTo(const std::vector<Waiting>& folders, bool flush, WorkerPool* pool) {
    // Each folder gets its metadata through a handle of its own, so the folders do not wait for
    // one another and go on `pool`'s threads at once (on a share each is a few round trips).
    // Only the way into a created folder never entered depends on another folder: its parent
    // may lose its owner's access with its own metadata, so those are opened and done first.
    const auto forEach = [pool](std::size_t count, const std::function<void(std::size_t)>& work) {
        if (pool != nullptr) {
            pool->ForEach(count, work);
        } else {
            for (std::size_t i = 0; i < count; ++i) {
                work(i);
            }
        }
    };
    std::vector<std::size_t> created;
    std::vector<std::size_t> own;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        (folders[i].destName.empty() ? own : created).push_back(i);
    }
    // The folders to flush: the walk's own, and those opened here for a created folder.
    std::vector<FileHandle> opened(folders.size());
    forEach(created.size(), [this, &folders, &created, &opened](std::size_t c) {
        const Waiting& folder = folders[created[c]];
        const FileHandle source = fileSystem_.OpenSubdirectory(*folder.source, folder.sourceName);
        FileHandle destination = fileSystem_.OpenSubdirectory(*folder.destination, folder.destName);
        if (source.IsOpen() && destination.IsOpen()) {
            fileSystem_.CopyFolderMetadata(source, destination);
            opened[created[c]] = std::move(destination);
        }
    });
    forEach(own.size(), [this, &folders, &own](std::size_t o) {
        const Waiting& folder = folders[own[o]];
        fileSystem_.CopyFolderMetadata(*folder.source, *folder.destination);
    });
    if (flush) {
        std::vector<const FileHandle*> done;
        for (std::size_t i = 0; i < folders.size(); ++i) {
            if (opened[i].IsOpen()) {
                done.push_back(&opened[i]);
            } else if (folders[i].destName.empty() && folders[i].changed) {
                done.push_back(folders[i].destination.get());
            }
        }
        // A failed flush is the run's final flush's to find: it then flushes the file system.
        forEach(done.size(), [this, &done](std::size_t i) {
            if (!fileSystem_.FlushFolder(*done[i])) {
                flushFailed_.store(true);
            }
        });
    }
}

void FolderCompletion::CreatedFolders::Add(std::string_view target, std::string_view name) {
    const std::size_t i = at.size();
    at.push_back(names.size());
    names.append(target);
    names.push_back('\0');
    if (name != target) {
        names.append(name);
    }
    names.push_back('\0');
    if (indexed) {
        byName.emplace(std::hash<std::string_view>{}(target), i);
    }
}

void FolderCompletion::CreatedFolders::Enter(std::string_view target) {
    if (next < at.size() && at[next] != kEntered && Target(next) == target) {
        at[next] = kEntered;
    } else {
        if (!indexed) {
            // Entered out of the order of creation: by name from now on.
            for (std::size_t i = next; i < at.size(); ++i) {
                if (at[i] != kEntered) {
                    byName.emplace(std::hash<std::string_view>{}(Target(i)), i);
                }
            }
            indexed = true;
        }
        const auto [first, last] = byName.equal_range(std::hash<std::string_view>{}(target));
        for (auto entry = first; entry != last; ++entry) {
            if (at[entry->second] != kEntered && Target(entry->second) == target) {
                at[entry->second] = kEntered;
                byName.erase(entry);
                break;
            }
        }
    }
    while (next < at.size() && at[next] == kEntered) {
        ++next;
    }
}

std::string_view FolderCompletion::CreatedFolders::Target(std::size_t i) const {
    return std::string_view(names.data() + at[i]);
}

std::string_view FolderCompletion::CreatedFolders::Name(std::size_t i) const {
    const std::string_view target = Target(i);
    const std::string_view name(target.data() + target.size() + 1);
    return name.empty() ? target : name;
}

}  // namespace vandrel
