/*
 * Turns the results of a platform file save into Failure exceptions with the same wording for
 * every text file. A save runs on one OutputFile: CreateSave prepares it, WriteSave appends bytes,
 * and CommitSave puts it in place of the path. When the commit rewrote the file in place,
 * CheckStillLeadsTo can later confirm that the path still reaches that file.
 */
#include "text/save_file.h"

#include <string>

#include "text/failure.h"

namespace orvelle {
namespace {

// The reason for a refused create: the system's text for its error, or what
// keeps a file that can only be rewritten in place from being rewritten.
std::string CreateReason(int error) {
  // The two in-place codes get the tool's own reason; every other code is described by the
  // system's text.
  switch (error) {
    case platform::kInPlaceUnsafe:
      return "No temporary file can be made beside it, and its file system does not keep the "
             "room reserved for a rewrite in place";
    case platform::kInPlaceShared:
      return "No temporary file can be made beside it, and it shares blocks with another file, "
             "so a rewrite in place has no room reserved";
    default:
      return platform::ErrorText(error);
  }
}

constexpr char kChangedReason[] =
    "Another program changed the file while it was being rewritten; its version is kept";

}  // namespace

void ThrowCreateError(std::string_view path, std::string_view reason) {
  throw Failure(ErrorKind::kFCreateError,
                "Cannot create file \"" + platform::FullPath(path) + "\". " + std::string(reason));
}

void ThrowDeviceError(std::string_view path, bool to_write) {
  throw Failure(to_write ? ErrorKind::kFCreateError : ErrorKind::kFOpenError,
                std::string(to_write ? "Cannot create file \"" : "Cannot open file \"") +
                    platform::FullPath(path) + "\". It is a device, not a file");
}

void CreateSave(platform::OutputFile& file, std::string_view path,
                const std::optional<platform::FileState>& expected) {
  // Create returns zero on success, so any nonzero value is a refusal.
  if (const int error = file.Create(path, expected)) {
    ThrowCreateError(path, CreateReason(error));
  }
}

void WriteSave(platform::OutputFile& file, const char* data, std::size_t size) {
  if (const int error = file.Write(data, size)) {
    throw Failure(ErrorKind::kWriteError, "Stream write error", platform::ErrorText(error));
  }
}

std::optional<platform::FileState> CommitSave(platform::OutputFile& file, std::string_view path) {
  const platform::CommitResult done = file.Commit();
  // Every status but kOk throws; ThrowCreateError never returns, so no case falls into the next.
  switch (done.status) {
    case platform::CommitStatus::kOk:
      return done.rewritten;
    // kWriteFailed reports a write error, not a create error, because the last bytes could not be
    // written.
    case platform::CommitStatus::kWriteFailed:
      throw Failure(ErrorKind::kWriteError, "Stream write error", platform::ErrorText(done.error));
    case platform::CommitStatus::kNotPlaced:
      ThrowCreateError(path, CreateReason(done.error));
    case platform::CommitStatus::kChanged:
      ThrowCreateError(path, kChangedReason);
    case platform::CommitStatus::kDamaged: {
      std::string reason = "Writing it failed (" + platform::ErrorText(done.error) +
                           "), and so did writing its old content back: the file may be damaged";
      // An empty kept path means no copy of the old content exists, so the report gives kept_error
      // instead of a location.
      if (!done.kept.empty()) {
        reason += ". Its old content is in \"" + platform::FullPath(done.kept) + "\"";
      } else {
        reason += ", and its old content could not be kept beside it (" +
                  platform::ErrorText(done.kept_error) + ")";
      }
      ThrowCreateError(path, reason);
    }
  }
  // Reached only for a status value that no case above names.
  return std::nullopt;
}

void CheckStillLeadsTo(std::string_view path, const std::optional<platform::FileState>& rewritten) {
  // With no rewritten state, the file was replaced rather than rewritten, so the check is skipped.
  if (rewritten && !platform::LeadsTo(path, *rewritten)) ThrowCreateError(path, kChangedReason);
}

}  // namespace orvelle
