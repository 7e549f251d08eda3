#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/ByteSink.h"
#include "base/FileError.h"

namespace vandrel {

// Whole-file services of the platform for the two text files the program keeps (settings and
// report). Paths are UTF-8; Windows converts them at its boundary.

// The folder of the running program file, with a final separator, or empty when unknown.
std::string ProgramFolder();

// How a stored text file holds its characters, as decoding found it, so that writing the file
// back keeps its form. Native: the platform's own rule (a new file, or one in the code page).
enum class TextForm { Native, Utf8, Utf8WithBom, Utf16LeWithBom };

// The two text files as the platform stores them. POSIX: UTF-8 as it is. Windows: a file that
// starts with a UTF-16LE BOM reads as UTF-16LE (Notepad's "Unicode"), one that starts with a
// UTF-8 BOM as UTF-8; one without reads as UTF-8 when it is valid UTF-8 holding a character of
// three or more bytes (or no valid code-page text), else in the system ANSI code page (CP932
// on Japanese Windows), so a file of an earlier version loads unchanged. Native text is
// written in the ANSI code page when every character round-trips through it, else as UTF-8
// with a BOM; the other forms are written as they were read, UTF-8 without a BOM only while
// it would read back as itself (else with one). Decoding drops the BOM.
std::string DecodeStoredText(std::string_view stored);
std::string DecodeStoredText(std::string_view stored, TextForm& form);
std::string EncodeStoredText(std::string_view text, TextForm form = TextForm::Native);
// The per-user folder for the settings when the program folder cannot hold them, with a final
// separator: $XDG_CONFIG_HOME/vandrel/ (default ~/.config/vandrel/) on POSIX,
// %APPDATA%\Vandrel\ on Windows. Empty when the user's home is unknown. Not created here.
std::string UserSettingsFolder();

// True when the current user may create files in `folder` (which must exist).
bool IsFolderWritable(const std::string& folder);

// Creates `folder` and any missing parents (private to the user where the platform has
// permissions). True when the folder exists afterwards.
bool CreateFolders(const std::string& folder);

enum class ReadStatus { Ok, Missing, Failed };

// Reads a whole file into `bytes`. Missing: there is no such file (`bytes` empty). Failed: the
// file exists (or may exist) but could not be read; `error` says why in English and `cause`
// holds the failing step with the native code (code 0 when the file is no regular file).
ReadStatus ReadWholeFile(const std::string& path, std::string& bytes, std::string& error,
                         FileError& cause);
inline ReadStatus ReadWholeFile(const std::string& path, std::string& bytes, std::string& error) {
    FileError cause;
    return ReadWholeFile(path, bytes, error, cause);
}

// Lets a test stand a decorator between the writer and the temporary file.
using SinkFilter = std::function<std::unique_ptr<ByteSink>(ByteSink& file)>;

// Replaces the content of `path` atomically: the bytes go to a new temporary file in the same
// folder, which is flushed to the disk and then renamed over `path`. On any failure the
// temporary file is removed, the old file is left exactly as it was, `error` says why and
// `cause` holds the failing step with the native code (code 0 when a test's sink failed or the
// target is no regular file). A replaced file keeps its permissions; when `path` is a symbolic
// link its target is replaced, so the link stays.
bool ReplaceFileContents(const std::string& path, std::string_view bytes, std::string& error,
                         FileError& cause, const SinkFilter& filter = {});
inline bool ReplaceFileContents(const std::string& path, std::string_view bytes, std::string& error,
                                const SinkFilter& filter = {}) {
    FileError cause;
    return ReplaceFileContents(path, bytes, error, cause, filter);
}

}  // namespace vandrel
