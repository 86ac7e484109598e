// Helpers of the RTSP receiver tests: the recorder of what a receiver signalled, the check that
// every case ends clean, and the feed record of a URL.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "core/json.h"
#include "receiver_recorder.h"
#include "worker_fixture.h"

namespace spotwright::video::testing {

inline bool libavformat_mapped() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find("libavformat") != std::string::npos) return true;
    }
    return false;
}

// No worker left, nothing in /dev/shm, and FFmpeg never mapped into the test process.
class StreamReceiverTest : public WorkerTest {
protected:
    void TearDown() override {
        WorkerTest::TearDown();
        EXPECT_FALSE(libavformat_mapped()) << "the test process mapped libavformat";
    }
};

inline core::Json rtsp_cfg(const std::string& url, std::int64_t generation = 0) {
    core::JsonObject rtsp{{"url", url}};
    if (generation != 0) rtsp.set("_connect_generation", core::Json(generation));
    return core::JsonObject{{"protocol", "rtsp"}, {"rtsp", core::Json(std::move(rtsp))}};
}

}  // namespace spotwright::video::testing
