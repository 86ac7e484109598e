// Reaches the update checker's private members for the tests.
#pragma once

#include "core/update_manager.h"

namespace spotwright::core {

struct UpdateManagerTestPeer {
    static void set_busy(UpdateManager& manager, bool busy) { manager._set_busy(busy); }
    static UpdateSnapshot& snapshot(UpdateManager& manager) { return manager._snapshot; }
    static void persist_state(UpdateManager& manager) { manager._persist_state(); }
};

}  // namespace spotwright::core
