// What an opened project holds that its readers cannot take: every section is read here, entry by
// entry, with the conversions its readers use (a number from a number or a numeric text, a whole number
// for a count or an address), before anything of the project reaches a page, the home page, the
// engine or the remote runtime. An entry that cannot be read is left out of the document and named;
// a section whose very shape is wrong refuses the open (project_io::ProjectLoadError).
//
// The network section is named but not changed: the engine and the Network page read it by the same
// rules (dmx/engine/network_section.h), which turn off a row whose values they cannot take; the rows
// that lack a key saying whether and how they are sent are named too, and are off as well.
#pragma once

#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "project_io/project.h"

namespace spotwright::workspace {

// One entry left out: the section, the entry within it ("masks[3] \"Stage left\""), the value that
// could not be read ("cx: \"abc\""), why, and what the show runs without for it.
struct LeftOutEntry {
    std::string section;
    std::string entry;
    std::string value;
    std::string why;
    std::string effect = "the show opened without it";
};

struct ProjectEntriesRead {
    std::vector<LeftOutEntry> left_out;
    // The network rows that are not sent for what they lack: "universes[2] \"Desk\": no enabled".
    std::vector<std::string> incomplete_rows;
};

// Reads every section of `project` and leaves out of its document what cannot be read. The project
// keeps its path and stays clean: the file is what it holds, without those entries. Throws
// project_io::ProjectLoadError for a section that is no record (or list) where one must be.
ProjectEntriesRead leave_out_unreadable_entries(project_io::Project& project);

// The load warnings for them, each naming the file: "show.spw: intensity_masks, masks[3] \"Left\",
// cx: \"abc\" is not a number; the show opened without it." (or what else it runs without: "the row
// is off and nothing is sent for it").
QStringList entry_warnings(const ProjectEntriesRead& read, const QString& file_name);

}  // namespace spotwright::workspace
