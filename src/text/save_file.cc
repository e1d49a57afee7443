#include "text/save_file.h"

#include <string>

#include "text/failure.h"

namespace orvelle {

void ThrowCreateError(std::string_view path, std::string_view reason) {
  throw Failure(ErrorKind::kFCreateError,
                "Cannot create file \"" + platform::FullPath(path) + "\". " + std::string(reason));
}

void CreateSave(platform::OutputFile& file, std::string_view path,
                const std::optional<platform::FileState>& expected) {
  if (const int error = file.Create(path, expected)) {
    ThrowCreateError(path, platform::ErrorText(error));
  }
}

void WriteSave(platform::OutputFile& file, const char* data, std::size_t size) {
  if (const int error = file.Write(data, size)) {
    throw Failure(ErrorKind::kWriteError, "Stream write error", platform::ErrorText(error));
  }
}

void CommitSave(platform::OutputFile& file, std::string_view path) {
  const platform::CommitResult done = file.Commit();
  switch (done.status) {
    case platform::CommitStatus::kOk:
      return;
    case platform::CommitStatus::kWriteFailed:
      throw Failure(ErrorKind::kWriteError, "Stream write error", platform::ErrorText(done.error));
    case platform::CommitStatus::kNotPlaced:
      ThrowCreateError(path, platform::ErrorText(done.error));
    case platform::CommitStatus::kChanged:
      ThrowCreateError(path,
                       "Another program changed the file while it was being rewritten; "
                       "its version is kept");
  }
}

}  // namespace orvelle
