#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/ForwardingFileSystem.h"

namespace vandrel {

struct WatchedCall;
class CallThreads;

// A watch over the calls of a file system whose server may stop answering (a network share):
// a thread blocked there in the kernel cannot be freed, and a run waiting for it would hang
// without end. While watching, every call runs on a thread of its own and the caller waits at
// most `patience` for a sign of life (its end, or a copy's progress). A call that takes longer
// is left behind where it hangs and fails with the platform's "timed out" code; from then on
// every call fails at once the same way, so the run fails its remaining actions quickly and
// starts nothing more on the share (nothing more is deleted). A call left behind holds copies
// of its handles and names, never the caller's, and is not told of progress any more.
//
// The real file system must outlive a call left behind, which ends only when the share answers
// again (the native one lives as long as the process).
class WatchedFileSystem final : public ForwardingFileSystem {
  public:
    WatchedFileSystem(FileSystem& real, std::chrono::milliseconds patience);
    ~WatchedFileSystem() override;
    WatchedFileSystem(const WatchedFileSystem&) = delete;
    WatchedFileSystem& operator=(const WatchedFileSystem&) = delete;

    // Watches every call from now on and forgets that a share stopped answering (a new run).
    void WatchAfresh();
    // Goes on watching or stops: a run watches while either of its folders may stop answering;
    // unwatched calls go straight through.
    void Watch(bool watching) { watching_.store(watching); }
    bool Watching() const { return watching_.load(); }
    // True once a call went without answer for longer than the patience.
    bool StoppedAnswering() const { return stoppedAnswering_.load(); }
    // While a watched call made on `thread` waits (a share slow to answer, up to the patience),
    // `keepAlive` runs about every 100 ms on that thread, between looks at the call and never
    // within another of its runs: a window whose run waits there stays painted and hears Esc.
    // The call's result is still waited for (or the call left behind) as without it. Set and
    // cleared on `thread` while no other thread calls; an empty `keepAlive` clears it.
    void KeepAliveWhileWaiting(std::thread::id thread, std::function<void()> keepAlive);

    std::uint32_t GetAttributes(const std::string& path) override;
    FileError CreateDirectory(const std::string& path) override;
    FileHandle OpenDirectory(const std::string& path) override;
    FileHandle OpenSubdirectory(const FileHandle& directory, const std::string& name) override;
    FileError ListDirectoryAt(const FileHandle& directory, DirectoryListing& entries) override;
    FileError DeleteFileAt(const FileHandle& directory, const std::string& name) override;
    FileError RemoveDirectoryAt(const FileHandle& directory, const std::string& name) override;
    FileError CreateDirectoryAt(const FileHandle& directory, const std::string& name) override;
    FileError MoveEntryAt(const FileHandle& fromDirectory, const std::string& fromName,
                          const FileHandle& toDirectory, const std::string& toName) override;
    FileError MoveOwnFolderAt(const FileHandle& fromDirectory, const std::string& fromName,
                              const FileHandle& toDirectory, const std::string& toName) override;
    FileError RenameAt(const FileHandle& fromDirectory, const std::string& fromName,
                       const FileHandle& toDirectory, const std::string& toName,
                       const ExpectedEntry& expected) override;
    FileHandle CreateFileAt(const FileHandle& directory, const std::string& name) override;
    FileError AppendFile(const FileHandle& file, std::string_view bytes) override;
    FileError FlushFile(const FileHandle& file) override;
    bool FreeSpace(const FileHandle& directory, std::uint64_t& bytes) override;
    void HideFolder(const FileHandle& folder) override;
    FileError FlushStagedCopy(const FileHandle& toDirectory, const StagedCopy& staged) override;
    FileError FlushFolder(const FileHandle& directory) override;
    std::string VolumeIdentity(const FileHandle& directory) override;
    CopyResult CopyFileAt(const FileHandle& fromDirectory, const std::string& fromName,
                          const FileHandle& toDirectory, const std::string& toName,
                          const ListedFile& listed, const CopyProgress& progress) override;
    CopyResult StageCopyAt(const FileHandle& fromDirectory, const std::string& fromName,
                           const FileHandle& toDirectory, const std::string& toName,
                           const ListedFile& listed, const CopyProgress& progress,
                           StagedCopy& staged) override;
    void CommitStagedCopies(const FileHandle& toDirectory,
                            std::vector<StagedCopy>& staged) override;
    void PlaceStagedCopies(const FileHandle& toDirectory, std::vector<StagedCopy>& staged) override;
    void CopyFolderMetadata(const FileHandle& source, const FileHandle& destination) override;
    void MakeFolderWritable(const FileHandle& folder) override;
    std::string DirectoryIdentity(const FileHandle& directory) override;
    bool IsMountPoint(const FileHandle& parent, const FileHandle& child) override;
    std::int64_t WriteTimeStep(const FileHandle& directory) override;
    FileError GetFileTimesAt(const FileHandle& directory, const std::string& name,
                             FileTimes& times) override;
    FileError SetFileTimesAt(const FileHandle& directory, const std::string& name,
                             const FileTimes& times) override;
    bool FoldsLetterCase(const FileHandle& directory) override;
    FileError FlushFileSystem(const FileHandle& directory) override;
    bool MayStopAnswering(const FileHandle& directory) override;
    std::string ResolvePath(const std::string& path) override;
    std::string EntryIdentity(const std::string& path) override;

  private:
    // Runs `body` on a call thread and waits for it; false when it was left behind (or the
    // share had stopped answering before), and `body` then never reports again.
    bool Run(const std::shared_ptr<WatchedCall>& call);
    // The error of a call that was left behind or not started.
    static FileError TimedOut(FileStep step);
    // A copy of the caller's handle for a call that may outlive it.
    static std::shared_ptr<FileHandle> Borrow(const FileHandle& handle);
    // Runs `body(real, args...)` watched with copies of the handles, or straight through.
    template <typename Result, typename Body>
    Result Call(Result failed, Body body);
    template <typename Result, typename Body>
    Result CallOn(const FileHandle& handle, Result failed, Body body);
    template <typename Result, typename Body>
    Result CallOn(const FileHandle& first, const FileHandle& second, Result failed, Body body);
    // A copy's progress as a sign of life, passed on to `progress` until the call is left.
    static CopyProgress Relayed(const std::shared_ptr<WatchedCall>& call,
                                const CopyProgress& progress);

    const std::chrono::milliseconds patience_;
    std::atomic<bool> watching_{false};
    std::atomic<bool> stoppedAnswering_{false};
    // Read by every waiting thread; `keepAlive_` and `keepingAlive_` only by that one thread.
    std::atomic<std::thread::id> keepAliveThread_{};
    std::function<void()> keepAlive_;
    bool keepingAlive_ = false;
    std::shared_ptr<CallThreads> threads_;
};

}  // namespace vandrel
