// Thread names on POSIX systems (Linux, macOS).
#ifndef _WIN32

#include <pthread.h>

#include <string>

#include "net/thread_name.h"

namespace spotwright::net {

namespace {

// The longest name the system keeps, without its terminating zero; a longer one is refused whole.
#if defined(__APPLE__)
constexpr std::size_t NAME_LIMIT = 63;
#else
constexpr std::size_t NAME_LIMIT = 15;
#endif

}  // namespace

void set_current_thread_name(const char* name) {
    const std::string cut = std::string(name).substr(0, NAME_LIMIT);
#if defined(__APPLE__)
    // macOS names only the calling thread, so it takes no thread argument.
    ::pthread_setname_np(cut.c_str());
#else
    ::pthread_setname_np(::pthread_self(), cut.c_str());
#endif
}

}  // namespace spotwright::net

#endif  // _WIN32
