// Readable test failure messages for the remote link's records.
#pragma once

#include <ostream>

#include "remote/protocol.h"

namespace spotwright::remote {

inline void PrintTo(const ServerAdvert& a, std::ostream* os) {
    *os << encode_json(a.to_dict());
}

}  // namespace spotwright::remote
