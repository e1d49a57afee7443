// The failures of a file save, raised the same way for every text file the
// tool writes: LineWriter saves through these (the line list's save and the
// map writer), and a save refused before it starts names its reason the same
// way.
#ifndef ORVELLE_TEXT_SAVE_FILE_H_
#define ORVELLE_TEXT_SAVE_FILE_H_

#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/platform.h"

namespace orvelle {

/// Throws Failure EFCreateError: the file at `path` cannot be created, for
/// `reason`.
[[noreturn]] void ThrowCreateError(std::string_view path, std::string_view reason);

/// Throws Failure for the device at `path`, which is neither read nor
/// written: EFOpenError for a file to read, EFCreateError with `to_write`.
[[noreturn]] void ThrowDeviceError(std::string_view path, bool to_write);

/// Prepares `file` to replace `path`, only if the file there is still in
/// `expected` (when given). Throws Failure EFCreateError with the reason.
void CreateSave(platform::OutputFile& file, std::string_view path,
                const std::optional<platform::FileState>& expected = std::nullopt);

/// Appends bytes to `file`. Throws Failure EWriteError.
void WriteSave(platform::OutputFile& file, const char* data, std::size_t size);

/// Puts `file` in place of `path`. Returns the file rewritten in place, if it
/// was. Throws Failure: EWriteError when the last bytes cannot be written;
/// EFCreateError when the file cannot be put in place, another program
/// changed the file at `path` meanwhile (its version is kept), or a failed
/// rewrite in place could not be undone (the report says where the old
/// content is, if anywhere).
std::optional<platform::FileState> CommitSave(platform::OutputFile& file, std::string_view path);

/// Throws Failure EFCreateError, the report of another program's change,
/// when `rewritten` (the file a save rewrote in place) is given and `path`
/// no longer leads to it. Nothing is checked for a file that was replaced.
void CheckStillLeadsTo(std::string_view path, const std::optional<platform::FileState>& rewritten);

}  // namespace orvelle

#endif  // ORVELLE_TEXT_SAVE_FILE_H_
