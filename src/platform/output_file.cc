// OutputFile, the safe save, once for every system.
//
// A regular file (or a new one) is written to a temporary file of a fresh
// random name beside it, which takes the target's place on Commit when the
// target is still the file expected; a device or a pipe is written as it
// is. Where no temporary file can be made beside an existing file, the file
// is rewritten in place on Commit, but only where that cannot lose it: its
// file system keeps the room it reserves, the new content has been
// collected in memory, the old content is read back first, the room is
// checked and reserved, and the write happens with signals held back, the
// old content written back if it still fails (and, if that fails too, kept
// in a file beside the target). The systems differ only in the steps
// (output_file.h), not in their order or in what they promise.

#include "platform/output_file.h"

#include <cstddef>
#include <optional>
#include <string_view>

#include "bytes/byte_buffer.h"
#include "platform/platform.h"

namespace orvelle::platform {
namespace {

// Attempts at finding an unused temporary name before giving up.
constexpr int kTempAttempts = 100;

// The suffix of the file beside a damaged target that holds its old content.
constexpr std::string_view kOldSuffix = ".orvelle-old";

// Writes `old`, the target's old content, to a new file beside it, for a
// file that an in-place rewrite may have damaged. Returns 0, or the error
// that kept the copy from being made (then no copy is left).
int KeepBeside(const SavePlace& place, const ByteBuffer& old) {
  SaveFile copy;
  if (const int error = MakeBeside(place, kOldSuffix, copy)) return error;
  int error = WriteAll(copy, old.data(), old.size());
  if (const int closed = copy.Close(); error == 0) error = closed;
  if (error != 0) RemoveBeside(place, kOldSuffix);
  return error;
}

}  // namespace

struct OutputFile::Impl {
  std::optional<FileState> expected;  // the state Commit expects the target in
  SavePlacePtr place;
  SaveFile file;          // the temporary file, a device, or the target in place
  bool temp = false;      // a temporary file exists, registered for removal
  bool in_place = false;  // an existing file rewritten in place on Commit
  ByteBuffer pending;     // the new content of an in-place rewrite

  ~Impl() {
    file.Reset();
    if (temp) {
      const SignalsHeld held;
      RemoveTemp(*place);
    }
  }

  // The steps of Create and Commit, in order.
  TempEnd MakeTempFile(int& error);
  int PrepareInPlace();
  CommitResult Replace();
  CommitResult RewriteInPlace();
};

OutputFile::OutputFile() : impl_(std::make_unique<Impl>()) {}
OutputFile::~OutputFile() = default;

// Makes the temporary file, trying fresh names while the one chosen is in
// use. Returns how the last attempt ended, `error` saying why where it
// failed.
TempEnd OutputFile::Impl::MakeTempFile(int& error) {
  TempEnd end = TempEnd::kFailed;
  for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
    const SignalsHeld held;  // the file exists only once registered
    end = MakeTemp(*place, file, error);
    if (end == TempEnd::kMade) temp = true;
    if (end != TempEnd::kTaken) break;
  }
  return end;
}

// Opens the existing target for a rewrite in place on Commit, when its file
// system lets that be done without losing it. Returns 0, the error, or
// kInPlaceUnsafe or kInPlaceShared.
int OutputFile::Impl::PrepareInPlace() {
  if (const int error = OpenForRewrite(*place, file)) return error;
  if (const int refused = InPlaceRefusal(file)) {
    file.Reset();
    return refused;
  }
  in_place = true;
  return 0;
}

int OutputFile::Create(std::string_view path, const std::optional<FileState>& expected) {
  Impl& f = *impl_;
  f.expected = expected;
  TargetKind kind = TargetKind::kAbsent;
  if (const int error = FindTarget(path, f.place, kind, f.file)) return error;
  if (kind == TargetKind::kDevice) return 0;
  int error = 0;
  switch (f.MakeTempFile(error)) {
    case TempEnd::kMade:
      // ~Impl removes the temporary file on failure.
      return TakeOverTarget(*f.place, kind, f.file);
    case TempEnd::kRefusedHere:
      // No temporary file may be made here (a read-only or append-only
      // directory holding a writable file, or a target whose path is just
      // short enough to be valid): an existing file is rewritten in place
      // on Commit, where that cannot lose it.
      if (kind == TargetKind::kAbsent) return MakeWithoutTemp(*f.place, error, f.file);
      return f.PrepareInPlace();
    case TempEnd::kTaken:
    case TempEnd::kFailed:
      break;
  }
  return error;
}

int OutputFile::Write(const void* data, std::size_t size) {
  Impl& f = *impl_;
  if (f.in_place) {
    f.pending.Append({static_cast<const char*>(data), size});
    return 0;
  }
  return WriteAll(f.file, static_cast<const char*>(data), size);
}

// Puts the temporary file in the target's place, when the target is still
// the file in the state expected: another program's newer version is never
// thrown away.
CommitResult OutputFile::Impl::Replace() {
  if (const int error = FinishTemp(file)) return {CommitStatus::kWriteFailed, error};
  if (const int error = file.Close()) return {CommitStatus::kWriteFailed, error};
  SignalsHeld held;  // the name moves and is forgotten together
  if (expected && TargetState(*place) != expected) return {CommitStatus::kChanged, 0};
  // ~Impl removes the temporary file when it could not be moved.
  if (const int error = PutInPlace(*place)) return {CommitStatus::kNotPlaced, error};
  temp = false;
  held.KeepEndHeld();
  return {};
}

// Puts the collected content into the existing file without a moment in which
// a failure could lose it: the file must still be the one expected and the
// one its name leads to, on a file system that keeps the room it reserves;
// the room is checked and reserved first, the old content read beforehand,
// the file written from its start without being truncated first and cut to
// its new size only once the write succeeded, with signals held back, and a
// write that still fails is undone with the old content. When even that
// fails, the old content goes to a file beside it.
CommitResult OutputFile::Impl::RewriteInPlace() {
  int error = 0;
  const std::optional<FileState> state = OpenState(file, error);
  if (!state) return {CommitStatus::kNotPlaced, error};
  if (expected && *state != *expected) return {CommitStatus::kChanged, 0};
  // Another program may have put a new file under the name (or removed it):
  // that file is kept, and the one opened is not written for nothing.
  const std::optional<FileState> at = TargetState(*place);
  if (!at || at->volume != state->volume || at->index != state->index) {
    return {CommitStatus::kChanged, 0};
  }
  // Blocks may have come to be shared since the file was opened.
  if (const int refused = InPlaceRefusal(file)) return {CommitStatus::kNotPlaced, refused};
  const std::size_t size = pending.size();
  const auto old_size = static_cast<std::size_t>(state->size);
  if (const int refused = RoomRefusal(*place, old_size, size)) {
    return {CommitStatus::kNotPlaced, refused};
  }
  ByteBuffer old;
  old.Reserve(old_size + 1);
  while (old.size() < old_size) {
    const long long n =
        ReadAt(file, old.size(), old.data() + old.size(), old_size - old.size(), error);
    if (n < 0) return {CommitStatus::kNotPlaced, error};
    if (n == 0) return {CommitStatus::kChanged, 0};  // cut short by another program
    old.Resize(old.size() + static_cast<std::size_t>(n));
  }
  SignalsHeld held;  // the run ends only once the file is whole
  if (const int reserved = ReserveRoom(file, old_size, size)) {
    return {CommitStatus::kNotPlaced, reserved};  // nothing was changed
  }
  error = WriteFromStart(file, pending.data(), size);
  if (error == 0 && size < old_size) error = SetSize(file, size);
  if (error != 0) {
    int back = WriteFromStart(file, old.data(), old_size);
    if (back == 0) back = SetSize(file, old_size);
    if (back == 0) return {CommitStatus::kWriteFailed, error};
    CommitResult damaged{CommitStatus::kDamaged, error};
    damaged.kept_error = KeepBeside(*place, old);
    if (damaged.kept_error == 0) damaged.kept = PathBeside(*place, kOldSuffix);
    return damaged;
  }
  if (const int closed = file.Close()) return {CommitStatus::kWriteFailed, closed};
  held.KeepEndHeld();
  CommitResult done;
  done.rewritten = state;
  return done;
}

CommitResult OutputFile::Commit() {
  Impl& f = *impl_;
  if (f.in_place) return f.RewriteInPlace();
  if (f.temp) return f.Replace();
  if (const int error = f.file.Close()) return {CommitStatus::kWriteFailed, error};
  return {};
}

}  // namespace orvelle::platform
