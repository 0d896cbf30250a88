/*
    A small reader of the PE format (Windows's executables and DLLs) for the tests that check
    the built files: the headers, the section table, and the names in the import, delay-load
    import and export directories. Every offset is checked against the file before it is
    read, so a damaged or truncated file yields an error text instead of a crash, or instead
    of a partial list taken for the whole one.
*/
#pragma once

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace taluvero::test
{

using Bytes = std::vector<unsigned char>;

// Copies a T from the given offset, when all of it lies inside the bytes.
template <typename T>
bool readAt (const Bytes& bytes, size_t offset, T& out)
{
    if (offset > bytes.size() || sizeof (T) > bytes.size() - offset)
        return false;
    std::memcpy (&out, bytes.data() + offset, sizeof (T));
    return true;
}

struct NameList
{
    std::vector<std::string> names;
    std::string error; // empty when the whole list was read
};

class PeFile
{
public:
    explicit PeFile (Bytes fileBytes) : bytes (std::move (fileBytes)) { readHeaders(); }

    const std::string& error() const { return problem; }
    const IMAGE_FILE_HEADER& fileHeader() const { return header; }
    WORD subsystem() const { return subsystemValue; }
    IMAGE_DATA_DIRECTORY directory (int index) const { return directories[static_cast<size_t> (index)]; }

    std::optional<size_t> fileOffsetOf (DWORD rva) const
    {
        for (const auto& s : sections)
        {
            const auto extent = s.Misc.VirtualSize != 0 ? s.Misc.VirtualSize : s.SizeOfRawData;
            if (rva >= s.VirtualAddress && rva - s.VirtualAddress < extent)
            {
                const auto delta = rva - s.VirtualAddress;
                if (delta >= s.SizeOfRawData) // zero fill, not in the file
                    return std::nullopt;
                return size_t { s.PointerToRawData } + delta;
            }
        }
        return std::nullopt;
    }

    // The DLLs named by the import directory and by the delay-load directory: Windows must
    // find both kinds, the second only later, when the first call is made.
    NameList importedDlls() const
    {
        NameList list;
        if (! problem.empty())
            return { {}, problem };

        readTable<IMAGE_IMPORT_DESCRIPTOR> (IMAGE_DIRECTORY_ENTRY_IMPORT, "import", list,
            [] (const IMAGE_IMPORT_DESCRIPTOR& d) { return d.Name == 0 && d.FirstThunk == 0; },
            [] (const IMAGE_IMPORT_DESCRIPTOR& d) { return d.Name; });
        readTable<IMAGE_DELAYLOAD_DESCRIPTOR> (IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT, "delay-load import", list,
            [] (const IMAGE_DELAYLOAD_DESCRIPTOR& d) { return d.DllNameRVA == 0; },
            [] (const IMAGE_DELAYLOAD_DESCRIPTOR& d) { return d.DllNameRVA; });
        return list;
    }

    NameList exportedNames() const
    {
        if (! problem.empty())
            return { {}, problem };

        const auto dir = directory (IMAGE_DIRECTORY_ENTRY_EXPORT);
        if (dir.VirtualAddress == 0)
            return {};

        IMAGE_EXPORT_DIRECTORY exports {};
        const auto at = fileOffsetOf (dir.VirtualAddress);
        if (! at || ! readAt (bytes, *at, exports))
            return { {}, "the export directory lies outside the file" };

        NameList list;
        for (DWORD i = 0; i < exports.NumberOfNames; ++i)
        {
            DWORD nameRva = 0;
            const auto entry = fileOffsetOf (exports.AddressOfNames + i * sizeof (DWORD));
            if (! entry || ! readAt (bytes, *entry, nameRva))
                return { list.names, "the export name table runs past the end of the file" };
            const auto name = stringAt (nameRva);
            if (! name)
                return { list.names, "an export name lies outside the file" };
            list.names.push_back (*name);
        }
        return list;
    }

private:
    void readHeaders()
    {
        IMAGE_DOS_HEADER dos {};
        if (! readAt (bytes, 0, dos) || dos.e_magic != IMAGE_DOS_SIGNATURE)
            return fail ("no DOS header");

        const auto ntAt = static_cast<size_t> (static_cast<DWORD> (dos.e_lfanew));
        DWORD signature = 0;
        if (! readAt (bytes, ntAt, signature) || signature != IMAGE_NT_SIGNATURE)
            return fail ("no PE signature");

        const auto optionalAt = ntAt + sizeof (DWORD) + sizeof (IMAGE_FILE_HEADER);
        IMAGE_OPTIONAL_HEADER64 optional {};
        if (! readAt (bytes, ntAt + sizeof (DWORD), header)
            || header.SizeOfOptionalHeader < sizeof (optional)
            || ! readAt (bytes, optionalAt, optional))
            return fail ("the file and optional headers are cut short");
        if (optional.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC)
            return fail ("not a 64-bit image");

        subsystemValue = optional.Subsystem;
        const auto count = std::min<DWORD> (optional.NumberOfRvaAndSizes, IMAGE_NUMBEROF_DIRECTORY_ENTRIES);
        std::copy_n (optional.DataDirectory, count, directories.begin());

        const auto sectionsAt = optionalAt + header.SizeOfOptionalHeader;
        sections.resize (header.NumberOfSections);
        for (size_t i = 0; i < sections.size(); ++i)
            if (! readAt (bytes, sectionsAt + i * sizeof (IMAGE_SECTION_HEADER), sections[i]))
                return fail ("the section table is cut short");
    }

    void fail (const char* text) { problem = text; }

    // A NUL-terminated name; the search stops at the end of the file.
    std::optional<std::string> stringAt (DWORD rva) const
    {
        const auto at = fileOffsetOf (rva);
        if (! at || *at >= bytes.size())
            return std::nullopt;
        const auto begin = bytes.begin() + static_cast<std::ptrdiff_t> (*at);
        const auto end = std::find (begin, bytes.end(), '\0');
        if (end == bytes.end())
            return std::nullopt;
        return std::string (begin, end);
    }

    // Reads descriptors until the all-zero one that ends the table.
    template <typename Descriptor, typename IsEnd, typename NameOf>
    void readTable (int index, const std::string& what, NameList& list, IsEnd isEnd, NameOf nameOf) const
    {
        const auto dir = directory (index);
        if (dir.VirtualAddress == 0 || ! list.error.empty())
            return;

        for (DWORD i = 0;; ++i)
        {
            Descriptor d {};
            const auto at = fileOffsetOf (dir.VirtualAddress + i * sizeof (Descriptor));
            if (! at || ! readAt (bytes, *at, d))
                return void (list.error = "the " + what + " directory runs past the end of the file");
            if (isEnd (d))
                return;
            const auto name = stringAt (nameOf (d));
            if (! name)
                return void (list.error = "a DLL name of the " + what + " directory lies outside the file");
            list.names.push_back (*name);
        }
    }

    Bytes bytes;
    std::string problem;
    IMAGE_FILE_HEADER header {};
    WORD subsystemValue = 0;
    std::array<IMAGE_DATA_DIRECTORY, IMAGE_NUMBEROF_DIRECTORY_ENTRIES> directories {};
    std::vector<IMAGE_SECTION_HEADER> sections;
};

} // namespace taluvero::test
