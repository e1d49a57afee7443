// The one seam between orvelle and the operating system.
//
// Everything the tool needs from the system goes through the free functions
// and the two small classes declared here: the argument, the existence test,
// whole-file reads, safe file replacement, standard output and standard error,
// code-page conversion, case-insensitive comparison, full paths, the texts
// of system errors, how paths and names are spelt, and random seeds. The header exposes no system
// header, type or constant.
//
// Text crosses this seam in the tool's one internal form: UTF-8, extended to
// carry an unpaired UTF-16 surrogate as its three-byte sequence, so that every
// sequence of UTF-16 code units has exactly one internal spelling.
//
// There is exactly one implementation per system family: platform_posix.cc
// (with platform_linux.cc on Linux, platform_posix_plain.cc elsewhere, for
// what lies beyond POSIX) and platform_win32.cc. Both keep the same meaning
// for every function; what they share lives once, in platform_common.h, the
// save itself (OutputFile) in output_file.cc over the steps of output_file.h,
// and the block allocator's system side is declared in bytes/block.h.
#ifndef ORVELLE_PLATFORM_PLATFORM_H_
#define ORVELLE_PLATFORM_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bytes/byte_buffer.h"
#include "bytes/threads.h"

namespace orvelle::platform {

/// Prepares the process before anything else runs: keeps the standard
/// channels from being reused by files the run opens, turns signals that a
/// refused write would raise into error returns, and reads the system's
/// settings that the run needs (code pages, file-creation mask).
void StartProcess();

/// Every argument of the command line in internal form, in order, empty
/// arguments left out. `argc`/`argv` are main's; a system that hands over the
/// command line as one text splits it itself and ignores them.
std::vector<std::string> Arguments(int argc, char** argv);

/// The line end of the tool's own texts (help, version, messages on standard
/// error other than the failure report): LF on POSIX, CR LF on Windows.
std::string_view TextLineEnd();

/// True when `path` names an existing file that is not a directory (links are
/// followed; a dangling link or a link to a directory does not count).
bool FileExists(std::string_view path);

/// True when `path` (links followed) leads to no directory: nothing is there,
/// or something other than a directory. False when a directory is there or
/// the system cannot say (no permission to look, for one).
bool NoDirectoryAt(std::string_view path);

/// True when something is at `path` itself, a link that leads nowhere
/// included (links are not followed).
bool EntryAt(std::string_view path);

/// True when `path` (links followed) leads to a directory.
bool IsDirectory(std::string_view path);

/// What a directory entry is, as ListDirectory tells it.
enum class EntryKind {
  kFile,       ///< a regular file, or a link that leads to one
  kDirectory,  ///< a directory that is no link (nor a Windows junction)
  kOther,      ///< anything else: a link to a directory, a device, a pipe
};

/// One entry of a directory, as ListDirectory gives it.
struct DirectoryEntry {
  std::string name;  ///< the entry's name in internal form
  EntryKind kind;
};

/// The entries of the directory `path`, "." and ".." left out, in no
/// particular order, into `entries` (replacing its content). A link to a
/// directory is kOther, so that a walk that descends only into kDirectory
/// never follows one and a loop of links cannot hold it. Returns 0, or the
/// system's error code when the directory cannot be listed (`entries` is
/// empty then).
int ListDirectory(std::string_view path, std::vector<DirectoryEntry>& entries);

/// Makes the directory `path` and every missing one above it, as a build
/// makes its output folders. Returns 0 (also when it is there already), or
/// the system's error code of the first one that could not be made.
int MakeDirectories(std::string_view path);

/// The paths that `argument`, a file argument, stands for as a wildcard,
/// sorted in byte order, or nothing when it is none or matches nothing. On
/// Windows, whose shells hand wildcards to the program, a "*" or "?" in the
/// last part of the path matches names in its folder; on POSIX the shell
/// has expanded them already and this is always empty.
std::vector<std::string> ExpandWildcards(std::string_view argument);

/// True when `path` names a device rather than a file, which the tool never
/// opens to read or write: on POSIX a character or block device, a FIFO or
/// a socket that it leads to through links; on Windows a name that the
/// system takes for a device in every folder (IsWindowsDeviceName).
/// Looks at the path without opening anything.
bool IsDevice(std::string_view path);

/// `path` made absolute against the current directory, with "." and ".."
/// segments and repeated separators resolved textually.
std::string FullPath(std::string_view path);

/// The system's message text for the error code `error`, with its trailing
/// run of periods and of characters up to U+0020 removed.
std::string ErrorText(int error);

/// The system's error code for "file too large", used when a file to read is
/// beyond what the tool can hold.
int FileTooLargeError();

/// What a file was when it was read: which file it is and the state of its
/// content, enough to tell whether another program changed or replaced it
/// since. POSIX: device, inode, size, and modification and change times in
/// nanoseconds; Windows: volume serial number, file index, size, last write
/// time and change time (0 where the file system keeps none). The change
/// time catches a change that keeps the size and puts the modification time
/// back, since no program can set it.
struct FileState {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  std::int64_t size = 0;
  std::int64_t modified = 0;
  std::int64_t changed = 0;

  bool operator==(const FileState&) const = default;
};

/// Outcome of a whole-file read.
enum class ReadStatus {
  kOk,
  kOpenFailed,  ///< the file could not be opened; `error` holds the reason
  kTooLarge,    ///< the file is 2 GiB or more; nothing was read
  kReadFailed,  ///< reading failed after the open; `error` holds the reason
};

struct ReadResult {
  ReadStatus status = ReadStatus::kOk;
  int error = 0;  ///< the system error code when status is not kOk
  /// The file's state as it was opened, when status is kOk and the file is
  /// a disk file (nothing for a device or a pipe).
  std::optional<FileState> state;

  /// The outcome of a read that gave no file.
  static ReadResult Unread(ReadStatus status, int error) { return {status, error, std::nullopt}; }
};

/// Reads the whole file at `path` into `out`, replacing its content. On any
/// outcome other than kOk, `out` is left empty. Other readers may share the
/// file while it is open; writers may not, where the system has sharing modes.
ReadResult ReadWholeFile(std::string_view path, ByteBuffer& out);

/// Outcome of ReadFileBeneath.
enum class BeneathStatus {
  kOk,
  kOutside,     ///< the name leads outside the directory; nothing was opened
  kNotRegular,  ///< the name leads to a directory, a device, a pipe or such
  kTooLarge,    ///< the file holds more than the limit; nothing was kept
  kUnreadable,  ///< opening or reading failed; `error` holds the reason
  kUnwanted,    ///< the file opened is one that `wanted` refused; not read
};

struct BeneathResult {
  BeneathStatus status = BeneathStatus::kOk;
  int error = 0;  ///< the system error code for kUnreadable
  /// Which file was opened (its volume and index), for kOk and kUnwanted.
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
};

/// Whether to read the file opened, told by its volume and index.
using WantedFile = std::function<bool(std::uint64_t volume, std::uint64_t index)>;

/// Reads the regular file that `name` leads to beneath the directory `dir`
/// (the current directory when empty) into `out`, replacing its content.
/// `name` is relative to `dir`, or absolute, and counts only when the file
/// it leads to lies beneath `dir` once every ".." and every link is
/// resolved (POSIX: an absolute name must start with the directory's path,
/// and on Linux no link on the way may be absolute or climb above `dir`;
/// Windows: the final path of the opened file must lie beneath the final
/// path of `dir`). Never blocks on a pipe or a device: only a regular file
/// is read, checked on what was opened. At most `limit` + 1 bytes are ever
/// read; a file of more than `limit` bytes is kTooLarge. When `wanted` is
/// given, it is asked about the regular file opened before anything is
/// read, and a file it refuses is kUnwanted. On any outcome other than kOk,
/// `out` is left empty.
BeneathResult ReadFileBeneath(std::string_view dir, std::string_view name, std::size_t limit,
                              ByteBuffer& out, const WantedFile& wanted = {});

/// The state of the file that `path` leads to through links (its volume and
/// index tell which file it is), or nothing when there is none or it cannot
/// be looked at.
std::optional<FileState> FileStateAt(std::string_view path);

/// True when `a` and `b` both exist and lead, through links of any kind or as
/// hard links, to one and the same file.
bool SameFile(std::string_view a, std::string_view b);

/// True when `path` leads, through links, to the file `file` identifies
/// (same volume and index; the state of its content is not compared).
bool LeadsTo(std::string_view path, const FileState& file);

/// OutputFile's reasons, beside the system's error codes, for refusing a
/// rewrite in place (no temporary file can be made beside the target).
/// Nothing is touched when either is given.
inline constexpr int kInPlaceUnsafe = -1;  ///< the file system may not keep the
                                           ///< room reserved (copy-on-write,
                                           ///< network, FUSE, or unknown)
inline constexpr int kInPlaceShared = -2;  ///< the file shares blocks with
                                           ///< another file

/// Outcome of OutputFile::Commit.
enum class CommitStatus {
  kOk,
  kWriteFailed,  ///< finishing the file failed; `error` holds the reason
  kNotPlaced,    ///< the file could not be put in place; `error` holds the
                 ///< reason; the target is as it was
  kChanged,      ///< the target is no longer the file in the state expected
                 ///< (another program wrote, replaced or removed it); it is
                 ///< left as that program made it
  kDamaged,      ///< an in-place rewrite failed (`error`) and so did writing
                 ///< the old content back: the target may be damaged;
                 ///< `kept` names the file that holds its old content, or is
                 ///< empty (then `kept_error` says why there is none)
};

struct CommitResult {
  CommitResult() = default;
  CommitResult(CommitStatus s, int e) : status(s), error(e) {}

  CommitStatus status = CommitStatus::kOk;
  int error = 0;  ///< the system error code for kWriteFailed, kNotPlaced and
                  ///< kDamaged (kNotPlaced may also carry kInPlaceUnsafe or
                  ///< kInPlaceShared)
  /// The file rewritten in place, as it was opened (kOk only); nothing when
  /// the file was replaced or is a device. The caller checks with LeadsTo,
  /// before it reports success, that the path still leads to it.
  std::optional<FileState> rewritten;
  std::string kept;    ///< kDamaged: the path of the old content's copy
  int kept_error = 0;  ///< kDamaged: why no copy could be made
};

/// A file being written that replaces the file at its path only when it is
/// committed. A regular file (or a new one) is written to a fresh temporary
/// file in the same directory and renamed over the target on Commit, keeping
/// the target's permissions (with its access control list and, where the
/// system has them, the extended attributes the caller may set) and writing
/// through a symbolic link to its target. A device or a pipe is written in
/// place. Where no temporary file can be made, or none could be removed
/// again, an existing regular file is rewritten in place only when that
/// cannot lose it: only on a file system that keeps the room it reserves
/// (Linux: ext4 and XFS for a file that shares no blocks, tmpfs; Windows:
/// every one, its free space checked as well), the new content collected in
/// memory, and written by Commit only while the path still leads to the file
/// opened, after checking its room (POSIX: against the file-size limit;
/// Windows: against the free room) and reserving it, with signals held
/// back, writing the old content back if a write still fails (and, if that
/// fails too, a copy of it beside the file).
/// Destroying an uncommitted file removes the temporary file and leaves the
/// target as it was.
class OutputFile {
 public:
  OutputFile();
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  /// Prepares the replacement of `path`. When `expected` is given, Commit
  /// puts the file in place only if the target is still the file in that
  /// state (as ReadWholeFile reported it). Returns 0, or the system error
  /// code that keeps the target from being created or written, or
  /// kInPlaceUnsafe or kInPlaceShared; the target is untouched then.
  int Create(std::string_view path, const std::optional<FileState>& expected = std::nullopt);

  /// Appends `size` bytes. Returns 0, or the system error code of the failed
  /// write; after a failure the file must be dropped.
  int Write(const void* data, std::size_t size);

  /// Finishes the file and puts it in place.
  CommitResult Commit();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// While one lives, a request to end the run that comes once an OutputFile's
/// Commit has put its file in place waits until it ends, so that the files
/// committed meanwhile (the JavaScript file and then its map) are all in
/// place when the run ends. The requests are the signals that end the
/// process other than those of a crash (POSIX: SIGHUP, SIGINT, SIGQUIT,
/// SIGTERM, SIGALRM, SIGUSR1 and the others; SIGILL, SIGTRAP, SIGABRT,
/// SIGBUS, SIGFPE, SIGSEGV and SIGSYS end it at once) and on Windows Ctrl+C,
/// Ctrl+Break and a closed console. Before that first commit they end the
/// run as ever, removing the temporary file. One at a time, on the thread
/// that commits.
class EndHeldAfterCommit {
 public:
  EndHeldAfterCommit();
  ~EndHeldAfterCommit();
  EndHeldAfterCommit(const EndHeldAfterCommit&) = delete;
  EndHeldAfterCommit& operator=(const EndHeldAfterCommit&) = delete;
};

/// The number of processors that the process may run on (its affinity),
/// at least 1.
unsigned ProcessorCount();

/// While one lives, on the thread that made it, the requests to end the run
/// (those that EndHeldAfterCommit holds) wait for that thread to take them
/// with Taken, so that a run whose files are saved by other threads can let
/// the saves in flight finish first. On Windows, where the system's handler
/// already waits for a commit in flight, Taken only waits. Then End ends the
/// run as the request would have.
class EndRequests {
 public:
  EndRequests();
  ~EndRequests();
  EndRequests(const EndRequests&) = delete;
  EndRequests& operator=(const EndRequests&) = delete;

  /// Waits up to `milliseconds` for a request; true when one came.
  bool Taken(int milliseconds);

  /// Ends the run for the request taken (after the hold is let go).
  [[noreturn]] void End();

 private:
  alignas(8) unsigned char before_[128];
  int taken_ = 0;
};

/// What standard output is connected to.
enum class StdoutKind {
  kUnusable,  ///< closed, or of no type the system recognises
  kConsole,   ///< an interactive console (a terminal)
  kOther,     ///< a disk file, a pipe or a device such as the null device
};

/// Looks at standard output once; later calls return the same answer.
StdoutKind OpenStdout();

/// The I/O error numbers that a refused write to standard output reports for
/// the refusals it tells apart, in place of the system's own error codes.
enum class IoError : int {
  kAccessDenied = 5,        ///< the system denied the write
  kDiskFull = 101,          ///< no room is left (or the file-size limit is met)
  kNotOpenForOutput = 105,  ///< the channel is closed or cannot be used
};

/// Writes bytes to standard output. Returns 0, an IoError number, or for any
/// other refusal the system's own error code.
int WriteStdout(const char* data, std::size_t size);

/// Writes bytes to standard error; failures are ignored.
void WriteStderr(const char* data, std::size_t size);

/// Appends `text` converted to the code page of standard output (the
/// console's output code page on a console, the ANSI code page otherwise).
/// Characters the code page lacks are substituted, never dropped silently.
void AppendConsoleBytes(StdoutKind kind, std::string_view text, std::string& out);

/// Appends `text` converted to the OEM code page, for the failure report.
void AppendOemBytes(std::string_view text, std::string& out);

/// The file name, without directory, of the program's own executable.
std::string ModuleName();

/// True when the system's ANSI code page is UTF-8; such a code page gives
/// ANSI text files the UTF-8 byte-order mark.
bool AnsiIsUtf8();

/// Converts `bytes`, text in the ANSI code page, to internal form in place.
/// Never fails: bytes the code page does not define become its substitutes.
void DecodeAnsi(ByteBuffer& bytes);

/// Appends `text` converted to the ANSI code page. A character the code page
/// lacks becomes its best-fit character or the code page's default character.
void AppendAnsiBytes(std::string_view text, std::string& out);

/// Appends to `key` the caseless key of `text`: two texts of the same length
/// in UTF-16 code units get equal keys exactly when CaselessEqual calls them
/// equal. The key is bytes to compare and hash, not text to show.
void AppendCaselessKey(std::string_view text, std::string& key);

/// True when `a` and `b` compare equal without regard to letter case under
/// the user's locale. The caller has already checked that both have the same
/// length in UTF-16 code units.
bool CaselessEqual(std::string_view a, std::string_view b);

/// True when the file system tells names apart by letter case, as POSIX
/// systems' do; false on Windows, whose file systems compare names without
/// case.
bool NamesKeepCase();

/// The characters that end the directory part of a path: "/" on POSIX, where
/// every other character belongs to a name; "\", "/" and ":" on Windows.
std::string_view DirectorySeparators();

/// `name`, a file name in internal form as the system gave it, spelt in the
/// characters the file system means by it. On POSIX a name is bytes, carried
/// as Windows-1252 text: when those bytes are well-formed UTF-8 the result is
/// the characters they spell, otherwise `name` unchanged. On Windows names
/// are characters already: `name` unchanged.
std::string UnicodeName(std::string_view name);

/// The inverse of UnicodeName: `text`, the characters of a name, as the
/// system's file name in internal form. On POSIX, the name whose bytes are
/// the UTF-8 of `text`, carried as Windows-1252 text; on Windows `text`
/// unchanged.
std::string SystemName(std::string_view text);

/// 64 bits from the system's random source, fresh at every call, to seed
/// hash tables that must not be driven into collisions by chosen input. When
/// the system has none to give, a mix of the clock and the process id.
std::uint64_t RandomSeed();

/// Runs `body` on a new thread and returns that thread, to be joined. The
/// new thread takes no signal that can be held back: those go to the thread
/// that saves files, which holds them back while a file and its temporary
/// name change together.
Thread StartThread(std::function<void()> body);

}  // namespace orvelle::platform

#endif  // ORVELLE_PLATFORM_PLATFORM_H_
