// The name a thread shows in the system's own tools (top, a debugger, a crash dump). One function,
// with a body per platform: thread_name_posix.cpp (Linux, macOS) and thread_name_win.cpp.
#pragma once

namespace spotwright::net {

// Names the calling thread. Where the system keeps fewer bytes (15 on Linux, 63 on macOS) the name
// is cut to fit rather than refused; where it keeps no names (Windows before 10) nothing happens.
// Never throws.
void set_current_thread_name(const char* name);

}  // namespace spotwright::net
