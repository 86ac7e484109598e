// Reaches the update checker's private members for the tests.
#pragma once

#include <ostream>

#include "core/update/update_manager.h"

namespace spotwright::core {

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// UpdateSnapshot. It is inline because more than one test source includes this header.
inline void PrintTo(const UpdateSnapshot& s, std::ostream* out) {
    *out << "{latest_version '" << s.latest_version << "', release_date '" << s.release_date
         << "', download_url '" << s.download_url << "', notes_url '" << s.notes_url << "', message '"
         << s.message << "', severity '" << s.severity << "', last_checked_at '" << s.last_checked_at
         << "', update_available " << s.update_available << "}";
}

struct UpdateManagerTestPeer {
    static void set_busy(UpdateManager& manager, bool busy) { manager._set_busy(busy); }
    // Returns the manager's own snapshot, not a copy: a test's assignment shows in the getters at
    // once, and the reference is valid only while the manager lives.
    static UpdateSnapshot& snapshot(UpdateManager& manager) { return manager._snapshot; }
    static void persist_state(UpdateManager& manager) { manager._persist_state(); }
    static void persist_and_notify(UpdateManager& manager) { manager._persist_and_notify(); }
};

}  // namespace spotwright::core
