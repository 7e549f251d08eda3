/*
 * Runs calls to the real file system on helper threads, so that a caller can stop waiting when a
 * share no longer answers. A method packs its work into a WatchedCall, mostly through Call or
 * CallOn, and Run posts it and waits until it finishes or shows no sign of life for patience_. A
 * timeout sets stoppedAnswering_, which ends the other waits and fails later calls at once until
 * WatchAfresh. A call left behind may still be running, so it works on copied arguments,
 * duplicated handles and shared results. While watching_ is off, calls go straight through.
 */
#include "engine/WatchedFileSystem.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "base/NativeError.h"

namespace vandrel {

using Clock = std::chrono::steady_clock;

// One call handed to a call thread. `left` is set when its caller stopped waiting: a call not
// yet started then never starts, and one under way is no longer told anything.
struct WatchedCall {
    // Guards `finished`, `left` and `lastSign`. Progress reports take it as well, so `body` must
    // run without it held.
    std::mutex mutex;
    std::condition_variable ended;
    bool finished = false;
    bool left = false;
    Clock::time_point lastSign = Clock::now();
    std::function<void()> body;
};

// Threads that run watched calls, started as calls need them and kept while idle; a thread
// that hangs in a call is simply never free again. Detached, since one of them may stay in
// the kernel until the share answers, long after the run and this object are gone.
class CallThreads {
  public:
    // Starts a thread when the queued calls outnumber the idle threads. A thread notified but not
    // yet awake still counts as idle while its call is still queued: with one such thread, a
    // second call makes 2 > 1 and gets its own thread. A mere test for no idle threads would leave
    // it waiting behind a call that may hang.
    void Post(std::shared_ptr<WatchedCall> call, const std::shared_ptr<CallThreads>& self) {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(call));
        if (queue_.size() > idle_) {
            // The thread holds `self`, so the queue and the mutex live until the last detached
            // thread has gone.
            std::thread([self] { self->Work(); }).detach();
        }
        wake_.notify_one();
    }
    // Joins no thread, as one may hang. Calls still queued are taken up first; a thread leaves
    // when it finds the queue empty.
    void Stop() {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        wake_.notify_all();
    }

  private:
    void Work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            --idle_;
            if (queue_.empty()) {
                return;  // stopping
            }
            // This reference keeps the call alive after its caller has gone, also while the body
            // is destroyed below under the call's own mutex.
            const std::shared_ptr<WatchedCall> call = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            bool start = false;
            {
                // Read under the call's lock, so a caller that has already left is seen. One that
                // leaves after this no longer stops the start; the body then works on what it
                // owns.
                std::lock_guard callLock(call->mutex);
                start = !call->left;
            }
            if (start) {
                call->body();
            }
            {
                // Under the lock, so the caller cannot miss it between testing `finished` and
                // going to sleep. A body that was skipped is dropped here too, which closes the
                // handles it borrowed.
                std::lock_guard callLock(call->mutex);
                call->finished = true;
                call->body = nullptr;  // what it holds goes with its last use
            }
            call->ended.notify_all();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<WatchedCall>> queue_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

WatchedFileSystem::WatchedFileSystem(FileSystem& real, std::chrono::milliseconds patience)
    : ForwardingFileSystem(real), patience_(patience), threads_(std::make_shared<CallThreads>()) {}

// Waits for nothing: a thread stuck in a call goes on by itself and holds the CallThreads object
// through its own reference.
WatchedFileSystem::~WatchedFileSystem() {
    threads_->Stop();
}

// Gives a file system that was found gone another chance: with the flag cleared, Run posts calls
// again.
void WatchedFileSystem::WatchAfresh() {
    stoppedAnswering_.store(false);
    watching_.store(true);
}

// An empty function stores the default id, which no running thread has, so the comparison in Run
// fails. Run uses keepAlive_ without a lock on the named thread: set it from that thread, or while
// that thread is in no call.
void WatchedFileSystem::KeepAliveWhileWaiting(std::thread::id thread,
                                              std::function<void()> keepAlive) {
    keepAliveThread_.store(keepAlive ? thread : std::thread::id());
    keepAlive_ = std::move(keepAlive);
}

// True once the body has run to its end, and only then may its result be read. After false the
// body may still be at work on another thread, or never start.
bool WatchedFileSystem::Run(const std::shared_ptr<WatchedCall>& call) {
    if (stoppedAnswering_.load()) {
        // Never posted, so no thread will drop the body; for a copy it holds the relay, which
        // holds the call, and neither would be freed.
        call->body = nullptr;
        return false;
    }
    threads_->Post(call, threads_);
    // Wakes now and then to hear that another call found the share gone, and to keep the
    // waiting thread's window alive.
    constexpr std::chrono::milliseconds kLook{100};
    // keepAlive_ may itself make a watched call and come back here; keepingAlive_ stops it from
    // being called inside itself. The thread is compared first, so other threads never read that
    // flag.
    const bool keepsAlive = keepAliveThread_.load() == std::this_thread::get_id() && !keepingAlive_;
    Clock::time_point nextKeepAlive = Clock::now() + kLook;
    std::unique_lock lock(call->mutex);
    for (;;) {
        // Tested before the patience, so a call that ended late, say while keepAlive_ ran, still
        // counts as done.
        if (call->finished) {
            return true;
        }
        const Clock::time_point now = Clock::now();
        if (stoppedAnswering_.load() || now - call->lastSign >= patience_) {
            // Tells everyone: other waiting callers see it at their next look, and later calls are
            // not even posted.
            stoppedAnswering_.store(true);
            // Set under the lock that Work and the relay take, so the caller's progress is not
            // called again once this returns.
            call->left = true;
            return false;
        }
        if (keepsAlive && now >= nextKeepAlive) {
            // Without the call's lock: its progress takes it meanwhile as a sign of life. A box
            // the host shows here may hold it long; the call is looked at again right after.
            lock.unlock();
            keepingAlive_ = true;
            keepAlive_();
            keepingAlive_ = false;
            lock.lock();
            nextKeepAlive = Clock::now() + kLook;
            continue;
        }
        // The earlier of the call's own deadline and the next look. With a patience of 250 ms and
        // no sign of life it wakes at about 100, 200 and 250 ms, and gives up at the last.
        Clock::time_point until = std::min(call->lastSign + patience_, now + kLook);
        if (keepsAlive) {
            until = std::min(until, nextKeepAlive);
        }
        // Releases the lock while asleep, so the call can finish or report progress. After an
        // early waking the loop simply tests everything again.
        call->ended.wait_until(lock, until);
    }
}

FileError WatchedFileSystem::TimedOut(FileStep step) {
    return FileError(step, TimedOutNativeError());
}

// Gives the call a handle of its own, since the caller may close its handle after leaving. A
// closed handle gives another closed one, an open one without a native handle is rebuilt from its
// path, and null means the duplication failed, on which callers give up without making the call.
std::shared_ptr<FileHandle> WatchedFileSystem::Borrow(const FileHandle& handle) {
    if (!handle.IsOpen()) {
        return std::make_shared<FileHandle>();
    }
    if (handle.Native() == FileHandle::kNoNative) {
        return std::make_shared<FileHandle>(FileHandle::Pretend(handle.Path()));
    }
    const std::intptr_t copy = DuplicateNativeHandle(handle.Native());
    if (copy == FileHandle::kNoNative) {
        return nullptr;
    }
    return std::make_shared<FileHandle>(copy, handle.Path());
}

// `failed` is what the caller gets on a timeout. Nothing renews lastSign here, so the whole call,
// its time in the queue included, must end within patience_; only the relay of a copy renews it.
template <typename Result, typename Body>
Result WatchedFileSystem::Call(Result failed, Body body) {
    if (!watching_.load()) {
        return body(real());
    }
    auto result = std::make_shared<std::optional<Result>>();
    auto call = std::make_shared<WatchedCall>();
    // Captures the real file system and not `this`, so a call left behind does not need this
    // object. The real one must outlive such a call.
    call->body = [result, body = std::move(body), &real = real()]() mutable {
        result->emplace(body(real));
    };
    if (!Run(call) || !result->has_value()) {
        return failed;
    }
    return std::move(**result);
}

template <typename Result, typename Body>
Result WatchedFileSystem::CallOn(const FileHandle& handle, Result failed, Body body) {
    if (!watching_.load()) {
        return body(real(), handle);
    }
    std::shared_ptr<FileHandle> copy = Borrow(handle);
    if (!copy) {
        return failed;
    }
    // The duplicate lives in the body and is closed when the body is dropped, whether or not the
    // caller waited.
    return Call(std::move(failed),
                [copy, body = std::move(body)](FileSystem& fs) mutable { return body(fs, *copy); });
}

template <typename Result, typename Body>
Result WatchedFileSystem::CallOn(const FileHandle& first, const FileHandle& second, Result failed,
                                 Body body) {
    if (!watching_.load()) {
        return body(real(), first, second);
    }
    std::shared_ptr<FileHandle> one = Borrow(first);
    std::shared_ptr<FileHandle> two = Borrow(second);
    if (!one || !two) {
        return failed;
    }
    return Call(std::move(failed), [one, two, body = std::move(body)](FileSystem& fs) mutable {
        return body(fs, *one, *two);
    });
}

// Wraps the caller's progress for use on the call thread. Each report restarts the patience: at 30
// s, a copy may take an hour as long as its reports come less than 30 s apart. Once the caller has
// left, the relay answers false without touching the caller's progress.
CopyProgress WatchedFileSystem::Relayed(const std::shared_ptr<WatchedCall>& call,
                                        const CopyProgress& progress) {
    return [call, progress](std::uint64_t bytes) {
        // Held while the caller's progress runs, so the caller never leaves in the middle of it.
        std::lock_guard lock(call->mutex);
        if (call->left) {
            return false;
        }
        call->lastSign = Clock::now();
        return !progress || progress(bytes);
    };
}

// The path is captured by value, as in the calls below, because the caller's string may be gone
// while the call still runs.
std::uint32_t WatchedFileSystem::GetAttributes(const std::string& path) {
    return Call(kAttributesInvalid, [path](FileSystem& fs) { return fs.GetAttributes(path); });
}

// A timeout does not tell whether the folder was made: the call is not cancelled and may still
// make it later. The same holds for the other calls that change something.
FileError WatchedFileSystem::CreateDirectory(const std::string& path) {
    return Call(TimedOut(FileStep::CreateFolder),
                [path](FileSystem& fs) { return fs.CreateDirectory(path); });
}

FileHandle WatchedFileSystem::OpenDirectory(const std::string& path) {
    // A handle opened by a call left behind is closed with the call's result.
    return Call(FileHandle(), [path](FileSystem& fs) { return fs.OpenDirectory(path); });
}

FileHandle WatchedFileSystem::OpenSubdirectory(const FileHandle& directory,
                                               const std::string& name) {
    return CallOn(directory, FileHandle(), [name](FileSystem& fs, const FileHandle& folder) {
        return fs.OpenSubdirectory(folder, name);
    });
}

FileError WatchedFileSystem::ListDirectoryAt(const FileHandle& directory,
                                             DirectoryListing& entries) {
    if (!watching_.load()) {
        return real().ListDirectoryAt(directory, entries);
    }
    entries.Clear();
    // The call fills a listing of its own, which is moved to the caller after success. On a
    // failure or timeout `entries` stays empty, never half filled.
    auto listing = std::make_shared<DirectoryListing>();
    const FileError error = CallOn(directory, TimedOut(FileStep::List),
                                   [listing](FileSystem& fs, const FileHandle& folder) {
                                       return fs.ListDirectoryAt(folder, *listing);
                                   });
    if (error.ok()) {
        entries = std::move(*listing);
    }
    return error;
}

FileError WatchedFileSystem::DeleteFileAt(const FileHandle& directory, const std::string& name) {
    return CallOn(
        directory, TimedOut(FileStep::Delete),
        [name](FileSystem& fs, const FileHandle& folder) { return fs.DeleteFileAt(folder, name); });
}

FileError WatchedFileSystem::RemoveDirectoryAt(const FileHandle& directory,
                                               const std::string& name) {
    return CallOn(directory, TimedOut(FileStep::RemoveFolder),
                  [name](FileSystem& fs, const FileHandle& folder) {
                      return fs.RemoveDirectoryAt(folder, name);
                  });
}

FileError WatchedFileSystem::CreateDirectoryAt(const FileHandle& directory,
                                               const std::string& name) {
    return CallOn(directory, TimedOut(FileStep::CreateFolder),
                  [name](FileSystem& fs, const FileHandle& folder) {
                      return fs.CreateDirectoryAt(folder, name);
                  });
}

namespace {

CopyResult CopyTimedOut() {
    CopyResult result;
    result.error = FileError(FileStep::Copy, TimedOutNativeError());
    return result;
}

}  // namespace

// Builds its call by hand instead of through CallOn, because the relay needs the call itself to
// renew its lastSign.
CopyResult WatchedFileSystem::CopyFileAt(const FileHandle& fromDirectory,
                                         const std::string& fromName, const FileHandle& toDirectory,
                                         const std::string& toName, const ListedFile& listed,
                                         const CopyProgress& progress) {
    if (!watching_.load()) {
        return real().CopyFileAt(fromDirectory, fromName, toDirectory, toName, listed, progress);
    }
    std::shared_ptr<FileHandle> from = Borrow(fromDirectory);
    std::shared_ptr<FileHandle> to = Borrow(toDirectory);
    if (!from || !to) {
        return CopyTimedOut();
    }
    auto result = std::make_shared<CopyResult>(CopyTimedOut());
    auto call = std::make_shared<WatchedCall>();
    // The relay holds the call, the call the relay: the body is dropped once it has run.
    call->body = [from, to, fromName, toName, listed, result, relay = Relayed(call, progress),
                  &real = real()] {
        *result = real.CopyFileAt(*from, fromName, *to, toName, listed, relay);
    };
    // The shared result is read only after the body ended; on a timeout the copy may still write
    // to it, so a fresh one is returned.
    return Run(call) ? *result : CopyTimedOut();
}

CopyResult WatchedFileSystem::StageCopyAt(const FileHandle& fromDirectory,
                                          const std::string& fromName,
                                          const FileHandle& toDirectory, const std::string& toName,
                                          const ListedFile& listed, const CopyProgress& progress,
                                          StagedCopy& staged) {
    if (!watching_.load()) {
        return real().StageCopyAt(fromDirectory, fromName, toDirectory, toName, listed, progress,
                                  staged);
    }
    // The version folder's getter travels with the copy: a replaced file is kept there too.
    VersionFolder keepOld = std::move(staged.keepOld);
    // Clears what an earlier use left, and names the target at once so that a timed-out copy still
    // tells which file it was for.
    staged = StagedCopy{};
    staged.targetName = toName;
    std::shared_ptr<FileHandle> from = Borrow(fromDirectory);
    std::shared_ptr<FileHandle> to = Borrow(toDirectory);
    if (!from || !to) {
        staged.result = CopyTimedOut();
        return staged.result;
    }
    auto done = std::make_shared<StagedCopy>();
    done->keepOld = std::move(keepOld);
    auto call = std::make_shared<WatchedCall>();
    // The relay holds the call, the call the relay: the body is dropped once it has run.
    call->body = [from, to, fromName, toName, listed, done, relay = Relayed(call, progress),
                  &real = real()] {
        real.StageCopyAt(*from, fromName, *to, toName, listed, relay, *done);
    };
    if (!Run(call)) {
        staged.result = CopyTimedOut();
        return staged.result;
    }
    staged = std::move(*done);
    return staged.result;
}

namespace {

// Marks as timed out the copies that still have a temporary file waiting. Of three copies where
// the second has no temporary name, the first and third get the timeout and the second keeps the
// result it had.
void FailWaiting(std::vector<StagedCopy>& staged) {
    for (StagedCopy& copy : staged) {
        if (!copy.temporaryName.empty()) {
            copy.temporaryName.clear();  // left for the next run to delete
            copy.result = CopyTimedOut();
        }
    }
}

}  // namespace

void WatchedFileSystem::CommitStagedCopies(const FileHandle& toDirectory,
                                           std::vector<StagedCopy>& staged) {
    if (!watching_.load()) {
        real().CommitStagedCopies(toDirectory, staged);
        return;
    }
    // The call works on a copy of the list, so after a timeout `staged` still has its names and
    // results for FailWaiting.
    auto copies = std::make_shared<std::vector<StagedCopy>>(staged);
    // The body returns true just to give Call a result; false means a timeout or a handle that
    // could not be duplicated. After a timeout some files may already be in place, yet they are
    // reported as failed.
    if (CallOn(toDirectory, false, [copies](FileSystem& fs, const FileHandle& folder) {
            fs.CommitStagedCopies(folder, *copies);
            return true;
        })) {
        staged = std::move(*copies);
    } else {
        FailWaiting(staged);
    }
}

// Works as CommitStagedCopies does: a copied list, taken back whole on success, and the waiting
// copies failed otherwise.
void WatchedFileSystem::PlaceStagedCopies(const FileHandle& toDirectory,
                                          std::vector<StagedCopy>& staged) {
    if (!watching_.load()) {
        real().PlaceStagedCopies(toDirectory, staged);
        return;
    }
    auto copies = std::make_shared<std::vector<StagedCopy>>(staged);
    if (CallOn(toDirectory, false, [copies](FileSystem& fs, const FileHandle& folder) {
            fs.PlaceStagedCopies(folder, *copies);
            return true;
        })) {
        staged = std::move(*copies);
    } else {
        FailWaiting(staged);
    }
}

// There is no error to return, so a timeout shows only in stoppedAnswering_, which makes the next
// watched call fail. MakeFolderWritable and HideFolder work the same way.
void WatchedFileSystem::CopyFolderMetadata(const FileHandle& source,
                                           const FileHandle& destination) {
    CallOn(source, destination, false,
           [](FileSystem& fs, const FileHandle& from, const FileHandle& to) {
               fs.CopyFolderMetadata(from, to);
               return true;
           });
}

void WatchedFileSystem::MakeFolderWritable(const FileHandle& folder) {
    CallOn(folder, false, [](FileSystem& fs, const FileHandle& handle) {
        fs.MakeFolderWritable(handle);
        return true;
    });
}

FileError WatchedFileSystem::MoveEntryAt(const FileHandle& fromDirectory,
                                         const std::string& fromName, const FileHandle& toDirectory,
                                         const std::string& toName) {
    return CallOn(fromDirectory, toDirectory, TimedOut(FileStep::Rename),
                  [fromName, toName](FileSystem& fs, const FileHandle& from, const FileHandle& to) {
                      return fs.MoveEntryAt(from, fromName, to, toName);
                  });
}

FileError WatchedFileSystem::MoveOwnFolderAt(const FileHandle& fromDirectory,
                                             const std::string& fromName,
                                             const FileHandle& toDirectory,
                                             const std::string& toName) {
    return CallOn(fromDirectory, toDirectory, TimedOut(FileStep::Rename),
                  [fromName, toName](FileSystem& fs, const FileHandle& from, const FileHandle& to) {
                      return fs.MoveOwnFolderAt(from, fromName, to, toName);
                  });
}

FileError WatchedFileSystem::RenameAt(const FileHandle& fromDirectory, const std::string& fromName,
                                      const FileHandle& toDirectory, const std::string& toName,
                                      const ExpectedEntry& expected) {
    return CallOn(
        fromDirectory, toDirectory, TimedOut(FileStep::Rename),
        [fromName, toName, expected](FileSystem& fs, const FileHandle& from, const FileHandle& to) {
            return fs.RenameAt(from, fromName, to, toName, expected);
        });
}

FileHandle WatchedFileSystem::CreateFileAt(const FileHandle& directory, const std::string& name) {
    return CallOn(directory, FileHandle(), [name](FileSystem& fs, const FileHandle& folder) {
        return fs.CreateFileAt(folder, name);
    });
}

// A string_view owns nothing, so the bytes are copied for a call that may outlast the caller's
// buffer.
FileError WatchedFileSystem::AppendFile(const FileHandle& file, std::string_view bytes) {
    return CallOn(file, TimedOut(FileStep::Write),
                  [text = std::string(bytes)](FileSystem& fs, const FileHandle& handle) {
                      return fs.AppendFile(handle, text);
                  });
}

FileError WatchedFileSystem::FlushFile(const FileHandle& file) {
    return CallOn(file, TimedOut(FileStep::Flush),
                  [](FileSystem& fs, const FileHandle& handle) { return fs.FlushFile(handle); });
}

bool WatchedFileSystem::FreeSpace(const FileHandle& directory, std::uint64_t& bytes) {
    if (!watching_.load()) {
        return real().FreeSpace(directory, bytes);
    }
    auto free = std::make_shared<std::uint64_t>(0);
    const bool known = CallOn(directory, false, [free](FileSystem& fs, const FileHandle& folder) {
        return fs.FreeSpace(folder, *free);
    });
    // On false VersionStore::MakeRoom deletes no further run.
    bytes = known ? *free : 0;
    return known;
}

void WatchedFileSystem::HideFolder(const FileHandle& folder) {
    CallOn(folder, false, [](FileSystem& fs, const FileHandle& handle) {
        fs.HideFolder(handle);
        return true;
    });
}

FileError WatchedFileSystem::FlushStagedCopy(const FileHandle& toDirectory,
                                             const StagedCopy& staged) {
    return CallOn(toDirectory, TimedOut(FileStep::Flush),
                  [staged](FileSystem& fs, const FileHandle& folder) {
                      return fs.FlushStagedCopy(folder, staged);
                  });
}

FileError WatchedFileSystem::FlushFolder(const FileHandle& directory) {
    return CallOn(directory, TimedOut(FileStep::Flush),
                  [](FileSystem& fs, const FileHandle& folder) { return fs.FlushFolder(folder); });
}

std::string WatchedFileSystem::VolumeIdentity(const FileHandle& directory) {
    return CallOn(directory, std::string(), [](FileSystem& fs, const FileHandle& folder) {
        return fs.VolumeIdentity(folder);
    });
}

std::string WatchedFileSystem::DirectoryIdentity(const FileHandle& directory) {
    return CallOn(directory, std::string(), [](FileSystem& fs, const FileHandle& folder) {
        return fs.DirectoryIdentity(folder);
    });
}

// A timeout gives true, on which RemoveTreeAt neither enters the folder nor deletes files in it.
bool WatchedFileSystem::IsMountPoint(const FileHandle& parent, const FileHandle& child) {
    // Unknown: never crossed.
    return CallOn(parent, child, true,
                  [](FileSystem& fs, const FileHandle& above, const FileHandle& below) {
                      return fs.IsMountPoint(above, below);
                  });
}

// A timeout gives one second: StepOf then drops the nanoseconds, and WithinOneStep accepts times
// less than a second apart.
std::int64_t WatchedFileSystem::WriteTimeStep(const FileHandle& directory) {
    return CallOn(directory, kNanosecondsPerSecond, [](FileSystem& fs, const FileHandle& folder) {
        return fs.WriteTimeStep(folder);
    });
}

FileError WatchedFileSystem::GetFileTimesAt(const FileHandle& directory, const std::string& name,
                                            FileTimes& times) {
    if (!watching_.load()) {
        return real().GetFileTimesAt(directory, name, times);
    }
    auto read = std::make_shared<FileTimes>();
    const FileError error = CallOn(directory, TimedOut(FileStep::GetTimes),
                                   [name, read](FileSystem& fs, const FileHandle& folder) {
                                       return fs.GetFileTimesAt(folder, name, *read);
                                   });
    // On a failure or timeout `times` keeps what the caller had in it.
    if (error.ok()) {
        times = *read;
    }
    return error;
}

FileError WatchedFileSystem::SetFileTimesAt(const FileHandle& directory, const std::string& name,
                                            const FileTimes& times) {
    return CallOn(directory, TimedOut(FileStep::SetTimes),
                  [name, times](FileSystem& fs, const FileHandle& folder) {
                      return fs.SetFileTimesAt(folder, name, times);
                  });
}

bool WatchedFileSystem::FoldsLetterCase(const FileHandle& directory) {
    return CallOn(directory, false, [](FileSystem& fs, const FileHandle& folder) {
        return fs.FoldsLetterCase(folder);
    });
}

// A flush reports no progress, so one that takes longer than patience_ counts as a timeout even if
// it succeeds later.
FileError WatchedFileSystem::FlushFileSystem(const FileHandle& directory) {
    return CallOn(
        directory, TimedOut(FileStep::Flush),
        [](FileSystem& fs, const FileHandle& folder) { return fs.FlushFileSystem(folder); });
}

// VersionStore's constructor asks this; after a timeout it takes the destination for a share and
// makes folders aside.
bool WatchedFileSystem::MayStopAnswering(const FileHandle& directory) {
    // A folder whose type cannot even be asked may well be on a share.
    return CallOn(directory, true, [](FileSystem& fs, const FileHandle& folder) {
        return fs.MayStopAnswering(folder);
    });
}

std::string WatchedFileSystem::ResolvePath(const std::string& path) {
    return Call(std::string(), [path](FileSystem& fs) { return fs.ResolvePath(path); });
}

std::string WatchedFileSystem::EntryIdentity(const std::string& path) {
    return Call(std::string(), [path](FileSystem& fs) { return fs.EntryIdentity(path); });
}

}  // namespace vandrel
