#include "core/macos_power.h"

#ifdef __APPLE__
#include <dlfcn.h>

#include "core/log/log.h"
#endif

namespace spotwright::core::macos_power {

namespace {
ActivityToken g_activity_token = nullptr;

#ifdef __APPLE__
// The Objective-C runtime is reached at run time, so the build needs no Apple framework.
using ObjcId = void*;
using ObjcSel = void*;

ActivityToken begin_on_macos(const std::string& reason) {
    auto& LOG = core::log::get_logger("core.macos_power");
    // Foundation defines NSString and NSProcessInfo; it is normally loaded already through Qt.
    dlopen("/System/Library/Frameworks/Foundation.framework/Foundation", RTLD_LAZY | RTLD_GLOBAL);
    void* objc = dlopen("/usr/lib/libobjc.A.dylib", RTLD_LAZY | RTLD_GLOBAL);
    if (!objc) {
        LOG.debug("Objective-C runtime not available");
        return nullptr;
    }
    auto get_class = reinterpret_cast<ObjcId (*)(const char*)>(dlsym(objc, "objc_getClass"));
    auto sel = reinterpret_cast<ObjcSel (*)(const char*)>(dlsym(objc, "sel_registerName"));
    void* msg_send = dlsym(objc, "objc_msgSend");
    if (!get_class || !sel || !msg_send) {
        LOG.debug("Objective-C runtime entry points not found");
        return nullptr;
    }
    ObjcId ns_string = get_class("NSString");
    ObjcId ns_process_info = get_class("NSProcessInfo");
    if (!ns_string || !ns_process_info) {
        LOG.debug("Foundation classes not found");
        return nullptr;
    }
    auto send_cstr = reinterpret_cast<ObjcId (*)(ObjcId, ObjcSel, const char*)>(msg_send);
    auto send_plain = reinterpret_cast<ObjcId (*)(ObjcId, ObjcSel)>(msg_send);
    auto send_begin = reinterpret_cast<ObjcId (*)(ObjcId, ObjcSel, unsigned long long, ObjcId)>(msg_send);

    ObjcId reason_string = send_cstr(ns_string, sel("stringWithUTF8String:"), reason.c_str());
    ObjcId info = send_plain(ns_process_info, sel("processInfo"));
    if (!reason_string || !info) {
        LOG.debug("Could not reach NSProcessInfo");
        return nullptr;
    }
    ObjcId token =
        send_begin(info, sel("beginActivityWithOptions:reason:"), _NSActivityUserInitiated, reason_string);
    if (!token) {
        LOG.debug("NSProcessInfo refused to begin the activity");
        return nullptr;
    }
    // The returned object is autoreleased; the activity ends when it is freed, so keep one reference
    // for the rest of the process.
    send_plain(token, sel("retain"));
    return token;
}
#endif
}  // namespace

ActivityToken begin_process_activity(const std::string& reason) {
#ifdef __APPLE__
    ActivityToken token = nullptr;
    try {
        token = begin_on_macos(reason);
    } catch (...) {
        token = nullptr;
    }
    if (token) g_activity_token = token;
    return token;
#else
    (void)reason;
    return nullptr;
#endif
}

ActivityToken detail::activity_token() {
    return g_activity_token;
}

}  // namespace spotwright::core::macos_power
