// What the C++ runtime offers beyond the standard, with a stand-in where a platform's runtime lacks
// it: the forced unwinding of a cancelled thread, and readable type names.
#pragma once

#include <string>
#include <typeinfo>

#if defined(__GLIBCXX__)
#include <cxxabi.h>
#endif

namespace spotwright::core {

#if defined(__GLIBCXX__)
// GNU's runtime ends a cancelled thread (pthread_cancel, the forced stop of a hung call) by unwinding
// it with this. A catch-all on such a thread must let it pass, `catch (ForcedUnwind&) { throw; }`:
// swallowing it aborts the process.
using ForcedUnwind = abi::__forced_unwind;
#else
// Other runtimes end a cancelled thread without an exception: nothing throws this.
struct ForcedUnwind {};
#endif

// The type's name as the source writes it ("std::runtime_error") where the runtime can tell it, else
// the runtime's own name for it.
std::string readable_type_name(const std::type_info& type);

}  // namespace spotwright::core
