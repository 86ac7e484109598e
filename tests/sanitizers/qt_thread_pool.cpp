// Linked into every executable of the thread-sanitizer build, with qt_core_memory.cpp: the hand-overs
// of Qt's thread pool are shown to the sanitizer, so that the pool's work on a buffer of ours is
// checked against our threads, and the pool's own bookkeeping is made out of its sight.
//
// Qt Gui scales and converts images on Qt's thread pool: it hands each part of the work to one of the
// pool's threads, and waits for the parts on a QSemaphore. The pool and the semaphore order all that
// under Qt Core's own locks, which the sanitizer cannot see. Here each task started through
// QThreadPool::start carries a synchronisation of its own from its start to its run, and QSemaphore's
// release and acquire synchronise as they do in Qt, so the pool's copies of a buffer of ours are
// ordered after the writes made before the start and before the reads made after the wait, and
// another thread's race on that buffer is still seen. Between two tasks a pool thread runs only Qt's
// bookkeeping (the pool's queues and lists of threads, grown and freed by whichever thread comes),
// which is out of sight.
//
// The executable's definitions are the ones the dynamic linker binds calls from other libraries and
// from our code to (Qt Core's calls to its own functions are bound inside it); each hands the call to
// Qt's own.
#include <dlfcn.h>
#include <pthread.h>

#include <array>
#include <cstring>
#include <functional>

extern "C" {
// The sanitizer's own.
void __tsan_ignore_thread_begin();
void __tsan_ignore_thread_end();
void __tsan_acquire(void* address);
void __tsan_release(void* address);
}

namespace {

// A thread of Qt's pool between two tasks: out of sight until the next task starts or the thread ends
// (the sanitizer takes a thread that ends with its accesses ignored for an error).
class PoolThread {
public:
    PoolThread() = default;
    PoolThread(const PoolThread&) = delete;
    PoolThread& operator=(const PoolThread&) = delete;
    ~PoolThread() { task_starts(); }

    void task_starts() {
        if (!_between_tasks) return;
        _between_tasks = false;
        __tsan_ignore_thread_end();
    }
    // Only on a thread of the pool: a task run on another thread leaves it as it was.
    void task_ended() {
        if (_between_tasks || !on_pool_thread()) return;
        _between_tasks = true;
        __tsan_ignore_thread_begin();
    }

private:
    // Qt names a thread of its pools so before it runs a task.
    bool on_pool_thread() {
        if (_pooled == Pooled::Unknown) {
            std::array<char, 16> name{};
            pthread_getname_np(pthread_self(), name.data(), name.size());
            _pooled = std::strcmp(name.data(), "Thread (pooled)") == 0 ? Pooled::Yes : Pooled::No;
        }
        return _pooled == Pooled::Yes;
    }

    enum class Pooled { Unknown, Yes, No };
    Pooled _pooled = Pooled::Unknown;
    bool _between_tasks = false;
};

thread_local PoolThread t_pool_thread;

// Qt Core's own definition of a function that this file defines too.
template <typename Function>
Function qt_function(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// A task as the pool runs it: its own address is its synchronisation, so everything the thread that
// started it did before the start is ordered before it runs.
struct PoolTask {
    std::function<void()> task;
    void operator()() {
        t_pool_thread.task_starts();
        __tsan_acquire(this);
        task();
        t_pool_thread.task_ended();
    }
};

using PoolStart = void (*)(void* pool, std::function<void()> task, int priority);
using SemaphoreCall = void (*)(void* semaphore, int n);

}  // namespace

// QThreadPool::start(std::function<void()>, int), QSemaphore::acquire(int) and QSemaphore::release(int),
// under their mangled names: the object comes first, as a member function takes it.
void pool_start(void* pool, std::function<void()> task,
                int priority) __asm__("_ZN11QThreadPool5startESt8functionIFvvEEi");
void semaphore_acquire(void* semaphore, int n) __asm__("_ZN10QSemaphore7acquireEi");
void semaphore_release(void* semaphore, int n) __asm__("_ZN10QSemaphore7releaseEi");

void pool_start(void* pool, std::function<void()> task, int priority) {
    static const auto start = qt_function<PoolStart>("_ZN11QThreadPool5startESt8functionIFvvEEi");
    std::function<void()> run = PoolTask{std::move(task)};
    // Stored apart from the std::function that holds it (it is larger than one kept in place), so it
    // stays where it is as Qt moves that std::function on into its runnable.
    __tsan_release(run.target<PoolTask>());
    start(pool, std::move(run), priority);
}

void semaphore_acquire(void* semaphore, int n) {
    static const auto acquire = qt_function<SemaphoreCall>("_ZN10QSemaphore7acquireEi");
    acquire(semaphore, n);
    __tsan_acquire(semaphore);
}

void semaphore_release(void* semaphore, int n) {
    static const auto release = qt_function<SemaphoreCall>("_ZN10QSemaphore7releaseEi");
    __tsan_release(semaphore);
    release(semaphore, n);
}
