#include "engine/FolderCompletion.h"

#include <utility>

#include "engine/WorkerPool.h"

namespace vandrel {

void FolderCompletion::Enter(std::string_view created) {
    if (!created.empty() && !created_.empty()) {
        // Done as a level of its own when the walk leaves it.
        created_.back().erase(std::string(created));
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
        created_.back().emplace(std::move(target), std::move(name));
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
        for (auto& [target, name] : created_.back()) {
            waiting_.push_back(Waiting{source, destination, std::move(name), target, true});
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
    // The folders to flush: the walk's own, and those opened here for a created folder.
    std::vector<const FileHandle*> done;
    std::vector<FileHandle> opened;
    opened.reserve(folders.size());
    for (const Waiting& folder : folders) {
        if (folder.destName.empty()) {
            fileSystem_.CopyFolderMetadata(*folder.source, *folder.destination);
            if (folder.changed) {
                done.push_back(folder.destination.get());
            }
            continue;
        }
        const FileHandle source = fileSystem_.OpenSubdirectory(*folder.source, folder.sourceName);
        FileHandle destination = fileSystem_.OpenSubdirectory(*folder.destination, folder.destName);
        if (source.IsOpen() && destination.IsOpen()) {
            fileSystem_.CopyFolderMetadata(source, destination);
            opened.push_back(std::move(destination));
            done.push_back(&opened.back());
        }
    }
    if (flush) {
        // A failed flush is the run's final flush's to find: it then flushes the file system.
        const auto flushOne = [this, &done](std::size_t i) {
            if (!fileSystem_.FlushFolder(*done[i])) {
                flushFailed_.store(true);
            }
        };
        if (pool != nullptr) {
            pool->ForEach(done.size(), flushOne);
        } else {
            for (std::size_t i = 0; i < done.size(); ++i) {
                flushOne(i);
            }
        }
    }
}

}  // namespace vandrel
