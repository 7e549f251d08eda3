/*
 * Replaces a file's whole content by taking a ReplacementFile through Create, Write and Commit,
 * and turns a failing step into an English message and a cause. An early return leaves the
 * temporary file to the ReplacementFile's destructor, which removes it unless it was committed.
 * The messages name Target(), the file being replaced.
 */
#include "base/FileIo.h"

#include "base/NativeError.h"
#include "base/ReplacementFile.h"

// The whole-file replacement over ReplacementFile; reading and the folders are the platform's.
namespace vandrel {
namespace {

std::string Reason(const char* what, const std::string& path, const FileError& error) {
    return std::string(what) + " " + path + ": " + NativeErrorMessage(error.code());
}

}  // namespace

bool ReplaceFileContents(const std::string& path, std::string_view bytes, std::string& error,
                         FileError& cause, const SinkFilter& filter) {
    ReplacementFile file;
    cause = file.Create(path);
    // Comes before the general failure, whose message would look up a native code that a refusal
    // lacks.
    if (cause.step() == FileStep::Refused) {
        error = "cannot replace " + file.Target() + ": not a regular file";
        return false;
    }
    if (!cause) {
        error = cause.step() == FileStep::Open
                    ? Reason("cannot create a temporary file for", file.Target(), cause)
                    : Reason("cannot set the permissions of", file.Target(), cause);
        return false;
    }
    // The filter's sink may write on to file, so it is declared later and destroyed first.
    std::unique_ptr<ByteSink> filtered = filter ? filter(file) : nullptr;
    ByteSink& writer = filtered ? *filtered : static_cast<ByteSink&>(file);
    if (!writer.Write(bytes, error)) {
        // A test's sink fails without a native code.
        cause = file.WriteFailure().ok() ? FileError(FileStep::Write, 0) : file.WriteFailure();
        return false;
    }
    cause = file.Commit();
    if (!cause) {
        const char* what = cause.step() == FileStep::Flush   ? "cannot flush"
                           : cause.step() == FileStep::Close ? "cannot write"
                                                             : "cannot replace";
        error = Reason(what, file.Target(), cause);
        return false;
    }
    return true;
}

}  // namespace vandrel
