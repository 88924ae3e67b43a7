/*
 * Walks one datagram front to back and stops at the first fault. Check starts a Walker at Element,
 * which picks Bundle or Message by the first byte; Bundle calls Element again for each of its
 * parts, one level deeper. Message measures strings with StringEnd and moves a cursor through the
 * argument bytes as the type tags call for them. A failure is stored in m_fault, and false then
 * travels up through the callers to Check.
 */
#include "Core/Net/OscPacketValidator.h"

#include <cstring>

namespace Halvenmark::Core {

namespace {

// Eight bytes with the terminating zero, so the comparison in Bundle also proves that the tag ends
// there.
constexpr char kBundleTag[8] = {'#', 'b', 'u', 'n', 'd', 'l', 'e', '\0'};

uint32_t ReadBig32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// Walks one datagram; offsets are from its first byte, and every range is
// [begin, end) with end at most the datagram's size.
class Walker
{
public:
    explicit Walker(const uint8_t* data) : m_data(data) {}

    // Bundle relies on both size checks here: with begin and end multiples of four, its size
    // fields and StringEnd's rounding stay aligned to the datagram.
    bool Element(int32_t begin, int32_t end, int depth)
    {
        const int32_t size = end - begin;
        if (size <= 0)
            return Fail("an element is empty", begin);
        if (size % 4 != 0)
            return Fail("an element's size is not a multiple of four", begin);
        // The library reads anything that starts with '#' as a bundle.
        return m_data[begin] == '#' ? Bundle(begin, end, depth) : Message(begin, end);
    }

    OscPacketFault m_fault;

private:
    // Returns false so that a caller can record the fault and leave in one statement.
    bool Fail(const char* reason, int32_t offset)
    {
        m_fault.reason = reason;
        m_fault.offset = offset;
        return false;
    }

    bool Bundle(int32_t begin, int32_t end, int depth)
    {
        // The datagram itself is depth 0, so sixteen nested bundles (depths 0 to 15) pass and a
        // seventeenth is refused. A message inside the sixteenth still passes.
        if (depth >= OscPacketValidator::kMaxBundleDepth)
            return Fail("bundles are nested too deep", begin);
        if (end - begin < OscPacketValidator::kBundleHeaderSize)
            return Fail("a bundle is shorter than its header and time tag", begin);
        if (std::memcmp(m_data + begin, kBundleTag, sizeof(kBundleTag)) != 0)
            return Fail("an element starting with '#' is not a bundle", begin);
        // Every size here is a multiple of four, so each element's size field
        // is whole.
        int32_t at = begin + OscPacketValidator::kBundleHeaderSize;
        // A bundle of exactly 16 bytes skips the loop and is valid with no elements.
        while (at < end)
        {
            // A size of 2^31 or more turns negative in the conversion and is refused by the next
            // check.
            const int32_t size = int32_t(ReadBig32(m_data + at));
            if (size <= 0)
                return Fail("a bundle element's size is not positive", at);
            if (size % 4 != 0)
                return Fail("a bundle element's size is not a multiple of four", at);
            // Written as a subtraction because at + 4 + size could overflow for a huge size. At
            // least four bytes remain here, so the right side is not negative.
            if (size > end - at - 4)
                return Fail("a bundle element runs past the end of its bundle", at);
            if (!Element(at + 4, at + 4 + size, depth + 1))
                return false;
            at += 4 + size;
        }
        return true;
    }

    // The offset just past the zero padding of the string at `at`, or -1
    // with the fault set.
    int32_t StringEnd(int32_t at, int32_t end, const char* what)
    {
        const void* zero = std::memchr(m_data + at, 0, size_t(end - at));
        if (!zero)
        {
            Fail(what, at);
            return -1;
        }
        const int32_t terminator = int32_t(static_cast<const uint8_t*>(zero) - m_data);
        // Rounds up to the next multiple of four past the terminator: a zero at offset 3 gives 4,
        // one at 4 or 5 gives 8.
        const int32_t padded = (terminator + 4) & ~3;
        if (padded > end)
        {
            Fail(what, at);
            return -1;
        }
        for (int32_t i = terminator + 1; i < padded; ++i)
            if (m_data[i] != 0)
            {
                Fail("a string's padding is not zero", i);
                return -1;
            }
        return padded;
    }

    bool Message(int32_t begin, int32_t end)
    {
        const int32_t tags = StringEnd(begin, end, "the address is not terminated inside the message");
        if (tags < 0)
            return false;
        // Has to come before the read of m_data[tags], which would otherwise lie past the element.
        if (tags == end)
            return true; // an address alone: no arguments
        if (m_data[tags] != ',')
            return Fail("the type tags do not start with ','", tags);
        // The first argument starts where the type tags' padding ends. From here on argument stays
        // a multiple of four and at most end.
        int32_t argument = StringEnd(tags, end, "the type tags are not terminated inside the message");
        if (argument < 0)
            return false;
        int arrays = 0;
        // Needs no bound of its own, since StringEnd has already found the zero that ends the
        // tags.
        for (int32_t tag = tags + 1; m_data[tag] != 0; ++tag)
        {
            int32_t need = 0;
            switch (m_data[tag])
            {
            // These tags take no argument bytes, so need stays 0.
            case 'T':
            case 'F':
            case 'N':
            case 'I':
                break;
            case '[':
                ++arrays;
                break;
            // Checked at each bracket, not just by the final count, so that "][" is refused
            // although it balances.
            case ']':
                if (--arrays < 0)
                    return Fail("an array closes that was not opened", tag);
                break;
            case 'i':
            case 'f':
            case 'c':
            case 'r':
            case 'm':
                need = 4;
                break;
            case 'h':
            case 't':
            case 'd':
                need = 8;
                break;
            case 's':
            case 'S':
                if (argument >= end)
                    return Fail("a string argument is missing", argument);
                argument = StringEnd(argument, end, "a string argument is not terminated inside the message");
                if (argument < 0)
                    return false;
                break;
            case 'b':
            {
                if (end - argument < 4)
                    return Fail("a blob's size is cut off", argument);
                // Compared in 64 bits: the size is unsigned and may be near
                // 2^32, where rounding it up to four would wrap.
                const int64_t blob = (int64_t(ReadBig32(m_data + argument)) + 3) & ~int64_t(3);
                // A stated size of 5 rounds to 8 and needs 12 bytes with its size field. Only
                // after this check does the rounded size surely fit the int32_t cast below.
                if (blob > int64_t(end - argument - 4))
                    return Fail("a blob runs past the end of the message", argument);
                argument += 4 + int32_t(blob);
                break;
            }
            default:
                return Fail("a type tag is not one of the known types", tag);
            }
            // Strings and blobs arrive with need 0, having moved argument themselves.
            if (need > end - argument)
                return Fail("an argument runs past the end of the message", argument);
            argument += need;
        }
        if (arrays != 0)
            return Fail("an array is not closed", tags);
        return true;
    }

    const uint8_t* m_data;
};

} // namespace

bool OscPacketValidator::Check(const char* data, int32_t size, OscPacketFault* fault)
{
    Walker walker(reinterpret_cast<const uint8_t*>(data));
    bool good = false;
    // Nothing has read through the pointer yet, so a null one ends here with offset 0.
    if (!data || size <= 0)
        walker.m_fault.reason = "the datagram is empty";
    else
        good = walker.Element(0, size, 0);
    // On success the caller's fault is left as it was.
    if (!good && fault)
        *fault = walker.m_fault;
    return good;
}

} // namespace Halvenmark::Core
