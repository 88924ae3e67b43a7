/*
 * Checks the ProjectText helpers in both directions: formatting and writing values out, and
 * detecting the encoding, decoding and parsing them back. Number expectations come from literals
 * or from the C library run in a "C" locale, so results may not depend on the locale in force.
 * Text expectations turn on the byte A2, which stands in for a double quote inside an attribute
 * and can also be the tail of a UTF-8 sequence. That is why the encoding is decided for a whole
 * file before its values are decoded.
 */
#include "FXBase/Loader/ProjectText.h"

#include <gtest/gtest.h>

#include <locale.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "Core/File/MemStream.h"
#include "Core/Xml/XmlDocument.h"
#include "FXBase/FXBaseTestSupport.h"

namespace Halvenmark::FXBase {
namespace {

using ProjectText::Encoding;
using ProjectText::ValueKind;

// Takes the arguments as a braced list and starts from an empty string, so a test compares just
// what one Format call produced.
std::string Formatted(const char* format, std::initializer_list<ProjectText::Arg> args)
{
    std::string out;
    ProjectText::Format(out, format, args);
    return out;
}

TEST(ProjectTextTest, FormatsNumbersAndTextsAsPrintfInTheCLocale)
{
    struct Case
    {
        std::string got;
        std::string expected;
    };
    // The small negative number rounds to zero at six decimals but keeps its sign, as printf does.
    // The literal is split after \xA2 because a following b would be read as another hex digit of
    // the escape.
    const Case cases[] = {
        {Formatted("%d", {-5}), "-5"},
        {Formatted("%f", {0.1234567f}), "0.123457"},
        {Formatted("%.8f", {0.1234567f}), "0.12345670"},
        {Formatted("%f", {-0.0000001}), "-0.000000"},
        {Formatted("%f", {1e20}), "100000000000000000000.000000"},
        {Formatted("a=\"%s\" b=\"%d\"%%", {"x", 3}), "a=\"x\" b=\"3\"%"},
        // A double quote inside a value must not end the attribute.
        {Formatted("name=\"%s\"", {"a\" classId=\"b"}), "name=\"a\xA2 classId=\xA2" "b\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected);
}

TEST(ProjectTextTest, NumbersIgnoreADecimalCommaLocale)
{
    Testing::DecimalCommaLocale locale;
    if (!locale.Available())
        GTEST_SKIP() << "no decimal-comma locale can be made here";
    // Printing through the C library first proves that the comma locale is active; without this
    // the checks below could pass in a plain locale and show nothing.
    char printed[32];
    std::snprintf(printed, sizeof(printed), "%.1f", 1.5);
    ASSERT_STREQ(printed, "1,5");  // the locale is in force

    EXPECT_EQ(Formatted("%f,%f", {1.5, -2.25}), "1.500000,-2.250000");
    EXPECT_DOUBLE_EQ(ProjectText::ParseFloat("1.25"), 1.25);
    // The comma ends the number even though it is the decimal sign of the active locale, so
    // "3.5,4" gives 3.5 and not 3.
    EXPECT_DOUBLE_EQ(ProjectText::ParseFloat(std::string_view("3.5,4")), 3.5);
}

TEST(ProjectTextTest, ParsesLikeAtofAndAtoi)
{
    EXPECT_DOUBLE_EQ(ProjectText::ParseFloat("  -2.5e1xyz"), -25.0);
    EXPECT_DOUBLE_EQ(ProjectText::ParseFloat("abc"), 0.0);
    EXPECT_DOUBLE_EQ(ProjectText::ParseFloat(""), 0.0);
    EXPECT_EQ(ProjectText::ParseInt("2.9"), 2);
    EXPECT_EQ(ProjectText::ParseInt(" -17 "), -17);
    // 99999999999 does not fit 32 bits, and the result saturates at the maximum instead of
    // wrapping.
    EXPECT_EQ(ProjectText::ParseInt("99999999999"), INT32_MAX);
    // Whatever the shortcut for plain decimals, every form reads as the
    // library reads it, clamped to 32 bits.
    for (const char* text : {"0", "-0", "7", "-7", "123456789", "-123456789", "999999999", "1234567890",
                             "-2147483648", "2147483647", "2147483648", "-2147483649", "0012", "-", "", "+5",
                             " 42", "\t-3", "12abc", "-9x", "00000000001", "1e3", "--4", "-+4"})
    {
        SCOPED_TRACE(text);
        // The reference is computed in 64 bits and clamped afterwards, so "2147483648" is expected
        // as 2147483647 and "-2147483649" as -2147483648.
        const long long expected = std::strtoll(text, nullptr, 10);
        EXPECT_EQ(ProjectText::ParseInt(text),
                  static_cast<int32_t>(std::clamp<long long>(expected, INT32_MIN, INT32_MAX)));
    }
    // Truncation goes toward zero, so -2.9 gives -2 and not -3; 3e10 lies beyond the 32-bit range
    // and saturates.
    EXPECT_EQ(ProjectText::TruncateToInt(-2.9f), -2);
    EXPECT_EQ(ProjectText::TruncateToInt(3e10f), INT32_MAX);
}

TEST(ProjectTextTest, ReadsEveryNumberToTheSameBitsAsTheCLibrary)
{
    // Plain decimals take a shortcut; every form, plain or not, must give the
    // very double the C library gives in the "C" locale, through both the
    // string and the string-view entry.
    const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    ASSERT_NE(c, static_cast<locale_t>(0));
    // The list mixes signed zeros, bare signs and points, hex, infinities, NaNs, subnormals,
    // overflow and underflow. 9007199254740993 is 2^53 + 1, which a double cannot hold, so it
    // tests rounding of a tie.
    for (const char* text :
         {"0", "-0", "0.5", "-.5", ".25", "1.", "1.e5", "1e", "1e+", "1e-3", "1E5", "3.4028235e38", "1e308", "1e309",
          "-1e400", "1e-320", "4.9e-324", "2e-324", "1e-400", "0.1000000000000000055511151231257827", "1234567890123456789012",
          "0x10", "-0x1p3", "0X1A", "inf", "-inf", "nan", "-nan", "+1.5", " 2", "\t-3", ".", "-", "-.", "1,5", "7abc",
          "000123.4500", "9007199254740993", "2.2250738585072011e-308", "1.7976931348623157e308", "1.7976931348623159e308",
          "0.500000", "-0.000000", "123456.789012", "0.1", "0.3", "2.675", "9007199254740992", "9007199254740992.5",
          "1234567890123456789", "0.0000000000000000000001", "0.00000000000000000000001", "1.5x", "7.", "-7.25,3",
          "1.5E3", "00.5", "1.2.3", "-5-"})
    {
        SCOPED_TRACE(text);
        const double expected = strtod_l(text, nullptr, c);
        const double fromText = ProjectText::ParseFloat(text);
        const double fromView = ProjectText::ParseFloat(std::string_view(text));
        // Comparing bit patterns tells -0.0 from 0.0 and lets NaN match itself, neither of which a
        // floating-point comparison would do.
        EXPECT_EQ(std::bit_cast<uint64_t>(fromText), std::bit_cast<uint64_t>(expected));
        EXPECT_EQ(std::bit_cast<uint64_t>(fromView), std::bit_cast<uint64_t>(expected));
    }
    // The values a project writes: printed doubles and floats of every size.
    std::mt19937_64 random(52);
    // The value is ten raised to this exponent, so sizes spread evenly over the magnitudes from
    // 1e-12 to 1e17 instead of crowding at the top.
    std::uniform_real_distribution<double> exponent(-12.0, 17.0);
    for (int32_t i = 0; i < 4000; ++i)
    {
        const double value = (i % 2 ? -1.0 : 1.0) * std::pow(10.0, exponent(random));
        for (const char* format : {"%f", "%.3f", "%.6g", "%.9g", "%.17g", "%.12f"})
        {
            char text[64];
            // Every third value is narrowed to float and widened again, which gives the digit
            // patterns of a stored float; the rest keep full double precision.
            std::snprintf(text, sizeof(text), format, i % 3 ? value : static_cast<double>(static_cast<float>(value)));
            const double expected = strtod_l(text, nullptr, c);
            // A failure is reported only on a mismatch and names the text, since the loop makes
            // 24000 of them.
            if (std::bit_cast<uint64_t>(ProjectText::ParseFloat(text)) != std::bit_cast<uint64_t>(expected) ||
                std::bit_cast<uint64_t>(ProjectText::ParseFloat(std::string_view(text))) !=
                    std::bit_cast<uint64_t>(expected))
                ADD_FAILURE() << text;
        }
    }
    // A view ends where its text has a NUL, as the library's string does.
    EXPECT_EQ(ProjectText::ParseFloat(std::string_view("2.5\0" "7", 5)), 2.5);
    freelocale(c);
}

TEST(ProjectTextTest, WritesLineFeedsAsCarriageReturnLineFeedAndCutsNothing)
{
    Core::MemStream stream;
    // At 100 KiB, used twice in one call, the value would expose a fixed-size buffer in the
    // writer.
    const std::string value(100 * 1024, 'x');
    // One line feed sits in the argument and one in the format; both must come out as CR LF.
    ASSERT_TRUE(ProjectText::Write(&stream, "\t<A v=\"%s\">\n", {value + "\n" + value}));
    const std::string written(reinterpret_cast<const char*>(stream.GetData()), stream.GetSize());
    EXPECT_EQ(written, "\t<A v=\"" + value + "\r\n" + value + "\">\r\n");
    EXPECT_FALSE(ProjectText::Write(nullptr, "x"));
}

TEST(ProjectTextTest, DecidesTheEncodingPerFile)
{
    struct Case
    {
        const char* text;
        Encoding expected;
    };
    // One sequence that is neither valid UTF-8 nor a lone A2 makes the whole text Legacy. A lone
    // A2 alone does not: in "\xD0\xA2 and a quote \xA2" the first A2 completes a character and the
    // second stands by itself, so the text stays Utf8.
    const Case cases[] = {
        {"plain", Encoding::Utf8},
        {"\xC2\xA2 cent", Encoding::Utf8},                 // "¢"
        {"\xD0\xA2 and a quote \xA2", Encoding::Utf8},     // "Т" and a lone stand-in
        {"\xE2\x82\xAC\xA2", Encoding::Utf8},              // "€" then a quote
        {"M\xE4" "dchen \xA2", Encoding::Legacy},          // "ä" of the Windows set
        {"\xC4\xA2", Encoding::Utf8},                      // reads as "Ģ": valid UTF-8
        {"end \xC3", Encoding::Legacy},                    // a cut sequence
        {"\xED\xA0\x80", Encoding::Legacy},                // a surrogate
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ProjectText::DetectEncoding(c.text), c.expected);
    }
}

TEST(ProjectTextTest, DecodesTheQuoteStandInByTheFilesEncoding)
{
    struct Case
    {
        const char* raw;
        Encoding encoding;
        ValueKind kind;
        const char* expected;
    };
    // In Utf8 an A2 that completes a character is kept, so D0 A2 A2 becomes D0 A2 and a quote. In
    // Legacy the same byte is a quote even after C4, except in a Name. The last row shows that
    // entities and line ends pass through undecoded.
    const Case cases[] = {
        {"a\xA2" "b", Encoding::Utf8, ValueKind::String, "a\"b"},
        {"a\xA2" "b", Encoding::Utf8, ValueKind::Name, "a\"b"},
        {"\xC2\xA2", Encoding::Utf8, ValueKind::String, "\xC2\xA2"},
        {"\xD0\xA2\xA2", Encoding::Utf8, ValueKind::String, "\xD0\xA2\""},
        // A stored "Ä followed by a quote.
        {"\xC4\xA2", Encoding::Legacy, ValueKind::String, "\xC4\""},
        {"\xA2", Encoding::Legacy, ValueKind::String, "\""},
        // Older writers never replaced quotes in names.
        {"\xA2", Encoding::Legacy, ValueKind::Name, "\xA2"},
        {"&amp;<>\t\r\r\n", Encoding::Utf8, ValueKind::String, "&amp;<>\t\r\r\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(ProjectText::DecodeValue(c.raw, c.encoding, c.kind), c.expected);
    }
}

TEST(ProjectTextTest, TreeHoldsAttributeValuesRawAsTheStreamingReaderDoes)
{
    // Several of these are not legal in strict XML attributes or would be changed by a normalising
    // parser, such as "<", "&amp;" and the tab; the tree must return them byte for byte.
    const char* values[] = {
        "<", ">", "a & b", "&amp;", "&#13;&lt;", "\t", "line\r\r\nnext", "\xC2\xA2", "\xD0\xA2",
        "\xE4",  // a lead byte of UTF-8 right before the closing quote
    };
    for (const char* value : values)
    {
        SCOPED_TRACE(value);
        const std::string text = std::string("<?xml version=\"1.0\"?>\r\n<Root>\r\n\t<A value=\"") + value +
                                 "\" next=\"1\"/>\r\n</Root>\r\n";
        Core::XmlDocument document;
        ASSERT_TRUE(ProjectText::LoadTree(document, text));
        const Core::XmlNode* element = document.GetRoot()->GetChild(0);
        ASSERT_NE(element, nullptr);
        ASSERT_NE(element->FindAttribute("value"), nullptr);
        EXPECT_EQ(element->FindAttribute("value")->GetValue(), value);
        // The second attribute proves that the value ended at its own quote. After E4, a reader
        // that took the next bytes as the rest of a UTF-8 character would swallow the quote and
        // lose "next".
        ASSERT_NE(element->FindAttribute("next"), nullptr);
        EXPECT_EQ(element->FindAttribute("next")->GetValue(), "1");
    }
}

} // namespace
} // namespace Halvenmark::FXBase
