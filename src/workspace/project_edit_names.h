// The name of an undo step, from what it changed: "Remove 2 fixtures", "Delete tracker Lead",
// "Store preset Act 1", "Edit zone layout". The Edit menu shows it after "Undo" and "Redo". Pure
// functions over the sections before and after.
#pragma once

#include <QString>
#include <vector>

#include "workspace/project_undo.h"

namespace spotwright::workspace {

// One name for the whole step. When it changed several sections, the one the operator edited is
// named (a patch applied also writes back the home page's sections): patch, zones, network, remote,
// external mappings, masks, tracking, canvas layout, show mode. "Edit project" when nothing more
// telling fits.
QString describe_edit(const std::vector<SectionChange>& changes);

}  // namespace spotwright::workspace
