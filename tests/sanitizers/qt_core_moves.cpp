// Linked into every executable of the thread-sanitizer build: the memmove calls that Qt Core makes
// are made out of the sanitizer's sight; everything else it does stays in sight.
//
// Qt Core, which Debian builds without the sanitizer and without symbols, moves the items of its own
// queues with memmove under locks of its own that the sanitizer cannot see: the posted-event list of
// a thread, which every thread that posts to it (a queued signal, a posted call) moves, and the task
// queue of its thread pool. Those moves read as races between the posting threads, and no frame of
// theirs carries a name a suppression could match; a suppression of the whole library would also hide
// Qt Core copying a buffer of ours while one of our threads writes it, which goes through memcpy and
// is still reported (tests/sanitizers/tsan_canary.cpp, case copied-buffer). What this leaves unseen is
// Qt Core moving a buffer of ours inside one of its containers, whose bookkeeping (sizes, pointers) the
// sanitizer cannot see anyway.
//
// The executable's memmove is the one the dynamic linker binds Qt Core's calls to; it hands every call
// to the sanitizer's own, with the calling thread's accesses ignored for the calls from Qt Core.
#include <link.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" {
void* __interceptor_memmove(void* dst, const void* src, std::size_t size);  // the sanitizer's
void __tsan_ignore_thread_begin();
void __tsan_ignore_thread_end();
}

namespace {

// Qt Core's loaded range, [begin, end); both 0 until found.
std::atomic<std::uintptr_t> g_qt_core_begin{0};
std::atomic<std::uintptr_t> g_qt_core_end{0};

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
    g_qt_core_end.store(end, std::memory_order_relaxed);
    g_qt_core_begin.store(begin, std::memory_order_relaxed);
    return 1;
}

// Qt Core is loaded before main(); its range is looked up once, at start-up.
[[gnu::constructor]] void look_up_qt_core() {
    dl_iterate_phdr(&find_qt_core, nullptr);
}

bool from_qt_core(const void* return_address) {
    const auto at = reinterpret_cast<std::uintptr_t>(return_address);
    return at >= g_qt_core_begin.load(std::memory_order_relaxed) &&
           at < g_qt_core_end.load(std::memory_order_relaxed);
}

}  // namespace

extern "C" void* memmove(void* dst, const void* src, std::size_t size) {
    if (!from_qt_core(__builtin_return_address(0))) return __interceptor_memmove(dst, src, size);
    __tsan_ignore_thread_begin();
    void* moved = __interceptor_memmove(dst, src, size);
    __tsan_ignore_thread_end();
    return moved;
}
