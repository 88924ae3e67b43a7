#include "V8/ScriptText.h"

#include <cstddef>
#include <cstdint>

namespace Halvenmark::V8 {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kLastCode = 0x10FFFF;

bool IsSurrogate(char32_t code)
{
    return code >= 0xD800 && code <= 0xDFFF;
}

// The length of the sequence a lead byte starts and the bits it carries; 0
// for a byte that starts none.
size_t SequenceLength(uint8_t lead, char32_t& bits)
{
    if (lead < 0x80)
    {
        bits = lead;
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF)
    {
        bits = lead & 0x1Fu;
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF)
    {
        bits = lead & 0x0Fu;
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4)
    {
        bits = lead & 0x07u;
        return 4;
    }
    return 0;
}

// The code of the sequence at i, and in used the bytes it takes; a sequence
// that is no UTF-8 gives the replacement and takes its lead byte and the
// continuation bytes read before the fault, so that the next sequence
// starts at the byte that broke it.
char32_t DecodeAt(std::string_view utf8, size_t i, size_t& used)
{
    char32_t code = 0;
    const size_t length = SequenceLength(static_cast<uint8_t>(utf8[i]), code);
    used = 1;
    if (length == 0)
        return kReplacement;
    for (size_t k = 1; k < length; ++k)
    {
        if (i + k >= utf8.size() || (static_cast<uint8_t>(utf8[i + k]) & 0xC0u) != 0x80u)
            return kReplacement;
        code = (code << 6) | (static_cast<uint8_t>(utf8[i + k]) & 0x3Fu);
        used = k + 1;
    }
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    if (overlong || IsSurrogate(code) || code > kLastCode)
        return kReplacement;
    return code;
}

void AppendUtf8(std::string& out, char32_t code)
{
    if (code < 0x80)
        out.push_back(static_cast<char>(code));
    else if (code < 0x800)
    {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
    else if (code < 0x10000)
    {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
    else
    {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

} // namespace

std::wstring WidenScriptText(std::string_view utf8)
{
    std::wstring out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();)
    {
        size_t used = 1;
        out.push_back(static_cast<wchar_t>(DecodeAt(utf8, i, used)));
        i += used;
    }
    return out;
}

std::string NarrowScriptText(std::wstring_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
    {
        // wchar_t may be signed: its bits are the code.
        char32_t code = static_cast<char32_t>(static_cast<uint32_t>(text[i]));
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size())
        {
            const auto low = static_cast<char32_t>(static_cast<uint32_t>(text[i + 1]));
            if (low >= 0xDC00 && low <= 0xDFFF)
            {
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        AppendUtf8(out, IsSurrogate(code) || code > kLastCode ? kReplacement : code);
    }
    return out;
}

} // namespace Halvenmark::V8
