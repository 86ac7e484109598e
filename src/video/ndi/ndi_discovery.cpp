/*
 * Shares one initialised NDI runtime among its users by counting them, and searches the network
 * for sources by polling a finder. A search registers as a user, polls until sources appear, time
 * runs out or the caller cancels, then copies and sorts what it found. The count and the
 * initialise and destroy calls share one mutex, so no user can register while the runtime is being
 * torn down.
 */
#include "video/ndi/ndi_discovery.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <mutex>
#include <thread>

#include "core/log/log.h"
#include "video/ndi/ndi_api.h"

namespace spotwright::video::ndi {

namespace {

auto& LOG = core::log::get_logger("video.ndi");

std::mutex g_ndi_lock;  // guards g_ndi_users; held across initialise and destroy
int g_ndi_users = 0;

// Lower bound of the search: a timeout of 50 ms, zero or less still polls for 0.1 s.
constexpr double MIN_WINDOW_S = 0.1;
constexpr auto POLL_SLEEP = std::chrono::milliseconds(20);

std::string trim_blanks(const std::string& text) {
    constexpr const char* BLANKS = " \t\r\n\f\v";
    const auto first = text.find_first_not_of(BLANKS);
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(BLANKS);
    return text.substr(first, last - first + 1);
}

// The cast to unsigned char is needed because tolower is undefined for negative values, which
// UTF-8 bytes above 127 become where char is signed.
std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

bool ndi_is_available() {
    return ndi_api() != nullptr;
}

// A failed initialise leaves the count at zero, so the next caller tries again.
bool acquire_ndi() {
    const NdiApi* api = ndi_api();
    if (api == nullptr) return false;
    std::lock_guard lock(g_ndi_lock);
    if (g_ndi_users == 0 && !api->initialize()) return false;
    g_ndi_users += 1;
    return true;
}

void release_ndi() {
    const NdiApi* api = ndi_api();
    if (api == nullptr) return;
    std::lock_guard lock(g_ndi_lock);
    if (g_ndi_users <= 0) {
        g_ndi_users = 0;
        return;
    }
    g_ndi_users -= 1;
    if (g_ndi_users == 0) {
        try {
            api->destroy();
        } catch (...) {
            LOG.log_caught(core::log::Level::Debug, "ndi.destroy failed");
        }
    }
}

int ndi_user_count() {
    std::lock_guard lock(g_ndi_lock);
    return g_ndi_users;
}

std::vector<NDISourceInfo> discover_ndi_sources(int timeout_ms, const std::function<bool()>& cancel_cb) {
    if (!acquire_ndi()) return {};
    const NdiApi& api = *ndi_api();
    NDIlib_find_instance_t finder = nullptr;
    // Runs on each way out, a throwing callback included. It refers to the finder variable because
    // the finder is made later, and destroys it before release_ndi(), which may shut down the
    // runtime.
    struct CleanUp {
        const NdiApi& api;
        NDIlib_find_instance_t& finder;
        ~CleanUp() {
            if (finder != nullptr) {
                try {
                    api.find_destroy(finder);
                } catch (...) {
                    LOG.log_caught(core::log::Level::Debug, "ndi.find_destroy failed");
                }
            }
            release_ndi();
        }
    } clean_up{api, finder};

    finder = api.find_create_v2(nullptr);
    if (finder == nullptr) return {};

    using Clock = std::chrono::steady_clock;
    const double window = std::max(MIN_WINDOW_S, timeout_ms / 1000.0);
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(window));
    const NDIlib_source_t* sources = nullptr;
    std::uint32_t count = 0;
    while (Clock::now() < deadline) {
        if (cancel_cb && cancel_cb()) return {};
        // A zero wait returns at once, so the sleep below sets the pace and a cancel is noticed
        // about every 20 ms.
        api.find_wait_for_sources(finder, 0);
        count = 0;
        sources = api.find_get_current_sources(finder, &count);
        if (sources != nullptr && count > 0) break;
        // Keeps a count that came with a null list from reaching the copy loop after the deadline.
        count = 0;
        std::this_thread::sleep_for(POLL_SLEEP);
    }

    // The strings belong to the finder, so they are copied here while it still exists.
    std::vector<NDISourceInfo> result;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::string name = trim_blanks(sources[i].p_ndi_name ? sources[i].p_ndi_name : "");
        if (name.empty()) continue;
        auto [client, stream] = split_ndi_name(name);
        result.push_back({name, client, stream, sources[i].p_url_address ? sources[i].p_url_address : ""});
    }
    std::stable_sort(result.begin(), result.end(), [](const NDISourceInfo& a, const NDISourceInfo& b) {
        return std::pair(lower(a.client_name), lower(a.stream_name)) <
               std::pair(lower(b.client_name), lower(b.stream_name));
    });
    return result;
}

// The last " (" splits the name: in "HOST (Cam 1)" it is at 4, so the stream is the 12 - 4 - 3 = 5
// characters from index 6. "HOST ()" gives the stream "Program".
std::pair<std::string, std::string> split_ndi_name(const std::string& name) {
    const std::string n = trim_blanks(name);
    const auto open = n.rfind(" (");
    if (!n.empty() && n.back() == ')' && open != std::string::npos) {
        const std::string client = trim_blanks(n.substr(0, open));
        const std::string stream = trim_blanks(n.substr(open + 2, n.size() - open - 3));
        return {client.empty() ? n : client, stream.empty() ? "Program" : stream};
    }
    return {n, "Program"};
}

}  // namespace spotwright::video::ndi
