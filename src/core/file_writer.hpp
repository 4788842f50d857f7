#pragma once
// The one writer of the program's files: every file is replaced whole (a temporary file beside it,
// flushed, renamed over it), so that a reader, a crash or a power cut never sees a part.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tamrix {

// Whether a regular file stands at the path (a link to one followed) that no one may write: the
// user made it read-only. The writer of the program's files does not replace such a file.
bool gf_isReadOnlyFile(const std::filesystem::path& path) noexcept;

// Replaces the file at `path` with `bytes` so that a reader, a crash or a power cut sees either
// the old file or the whole new one, never a part: the bytes go to a new temporary file beside
// the target ("<name>.quorvel-<pid>-<n>.tmp"), which is flushed to disk (fsync), then the folder is
// flushed, the temporary file renamed over the target and the folder flushed again. The old
// file is never removed before the new one is in place. The folder must exist.
// Where a symbolic link stands at `path`, the target is the file at the end of its links (made
// where the last one points when it is not there yet), so the link stays; the temporary file is
// then made and the flushes done in that file's folder.
// On failure it logs (highlighted) "Could not write {}: {}" with the path (and "(a link to {})"
// with where its links lead) and the cause, removes the temporary file and returns false; the
// target is then as it was, except when only the last flush of the folder failed (the new file
// is in place but may not survive a power cut). Links that go round in a loop, or that lead
// into a folder that is not there, are such a failure.
// A file replaced keeps its permissions; a read-only one (gf_isReadOnlyFile) is not replaced,
// which is such a failure ("the file is read-only and stays as it is").
// The first write into one of the program's own folders in a process removes the temporary
// files there that processes now gone left behind (gf_sweepStaleTemporaryFiles); a folder a link
// leads into is not swept.
// Never throws; callable from any thread.
bool gf_writeFileAtomically(const std::filesystem::path& path, std::string_view bytes) noexcept;

// How gf_replaceFile puts a new file in place.
struct FileReplaceOptions {
    // False for files that live only while the program runs (see gf_writeFileWhole).
    bool flushToDisk = true;
    // The end of the temporary file's name: ".tmp" for the program's files, ".part" for downloads.
    std::string_view temporarySuffix = ".tmp";
    // False: a file already there stays, and the write fails ("File exists").
    bool replaceExisting = true;
};

// What became of a gf_replaceFile.
struct FileReplaceResult {
    std::string failure;            // why the file was not written; empty when it was
    std::filesystem::path linkedTo; // where the path's links lead, when a link stands there
    bool written() const { return failure.empty(); }
    // The path as a line names it: "{path}", or "{path} (a link to {linkedTo})" with where the
    // linked file really lies.
    std::string nameOf(const std::filesystem::path& path) const;
};

// Fills the new file that takes the place of another: writes its content to the open file
// (the temporary file at the given path, which it may also read back) and returns why it could
// not, or nothing.
using FileFill = std::function<std::string(int fd, const std::filesystem::path& temporary)>;

// Writes all of `bytes` to the open file (a FileFill's); why it could not ("writing failed: No
// space left on device"), or nothing.
std::string gf_writeToFile(int fd, std::string_view bytes);

// The one writer of the program's files, which gf_writeFileAtomically, gf_writeFileWhole, the
// copies of files and the downloads go through: the new file is filled by `fill` as the
// temporary file beside the target and put in its place as gf_writeFileAtomically tells,
// symbolic links included. Logs nothing: the caller says what failed. Never throws.
FileReplaceResult gf_replaceFile(const std::filesystem::path& path, const FileFill& fill,
                                 const FileReplaceOptions& options = {}) noexcept;

// Copies the regular file `from` (a link to one followed) into the place of `to` as
// gf_replaceFile puts a file in place, links at `to` followed too; a pipe, a device or a folder
// at `from` is refused. Logs nothing. Never throws.
FileReplaceResult gf_copyFile(const std::filesystem::path& from, const std::filesystem::path& to,
                              const FileReplaceOptions& options = {}) noexcept;

// Puts the whole file `from`, written and checked already, in the place of `to` as gf_replaceFile
// puts a file in place (links at `to` followed): renamed over the file it replaces when it lies
// in that file's folder, else copied there and then removed. Logs nothing. Never throws.
FileReplaceResult gf_moveFileInto(const std::filesystem::path& from, const std::filesystem::path& to) noexcept;

// Replaces the file whole as gf_writeFileAtomically does (temporary file, rename; a reader sees
// the old file or the whole new one), without the flushes to disk: for files that live only
// while the program runs and are written anew after a restart (the aircraft's flight plans).
// Each flush may hold the caller for milliseconds on a busy disk, too long for the 10 ms tick.
bool gf_writeFileWhole(const std::filesystem::path& path, std::string_view bytes) noexcept;

// Work that writes many files and records that it is done only afterwards (the airports scan)
// holds one of these on its thread: meanwhile gf_writeFileAtomically on that thread still
// replaces each file whole (temporary file, rename) but leaves the flushes to disk to flush(),
// which the destructor calls: one flush of each file system written to instead of three per
// file. Nested objects leave the work to the outermost one.
class DeferredFileSync {
public:
    DeferredFileSync();
    ~DeferredFileSync();
    DeferredFileSync(const DeferredFileSync&) = delete;
    DeferredFileSync& operator=(const DeferredFileSync&) = delete;
    // Flushes what was written so far; false (logged) when a file system could not be flushed.
    bool flush() noexcept;

private:
    std::vector<std::filesystem::path> m_folders;
    bool m_active = false;
};

} // namespace tamrix
