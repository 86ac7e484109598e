/*
 * Loads the NDI runtime with dlopen and fills one table with the addresses of its entry points.
 * configured_path() decides where to look, load() opens the library and binds it, and ndi_api()
 * runs both once and keeps the result. The table owns the library handle, so the function pointers
 * stay usable only while a shared_ptr to the table lives.
 */
#include "video/ndi/ndi_api.h"

#include <dlfcn.h>

#include <cstdlib>

namespace spotwright::video::ndi {

namespace {

// The runtime's sonames, newest first.
constexpr const char* SONAMES[] = {"libndi.so.6", "libndi.so.5"};

template <typename Fn>
bool bind(void* handle, const char* name, Fn& target) {
    target = reinterpret_cast<Fn>(::dlsym(handle, name));
    return target != nullptr;
}

// Also runs for a table that load() gives up half bound, so a missing entry point closes the
// library again.
struct Closer {
    void operator()(NdiApi* api) const {
        if (api->handle != nullptr) ::dlclose(api->handle);
        delete api;
    }
};

}  // namespace

// Unset, empty and relative values all give an empty path, which load() takes as the request to
// search by soname.
std::string NdiApi::configured_path() {
    const char* value = std::getenv("SPOTWRIGHT_NDI_RUNTIME");
    if (value == nullptr || value[0] != '/') return {};
    return value;
}

// An absolute path is tried alone: when it does not open, the sonames are not tried in its place.
std::shared_ptr<const NdiApi> NdiApi::load(const std::string& path) {
    void* handle = nullptr;
    if (!path.empty()) {
        if (path[0] != '/') return nullptr;
        handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    } else {
        for (const char* soname : SONAMES) {
            handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
            if (handle != nullptr) break;
        }
    }
    if (handle == nullptr) return nullptr;
    std::shared_ptr<NdiApi> api(new NdiApi{}, Closer{});
    api->handle = handle;
    const bool bound = bind(handle, "NDIlib_initialize", api->initialize) &&
                       bind(handle, "NDIlib_destroy", api->destroy) &&
                       bind(handle, "NDIlib_find_create_v2", api->find_create_v2) &&
                       bind(handle, "NDIlib_find_destroy", api->find_destroy) &&
                       bind(handle, "NDIlib_find_wait_for_sources", api->find_wait_for_sources) &&
                       bind(handle, "NDIlib_find_get_current_sources", api->find_get_current_sources) &&
                       bind(handle, "NDIlib_recv_create_v3", api->recv_create_v3) &&
                       bind(handle, "NDIlib_recv_destroy", api->recv_destroy) &&
                       bind(handle, "NDIlib_recv_connect", api->recv_connect) &&
                       bind(handle, "NDIlib_recv_capture_v2", api->recv_capture_v2) &&
                       bind(handle, "NDIlib_recv_free_video_v2", api->recv_free_video_v2) &&
                       bind(handle, "NDIlib_recv_free_audio_v2", api->recv_free_audio_v2) &&
                       bind(handle, "NDIlib_recv_free_metadata", api->recv_free_metadata);
    if (!bound) return nullptr;
    return api;
}

// A failed lookup is kept as well: a runtime installed later is found only after a restart.
const NdiApi* ndi_api() {
    static const std::shared_ptr<const NdiApi> api = NdiApi::load(NdiApi::configured_path());
    return api.get();
}

}  // namespace spotwright::video::ndi
