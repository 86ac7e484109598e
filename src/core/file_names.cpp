/*
 * Turns the path's own bytes into display text and file URLs, and gets a path back from a URL or
 * from a dialog's text. The private helpers hold the platform split, so the public functions work
 * on "/"-separated bytes on Windows and elsewhere alike. A URL round trip loses nothing because it
 * never passes through decoded text. Display text can lose bytes, so path_of_chosen has to search
 * the disk, comparing entries through shown_name.
 */
#include "core/file_names.h"

#include <QFile>

#include "core/percent_decoding.h"

namespace spotwright::core::file_names {

namespace fs = std::filesystem;

namespace {

// The path's bytes as the system names the file (UTF-8 on Windows, where names are UTF-16).
std::string name_bytes(const fs::path& path) {
#ifdef _WIN32
    const std::u8string text = path.generic_u8string();
    return std::string(text.begin(), text.end());
#else
    return path.string();
#endif
}

fs::path path_of_bytes(const std::string& bytes) {
#ifdef _WIN32
    return fs::path(std::u8string(bytes.begin(), bytes.end()));
#else
    return fs::path(bytes);
#endif
}

fs::path path_of_text(const QString& text) {
#ifdef _WIN32
    return fs::path(text.toStdWString());
#else
    return fs::path(QFile::encodeName(text).toStdString());
#endif
}

bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~' || c == '/';
}

// Folds only `text`, so `prefix` must be given in lower case.
bool starts_with_ascii_nocase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

bool is_there(const fs::path& path) {
    std::error_code ec;
    // Looks at the name itself without following a link, so a dangling link counts as there. A
    // name that cannot be examined counts as absent.
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

}  // namespace

QString shown_name(const fs::path& path) {
#ifdef _WIN32
    return QString::fromStdWString(path.wstring());
#else
    return QFile::decodeName(QByteArray::fromStdString(path.string()));
#endif
}

std::string shown_utf8(const fs::path& path) {
    return shown_name(path).toStdString();
}

std::string file_url(const fs::path& absolute) {
    std::string bytes = name_bytes(absolute);
    if (bytes.empty() || bytes.front() != '/') bytes.insert(bytes.begin(), '/');  // "C:/..."
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (const char byte : bytes) {
        // Plain char may be signed; without the cast a byte such as 0xE9 could index HEX with a
        // negative number. Here it gives HEX[14] and HEX[9], "%E9".
        const auto c = static_cast<unsigned char>(byte);
        if (unreserved(c)) {
            url += byte;
        } else {
            url += '%';
            url += HEX[c >> 4];
            url += HEX[c & 0x0F];
        }
    }
    return url;
}

std::optional<fs::path> path_of_file_url(std::string_view url) {
    if (!starts_with_ascii_nocase(url, "file:")) return std::nullopt;
    std::string_view rest = url.substr(5);
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        if (slash == std::string_view::npos) return std::nullopt;
        const std::string_view host = rest.substr(0, slash);
        // The length test turns the prefix test into a whole match, so "localhost.lan" is refused.
        if (!host.empty() && !(host.size() == 9 && starts_with_ascii_nocase(host, "localhost")))
            return std::nullopt;
        rest.remove_prefix(slash);
    }
    if (rest.empty() || rest.front() != '/') return std::nullopt;
    // Cut before decoding, so a "%3F" inside a name becomes a "?" of the name and does not end the
    // path.
    rest = rest.substr(0, rest.find_first_of("?#"));
    std::optional<std::string> decoded = core::percent_decoded(rest);
    if (!decoded || decoded->find('\0') != std::string::npos) return std::nullopt;
    std::string& bytes = *decoded;
#ifdef _WIN32
    if (bytes.size() >= 3 && bytes[2] == ':') bytes.erase(0, 1);  // "/C:/..."
#endif
    return path_of_bytes(bytes);
}

ChosenPath path_of_chosen(const QString& chosen) {
    const fs::path as_written = path_of_text(chosen);
    if (!chosen.contains(QChar::ReplacementCharacter) || is_there(as_written)) return {as_written, false};
    fs::path found;
    bool ambiguous = false;
    for (const fs::path& part : as_written) {
        if (part.empty()) continue;
        const fs::path next = found / part;
        const QString wanted = shown_name(part);
        // The first component is taken as written, since there is no folder yet to list.
        if (found.empty() || !wanted.contains(QChar::ReplacementCharacter) || is_there(next)) {
            found = next;
            continue;
        }
        std::optional<fs::path> match;
        int matches = 0;
        std::error_code ec;
        for (fs::directory_iterator it(found, ec), end; !ec && it != end; it.increment(ec)) {
            if (shown_name(it->path().filename()) != wanted) continue;
            ++matches;
            match = it->path().filename();
        }
        ambiguous = ambiguous || matches > 1;
        // With no match the written name stands, and the walk goes on below it.
        found = matches == 1 ? found / *match : next;
    }
    if (ambiguous) return {as_written, true};
    return {found, false};
}

}  // namespace spotwright::core::file_names
