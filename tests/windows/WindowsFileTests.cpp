/*
    Checks of the two Windows files as built, the standalone application and the VST3 module
    (the DLL inside the bundle), read rather than run: the version block, the icon groups, the
    manifest and the list of resource types through Windows's own resource and version calls
    (what Explorer and the loader read), the headers, imports and exports through the small
    PE reader beside this file. Built in the Windows tree, run under Wine.
*/
#include "PeFile.h"
#include "WinePaths.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <winver.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace
{

using namespace taluvero::test;

//==============================================================================
// Text

std::wstring widen (const std::string& utf8)
{
    // An empty input needs no conversion, so it returns before either call is given a size of
    // zero.
    if (utf8.empty())
        return {};
    const auto size = static_cast<int> (utf8.size());
    // The first call, with no buffer, returns the UTF-16 length. Passing the byte count rather
    // than -1 leaves the terminating null out of both the count and the result. Example: "©" is
    // two UTF-8 bytes and comes back as one wchar_t.
    const auto length = MultiByteToWideChar (CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring out (static_cast<size_t> (length), L'\0');
    MultiByteToWideChar (CP_UTF8, 0, utf8.data(), size, out.data(), length);
    return out;
}

std::string narrow (const std::wstring& text)
{
    if (text.empty())
        return {};
    const auto size = static_cast<int> (text.size());
    const auto length = WideCharToMultiByte (CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string out (static_cast<size_t> (length), '\0');
    WideCharToMultiByte (CP_UTF8, 0, text.data(), size, out.data(), length, nullptr, nullptr);
    return out;
}

std::string lowerCase (std::string text)
{
    // Each char is cast to unsigned char first, because std::tolower does not accept the negative
    // values that bytes above 0x7F give as plain char.
    for (auto& c : text)
        c = static_cast<char> (std::tolower (static_cast<unsigned char> (c)));
    return text;
}

// Puts items, which must be std::string or add to one with +, in braces separated by commas: {"a",
// "b"} gives "{a, b}" and an empty container gives "{}", so failure messages show an empty list
// plainly.
template <typename Container>
std::string joined (const Container& items)
{
    std::string out;
    for (const auto& item : items)
        out += (out.empty() ? "" : ", ") + item;
    return "{" + out + "}";
}

Bytes readFile (const std::wstring& path)
{
    Bytes bytes;
    if (auto* file = _wfopen (path.c_str(), L"rb"))
    {
        std::array<unsigned char, 65536> chunk;
        // Reads in 64 KiB pieces until fread returns 0, at end of file or on a read error. A file
        // that cannot be opened yields empty Bytes, so callers see a missing file as too few
        // bytes.
        for (size_t got; (got = std::fread (chunk.data(), 1, chunk.size(), file)) > 0;)
            bytes.insert (bytes.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t> (got));
        std::fclose (file);
    }
    return bytes;
}

//==============================================================================
// Resources through Windows's own calls, on the file mapped as an image resource (nothing in
// it runs, and it need not be loadable).

class ResourceModule
{
public:
    // The two flags map the file only for resource lookup: no entry point runs and referenced DLLs
    // are not loaded, so both the application and the DLL can be opened this way. handle is null
    // on failure, which each test checks before use.
    explicit ResourceModule (const std::wstring& path)
        : handle (LoadLibraryExW (path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
    ~ResourceModule() { if (handle != nullptr) FreeLibrary (handle); }
    // Copying is removed so the handle has one owner and is freed exactly once.
    ResourceModule (const ResourceModule&) = delete;
    ResourceModule& operator= (const ResourceModule&) = delete;

    HMODULE handle;
};

// How Windows writes resource names in text: "#24" for a number, the name itself otherwise.
std::string resourceKey (LPCWSTR name)
{
    // Integer IDs travel as pointer values below 0x10000, the same test IS_INTRESOURCE makes;
    // anything larger points to a name string. Example: RT_MANIFEST is 24 and prints as "#24",
    // while a group named IDI_ICON1 prints as "IDI_ICON1".
    const auto value = reinterpret_cast<ULONG_PTR> (name);
    if ((value >> 16) == 0)
        return "#" + std::to_string (value);
    return narrow (name);
}

LPCWSTR resourceId (WORD id)
{
    // The same value MAKEINTRESOURCEW produces: the number carried in the pointer, which
    // FindResourceW and CreateActCtxW read as an ID, not as a string.
    return reinterpret_cast<LPCWSTR> (static_cast<ULONG_PTR> (id));
}

std::string typeName (const std::string& key)
{
    // Only the predefined numeric types are named. Any other key comes back unchanged, so an
    // unexpected type still shows in messages as "#11" or by its string name.
    static const std::map<std::string, std::string> names {
        { "#1", "RT_CURSOR" }, { "#2", "RT_BITMAP" }, { "#3", "RT_ICON" }, { "#4", "RT_MENU" },
        { "#5", "RT_DIALOG" }, { "#6", "RT_STRING" }, { "#9", "RT_ACCELERATOR" }, { "#10", "RT_RCDATA" },
        { "#12", "RT_GROUP_CURSOR" }, { "#14", "RT_GROUP_ICON" }, { "#16", "RT_VERSION" }, { "#24", "RT_MANIFEST" },
    };
    const auto found = names.find (key);
    return found != names.end() ? found->second : key;
}

std::vector<std::string> resourceTypes (HMODULE module)
{
    std::vector<std::string> types;
    // The lambda captures nothing, so it converts to the plain callback pointer the API takes; the
    // result vector reaches it through the LONG_PTR argument. Returning TRUE keeps the enumeration
    // going. The API's own result is ignored, so a file with no resources gives an empty list
    // rather than an error.
    EnumResourceTypesW (module, [] (HMODULE, LPWSTR type, LONG_PTR list) -> BOOL
    {
        reinterpret_cast<std::vector<std::string>*> (list)->push_back (typeName (resourceKey (type)));
        return TRUE;
    }, reinterpret_cast<LONG_PTR> (&types));
    return types;
}

std::vector<std::string> resourceNames (HMODULE module, LPCWSTR type)
{
    std::vector<std::string> names;
    // Same pattern as resourceTypes, one level down: every name under the given type, in
    // resourceKey's form, for example "#1" for a manifest stored under ID 1.
    EnumResourceNamesW (module, type, [] (HMODULE, LPCWSTR, LPWSTR name, LONG_PTR list) -> BOOL
    {
        reinterpret_cast<std::vector<std::string>*> (list)->push_back (resourceKey (name));
        return TRUE;
    }, reinterpret_cast<LONG_PTR> (&names));
    return names;
}

std::optional<Bytes> resourceData (HMODULE module, LPCWSTR type, LPCWSTR name)
{
    // FindResourceW takes the name before the type, the reverse of this function's parameters. A
    // resource that is not found gives nullopt.
    const auto found = FindResourceW (module, name, type);
    if (found == nullptr)
        return std::nullopt;
    const auto* data = static_cast<const unsigned char*> (LockResource (LoadResource (module, found)));
    if (data == nullptr)
        return std::nullopt;
    // The bytes are copied out of the mapped image, so the result stays valid after the
    // ResourceModule is destroyed.
    return Bytes (data, data + SizeofResource (module, found));
}

//==============================================================================
// Icon groups: the directory that names each image, and the images it names.

struct IconImage
{
    int size = 0;          // as the group entry states it (0 there means 256)
    int bitCount = 0;
    // Set by readStoredSize from the data's own signature, not from the group entry.
    bool isPng = false;
    int storedWidth = 0;   // as the image data itself states it
    int storedHeight = 0;
    // The whole RT_ICON resource, kept for the byte-for-byte comparison between groups.
    Bytes data;
};

struct IconGroup
{
    std::vector<IconImage> images;
    // Empty when every entry was read. Otherwise it says why reading stopped, and images holds
    // only the entries read before that point.
    std::string error;
};

bool startsWithPngSignature (const Bytes& data)
{
    static constexpr std::array<unsigned char, 8> signature { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    // The eight-byte PNG file signature; data shorter than it never matches.
    return data.size() >= signature.size() && std::equal (signature.begin(), signature.end(), data.begin());
}

int bigEndian32 (const Bytes& data, size_t at)
{
    // PNG stores its numbers most significant byte first. The caller must make sure that bytes at
    // through at + 3 exist. Example: 00 00 01 00 gives 256.
    return static_cast<int> ((uint32_t { data[at] } << 24) | (uint32_t { data[at + 1] } << 16)
                             | (uint32_t { data[at + 2] } << 8) | uint32_t { data[at + 3] });
}

// The size the image data states: a PNG's header chunk, or a bitmap's header (whose height
// counts the colour and the mask bitmaps together).
void readStoredSize (IconImage& image)
{
    image.isPng = startsWithPngSignature (image.data);
    if (image.isPng && image.data.size() >= 24)
    {
        // After the 8-byte signature come the IHDR chunk's length and type, 4 bytes each, so the
        // width sits at 16 and the height at 20. The 24-byte check keeps both reads in range.
        image.storedWidth = bigEndian32 (image.data, 16);
        image.storedHeight = bigEndian32 (image.data, 20);
    }
    else if (BITMAPINFOHEADER bitmap {}; ! image.isPng && readAt (image.data, 0, bitmap))
    {
        image.storedWidth = bitmap.biWidth;
        // Example: a 32 pixel bitmap icon stores biHeight 64, which is halved to 32. When neither
        // branch reads anything, both stored sizes stay 0 and fail the size checks.
        image.storedHeight = bitmap.biHeight / 2;
    }
}

IconGroup readIconGroup (HMODULE module, const std::wstring& groupName)
{
    // The group is looked up by its string name, such as IDI_ICON1, under RT_GROUP_ICON. Its
    // images are separate RT_ICON resources, found by the numeric IDs in its entries.
    const auto directory = resourceData (module, RT_GROUP_ICON, groupName.c_str());
    if (! directory)
        return { {}, "no icon group " + narrow (groupName) };

    // GRPICONDIR and its entries, as the resource compiler packs them (2-byte alignment).
    constexpr size_t headerSize = 6, entrySize = 14;
    WORD reserved = 0, type = 0, count = 0;
    // Type 1 marks an icon directory; 2 would be cursors. The size check comes before the loop so
    // that every entry read below lies inside the directory: with count 4 it needs 6 + 4 * 14 = 62
    // bytes.
    if (! readAt (*directory, 0, reserved) || ! readAt (*directory, 2, type) || ! readAt (*directory, 4, count)
        || type != 1 || directory->size() < headerSize + count * entrySize)
        return { {}, "the icon group's directory is malformed" };

    IconGroup group;
    for (size_t i = 0; i < count; ++i)
    {
        // Entries start at offsets 6 + 14 * i, which are not aligned for WORD and DWORD. The
        // fields are therefore copied out with memcpy at their packed offsets: bit count at 6,
        // byte count at 8, image ID at 12.
        const auto entry = directory->data() + headerSize + i * entrySize;
        WORD bitCount = 0, id = 0;
        DWORD bytesInResource = 0;
        std::memcpy (&bitCount, entry + 6, sizeof bitCount);
        std::memcpy (&bytesInResource, entry + 8, sizeof bytesInResource);
        std::memcpy (&id, entry + 12, sizeof id);

        IconImage image;
        // Only the width byte is read; the tests compare the stored height against this same
        // value.
        image.size = entry[0] == 0 ? 256 : entry[0];
        image.bitCount = bitCount;
        const auto data = resourceData (module, RT_ICON, resourceId (id));
        // The entry's stated byte count must equal the resource's actual size. Otherwise the
        // images read so far are returned along with a message naming the ID and both sizes, or
        // saying the image is missing.
        if (! data || data->size() != bytesInResource)
            return { group.images, "the group names icon #" + std::to_string (id) + " of " + std::to_string (bytesInResource)
                                       + " bytes, which is " + (data ? std::to_string (data->size()) + " bytes long" : "missing") };
        image.data = *data;
        readStoredSize (image);
        group.images.push_back (std::move (image));
    }
    return group;
}

//==============================================================================
// The manifest's elements, read as far as the checks need: each start tag of an element
// (with or without a namespace prefix) and its attributes.

using Attributes = std::map<std::string, std::string>;

std::vector<Attributes> elementsNamed (const std::string& xml, const std::string& element)
{
    std::vector<Attributes> found;
    // A plain text scan, not an XML parser: each '<' starts a candidate tag that runs to the next
    // '>'. A '<' with no later '>' ends the scan.
    for (auto open = xml.find ('<'); open != std::string::npos; open = xml.find ('<', open + 1))
    {
        const auto close = xml.find ('>', open);
        if (close == std::string::npos)
            break;
        std::istringstream tag (xml.substr (open + 1, close - open - 1));
        std::string name;
        // The first whitespace-separated word is the element name. Without a colon, find returns
        // npos and npos + 1 wraps to 0, so the whole name is compared. Both
        // "asmv3:requestedExecutionLevel" and "requestedExecutionLevel" match, while closing tags
        // ("/name") and comments ("!--") never do.
        tag >> name;
        if (name.substr (name.find (':') + 1) != element)
            continue;

        Attributes attributes;
        const auto text = tag.str();
        // Each '=' is taken as an attribute. The character after it must be a quote, the value
        // runs to the same quote, and the name runs back to the nearest whitespace. Moving eq to
        // the closing quote skips any '=' inside the value. Example: level="asInvoker"
        // uiAccess="false" gives {level: asInvoker, uiAccess: false}. Spaces around '=' or an
        // unquoted value end the attribute scan for that tag.
        for (auto eq = text.find ('='); eq != std::string::npos && eq + 1 < text.size(); eq = text.find ('=', eq + 1))
        {
            const auto quote = text[eq + 1];
            const auto end = text.find (quote, eq + 2);
            const auto nameStart = text.find_last_of (" \t\r\n", eq) + 1;
            if ((quote != '"' && quote != '\'') || end == std::string::npos)
                break;
            attributes[text.substr (nameStart, eq - nameStart)] = text.substr (eq + 2, end - eq - 2);
            eq = end;
        }
        // A matching tag with no attributes still adds an empty map, so the number of tags found
        // is exact.
        found.push_back (attributes);
    }
    return found;
}

//==============================================================================
// The files under test.

struct DeliverableFile
{
    const char* label;
    // The path as the build machine writes it; SetUp turns it into a Wine path before opening.
    const char* linuxPath;
    WORD manifestId; // where the MSVC linker would put it: 1 in an application, 2 in a DLL
    bool isDll;
};

// Lets GoogleTest print the parameter by its label in messages instead of as raw bytes.
void PrintTo (const DeliverableFile& file, std::ostream* out) { *out << file.label; }

// One entry per file under test; every TEST_P below runs once for each. The path macros come from
// the build.
const DeliverableFile deliverableFiles[] {
    { "Standalone", TALUVERO_STANDALONE_FILE, 1, false },
    { "Vst3",       TALUVERO_VST3_FILE,       2, true  },
};

class WindowsFile : public ::testing::TestWithParam<DeliverableFile>
{
protected:
    void SetUp() override
    {
        const auto winePath = taluvero::test::toWinePath (GetParam().linuxPath);
        path = widen (winePath);
        // The trace lives from here until TearDown resets it, so it covers the whole test body.
        trace.emplace (__FILE__, __LINE__, std::string ("in ") + GetParam().label + " file " + winePath);
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test works
        // on a missing file.
        ASSERT_NE (GetFileAttributesW (path.c_str()), INVALID_FILE_ATTRIBUTES) << "the file is missing";
    }

    void TearDown() override { trace.reset(); }

    bool isDll() const { return GetParam().isDll; }

    std::wstring path;
    std::optional<::testing::ScopedTrace> trace; // names the file in every failure
};

//==============================================================================
// The version block, read as Explorer's properties page reads it.

struct VersionBlock
{
    Bytes data;
    std::wstring stringTable; // "\StringFileInfo\<language><code page>\"

    // Looks a string up under the chosen table, for example stringTable + L"CompanyName". length
    // counts characters including the terminator; wcsnlen caps the copy at it, so the result has
    // no trailing null and never reads past the value.
    std::optional<std::wstring> value (const std::wstring& key) const
    {
        wchar_t* text = nullptr;
        UINT length = 0;
        if (! VerQueryValueW (data.data(), (stringTable + key).c_str(), reinterpret_cast<void**> (&text), &length) || text == nullptr)
            return std::nullopt;
        return std::wstring (text, wcsnlen (text, length));
    }
};

std::optional<VersionBlock> readVersionBlock (const std::wstring& path)
{
    DWORD ignored = 0;
    // A size of 0 means the file has no version resource or could not be read. The second argument
    // is required by the call but unused.
    const auto size = GetFileVersionInfoSizeW (path.c_str(), &ignored);
    if (size == 0)
        return std::nullopt;
    VersionBlock block;
    block.data.resize (size);
    if (! GetFileVersionInfoW (path.c_str(), 0, size, block.data.data()))
        return std::nullopt;

    // The string table that the first translation names, as Windows's own readers choose it.
    WORD* translation = nullptr;
    UINT length = 0;
    // Translation holds WORD pairs, language then code page, and at least one pair is needed. Each
    // half is printed as four hex digits. The 40-character buffer fits the 16-character prefix,
    // the eight digits, the trailing backslash and the null.
    if (! VerQueryValueW (block.data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**> (&translation), &length)
        || length < 2 * sizeof (WORD))
        return std::nullopt;
    wchar_t table[40];
    std::swprintf (table, std::size (table), L"\\StringFileInfo\\%04x%04x\\", translation[0], translation[1]);
    block.stringTable = table;
    return block;
}

TEST_P (WindowsFile, VersionBlockHoldsTheIdentity)
{
    const auto block = readVersionBlock (path);
    ASSERT_TRUE (block.has_value()) << "no version block, or no translation in it";

    const std::pair<const wchar_t*, std::string> rows[] {
        { L"CompanyName",     TALUVERO_VENDOR_NAME },
        { L"FileDescription", TALUVERO_PLUGIN_NAME },
        { L"ProductName",     TALUVERO_PLUGIN_NAME },
        { L"FileVersion",     TALUVERO_VERSION },
        { L"ProductVersion",  TALUVERO_VERSION },
        { L"LegalCopyright",  TALUVERO_COPYRIGHT },
    };
    for (const auto& [key, expected] : rows)
    {
        // Names the row in any failure inside it. The ASSERT ends the test at the first missing
        // key.
        SCOPED_TRACE (narrow (key));
        const auto value = block->value (key);
        ASSERT_TRUE (value.has_value()) << "missing from " << narrow (block->stringTable);
        EXPECT_EQ (narrow (*value), expected);
    }
}

// The copyright line holds "©": stored in the wrong code page it reads back as "Â©" or "?".
TEST_P (WindowsFile, CopyrightKeepsItsSignAsUtf16)
{
    const auto expected = widen (TALUVERO_COPYRIGHT);
    ASSERT_NE (expected.find (L'\u00A9'), std::wstring::npos) << "the identity's copyright line has no \u00A9 to check";

    const auto block = readVersionBlock (path);
    ASSERT_TRUE (block.has_value());
    const auto copyright = block->value (L"LegalCopyright").value_or (L"");
    EXPECT_FALSE (copyright.empty());
    EXPECT_NE (copyright.find (L'\u00A9'), std::wstring::npos) << "read back as \"" << narrow (copyright) << "\"";
    // This check is needed besides the one above, because the mis-decoded text still contains ©;
    // only the extra U+00C2 in front of it reveals the fault.
    EXPECT_EQ (copyright.find (L'\u00C2'), std::wstring::npos) << "read back as \"" << narrow (copyright) << "\"";
}

TEST_P (WindowsFile, FixedVersionInfoIsNumericVersionAndFileType)
{
    const auto block = readVersionBlock (path);
    ASSERT_TRUE (block.has_value());
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The root path "\" returns the VS_FIXEDFILEINFO. Its signature field must hold the fixed
    // constant for the other fields to mean anything.
    ASSERT_TRUE (VerQueryValueW (block->data.data(), L"\\", reinterpret_cast<void**> (&fixed), &length) && length >= sizeof (*fixed));
    EXPECT_EQ (fixed->dwSignature, 0xFEEF04BDu);

    const auto asText = [] (DWORD high, DWORD low)
    {
        return std::to_string (HIWORD (high)) + "." + std::to_string (LOWORD (high)) + "."
             + std::to_string (HIWORD (low)) + "." + std::to_string (LOWORD (low));
    };
    const std::string expected = TALUVERO_VERSION ".0";
    EXPECT_EQ (asText (fixed->dwFileVersionMS, fixed->dwFileVersionLS), expected) << "numeric file version";
    EXPECT_EQ (asText (fixed->dwProductVersionMS, fixed->dwProductVersionLS), expected) << "numeric product version";
    // Both constants are wrapped as DWORD so that the two sides of EXPECT_EQ have one type.
    EXPECT_EQ (fixed->dwFileType, isDll() ? DWORD { VFT_DLL } : DWORD { VFT_APP });
}

//==============================================================================

TEST_P (WindowsFile, IconGroupsHoldTheSameImagesInEverySize)
{
    const ResourceModule module (path);
    ASSERT_NE (module.handle, nullptr) << "cannot be opened as an image resource";

    const auto names = resourceNames (module.handle, RT_GROUP_ICON);
    // The groups must be exactly these two string-named ones. Numeric or extra groups fail, and
    // the list found appears in the message.
    EXPECT_EQ (std::set<std::string> (names.begin(), names.end()), (std::set<std::string> { "IDI_ICON1", "IDI_ICON2" }))
        << "icon groups found: " << joined (names);

    std::map<std::wstring, IconGroup> groups;
    for (const auto* groupName : { L"IDI_ICON1", L"IDI_ICON2" })
    {
        SCOPED_TRACE (narrow (groupName));
        const auto& group = groups[groupName] = readIconGroup (module.handle, groupName);
        // A group that cannot be read ends the test, so groups holds both entries when the
        // comparison below runs.
        ASSERT_EQ (group.error, "");

        std::set<int> sizes;
        for (const auto& image : group.images)
        {
            SCOPED_TRACE (std::to_string (image.size) + " pixel image");
            sizes.insert (image.size);
            EXPECT_EQ (image.storedWidth, image.size) << "the data's own width";
            EXPECT_EQ (image.storedHeight, image.size) << "the data's own height";
            // Only the 256 pixel image must be PNG; smaller images may be stored either way.
            if (image.size == 256)
            {
                EXPECT_TRUE (image.isPng) << "the large image is kept as a bitmap; it should be PNG";
            }
        }
        // Each of these four sizes must appear. Because sizes is a set, this catches a missing
        // size but not two entries of the same size, and other sizes are not rejected.
        for (const auto size : { 16, 32, 48, 256 })
            EXPECT_EQ (sizes.count (size), 1u) << "sizes in the group: " << ::testing::PrintToString (sizes);
    }

    // Same pictures: the same sizes, depths and bytes, wherever each group keeps them.
    const auto picturesOf = [] (const IconGroup& group)
    {
        std::map<std::string, Bytes> pictures;
        for (const auto& image : group.images)
            pictures[std::to_string (image.size) + " pixel " + std::to_string (image.bitCount) + "-bit image"] = image.data;
        return pictures;
    };
    const auto first = picturesOf (groups[L"IDI_ICON1"]), second = picturesOf (groups[L"IDI_ICON2"]);
    for (const auto& [picture, data] : first)
    {
        const auto other = second.find (picture);
        // Every picture of the first group must be in the second with equal bytes. Given that,
        // equal counts prove the second holds nothing more.
        EXPECT_TRUE (other != second.end() && other->second == data) << "the " << picture << " of IDI_ICON1 "
            << (other == second.end() ? "is missing from IDI_ICON2" : "differs from IDI_ICON2's");
    }
    EXPECT_EQ (first.size(), second.size()) << "IDI_ICON2 has images that IDI_ICON1 lacks";
}

//==============================================================================

TEST_P (WindowsFile, OneManifestUnderTheLinkersIdAskingForInvokerAndCommonControls6)
{
    const ResourceModule module (path);
    ASSERT_NE (module.handle, nullptr) << "cannot be opened as an image resource";

    // The key in resourceKey's form: "#1" for the application, "#2" for the DLL. The names must be
    // exactly that one key, so a manifest stored under both IDs also fails.
    const auto expectedKey = "#" + std::to_string (GetParam().manifestId);
    const auto names = resourceNames (module.handle, RT_MANIFEST);
    ASSERT_EQ (names, std::vector<std::string> { expectedKey }) << "manifests found: " << joined (names);

    const auto data = resourceData (module.handle, RT_MANIFEST, resourceId (GetParam().manifestId));
    ASSERT_TRUE (data.has_value());
    // The bytes are taken as they are; the scan needs only the ASCII tags, so no decoding happens.
    const std::string xml (data->begin(), data->end());

    const auto levels = elementsNamed (xml, "requestedExecutionLevel");
    ASSERT_EQ (levels.size(), 1u) << xml;
    // When the attribute is absent, the comparison is made against "(none)", so the failure shows
    // that case instead of at throwing.
    EXPECT_EQ (levels[0].count ("level") ? levels[0].at ("level") : "(none)", "asInvoker");

    const auto identities = elementsNamed (xml, "assemblyIdentity");
    // Every assemblyIdentity tag is searched, since the manifest can hold others besides the
    // dependency; the first one with this name is checked.
    const auto commonControls = std::find_if (identities.begin(), identities.end(), [] (const Attributes& a)
    {
        return a.count ("name") != 0 && a.at ("name") == "Microsoft.Windows.Common-Controls";
    });
    ASSERT_NE (commonControls, identities.end()) << "no dependency on the common controls in\n" << xml;
    EXPECT_EQ (commonControls->count ("version") ? commonControls->at ("version") : "(none)", "6.0.0.0");
}

// The identities of the assemblies an activation context holds ("name,key=\"value\",..."):
// the file's own manifest first, then those it depends on as Windows resolved them.
std::vector<std::string> assemblyIdentities (HANDLE context)
{
    // Both queries need room for the texts that follow the record: ask for the size first.
    const auto query = [context] (DWORD* index, ULONG what)
    {
        SIZE_T size = 0;
        // The first call, with no buffer, only fills size with the room needed; the second fills
        // the buffer. If either call fails, the buffer comes back empty, and the size checks at
        // each use treat that as nothing read.
        QueryActCtxW (0, context, index, what, nullptr, 0, &size);
        Bytes buffer (size);
        if (size == 0 || ! QueryActCtxW (0, context, index, what, buffer.data(), size, &size))
            buffer.clear();
        return buffer;
    };

    std::vector<std::string> identities;
    const auto details = query (nullptr, ActivationContextDetailedInformation);
    // A result too short to hold the record gives no identities, which then fails the common
    // controls check in the caller.
    if (details.size() < sizeof (ACTIVATION_CONTEXT_DETAILED_INFORMATION))
        return identities;
    const auto count = reinterpret_cast<const ACTIVATION_CONTEXT_DETAILED_INFORMATION*> (details.data())->ulAssemblyCount;
    for (DWORD index = 1; index <= count; ++index)
    {
        // The loop asks for indexes 1 through the count. An index whose record cannot be read is
        // skipped rather than ending the list.
        const auto assembly = query (&index, AssemblyDetailedInformationInActivationContext);
        if (assembly.size() < sizeof (ACTIVATION_CONTEXT_ASSEMBLY_DETAILED_INFORMATION))
            continue;
        // The identity text lies inside assembly's buffer, after the record, so narrow copies it
        // before the buffer is freed at the end of the iteration.
        if (const auto* identity = reinterpret_cast<const ACTIVATION_CONTEXT_ASSEMBLY_DETAILED_INFORMATION*> (assembly.data())->lpAssemblyEncodedAssemblyIdentity)
            identities.push_back (narrow (identity));
    }
    return identities;
}

// Windows's own reading of the same manifest, as the loader makes it into an activation
// context: it must parse, ask for the invoker's privileges and bring in the common controls
// 6. The version it reports is the one installed (6.0.<build>), to which Windows's
// publisher policy redirects the 6.0.0.0 asked for.
TEST_P (WindowsFile, ManifestMakesAnActivationContext)
{
    ACTCTXW request {};
    request.cbSize = sizeof (request);
    // The flag makes CreateActCtxW use lpResourceName, so the manifest parsed is the one under the
    // ID this file is expected to use.
    request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.lpSource = path.c_str();
    request.lpResourceName = resourceId (GetParam().manifestId);
    const auto context = CreateActCtxW (&request);
    // The failure value is INVALID_HANDLE_VALUE, not null. GetLastError is read inside the message
    // to report the reason.
    ASSERT_NE (context, INVALID_HANDLE_VALUE) << "Windows makes no activation context of manifest #" << GetParam().manifestId
                                              << " (error " << GetLastError() << ")";

    ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION runLevel {};
    SIZE_T written = 0;
    EXPECT_TRUE (QueryActCtxW (0, context, nullptr, RunlevelInformationInActivationContext, &runLevel, sizeof (runLevel), &written));
    // The structure is filled in place. If the query fails, RunLevel keeps its zero and this
    // comparison fails as well.
    EXPECT_EQ (runLevel.RunLevel, ACTCTX_RUN_LEVEL_AS_INVOKER) << "run level (1: as invoker, 2: highest available, 3: administrator)";

    const auto assemblies = assemblyIdentities (context);
    // Released only after the identities have been copied into strings, so nothing read from the
    // context outlives it.
    ReleaseActCtx (context);
    const auto commonControls6 = std::any_of (assemblies.begin(), assemblies.end(), [] (const std::string& identity)
    {
        // rfind from position 0 is a prefix test on the assembly name; the version test accepts
        // any 6.0 build.
        return identity.rfind ("Microsoft.Windows.Common-Controls,", 0) == 0
            && identity.find ("version=\"6.0.") != std::string::npos;
    });
    EXPECT_TRUE (commonControls6) << "assemblies: " << joined (assemblies);
}

TEST_P (WindowsFile, ResourceTypesAreOnlyIconsVersionAndManifest)
{
    const ResourceModule module (path);
    ASSERT_NE (module.handle, nullptr) << "cannot be opened as an image resource";
    const auto types = resourceTypes (module.handle);
    // Compared as sets, so several resources of one type count once. Any other type shows up in
    // the message by its RT_ name or its "#" key.
    EXPECT_EQ (std::set<std::string> (types.begin(), types.end()),
               (std::set<std::string> { "RT_ICON", "RT_GROUP_ICON", "RT_VERSION", "RT_MANIFEST" }))
        << "types found: " << joined (types);
}

//==============================================================================

TEST_P (WindowsFile, HeadersDescribeA64BitFileOfItsKind)
{
    const PeFile pe (readFile (path));
    // The reader's error must be empty before any header field is used.
    ASSERT_EQ (pe.error(), "");
    EXPECT_EQ (pe.fileHeader().Machine, IMAGE_FILE_MACHINE_AMD64);
    // The file header's DLL flag must match the kind of file expected, in both directions.
    EXPECT_EQ ((pe.fileHeader().Characteristics & IMAGE_FILE_DLL) != 0, isDll()) << "the DLL flag";
    // A console subsystem would open a console window beside the application. A DLL's
    // subsystem is not read by the loader.
    if (! isDll())
    {
        EXPECT_EQ (pe.subsystem(), IMAGE_SUBSYSTEM_WINDOWS_GUI) << "the application's subsystem";
    }
}

// Allowed imports: DLLs that are part of Windows itself. An allow-list rather than a
// deny-list of the compiler's runtime DLLs, because a deny-list only catches the libraries
// someone thought of: any other DLL that Windows lacks (zlib, libpng, a codec, another
// runtime) would pass and fail only on a user's machine. A new system DLL costs one line.
const std::set<std::string> windowsDlls {
    "advapi32.dll", "comdlg32.dll", "dxgi.dll",    "gdi32.dll",  "imm32.dll",   "kernel32.dll",
    "msvcrt.dll",   "ole32.dll",    "oleaut32.dll", "opengl32.dll", "rpcrt4.dll", "shell32.dll",
    "shlwapi.dll",  "user32.dll",   "version.dll", "wininet.dll", "winmm.dll",  "ws2_32.dll",
    "wsock32.dll",
};

TEST_P (WindowsFile, ImportsOnlyDllsThatShipWithWindows)
{
    const PeFile pe (readFile (path));
    const auto imports = pe.importedDlls();
    ASSERT_EQ (imports.error, "");
    // An empty list fails too, so a reader that finds no import directory cannot pass the check by
    // having nothing to reject.
    ASSERT_FALSE (imports.names.empty()) << "no imports at all: the import directory was not found";

    std::vector<std::string> foreign;
    std::copy_if (imports.names.begin(), imports.names.end(), std::back_inserter (foreign),
                  [] (const std::string& dll) { return windowsDlls.count (lowerCase (dll)) == 0; });
    EXPECT_TRUE (foreign.empty()) << "imports DLLs that are not part of Windows: " << joined (foreign);
}

TEST_P (WindowsFile, ExportsTheVst3EntryPointsOnlyFromTheDll)
{
    const PeFile pe (readFile (path));
    const auto exports = pe.exportedNames();
    ASSERT_EQ (exports.error, "");
    const std::set<std::string> names (exports.names.begin(), exports.names.end());
    const std::set<std::string> entryPoints { "ExitDll", "GetPluginFactory", "InitDll" };

    if (isDll())
    {
        for (const auto& entryPoint : entryPoints)
            EXPECT_EQ (names.count (entryPoint), 1u) << "the DLL does not export " << entryPoint;

        // Nothing else: with no export marked, the linker would export every symbol.
        std::vector<std::string> others;
        // Both ranges come from std::set and so are sorted, as set_difference requires. The
        // message lists at most the first five extras.
        std::set_difference (names.begin(), names.end(), entryPoints.begin(), entryPoints.end(), std::back_inserter (others));
        EXPECT_TRUE (others.empty()) << others.size() << " other exports, such as "
                                     << joined (std::vector<std::string> (others.begin(), others.begin() + std::min<std::ptrdiff_t> (5, std::ssize (others))));
    }
    else
    {
        // The application must export none of the three names; other exports are allowed there.
        for (const auto& entryPoint : entryPoints)
            EXPECT_EQ (names.count (entryPoint), 0u) << "the application exports " << entryPoint;
    }
}

// A damaged file must fail the checks above with a reason, not crash them or pass them on
// half a list: the reader is given the file cut short inside each structure it reads.
TEST_P (WindowsFile, ReaderReportsAFileCutShort)
{
    const auto bytes = readFile (path);
    const PeFile whole (bytes);
    ASSERT_EQ (whole.error(), "");

    IMAGE_DOS_HEADER dos {};
    ASSERT_TRUE (readAt (bytes, 0, dos));
    // e_lfanew is the file offset of the "PE\0\0" signature, and the header cuts below are
    // measured from it.
    const auto ntAt = static_cast<size_t> (dos.e_lfanew);
    // The import directory's RVA is turned into a file offset within the whole file. A file
    // without one fails here, before any cut is made.
    const auto importsAt = whole.fileOffsetOf (whole.directory (IMAGE_DIRECTORY_ENTRY_IMPORT).VirtualAddress);
    ASSERT_TRUE (importsAt.has_value());
    IMAGE_IMPORT_DESCRIPTOR first {};
    ASSERT_TRUE (readAt (bytes, *importsAt, first));
    const auto firstNameAt = whole.fileOffsetOf (first.Name);
    ASSERT_TRUE (firstNameAt.has_value());

    // Each offset lands inside one structure. Half of the 64-byte DOS header is 32. The optional
    // header starts after the 4-byte signature and the 20-byte file header, so +100 falls within
    // it. The section table starts after SizeOfOptionalHeader, so +20 falls within its first
    // 40-byte entry. Half an import descriptor is 10 bytes. Example: with e_lfanew 128, the
    // optional-header cut is at byte 252.
    const std::pair<const char*, size_t> cuts[] {
        { "empty",                        0 },
        { "inside the DOS header",        sizeof (IMAGE_DOS_HEADER) / 2 },
        { "inside the PE signature",      ntAt + 2 },
        { "inside the optional header",   ntAt + sizeof (DWORD) + sizeof (IMAGE_FILE_HEADER) + 100 },
        { "inside the section table",     ntAt + sizeof (DWORD) + sizeof (IMAGE_FILE_HEADER) + whole.fileHeader().SizeOfOptionalHeader + 20 },
        { "inside the import directory",  *importsAt + sizeof (IMAGE_IMPORT_DESCRIPTOR) / 2 },
        { "inside the first DLL name",    *firstNameAt + 2 },
    };
    for (const auto& [where, length] : cuts)
    {
        SCOPED_TRACE (std::string ("cut ") + where + " at byte " + std::to_string (length));
        // Each cut must be shorter than the file; otherwise the truncated copy would be the whole
        // file.
        ASSERT_LT (length, bytes.size());
        const PeFile cut (Bytes (bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t> (length)));
        const auto imports = cut.importedDlls();
        // importedDlls must report an error for every cut. If it does not, the names it read are
        // shown.
        EXPECT_FALSE (imports.error.empty()) << "read as whole: " << joined (imports.names);
    }
}

// The name generator turns each label into the last part of the test names, as in
// Deliverables/WindowsFile.ImportsOnlyDllsThatShipWithWindows/Vst3.
INSTANTIATE_TEST_SUITE_P (Deliverables, WindowsFile, ::testing::ValuesIn (deliverableFiles),
                          [] (const ::testing::TestParamInfo<DeliverableFile>& file) { return std::string (file.param.label); });

} // namespace
