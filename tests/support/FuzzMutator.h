/*
    Random and mutated text for the fuzz tests of what comes from outside: random
    bytes, odd number texts, and edits of a good text (cuts, flipped bits, stray
    markup, references complete or not, comments, CDATA sections, instructions).
*/
#pragma once

#include "ParameterLayout.h"

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>

namespace taluvero::test
{

// Iterations per generator; TALUVERO_FUZZ_ITERATIONS raises it for longer runs.
inline int iterations()
{
    if (const char* text = std::getenv ("TALUVERO_FUZZ_ITERATIONS"))
        return std::max (1, std::atoi (text));
    return 10000;
}

class Mutator
{
public:
    explicit Mutator (unsigned seed) : rng (seed) {}

    int below (int n) { return std::uniform_int_distribution<int> (0, n - 1) (rng); }
    bool chance (int percent) { return below (100) < percent; }

    std::string randomBytes (int maxLength)
    {
        std::string s (static_cast<std::size_t> (below (maxLength + 1)), '\0');
        for (auto& c : s)
            c = static_cast<char> (below (256));
        return s;
    }

    // Something a parser may choke on, in place of a value.
    std::string oddValue()
    {
        static const char* const values[] = {
            "nan", "NaN", "-nan", "inf", "-inf", "1e39", "-1e39", "1e-45", "", " ", "abc", "0x10", "--1",
            "3.4028236e38", "99999999999999999999", "-0", "1,5", "½", "\xff\xfe", "7e", ".", "+", "1e999999",
        };
        if (chance (50))
            return values[below (static_cast<int> (std::size (values)))];
        return std::to_string (std::uniform_real_distribution<double> (-1.0e6, 1.0e6) (rng));
    }

    std::string mutateText (std::string text)
    {
        const int edits = 1 + below (4);
        for (int e = 0; e < edits && ! text.empty(); ++e)
        {
            const auto pos = static_cast<std::size_t> (below (static_cast<int> (text.size())));
            switch (below (9))
            {
                case 0: text.erase (pos, static_cast<std::size_t> (below (20))); break;
                case 1: text.insert (pos, randomBytes (8)); break;
                case 2: text[pos] = static_cast<char> (text[pos] ^ (1 << below (8))); break;
                case 3: text.insert (pos, std::string (static_cast<std::size_t> (below (50)), "<>/\"=&;"[below (7)])); break;
                case 4: text.insert (pos, "<PARAM id=\"" + std::string (parameterIds[static_cast<std::size_t> (below (17))]) + "\" value=\"" + oddValue() + "\"/>"); break;
                case 5:
                {
                    // Character references, complete or not.
                    const std::string references[] = { "&#" + std::to_string (below (0x120000)) + ";", "&#x" + std::to_string (below (100000)),
                                                       "&", "&#", "&#x", "&amp", "&lt;", "&unknown;", "&#x110000;", "&#0;" };
                    text.insert (pos, references[below (static_cast<int> (std::size (references)))]);
                    break;
                }
                case 6: text.resize (pos); break;
                case 7:
                {
                    // Comments, CDATA sections and processing instructions, whole or in part,
                    // with what the reader must not take as a reference inside.
                    const std::string constructs[] = { "<!--", "-->", "<![CDATA[", "]]>", "<?", "?>", "<!-- & -->", "<![CDATA[&#x]]>",
                                                       "<?x &?>", "<!-->&", "<?>&#x", "=x " };
                    text.insert (pos, constructs[below (static_cast<int> (std::size (constructs)))]);
                    break;
                }
                default:
                {
                    // Replace one value attribute's content.
                    const auto v = text.find ("value=\"", pos);
                    if (v != std::string::npos)
                    {
                        const auto end = text.find ('"', v + 7);
                        if (end != std::string::npos)
                            text.replace (v + 7, end - v - 7, oddValue());
                    }
                }
            }
        }
        return text;
    }

    // An attribute or element name a state may hold: XML's own names of every kind, names
    // that start with "base64:", names not in ASCII, long ones that share their start, and
    // now and then one that is no XML name at all.
    std::string oddName()
    {
        static const char* const starts[] = {
            "a", "base64:", "base64:a", "base64:value", "_", ":", "x:y", "\xc3\xa9t\xc3\xa9", "\xe6\x97\xa5\xe6\x9c\xac", "\xe2\x82\xac",
            "\xf0\x9f\x98\x80", "PARAM", "id", "value", "program", "TaluveroVoice", "1a", "-", ".", "a b", "\xff",
        };
        std::string name = starts[below (static_cast<int> (std::size (starts)))];
        if (chance (30))
            name.append (static_cast<std::size_t> (below (chance (10) ? 3000 : 60)), "abz_-.:09"[below (9)]);
        if (chance (50))
            name += std::to_string (below (1000));
        return name;
    }

    // A value as an attribute named "base64:..." may carry: the framework's encoding ("size."
    // then its own base-64 digits), sizes of any sign and length, with or without digits.
    std::string base64Value()
    {
        static const char* const sizes[] = { "-1", "0", "1", "4", "1000000000", "4294967295", "99999999999999999999", "-2147483648", "", "x" };
        static const char digits[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
        std::string value = sizes[below (static_cast<int> (std::size (sizes)))];
        if (chance (90))
            value += '.';
        for (int n = below (chance (10) ? 2000 : 12); --n >= 0;)
            value += chance (95) ? digits[below (static_cast<int> (std::size (digits)) - 1)] : "&=\"<"[below (4)];
        return value;
    }

    std::mt19937 rng;
};

} // namespace taluvero::test
