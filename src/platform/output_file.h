// The steps that OutputFile (output_file.cc) asks of each system.
//
// output_file.cc holds the save itself, once for every system: the
// temporary file beside the target and its retries, the rename, the
// rewrite in place with its checks and its undo, and the copy of the old
// content beside a damaged file. What differs between the systems is only
// how each step is done, defined once in platform_posix.cc and once in
// platform_win32.cc. Every step returns 0 or the system's error code unless
// it says otherwise. Included only by those three files; it names no system
// header.
#ifndef ORVELLE_PLATFORM_OUTPUT_FILE_H_
#define ORVELLE_PLATFORM_OUTPUT_FILE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace orvelle::platform {

// A file open for writing by a save: a descriptor on POSIX, a HANDLE (as an
// integer) on Windows. Closed when it goes.
class SaveFile {
 public:
  static constexpr std::intptr_t kNone = -1;

  SaveFile() = default;
  ~SaveFile() { Close(); }
  SaveFile(const SaveFile&) = delete;
  SaveFile& operator=(const SaveFile&) = delete;

  bool valid() const { return handle_ != kNone; }
  std::intptr_t get() const { return handle_; }
  void Reset(std::intptr_t handle = kNone) {
    Close();
    handle_ = handle;
  }
  // Closes the file; 0 or the error that closing it reported.
  int Close();

 private:
  std::intptr_t handle_ = kNone;
};

// Holds back, while it lives, what would end the run: every signal that can
// be held back on POSIX; Ctrl+C and a closed console on Windows. It lives
// only around steps that must not be cut in two: a temporary file made or
// moved together with its record for removal, and a rewrite in place.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

  // Called once a commit has put its file in place: while an
  // EndHeldAfterCommit lives, the requests to end the run (not a crash's)
  // stay held when this hold ends, until the EndHeldAfterCommit ends.
  void KeepEndHeld();

 private:
  // What was held back before, in the system's own form (POSIX: a signal
  // set).
  alignas(8) unsigned char before_[128];
};

// Where a save's target lies, as the system names it, with what the system
// learnt of it while the save was prepared and the temporary file's name.
// Defined once per system.
struct SavePlace;
struct SavePlaceDeleter {
  void operator()(SavePlace* place) const;
};
using SavePlacePtr = std::unique_ptr<SavePlace, SavePlaceDeleter>;

// What FindTarget found at the path.
enum class TargetKind {
  kAbsent,   // no file yet
  kRegular,  // an existing regular file, which may be written
  kDevice,   // a device or a pipe, opened for writing as it is
};

// Resolves `path` through its links to the file it finally names and looks
// at that file. Refuses what may not be replaced: a directory, a file that
// may not be written, a name that cannot exist. A device or a pipe is opened
// for writing into `file`.
int FindTarget(std::string_view path, SavePlacePtr& place, TargetKind& kind, SaveFile& file);

// How MakeTemp ended.
enum class TempEnd {
  kMade,         // the temporary file is open in `file` and registered
  kTaken,        // the name chosen is in use; another may be tried
  kRefusedHere,  // no temporary file can be made beside the target
  kFailed,       // another failure
};

// Makes a temporary file of a fresh random name beside the target, opened
// for writing into `file`, and registers it for removal by what ends the
// run. Called with signals held back. `error` says why for kRefusedHere and
// kFailed.
TempEnd MakeTemp(SavePlace& place, SaveFile& file, int& error);

// Gives the temporary file what the target `kind` has to keep (its
// permissions, owner and extended attributes), or a new file's default
// permissions. Returns 0, or the error that keeps the target's access
// control list from being carried.
int TakeOverTarget(SavePlace& place, TargetKind kind, SaveFile& file);

// Removes the temporary file and its registration. Called with signals
// held back.
void RemoveTemp(SavePlace& place);

// Makes the new target directly, where no temporary file can be made beside
// it (`temp_error` says why): Windows makes it; POSIX refuses with
// `temp_error`, for a file made in such a directory could not be removed
// again.
int MakeWithoutTemp(SavePlace& place, int temp_error, SaveFile& file);

// Opens the existing target into `file` for a rewrite in place, readable so
// that its old content can be kept.
int OpenForRewrite(SavePlace& place, SaveFile& file);

// Why the target open as `file` may not be rewritten in place, or 0: the
// system error, kInPlaceUnsafe or kInPlaceShared.
int InPlaceRefusal(const SaveFile& file);

// Writes `size` bytes at `data` to `file` at its position.
int WriteAll(const SaveFile& file, const char* data, std::size_t size);

// Finishes the temporary file before it takes the target's place: flushed
// to the disk on Windows; nothing on POSIX.
int FinishTemp(const SaveFile& file);

// The state of the file that the target's name leads to now, or nothing.
std::optional<FileState> TargetState(const SavePlace& place);

// Puts the temporary file in the target's place and forgets its
// registration. Called with signals held back.
int PutInPlace(SavePlace& place);

// The state of the file open as `file`, or nothing (`error` set).
std::optional<FileState> OpenState(const SaveFile& file, int& error);

// Why the target may not grow or shrink from `old_size` to `size` bytes in
// place, or 0: POSIX checks both against the file-size limit (the old
// content may have to be written back), Windows the growth against the free
// room of the volume.
int RoomRefusal(const SavePlace& place, std::size_t old_size, std::size_t size);

// Reads at most `size` bytes at `offset` of `file` into `data`: the count, 0
// at the end, or a negative count with `error` set.
long long ReadAt(const SaveFile& file, std::size_t offset, char* data, std::size_t size,
                 int& error);

// Reserves the room for the file to grow from `old_size` to `size` bytes,
// keeping its size and content. Returns 0, the error, or kInPlaceUnsafe
// where the system cannot reserve room.
int ReserveRoom(const SaveFile& file, std::size_t old_size, std::size_t size);

// Writes `size` bytes at `data` over the start of `file`.
int WriteFromStart(const SaveFile& file, const char* data, std::size_t size);

// Sets the size of `file` to `size` bytes.
int SetSize(const SaveFile& file, std::size_t size);

// Makes a new file beside the target, named after it with `suffix`, for
// writing into `file`; a file of that name already there is kept and the
// step fails.
int MakeBeside(const SavePlace& place, std::string_view suffix, SaveFile& file);

// Removes the file that MakeBeside made.
void RemoveBeside(const SavePlace& place, std::string_view suffix);

// The path, in internal form, of the file beside the target named after it
// with `suffix`.
std::string PathBeside(const SavePlace& place, std::string_view suffix);

}  // namespace orvelle::platform

#endif  // ORVELLE_PLATFORM_OUTPUT_FILE_H_
