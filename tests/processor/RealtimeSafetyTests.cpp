/*
    Once prepared, processBlock allocates nothing and takes no lock or wait on the
    audio thread, alone and while another thread automates every parameter,
    switches programs and saves and restores the state.
*/
#include "ParameterLayout.h"
#include "RealtimeAudit.h"
#include "TaluveroVoiceProcessor.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <mutex>
#include <random>
#include <thread>

namespace taluvero
{
namespace
{

// Keeps the compiler from eliding an allocation whose result is never used.
void escape (void* p)
{
    // The empty asm takes p as an input and clobbers memory. The compiler must therefore assume p
    // is read, so it cannot drop the allocation.
    asm volatile ("" : : "g"(p) : "memory");
}

// The counters must see what they claim to see, or the tests below prove nothing.
TEST (RealtimeAudit, SeesAllocationsAndLocks)
{
    std::mutex mutex;
    test::AuditCounts counts;
    {
        test::ScopedRealtimeAudit audit;
        auto* p = new int (3);
        escape (p);
        delete p;
        void* m = std::malloc (16);
        escape (m);
        std::free (m);
        juce::HeapBlock<float> block (100);
        escape (block.get());
        const std::lock_guard lock (mutex);
        const juce::CriticalSection section;
        const juce::ScopedLock scoped (section);
        // The totals are read inside the scope, before the HeapBlock frees and the locks are
        // released.
        counts = audit.counts();
    }
    // new, delete, malloc, free and the HeapBlock allocation give 5 events. The lock_guard and the
    // ScopedLock each lock once, giving at least 2 blocking calls.
    EXPECT_GE (counts.allocations, 5);
    EXPECT_GE (counts.blockingCalls, 2);

    // Another thread's work is not counted.
    test::ScopedRealtimeAudit audit;
    // The new thread's flag starts false, so its 1000 news and 1000 deletes (2000 events) go
    // uncounted. Only what starting and joining the thread does here can count.
    std::thread ([] {
        for (int i = 0; i < 1000; ++i)
        {
            auto* p = new int (i);
            escape (p);
            delete p;
        }
    }).join();
    EXPECT_LT (audit.counts().allocations, 10); // only starting the thread, here
}

class RealtimeSafety : public testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        test::forgetTerms();
        processor.termsAccepted = true;
        processor.setCurrentProgram (1);
        // Everything that may allocate (terms, program, preparation and the voice) happens here,
        // before any audit opens.
        processor.prepareToPlay (48000.0, GetParam());
        voice = test::makeVoice (48000.0, 48000);
    }

    void fill (juce::AudioBuffer<float>& buffer, int block)
    {
        // The offset walks through the voice and wraps. With 512-sample blocks, block 100 reads
        // voice[(51200 + i) % voice.size()], and both channels get the same samples.
        const auto offset = static_cast<std::size_t> (block * buffer.getNumSamples());
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (ch, i, voice[(offset + static_cast<std::size_t> (i)) % voice.size()]);
    }

    TaluveroVoiceProcessor processor;
    std::vector<float> voice;
};

TEST_P (RealtimeSafety, ProcessBlockAloneAllocatesAndLocksNothing)
{
    const int blockSize = GetParam();
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    test::AuditCounts counts;

    for (int block = 0; block < 400; ++block)
    {
        // Filling and the parameter change happen before the audit opens. The value is (block *
        // 37) % 101 / 100: block 3 gives 111 % 101 = 10, so 0.10.
        fill (buffer, block);
        // Parameters moved between blocks, as a host's automation does.
        processor.apvts.getParameter (parameterIds[static_cast<std::size_t> (block % 17)])->setValueNotifyingHost (static_cast<float> ((block * 37) % 101) / 100.0f);

        // Only processBlock runs under this audit, and ASSERT stops at the first block that
        // allocates or locks.
        test::ScopedRealtimeAudit audit;
        processor.processBlock (buffer, midi);
        counts = audit.counts();
        ASSERT_EQ (counts.allocations, 0) << "block " << block;
        ASSERT_EQ (counts.blockingCalls, 0) << "block " << block;
    }
}

TEST_P (RealtimeSafety, ProcessBlockStaysSafeWhileAnotherThreadAutomatesAndRestores)
{
    const int blockSize = GetParam();
    std::atomic<bool> stop { false };
    std::atomic<long> hostOperations { 0 };

    // The fixed seed keeps the host's values the same on every run. This thread's allocations and
    // locks are never counted, because its flag stays false.
    std::thread host ([&] {
        std::mt19937 rng (7);
        std::uniform_real_distribution<float> value (0.0f, 1.0f);
        juce::MemoryBlock state;

        while (! stop.load())
        {
            for (auto* p : processor.getParameters())
                p->setValueNotifyingHost (value (rng));

            // A restore at count 2 uses the state saved at count 0, so a restore never sees an
            // empty state. Programs change at counts 3, 10, 17 and so on, to programs 3, 0, 7.
            if (hostOperations % 5 == 0)
                processor.getStateInformation (state);
            if (hostOperations % 5 == 2)
                processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
            if (hostOperations % 7 == 3)
                processor.setCurrentProgram (static_cast<int> (hostOperations % 10));

            ++hostOperations;
        }
    });

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    long allocations = 0, blockingCalls = 0;
    bool finite = true;
    // This gives 200000 blocks for size 1, 6250 for size 32, and 2000 for sizes 100 and 512
    // (200000 / 512 is only 390).
    const int blocks = std::max (2000, 200000 / blockSize);

    for (int block = 0; block < blocks; ++block)
    {
        fill (buffer, block);
        {
            // The audit covers one block at a time, so the magnitude check below is not counted.
            test::ScopedRealtimeAudit audit;
            processor.processBlock (buffer, midi);
            allocations += audit.counts().allocations;
            blockingCalls += audit.counts().blockingCalls;
        }
        // getMagnitude looks at channel 0 only. Once finite is false it stays false.
        finite = finite && std::isfinite (buffer.getMagnitude (0, 0, blockSize));
    }

    // The host thread is joined before its count is checked, so the count is final.
    stop = true;
    host.join();

    EXPECT_GT (hostOperations.load(), 10); // the other thread really ran alongside
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (blockingCalls, 0);
    EXPECT_TRUE (finite);
}

// A block size of 1 gives the most calls, and 100 is a size that is not a power of two.
INSTANTIATE_TEST_SUITE_P (BlockSizes, RealtimeSafety, testing::Values (1, 32, 100, 512));

} // namespace
} // namespace taluvero
