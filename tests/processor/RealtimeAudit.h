/*
    Counts heap allocations and blocking calls (locks, waits, sleeps, yields) made
    by the calling thread while an audit is open. The counting functions replace
    the C library's and operator new/delete in the executable that links
    RealtimeAudit.cpp, so every allocation or lock taken anywhere in the process
    on that thread is seen.
*/
#pragma once

namespace taluvero::test
{

struct AuditCounts
{
    long allocations = 0;
    long blockingCalls = 0;
};

// Opens an audit on this thread for the object's lifetime; other threads are not counted.
class ScopedRealtimeAudit
{
public:
    ScopedRealtimeAudit();
    ~ScopedRealtimeAudit();
    ScopedRealtimeAudit (const ScopedRealtimeAudit&) = delete;
    ScopedRealtimeAudit& operator= (const ScopedRealtimeAudit&) = delete;

    AuditCounts counts() const;
};

} // namespace taluvero::test
