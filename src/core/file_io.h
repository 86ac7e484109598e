// The program's file writes that must never leave a half-written file: reading a whole regular file,
// writing one durably, replacing a file by another in one step, and the two together. The project
// file and every per-user file (start preferences, user fixture types, the update state) are written
// through them. Errors are std::filesystem::filesystem_error with the system's text.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace spotwright::core::file_io {

// The whole content of a regular file. Anything else (a folder, a FIFO, a device) is refused with
// EINVAL without reading from it or waiting for a writer.
std::string read_file(const std::filesystem::path& path);

// Whether `path` names something other than a file or a folder (a FIFO, a device), which opening
// could wait on for ever; false when nothing is there.
bool is_special_file(const std::filesystem::path& path);

// Makes the file anew, writes `bytes`, forces them to stable storage and closes it. Whatever stood
// at the name (an old copy, a FIFO, a symbolic link) is removed first, never opened or followed; a
// folder there is refused. A failure after the file was made removes it again.
void write_new_file_synced(const std::filesystem::path& path, std::string_view bytes);

// Renames `from` over `to`, replacing an existing file in one step.
void replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Forces the folder holding `file` to stable storage, so a rename into it survives a power loss. Does
// nothing where the system or the file system cannot sync a folder.
void sync_folder_of(const std::filesystem::path& file);

// Writes `bytes` to `temp` (write_new_file_synced) and renames it over `target`: `target` holds
// either its old content or all of `bytes`, never less. A failure (a full or read-only disk, a
// missing folder) removes the temporary file it made and leaves `target` whole as it was.
void write_then_replace(const std::filesystem::path& temp, const std::filesystem::path& target,
                        std::string_view bytes);

// The same for a small per-user file, through "<path>.tmp" in its folder, with the folder synced
// after the rename.
void replace_file_contents(const std::filesystem::path& path, std::string_view bytes);

}  // namespace spotwright::core::file_io
