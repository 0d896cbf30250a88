/*
    The counting replacements. Allocation functions forward to glibc's own
    (__libc_malloc and friends, so no lookup is needed before the first
    allocation); lock and wait functions forward to the next definition found by
    dlsym. Only the auditing thread counts, through a thread-local flag of the
    executable (static TLS: reading it allocates nothing).
*/
#include "RealtimeAudit.h"

#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdlib>
#include <new>

extern "C" {
// These are glibc's internal allocator entry points. The replacements below call them directly, so
// none of them calls back into a replacement.
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);
void __libc_free (void*);
}

namespace
{

// There is one flag per thread but only one pair of totals for the whole process. Two threads
// auditing at once add into, and zero, the same totals. An audit opened inside another on the same
// thread zeroes the totals and clears the flag when it ends, which stops the outer audit's
// counting as well.
thread_local bool auditing = false;
std::atomic<long> allocations { 0 };
std::atomic<long> blockingCalls { 0 };

inline void countAllocation() noexcept
{
    // Only the auditing thread increments, and it is also the thread that later reads the totals,
    // so relaxed ordering is enough.
    if (auditing)
        allocations.fetch_add (1, std::memory_order_relaxed);
}

inline void countBlockingCall() noexcept
{
    if (auditing)
        blockingCalls.fetch_add (1, std::memory_order_relaxed);
}

template <typename Function>
Function next (const char* name) noexcept
{
    // RTLD_NEXT finds the next definition of the name after this executable's own. For these
    // functions that is the C library's.
    return reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
}

} // namespace

namespace taluvero::test
{

ScopedRealtimeAudit::ScopedRealtimeAudit()
{
    // The totals are zeroed before the flag is set. Zeroing an atomic allocates nothing, so
    // nothing is counted during the reset.
    allocations = 0;
    blockingCalls = 0;
    auditing = true;
}

ScopedRealtimeAudit::~ScopedRealtimeAudit()
{
    auditing = false;
}

AuditCounts ScopedRealtimeAudit::counts() const
{
    // The totals are running values since construction. Reading them twice while the audit is
    // still open can give larger numbers the second time.
    return { allocations.load(), blockingCalls.load() };
}

} // namespace taluvero::test

extern "C" {

void* malloc (std::size_t size) noexcept
{
    countAllocation();
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size) noexcept
{
    countAllocation();
    return __libc_calloc (count, size);
}

void* realloc (void* p, std::size_t size) noexcept
{
    // Each call counts once, whether it grows, shrinks, frees or acts as malloc on a null pointer.
    countAllocation();
    return __libc_realloc (p, size);
}

void* memalign (std::size_t alignment, std::size_t size) noexcept
{
    countAllocation();
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (std::size_t alignment, std::size_t size) noexcept
{
    countAllocation();
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, std::size_t alignment, std::size_t size) noexcept
{
    countAllocation();
    *result = __libc_memalign (alignment, size);
    // A null result counts as success when size is 0. For example, posix_memalign(&p, 16, 0)
    // reports 0 with p null, while a null result for size 16 reports ENOMEM.
    return *result != nullptr || size == 0 ? 0 : ENOMEM;
}

void free (void* p) noexcept
{
    // Freeing null is not counted. A non-null free counts as one event, so a new/delete pair adds
    // 2.
    if (p != nullptr)
        countAllocation();
    __libc_free (p);
}

// Each generated function counts the call, then calls the real one. The real function is looked up
// once, on its first call, and kept in a function-local static. Every call is counted whether it
// would wait or not, so a successful trylock counts too.
#define TALUVERO_COUNTED(ret, name, params, args, ...)                          \
    ret name params __VA_ARGS__                                                 \
    {                                                                           \
        countBlockingCall();                                                    \
        static const auto real = next<ret (*) params> (#name);                  \
        return real args;                                                       \
    }

// Each exception specification must agree with the one in the system header for that function.
// That is why some entries pass noexcept and others pass nothing.
TALUVERO_COUNTED (int, pthread_mutex_lock, (pthread_mutex_t* m), (m), noexcept)
TALUVERO_COUNTED (int, pthread_mutex_trylock, (pthread_mutex_t* m), (m), noexcept)
TALUVERO_COUNTED (int, pthread_mutex_timedlock, (pthread_mutex_t* m, const struct timespec* t), (m, t), noexcept)
TALUVERO_COUNTED (int, pthread_rwlock_rdlock, (pthread_rwlock_t* l), (l), noexcept)
TALUVERO_COUNTED (int, pthread_rwlock_wrlock, (pthread_rwlock_t* l), (l), noexcept)
TALUVERO_COUNTED (int, pthread_rwlock_tryrdlock, (pthread_rwlock_t* l), (l), noexcept)
TALUVERO_COUNTED (int, pthread_rwlock_trywrlock, (pthread_rwlock_t* l), (l), noexcept)
TALUVERO_COUNTED (int, pthread_spin_lock, (pthread_spinlock_t* l), (l), noexcept)
TALUVERO_COUNTED (int, pthread_cond_wait, (pthread_cond_t* c, pthread_mutex_t* m), (c, m))
TALUVERO_COUNTED (int, pthread_cond_timedwait, (pthread_cond_t* c, pthread_mutex_t* m, const struct timespec* t), (c, m, t))
TALUVERO_COUNTED (int, sem_wait, (sem_t* s), (s))
TALUVERO_COUNTED (int, sem_timedwait, (sem_t* s, const struct timespec* t), (s, t))
TALUVERO_COUNTED (int, nanosleep, (const struct timespec* t, struct timespec* r), (t, r))
TALUVERO_COUNTED (int, clock_nanosleep, (clockid_t c, int f, const struct timespec* t, struct timespec* r), (c, f, t, r))
TALUVERO_COUNTED (int, usleep, (useconds_t u), (u))
TALUVERO_COUNTED (int, sched_yield, (), (), noexcept)

#undef TALUVERO_COUNTED

// Futex waits (std::atomic::wait and the like) go through syscall().
long syscall (long number, ...) noexcept
{
    // Six long arguments are always read and all six are passed on, whatever the syscall number.
    va_list list;
    va_start (list, number);
    long a[6];
    for (auto& x : a)
        x = va_arg (list, long);
    va_end (list);

    // Only futex calls count; every other system call goes through uncounted.
    if (number == SYS_futex)
        countBlockingCall();

    static const auto real = next<long (*) (long, ...)> ("syscall");
    return real (number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

} // extern "C"

void* operator new (std::size_t size)
{
    // A size of 0 becomes 1, so a unique non-null pointer comes back. The call goes through the
    // malloc replacement, so each new counts once.
    if (void* p = malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size)
{
    // The array forms forward here, so each one counts once as well.
    return operator new (size);
}

void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    return malloc (size == 0 ? 1 : size);
}

void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    return malloc (size == 0 ? 1 : size);
}

void* operator new (std::size_t size, std::align_val_t alignment)
{
    void* p = nullptr;
    // The aligned forms go through posix_memalign above. Requesting at least 1 byte means a null
    // result always becomes bad_alloc.
    if (posix_memalign (&p, static_cast<std::size_t> (alignment), size == 0 ? 1 : size) == 0)
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size, std::align_val_t alignment)
{
    return operator new (size, alignment);
}

// Every delete form frees through the free replacement. Each non-null delete counts once, sized
// and aligned forms alike.
void operator delete (void* p) noexcept { free (p); }
void operator delete[] (void* p) noexcept { free (p); }
void operator delete (void* p, std::size_t) noexcept { free (p); }
void operator delete[] (void* p, std::size_t) noexcept { free (p); }
void operator delete (void* p, std::align_val_t) noexcept { free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { free (p); }
