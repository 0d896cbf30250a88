/*
    The VST3 wrapper's tail read within its bytes: its data (a tree in the framework's binary
    form) read to the same "Bypass" as ValueTree::readFromData reads from what the framework's
    own writer makes, cut anywhere or not; damaged data (counts and sizes far past the end,
    deep arrays, empty names, random bytes) read without a read past the data and with work
    that grows with its size; and the test that decides whether a block ends with a tail the
    wrapper may take off.
*/
#include "WrapperPrivateData.h"
#include "FuzzMutator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace taluvero
{
namespace
{

using test::Mutator;
using namespace std::string_view_literals;

// The bytes in a heap block of exactly their size, so that a read past them is an ASan report.
class Exact
{
public:
    explicit Exact (std::string_view bytes) : length (bytes.size()), copy (new char[bytes.size()])
    {
        std::memcpy (copy.get(), bytes.data(), bytes.size());
    }

    const char* data() const { return copy.get(); }
    std::size_t size() const { return length; }

private:
    std::size_t length;
    std::unique_ptr<char[]> copy;
};

// Bytes of the framework's binary tree layout, written with its own writer where the layout is
// ordinary and by hand where it is damaged.
class Bytes
{
public:
    Bytes& name (std::string_view text) { bytes.append (text); bytes.push_back ('\0'); return *this; }
    Bytes& count (int n) { juce::MemoryOutputStream out; out.writeCompressedInt (n); return raw (out); }
    Bytes& value (const juce::var& v) { juce::MemoryOutputStream out; v.writeToStream (out); return raw (out); }
    Bytes& raw (std::string_view text) { bytes.append (text); return *this; }
    Bytes& repeat (const std::string& text, int times) { while (--times >= 0) bytes.append (text); return *this; }

    // A var's size, then its type marker, with no more than its first bytes after them.
    Bytes& claimed (int size, char marker) { return count (size).raw (std::string_view (&marker, 1)); }

    operator std::string() const { return bytes; }

private:
    Bytes& raw (const juce::MemoryOutputStream& out) { bytes.append (static_cast<const char*> (out.getData()), out.getDataSize()); return *this; }

    std::string bytes;
};

std::string written (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return { static_cast<const char*> (out.getData()), out.getDataSize() };
}

// The tree the wrapper writes for its bypass state.
std::string wrapperTree (bool bypass)
{
    return written (juce::ValueTree ("JUCEPrivateData").setProperty ("Bypass", bypass, nullptr));
}

// What the wrapper takes from a tree: whether it holds "Bypass" and the boolean it reads.
struct Bypass
{
    bool valid, present, on;
    bool operator== (const Bypass&) const = default;
};

std::ostream& operator<< (std::ostream& out, const Bypass& b)
{
    return out << (b.valid ? "tree" : "no tree") << (b.present ? ", Bypass " : ", no Bypass ") << (b.on ? "on" : "off");
}

Bypass bypassOf (const juce::ValueTree& tree)
{
    return { tree.isValid(), tree.hasProperty ("Bypass"), static_cast<bool> (tree.getProperty ("Bypass", false)) };
}

Bypass ours (std::string_view bytes)
{
    const Exact exact (bytes);
    return bypassOf (readWrapperPrivateData (exact.data(), exact.size()));
}

// The framework's reader, on data that the test knows it reads in a moment.
Bypass frameworks (std::string_view bytes)
{
    return bypassOf (juce::ValueTree::readFromData (bytes.data(), bytes.size()));
}

constexpr Bypass on { true, true, true }, off { true, true, false }, absent { true, false, false }, noTree { false, false, false };

//==============================================================================
// Trees the framework's writer makes, with "Bypass" of every type a var can be written as,
// beside other properties and children.
TEST (WrapperPrivateData, ReadsWhatTheFrameworksWriterMakesAsItsReaderDoes)
{
    juce::MemoryBlock eightBytes ("abcdefgh", 8);
    juce::Array<juce::var> inner, outer;
    inner.add ("x", 2.5);
    outer.add (1, inner, eightBytes);
    const juce::var nested (outer);

    const juce::ValueTree child = juce::ValueTree ("child").setProperty ("Bypass", true, nullptr);
    juce::ValueTree offBesideAChild ("T"), onlyInAChild ("T");
    offBesideAChild.setProperty ("Bypass", false, nullptr).setProperty ("z", nested, nullptr).appendChild (child, nullptr);
    onlyInAChild.setProperty ("a", 1, nullptr).appendChild (child.createCopy(), nullptr);

    const struct
    {
        const char* what;
        std::string bytes;
        Bypass expected;
    } cases[] = {
        { "the wrapper's tree, on", wrapperTree (true), on },
        { "the wrapper's tree, off", wrapperTree (false), off },
        { "an empty tree", written (juce::ValueTree ("JUCEPrivateData")), absent },
        { "int 1", written (juce::ValueTree ("T").setProperty ("Bypass", 1, nullptr)), on },
        { "int 0", written (juce::ValueTree ("T").setProperty ("Bypass", 0, nullptr)), off },
        { "int -7", written (juce::ValueTree ("T").setProperty ("Bypass", -7, nullptr)), on },
        { "int64", written (juce::ValueTree ("T").setProperty ("Bypass", juce::int64 (1) << 40, nullptr)), on },
        { "double 0.5", written (juce::ValueTree ("T").setProperty ("Bypass", 0.5, nullptr)), on },
        { "double 0", written (juce::ValueTree ("T").setProperty ("Bypass", 0.0, nullptr)), off },
        { "string \"true\"", written (juce::ValueTree ("T").setProperty ("Bypass", " TRUE ", nullptr)), on },
        { "string \"yes\"", written (juce::ValueTree ("T").setProperty ("Bypass", "yes", nullptr)), on },
        { "string \"12\"", written (juce::ValueTree ("T").setProperty ("Bypass", "12", nullptr)), on },
        { "string \"0\"", written (juce::ValueTree ("T").setProperty ("Bypass", "0", nullptr)), off },
        { "string \"no\"", written (juce::ValueTree ("T").setProperty ("Bypass", "no", nullptr)), off },
        { "non-ASCII string", written (juce::ValueTree ("T").setProperty ("Bypass", juce::String::fromUTF8 ("\xc3\xa9t\xc3\xa9"), nullptr)), off },
        { "empty string", written (juce::ValueTree ("T").setProperty ("Bypass", "", nullptr)), off },
        { "binary", written (juce::ValueTree ("T").setProperty ("Bypass", eightBytes, nullptr)), off },
        { "array", written (juce::ValueTree ("T").setProperty ("Bypass", nested, nullptr)), on },
        { "empty array", written (juce::ValueTree ("T").setProperty ("Bypass", juce::Array<juce::var>(), nullptr)), on },
        { "after other properties",
          written (juce::ValueTree ("T").setProperty ("a", nested, nullptr).setProperty ("b", eightBytes, nullptr).setProperty ("c", "text", nullptr).setProperty ("Bypass", true, nullptr)),
          on },
        { "before other properties and a child", written (offBesideAChild), off },
        { "only in a child", written (onlyInAChild), absent },
        { "other letter case", written (juce::ValueTree ("T").setProperty ("bypass", true, nullptr)), absent },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (frameworks (c.bytes), c.expected); // the table itself holds against the framework
        EXPECT_EQ (ours (c.bytes), c.expected);

        // A tail cut short, as a host that stores too little would give it: the same reading as
        // the framework's at every length (its counts are small, so its reader is quick here).
        for (std::size_t length = 0; length < c.bytes.size(); ++length)
        {
            const std::string_view cut (c.bytes.data(), length);
            ASSERT_EQ (ours (cut), frameworks (cut)) << "cut to " << length << " of " << c.bytes.size();
        }
    }
}

// Trees of random properties (some named "Bypass", of every type, arrays within arrays) and
// children, written by the framework's writer, whole and cut at a random length.
TEST (WrapperPrivateData, RandomTreesReadAsTheFrameworksReaderReadsThem)
{
    Mutator m (26);

    const auto randomValue = [&m] (const auto& self, int depth) -> juce::var
    {
        switch (m.below (depth > 0 ? 8 : 7))
        {
            case 0: return m.below (3) - 1;
            case 1: return static_cast<juce::int64> (m.below (1 << 30)) << m.below (33);
            case 2: return m.below (3) * 0.5;
            case 3: return m.chance (50);
            case 4: return juce::String (std::string_view ("0 1 true yes no TRUE x").substr (static_cast<std::size_t> (m.below (20))).data());
            case 5: { const auto bytes = m.randomBytes (12); return juce::var (bytes.data(), bytes.size()); }
            case 6: return {};
            default:
            {
                juce::Array<juce::var> array;
                for (int i = m.below (4); --i >= 0;)
                    array.add (self (self, depth - 1));
                return array;
            }
        }
    };

    const char* const names[] = { "Bypass", "a", "bypass", "Bypass2", "x" };

    for (int i = 0; i < test::iterations() / 10 && ! HasFailure(); ++i)
    {
        juce::ValueTree tree ("JUCEPrivateData");
        for (int p = m.below (6); --p >= 0;)
            tree.setProperty (names[m.below (5)], randomValue (randomValue, 3), nullptr);
        for (int c = m.below (3); --c >= 0;)
            tree.appendChild (juce::ValueTree ("c").setProperty ("Bypass", randomValue (randomValue, 2), nullptr), nullptr);

        const auto bytes = written (tree);
        const std::string_view cut (bytes.data(), static_cast<std::size_t> (m.below (static_cast<int> (bytes.size()) + 1)));
        SCOPED_TRACE (juce::String::toHexString (bytes.data(), static_cast<int> (bytes.size())).toStdString());
        ASSERT_EQ (ours (bytes), frameworks (bytes));
        ASSERT_EQ (ours (cut), frameworks (cut)) << "cut to " << cut.size();
    }
}

//==============================================================================
// Damaged data. The framework's reader loops for minutes, allocates gigabytes or runs out of
// stack on the rows marked so; the others it reads in a moment, and there the expected
// reading is checked against it too. The readings of the first kind are the framework's in
// principle: the values it would find were it given the time and the memory.
TEST (WrapperPrivateData, DamagedDataReadsWithinItsBytes)
{
    constexpr int most = 0x7fffffff;
    const std::string deepArrays = Bytes().repeat (Bytes().claimed (3, 7).count (1), 199999).claimed (3, 7).count (0);

    const struct
    {
        const char* what;
        std::string bytes;
        Bypass expected;
        bool frameworkReadsIt;
    } cases[] = {
        { "2^30 properties, Bypass first", Bytes().name ("JUCEPrivateData").count (1 << 30).name ("Bypass").value (true), on, false },
        { "2^31-1 properties", Bytes().name ("JUCEPrivateData").count (most).name ("a").value (1), absent, false },
        { "2^30 properties of empty names", Bytes().name ("T").count (1 << 30).repeat (std::string (1, '\0'), 1000), absent, false },
        { "negative count of properties", Bytes().name ("T").count (-1).name ("Bypass").value (true), absent, true },
        { "count of the largest negative", Bytes().name ("T").raw ("\x84\0\0\0\x80"sv).name ("Bypass").value (true), absent, false },
        { "count of five bytes", Bytes().name ("T").raw ("\x05\x01\0\0\0\0"sv).name ("Bypass").value (true), absent, true },
        { "count cut short", Bytes().name ("T").raw ("\x04\x01"), absent, true },
        { "Bypass a binary var of 2 GB", Bytes().name ("T").count (1).name ("Bypass").claimed (most, 8).raw ("abc"), off, false },
        { "2 GB binary var swallows Bypass", Bytes().name ("T").count (2).name ("a").claimed (most, 8).name ("Bypass").value (true), absent, false },
        { "2 GB var of unknown type swallows Bypass", Bytes().name ("T").count (2).name ("a").claimed (most, 42).name ("Bypass").value (true), absent, true },
        { "Bypass a string var of 2 GB", Bytes().name ("T").count (1).name ("Bypass").claimed (most, 5).raw ("yes"), on, true },
        { "Bypass an array of 2^31-1 elements", Bytes().name ("T").count (1).name ("Bypass").claimed (6, 7).count (most), on, false },
        { "array of 2^31-1 elements swallows Bypass", Bytes().name ("T").count (2).name ("a").claimed (6, 7).count (most).name ("Bypass").value (true), absent, false },
        { "Bypass arrays 200000 deep", Bytes().name ("T").count (1).name ("Bypass").raw (deepArrays), on, false },
        { "arrays 200000 deep, then Bypass", Bytes().name ("T").count (2).name ("a").raw (deepArrays).name ("Bypass").value (false), off, false },
        { "array elements read past it", Bytes().name ("T").count (2).name ("a").claimed (1, 7).count (2).value (1).value (2).name ("Bypass").value (true), on, true },
        { "negative element count", Bytes().name ("T").count (2).name ("a").claimed (1, 7).count (-5).name ("Bypass").value (true), on, true },
        { "var size past the end", Bytes().name ("T").count (1).name ("Bypass").claimed (1000, 2), on, true },
        { "int var cut short", Bytes().name ("T").count (1).name ("Bypass").claimed (5, 1).raw ("\x01\x01"), off, true },
        { "double var cut short", Bytes().name ("T").count (1).name ("Bypass").claimed (9, 4).raw ("\x01\x01\x01"), off, true },
        { "negative var size", Bytes().name ("T").count (1).name ("Bypass").count (-3).raw ("\x02"), off, true },
        { "var of size zero after an on", Bytes().name ("T").count (2).name ("Bypass").value (true).name ("Bypass").count (0), off, true },
        { "two values, the last on", Bytes().name ("T").count (2).name ("Bypass").value (false).name ("Bypass").value (true), on, true },
        { "two values, the last off", Bytes().name ("T").count (2).name ("Bypass").value (true).name ("Bypass").value (false), off, true },
        { "empty names are passed over", Bytes().name ("T").count (3).name ("").name ("").name ("Bypass").value (true), on, true },
        { "no value after an empty name", Bytes().name ("T").count (2).name ("").value (true).name ("Bypass").value (true), absent, true },
        { "Bypass as the last bytes, unended", Bytes().name ("T").count (2).name ("Bypass").value (true).raw ("Bypass"), off, true },
        { "empty type", Bytes().name ("").count (1).name ("Bypass").value (true), noTree, true },
        { "type past ASCII", Bytes().name ("\x80T").count (1).name ("Bypass").value (true), on, true },
        { "name that decodes to Bypass", Bytes().name ("T").count (1).name ("Bypass\x80x").value (true), on, true },
        { "name in overlong UTF-8", Bytes().name ("T").count (1).name ("\xc1\x82ypass").value (true), on, true },
        { "name that decodes to nothing", Bytes().name ("T").count (2).name ("\x80").value (false).name ("Bypass").value (true), on, true },
        { "name cut inside a sequence", Bytes().name ("T").count (2).name ("Bypass").value (true).raw ("Bypas\xf0"), on, true },
        { "type without its end", Bytes().raw ("JUCEPrivateData"), absent, true },
        { "nothing", Bytes(), noTree, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (ours (c.bytes), c.expected);

        if (c.frameworkReadsIt)
        {
            EXPECT_EQ (frameworks (c.bytes), c.expected);
        }

        // Cut anywhere, it still reads within its bytes.
        for (std::size_t length = 0; length < std::min<std::size_t> (c.bytes.size(), 64); ++length)
            ours ({ c.bytes.data(), length });
    }

    EXPECT_FALSE (readWrapperPrivateData (nullptr, 100).isValid());
}

// Random bytes and good trees with bytes changed, added or cut: read within their bytes, and
// only data with a type makes a tree.
TEST (WrapperPrivateData, RandomAndMutatedDataReadsWithinItsBytes)
{
    Mutator m (1107);
    const std::string good = Bytes().raw (wrapperTree (true)).raw (written (juce::ValueTree ("c").setProperty ("s", "text", nullptr)));

    for (int i = 0; i < test::iterations() && ! HasFailure(); ++i)
    {
        std::string bytes = m.chance (50) ? m.randomBytes (64) : good;

        for (int edits = m.below (5); --edits >= 0 && ! bytes.empty();)
        {
            const auto at = static_cast<std::size_t> (m.below (static_cast<int> (bytes.size())));
            switch (m.below (4))
            {
                case 0: bytes[at] = static_cast<char> (m.below (256)); break;
                case 1: bytes.insert (at, m.randomBytes (6)); break;
                case 2: bytes.insert (at, std::string ("\x84\xff\xff\xff\x7f\x04\xff\xff\xff\x7f\x07", static_cast<std::size_t> (1 + m.below (11)))); break;
                default: bytes.resize (at); break;
            }
        }

        const auto read = ours (bytes);
        ASSERT_EQ (read.valid, ! bytes.empty() && bytes[0] != '\0');
    }
}

//==============================================================================
// The tail as the wrapper's getStateInformation writes it after the processor's state.
std::string blockWithTail (std::string_view processorState, std::string_view data, std::uint64_t sizeField)
{
    std::string block (processorState);
    block.append (8, '\0');
    block.append (data);
    for (int i = 0; i < 8; ++i)
        block.push_back (static_cast<char> (sizeField >> (8 * i)));
    return block + "JUCEPrivateData";
}

bool endsWithTail (std::string_view block)
{
    const Exact exact (block);
    return endsWithWrapperPrivateData (exact.data(), exact.size());
}

TEST (WrapperPrivateData, BlockEndsWithATailOnlyWhenItsSizeLeavesRoom)
{
    const std::string state ("VC2!\x05\0\0\0<a/>"sv);
    const auto tree = wrapperTree (true);
    const auto fits = static_cast<std::uint64_t> (tree.size());

    const struct
    {
        const char* what;
        std::string block;
        bool expected;
    } cases[] = {
        { "the framework's layout", blockWithTail (state, tree, fits), true },
        { "a tail alone", blockWithTail ({}, tree, fits), true },
        { "an empty tree, tail alone (31 bytes)", blockWithTail ({}, {}, 0), true },
        { "size taking all before the zero bytes", blockWithTail (state, tree, fits + state.size()), true },
        { "size one past that", blockWithTail (state, tree, fits + state.size() + 1), false },
        { "size leaving no room for the zero bytes", blockWithTail ({}, tree, fits + 1), false },
        { "size of 2^63", blockWithTail (state, tree, std::uint64_t (1) << 63), false },
        { "size of all ones", blockWithTail (state, tree, ~std::uint64_t (0)), false },
        { "size of the block", blockWithTail (state, tree, state.size() + tree.size() + 31), false },
        { "size of the block plus one", blockWithTail (state, tree, state.size() + tree.size() + 32), false },
        { "size that wraps to the tree's", blockWithTail (state, tree, fits - (state.size() + tree.size() + 31)), false },
        { "magic cut short", blockWithTail (state, tree, fits).substr (0, state.size() + tree.size() + 30), false },
        { "magic in other letter case", blockWithTail (state, tree, fits).replace (state.size() + tree.size() + 16, 15, "JUCEPRIVATEDATA"), false },
        { "a byte after the magic", blockWithTail (state, tree, fits) + " ", false },
        { "no tail", state, false },
        { "empty block", {}, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (endsWithTail (c.block), c.expected);
    }

    // Blocks shorter than an empty tail, holding its end: the size and the magic, then a byte
    // less each time.
    const auto shortest = blockWithTail ({}, {}, 0);
    for (std::size_t length = 0; length < shortest.size(); ++length)
    {
        SCOPED_TRACE (length);
        EXPECT_FALSE (endsWithTail (std::string_view (shortest).substr (shortest.size() - length)));
    }

    EXPECT_FALSE (endsWithWrapperPrivateData (nullptr, 100));
}

} // namespace
} // namespace taluvero
