// A known show file spoiled in one place, opened by the built program at start and over a running
// show (a second start hands its file to the running program, which opens it as Project > Open does
// once its dialog has chosen the file): the table tests of a section write their cells with
// Spoil and read the result through SpoiledShowTest.
#pragma once

#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "json_path.h"
#include "remote_client.h"
#include "show_fixture.h"

namespace spotwright::show_test {

// One spoiled place of a file: a value put at a path, a key taken out, or a key written twice (the
// first time as the file had it, then with `value`), as a hand edit or a merge of two files leaves
// it. The document model keeps one value per key, so the last is written into the file's text.
struct Spoil {
    enum class Kind { Set, Erase, DuplicateKey };
    Kind kind = Kind::Set;
    std::vector<Step> path;
    Json value;

    static Spoil set(std::initializer_list<Step> path, Json value) {
        return {Kind::Set, path, std::move(value)};
    }
    static Spoil erase(std::initializer_list<Step> path) { return {Kind::Erase, path, Json()}; }
    static Spoil duplicate(std::initializer_list<Step> path, Json value) {
        return {Kind::DuplicateKey, path, std::move(value)};
    }

    // The text of `record` spoiled so.
    std::string text_of(Json record) const {
        const Step& last = path.back();
        std::vector<Step> parent(path.begin(), path.end() - 1);
        if (kind == Kind::Set) {
            at(record, path) = value;
            return core::dump_json(record);
        }
        if (kind == Kind::Erase) {
            Json& holder = at(record, parent);
            if (last.index >= 0)
                holder.as_array().erase(holder.as_array().begin() + last.index);
            else
                holder.as_object().erase(last.key);
            return core::dump_json(record);
        }
        constexpr const char* MARK = "spoiled-duplicate-key";
        const Json kept = at(record, path);
        at(record, path) = MARK;
        std::string text = core::dump_json(record);
        const std::string marked = core::dump_json(Json(last.key)) + ": " + core::dump_json(Json(MARK));
        const std::size_t found = text.find(marked);
        text.replace(found, marked.size(),
                     core::dump_json(Json(last.key)) + ": " + core::dump_json(kept) + ", " +
                         core::dump_json(Json(last.key)) + ": " + core::dump_json(value));
        return text;
    }
};

inline constexpr const char* OPEN_ERROR = "Alert shown: Open error";
inline constexpr const char* LOADED_WITH_ISSUES = "Alert shown: Project loaded with issues";

class SpoiledShowTest : public ShowTest {
protected:
    // Starts the program with `text` as its file `file`; true once it opened or refused it.
    bool start_with(const std::string& text, const std::string& file, const std::set<int>& sacn = {}) {
        if (!reader) reader = std::make_unique<WireReader>(net, sacn);
        if (!program) program = std::make_unique<ShowProgram>();
        project_path = program->root() / file;
        write_project_text(project_path, text);
        if (!reader->ok() || !program->start({QString::fromStdString(project_path.string())})) return false;
        return wait_for([&] { return opened(project_path) || refused() > 0; }, START_BOUND);
    }
    // Opens `text` as `file` in the running program; true once it opened or refused it.
    bool open_over(const std::string& text, const std::string& file) {
        const std::filesystem::path path = program->root() / file;
        write_project_text(path, text);
        const int refusals = refused();
        if (!program->start_another({QString::fromStdString(path.string())})) return false;
        const bool done = wait_for([&] { return opened(path) || refused() > refusals; }, START_BOUND);
        project_path = path;
        return done;
    }
    bool opened(const std::filesystem::path& path) const {
        return program->count_in_logs(PROJECT_LOADED + path.string()) > 0;
    }
    int refused() const { return program->count_in_logs(OPEN_ERROR); }
    // How often the log names an entry of the opened file: "Project entry: <file>: <words>".
    int named(const std::string& words) const {
        return program->count_in_logs("Project entry: " + project_path.filename().string() + ": " + words);
    }
    // How often the log tells a refusal of the file saying `words`.
    int refusals_saying(const std::string& words) const {
        return program->count_in_logs("Failed to open project: " + project_path.string() + ": " + words);
    }
    // Whether a client on the far host reaches the remote port, trying for `bound`.
    bool remote_port_open(std::chrono::milliseconds bound) {
        RemoteClient client(net, bound);
        return client.connected();
    }
    // Frames of the universe sent from now on, waiting until there are `count` of them.
    std::vector<WireFrame> next_frames(Protocol protocol, int universe, std::size_t count) {
        reader->clear();
        wait_for([&] { return reader->frames(protocol, universe).size() >= count; },
                 std::chrono::seconds(20));
        return reader->frames(protocol, universe);
    }
    // Whether the universe stays silent for `quiet`.
    bool silent(Protocol protocol, int universe, std::chrono::milliseconds quiet) {
        reader->clear();
        std::this_thread::sleep_for(quiet);
        return reader->frames(protocol, universe).empty();
    }
};

}  // namespace spotwright::show_test
