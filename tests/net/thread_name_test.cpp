#include "net/thread_name.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <string>
#include <thread>

namespace spotwright::net {
namespace {

// The name the system holds for the calling thread.
std::string current_name() {
    char name[64] = {};
    EXPECT_EQ(::pthread_getname_np(::pthread_self(), name, sizeof name), 0);
    return name;
}

TEST(ThreadName, NamesTheCallingThreadAndCutsWhatTheSystemCannotKeep) {
    struct Case {
        const char* given;
        const char* kept;
    };
    const Case cases[] = {
        {"e131-recv", "e131-recv"},
        {"exactly-15-char", "exactly-15-char"},
        // Linux refuses a name past 15 bytes whole: the thread would keep its old name.
        {"sACN-send-to-the-rig", "sACN-send-to-th"},
        {"", ""},
    };
    for (const Case& c : cases) {
        std::string seen;
        std::thread([&] {
            set_current_thread_name("before");
            set_current_thread_name(c.given);
            seen = current_name();
        }).join();
        EXPECT_EQ(seen, c.kept) << c.given;
    }
}

}  // namespace
}  // namespace spotwright::net
