// Linked into every executable of the thread-sanitizer build, with qt_thread_pool.cpp: what Qt Core
// does with its own memory as it hands work from one thread to another is made out of the
// sanitizer's sight, so that what code of ours does stays in sight, however Qt calls it.
//
// Qt Core, which Debian builds without the sanitizer and without symbols, orders its queues under
// locks of its own that the sanitizer cannot see. The sanitizer sees only what Qt Core does through
// the C library (the copies, allocations and frees it intercepts) and what Qt's inline code compiled
// into our binaries does, so Qt's own hand-overs read as races:
//
// - Qt Core moves the items of its queues with memmove (a thread's posted-event list, which every
//   thread that posts to it moves; the task queue of its thread pool). Every memmove Qt Core makes is
//   made out of sight: those queues move their items in template code that Qt Core does not export,
//   so its moves cannot be told apart by the function that makes them. Its memcpy, which is how it
//   copies a buffer of ours, stays in sight (tsan_canary.cpp, copied-buffer). What this leaves unseen
//   is Qt Core moving the bytes of a buffer of ours inside one of its containers: a QByteArray::remove
//   in the middle while another thread of ours writes the bytes it moves is not reported
//   (tsan_canary.cpp, moved-buffer, which the check requires to stay unreported while this is so).
// - Qt Core frees a queued call or a posted event, with the argument copies it carries, on the thread
//   that received it, after another thread made it. The frees that the functions of that hand-over
//   make themselves (QMetaCallEvent's destructor, QMetaType::destroy, the delivery and the removal of
//   posted events) are made out of sight. A destructor of ours that they call, and what that
//   destructor frees, stays in sight (tsan_canary.cpp: queued-capture, queued-argument, posted-event,
//   removed-event), and so does every allocation of Qt's arrays, the storage of our QStrings and
//   QLists among them (appended-text).
//
// The executable's memmove, free and operator delete are the ones the dynamic linker binds Qt Core's
// calls to; each hands every call to the sanitizer's own, with the calling thread's accesses ignored
// for the calls named above. This file is built without the sanitizer's instrumentation (the
// sanitizer frees memory through it before it can take an instrumented call), and so it instantiates
// no template: an uninstrumented copy of an inline function could be the one the whole program links.
#include <dlfcn.h>
#include <link.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

extern "C" {
// The sanitizer's own.
void* __interceptor_memmove(void* dst, const void* src, std::size_t size);
void __interceptor_free(void* block);
void __tsan_ignore_thread_begin();
void __tsan_ignore_thread_end();
}

namespace {

struct Range {
    std::uintptr_t begin;
    std::uintptr_t end;  // one past the last byte; 0 while not found
};

bool holds(const Range& range, const void* address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    return at >= range.begin && at < range.end;
}

// Qt Core's loaded range.
Range g_qt_core = {0, 0};

// The functions of Qt Core's hand-over of queued calls and posted events, by their mangled names.
const char* const HAND_OVER_FUNCTIONS[] = {
    "_ZN14QMetaCallEventD0Ev",    // QMetaCallEvent::~QMetaCallEvent, deleting
    "_ZN14QMetaCallEventD1Ev",    // QMetaCallEvent::~QMetaCallEvent
    "_ZNK9QMetaType7destroyEPv",  // QMetaType::destroy(void*)
    "_ZN23QCoreApplicationPrivate16sendPostedEventsEP7QObjectiP11QThreadData",
    "_ZN16QCoreApplication18removePostedEventsEP7QObjecti",
};
constexpr std::size_t HAND_OVER_COUNT = sizeof(HAND_OVER_FUNCTIONS) / sizeof(HAND_OVER_FUNCTIONS[0]);
// Their bytes; a function Qt Core does not export stays empty, and its frees in sight.
Range g_hand_over[HAND_OVER_COUNT] = {};

int find_qt_core(dl_phdr_info* info, std::size_t, void*) {
    if (info->dlpi_name == nullptr || std::strstr(info->dlpi_name, "/libQt6Core.so") == nullptr) return 0;
    std::uintptr_t begin = UINTPTR_MAX, end = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD) continue;
        const std::uintptr_t at = info->dlpi_addr + segment.p_vaddr;
        begin = at < begin ? at : begin;
        end = at + segment.p_memsz > end ? at + segment.p_memsz : end;
    }
    g_qt_core = {begin, end};
    return 1;
}

Range function_range(const char* name) {
    void* at = dlsym(RTLD_DEFAULT, name);
    Dl_info info{};
    void* entry = nullptr;
    if (at == nullptr || dladdr1(at, &info, &entry, RTLD_DL_SYMENT) == 0 || entry == nullptr) return {0, 0};
    const auto begin = reinterpret_cast<std::uintptr_t>(at);
    return {begin, begin + static_cast<const ElfW(Sym)*>(entry)->st_size};
}

// Qt Core is loaded before main(); the ranges are looked up once, at start-up, before any thread of
// ours runs.
[[gnu::constructor]] void look_up_qt_core() {
    dl_iterate_phdr(&find_qt_core, nullptr);
    for (std::size_t i = 0; i < HAND_OVER_COUNT; ++i) g_hand_over[i] = function_range(HAND_OVER_FUNCTIONS[i]);
}

bool from_hand_over(const void* return_address) {
    if (!holds(g_qt_core, return_address)) return false;
    for (const Range& range : g_hand_over)
        if (holds(range, return_address)) return true;
    return false;
}

// Frees `block`, out of sight when the call came from Qt Core's hand-over. The sanitizer frees every
// block alike, whichever function of the C or C++ library it came through.
void free_block(void* block, const void* return_address) {
    if (!from_hand_over(return_address)) return __interceptor_free(block);
    __tsan_ignore_thread_begin();
    __interceptor_free(block);
    __tsan_ignore_thread_end();
}

}  // namespace

extern "C" void* memmove(void* dst, const void* src, std::size_t size) {
    if (!holds(g_qt_core, __builtin_return_address(0))) return __interceptor_memmove(dst, src, size);
    __tsan_ignore_thread_begin();
    void* moved = __interceptor_memmove(dst, src, size);
    __tsan_ignore_thread_end();
    return moved;
}

extern "C" void free(void* block) {
    free_block(block, __builtin_return_address(0));
}
void operator delete(void* block) noexcept {
    free_block(block, __builtin_return_address(0));
}
void operator delete(void* block, std::size_t) noexcept {
    free_block(block, __builtin_return_address(0));
}
void operator delete[](void* block) noexcept {
    free_block(block, __builtin_return_address(0));
}
void operator delete[](void* block, std::size_t) noexcept {
    free_block(block, __builtin_return_address(0));
}
