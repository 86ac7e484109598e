// A transport sender's output state in the engine's terms. The Art-Net and sACN senders each tell
// theirs as a record with a kind (Unknown, Sending or Down) and a problem text, so one conversion
// serves both.
#pragma once

#include "dmx/engine/transport.h"

namespace spotwright::dmx::transports {

template <typename State>
engine::SenderOutputState to_engine_output_state(const State& state) {
    using From = decltype(state.kind);
    using Kind = engine::SenderOutputState::Kind;
    const Kind kind = state.kind == From::Sending ? Kind::Sending
                      : state.kind == From::Down  ? Kind::Down
                                                  : Kind::Unknown;
    return {kind, state.problem};
}

}  // namespace spotwright::dmx::transports
