// A file's name is bytes, and not every name on a show machine is UTF-8 (a Latin-1 name copied from
// another machine). Qt's texts hold only what decodes, so a path the program opens or saves travels
// as a std::filesystem::path, its bytes as they are; it becomes text only to be shown (shown_name)
// or to cross a line of text whole (file_url, with its bytes percent-encoded).
//
// Any thread; no state.
#pragma once

#include <QString>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace spotwright::core::file_names {

// The path as people read it: the bytes decoded as Qt decodes a file name, each byte that is no
// UTF-8 shown as U+FFFD (as the file dialog shows it).
QString shown_name(const std::filesystem::path& path);
// The same as UTF-8, for the log.
std::string shown_utf8(const std::filesystem::path& path);

// A local file URL of the path's bytes: "file://" and the absolute path, every byte but the
// unreserved ones and "/" percent-encoded, so any name fits on one line of ASCII.
std::string file_url(const std::filesystem::path& absolute);
// The absolute path a local file URL names, its percent-encoded bytes decoded as they are
// ("file:///a", "file:/a" and "file://localhost/a"; a query or fragment ends the path). None for
// anything else: another scheme, another host, a path that is not absolute, a broken escape, a NUL.
std::optional<std::filesystem::path> path_of_file_url(std::string_view url);

// What a path given as Qt's text (a file dialog's answer) names on disk. Qt hands over a name whose
// bytes are no UTF-8 with U+FFFD in place of each such byte; a component that is not on disk as
// written is looked up among its folder's entries by the name they are shown as, and the one entry
// shown so is taken. `ambiguous` when more than one entry is shown as that name: which one was
// chosen cannot be read from the text, and `path` is the text's own bytes.
struct ChosenPath {
    std::filesystem::path path;
    bool ambiguous = false;
};
ChosenPath path_of_chosen(const QString& chosen);

}  // namespace spotwright::core::file_names
