// The file operations of the project file: reading a whole file, writing one durably, and replacing
// a file by another in one step. Errors are std::filesystem::filesystem_error with the system's text.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace spotwright::project_io::file_io {

// The whole content of a regular file (a folder is an error).
std::string read_file(const std::filesystem::path& path);

// Creates or truncates the file, writes `bytes`, forces them to stable storage and closes it.
void write_file_synced(const std::filesystem::path& path, std::string_view bytes);

// Renames `from` over `to`, replacing an existing file in one step.
void replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Forces the folder holding `file` to stable storage, so a rename into it survives a power loss. Does
// nothing where the system or the file system cannot sync a folder.
void sync_folder_of(const std::filesystem::path& file);

}  // namespace spotwright::project_io::file_io
