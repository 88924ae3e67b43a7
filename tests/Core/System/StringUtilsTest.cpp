/*
 * Tests the free string helpers: splitting and joining paths, cutting, comparing and converting
 * text, formatting, tokenizing and percent decoding. Expected results mostly sit in tables, with
 * one loop running the same row through the related functions, so that the std::string and raw
 * buffer forms are held to the same answers. Much of the rest concerns limits: output is cut to
 * fit, with room kept for the terminating zero.
 */
#include "Core/System/StringUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace Halvenmark::Core {
namespace {

struct PathCase
{
    const char* path;
    const char* drive;
    const char* directory;
    const char* name;
    const char* extension;
    // The path after the drive, with the separators at its start removed as well: three
    // backslashes before "a" all go.
    const char* withoutDrive;
};

// The directory keeps its last separator, and either slash counts as one. The extension begins at
// the last dot of the file name, so "file.tar.gz" gives "file.tar" and ".gz", while the dot in
// "dir.d\file" belongs to the directory. A name that starts with its only dot is all extension.
const PathCase kPathCases[] = {
    {"c:\\dir\\sub\\file.tar.gz", "c:", "\\dir\\sub\\", "file.tar", ".gz", "dir\\sub\\file.tar.gz"},
    {"dir.d\\file", "", "dir.d\\", "file", "", "dir.d\\file"},
    {".hidden", "", "", "", ".hidden", ".hidden"},
    {"c:/textures\\maps/a.png", "c:", "/textures\\maps/", "a", ".png", "textures\\maps/a.png"},
    {"c:\\\\\\a\\b.png", "c:", "\\\\\\a\\", "b", ".png", "a\\b.png"},
    {"\\textures\\a.png", "", "\\textures\\", "a", ".png", "textures\\a.png"},
    {"c:\\project\\textures\\a.png", "c:", "\\project\\textures\\", "a", ".png", "project\\textures\\a.png"},
    // A colon after the drive ends the scan; what follows stays with the
    // extension.
    {"c:\\dir\\file.txt:alt", "c:", "\\dir\\", "file", ".txt:alt", "dir\\file.txt:alt"},
    {"dir\\file:alt.x", "", "dir\\", "file", ":alt.x", "dir\\file:alt.x"},
    {"dir\\sub.d\\", "", "dir\\sub.d\\", "", "", "dir\\sub.d\\"},
    {"name.", "", "", "name", ".", "name."},
    {"file", "", "", "file", "", "file"},
    {"c:", "c:", "", "", "", ""},
    {"", "", "", "", "", ""},
};

TEST(StringUtilsTest, SplitsPathsIntoTheirParts)
{
    for (const PathCase& c : kPathCases)
    {
        SCOPED_TRACE(c.path);
        // Preset so that a part the path lacks must be cleared, not just left alone.
        std::string drive = "x", directory = "x", name = "x", extension = "x";
        SplitPath(c.path, drive, directory, name, extension);
        EXPECT_EQ(drive, c.drive);
        EXPECT_EQ(directory, c.directory);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(extension, c.extension);

        EXPECT_EQ(GetDriveFromPath(c.path), c.drive);
        EXPECT_EQ(GetDirectoryFromPath(c.path), c.directory);
        EXPECT_EQ(GetExtensionFromPath(c.path), c.extension);
        EXPECT_EQ(GetFilenameFromPath(c.path), std::string(c.name) + c.extension);
        EXPECT_EQ(GetPathWithoutDrive(c.path), c.withoutDrive);

        char rawDrive[kPathPartBufferSize], rawDirectory[kPathPartBufferSize];
        char rawName[kPathPartBufferSize], rawExtension[kPathPartBufferSize];
        // The sizes are in bytes and include the terminating zero.
        SplitPathRaw(c.path, rawDrive, sizeof(rawDrive), rawDirectory, sizeof(rawDirectory),
                     rawName, sizeof(rawName), rawExtension, sizeof(rawExtension));
        EXPECT_STREQ(rawDrive, c.drive);
        EXPECT_STREQ(rawDirectory, c.directory);
        EXPECT_STREQ(rawName, c.name);
        EXPECT_STREQ(rawExtension, c.extension);
    }
}

TEST(StringUtilsTest, SplitPathRawWritesOnlyRequestedPartsWithinTheirBuffers)
{
    // Exactly sized heap blocks, so a write past the end is caught.
    std::vector<char> name(4, '#');
    SplitPathRaw("c:\\dir\\longname.ext", nullptr, 0, nullptr, 0, name.data(), name.size(),
                 nullptr, 0);
    EXPECT_STREQ(name.data(), "lon");

    const std::string longName(5000, 'n');
    std::vector<char> big(6000, '#');
    SplitPathRaw((longName + ".e").c_str(), nullptr, 0, nullptr, 0, big.data(), big.size(),
                 nullptr, 0);
    // The buffer has room for all 5000 characters, yet the part is cut at the fixed limit;
    // SplitPath below cuts at the same place.
    EXPECT_EQ(std::string(big.data()), std::string(kPathPartBufferSize - 1, 'n'));

    std::string drive, directory, splitName, extension;
    SplitPath("d\\" + longName, drive, directory, splitName, extension);
    EXPECT_EQ(splitName.size(), kPathPartBufferSize - 1);
    // The path may also be one of the outputs.
    std::string path = "c:\\dir\\file.txt";
    // The extension must still come out right although the name is written into the path itself,
    // so the input may not be read again once an output has been stored.
    SplitPath(path, drive, directory, path, extension);
    EXPECT_EQ(directory, "\\dir\\");
    EXPECT_EQ(path, "file");
    EXPECT_EQ(extension, ".txt");
}

TEST(StringUtilsTest, JoinsPathsAddingOnlyMissingSeparators)
{
    struct Case
    {
        const char* drive;
        const char* directory;
        const char* name;
        const char* extension;
        const char* expected;
    };
    // A colon follows the drive, a backslash the directory and a dot precedes the extension, each
    // only if the part is present and lacks it. A directory ending in "/" counts as finished and
    // gets no backslash.
    const Case cases[] = {
        {"c", "dir", "file", "txt", "c:dir\\file.txt"},
        {"c:", "\\dir/", "file", ".txt", "c:\\dir/file.txt"},
        {"", "dir\\", "file", "", "dir\\file"},
        {"", "", "file", "gz", "file.gz"},
        {"d", "", "", "", "d:"},
        {"", "", "", "", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(MakePath(c.drive, c.directory, c.name, c.extension), c.expected);
        char raw[kPathBufferSize];
        MakePathRaw(raw, sizeof(raw), c.drive, c.directory, c.name, c.extension);
        EXPECT_STREQ(raw, c.expected);
    }
}

TEST(StringUtilsTest, JoinedPathsAreCutAtTheirLimit)
{
    const std::string directory(3000, 'd');
    const std::string joined = MakePath("c", directory, "name", "ext");
    // The 3000 characters of the directory already exceed the limit, so name and extension are
    // lost and the start is kept.
    EXPECT_EQ(joined.size(), kPathBufferSize - 1);
    EXPECT_EQ(joined.substr(0, 3), "c:d");

    std::vector<char> small(6, '#');
    MakePathRaw(small.data(), small.size(), "c", "dir", "file", "txt");
    // Six bytes take the five characters "c:dir" and the terminating zero; the cut falls just
    // before the separator.
    EXPECT_STREQ(small.data(), "c:dir");
    // Null parts are treated as absent and add no separators.
    MakePathRaw(small.data(), small.size(), nullptr, nullptr, "f", nullptr);
    EXPECT_STREQ(small.data(), "f");
}

TEST(StringUtilsTest, SubstringsAreCutToTheText)
{
    EXPECT_EQ(StringLeft("abc", 5), "abc");
    EXPECT_EQ(StringLeft("abcdef", 2), "ab");
    EXPECT_EQ(StringRight("abcdef", 2), "ef");
    EXPECT_EQ(StringRight("abc", 5), "abc");
    EXPECT_EQ(SubString("abcdef", 2, 3), "cde");
    EXPECT_EQ(SubString("abcdef", 4, 100), "ef");
    EXPECT_EQ(SubString("abc", 3, 1), "");
    // A start beyond the end gives an empty string, where std::string::substr would throw.
    EXPECT_EQ(SubString("abc", 4, 1), "");
    EXPECT_EQ(SubString(std::u16string(u"\u4E0Aabc"), 0, 2), u"\u4E0Aa");
}

TEST(StringUtilsTest, ComparesBytewiseAndWithoutCase)
{
    struct Case
    {
        const char* a;
        const char* b;
        size_t n;
        // Compare answers only -1, 0 or 1. The other three give the difference of the first
        // unequal characters, the last two after folding to lower case.
        int compare, compareN, noCase, noCaseN;
    };
    // "ab" against "abc" compares the terminating zero with 'c', giving -99. The byte 0xE9 counts
    // as 233, so against 'e' it gives 132; read as a signed char it would come out negative. A
    // length of 0 compares nothing and gives 0.
    const Case cases[] = {
        {"abc", "abc", 3, 0, 0, 0, 0},
        {"abc", "abd", 2, -1, 0, 'c' - 'd', 0},
        {"ABCx", "abcy", 3, -1, 'A' - 'a', 'x' - 'y', 0},
        {"ABCx", "abcy", 4, -1, 'A' - 'a', 'x' - 'y', 'x' - 'y'},
        {"ab", "abc", 5, -1, -'c', -'c', -'c'},
        {"ab", "ab", 5, 0, 0, 0, 0},
        {"\xE9", "e", 1, 1, 0xE9 - 'e', 0xE9 - 'e', 0xE9 - 'e'},
        {"abc", "xyz", 0, -1, 0, 'a' - 'x', 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b + " / " + std::to_string(c.n));
        EXPECT_EQ(Compare(c.a, c.b), c.compare);
        // Swapping the arguments must flip the sign, which holds exactly because Compare returns
        // no other sizes.
        EXPECT_EQ(Compare(c.b, c.a), -c.compare);
        EXPECT_EQ(CompareN(c.a, c.b, c.n), c.compareN);
        EXPECT_EQ(CompareNoCase(c.a, c.b), c.noCase);
        EXPECT_EQ(CompareNoCaseN(c.a, c.b, c.n), c.noCaseN);
    }
    // A std::string is compared up to its first zero byte, as a C string.
    EXPECT_EQ(Compare(std::string("ab\0c", 4), "ab"), 0);
}

TEST(StringUtilsTest, CaseConversionTouchesOnlyLetters)
{
    const std::string guid = "{3f2504e0-4f89-11d3-9a0c-0305e82c3301}";
    const std::string upper = "{3F2504E0-4F89-11D3-9A0C-0305E82C3301}";
    EXPECT_EQ(ToUpper(guid), upper);
    EXPECT_EQ(ToLower(upper), guid);
    // The byte 0xE9 is a letter in some 8-bit character sets, but only a to z are converted.
    EXPECT_EQ(ToUpper("a\xE9z"), "A\xE9Z");
}

TEST(StringUtilsTest, FormatStringFormatsAndCutsAtItsLimit)
{
    EXPECT_EQ(FormatString("%d-%s-%.2f", 42, "x", 1.5), "42-x-1.50");
    const std::string longText(20000, 'x');
    const std::string formatted = FormatString("%s!", longText.c_str());
    EXPECT_EQ(formatted.size(), kFormatBufferSize - 1);
    // The exclamation mark falls beyond the limit, so just the start of the long text remains.
    EXPECT_EQ(formatted, std::string(kFormatBufferSize - 1, 'x'));

    EXPECT_EQ(FloatToString(3.14159, 2), "3.14");
    // 2.5 is an exact tie, which printf rounding to even takes down to 2.
    EXPECT_EQ(FloatToString(2.5, 0), "2");
    EXPECT_EQ(FloatToString(-1.0, 3), "-1.000");
    // A negative count of decimals acts as 0. Handed to printf as it is, it would be ignored and
    // give six decimals.
    EXPECT_EQ(FloatToString(1.25, -4), "1");
}

TEST(StringUtilsTest, TokenizeSkipsEmptyTokens)
{
    EXPECT_EQ(Tokenize(",,a,,b,", ","), (std::vector<std::string>{"a", "b"}));
    // The second argument is a set of single characters, not one separator string.
    EXPECT_EQ(Tokenize("1 2,3", ", "), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_TRUE(Tokenize(",,,", ",").empty());

    std::vector<std::string> list = {"kept"};
    Tokenize(list, "a;b", ";");
    EXPECT_EQ(list, (std::vector<std::string>{"kept", "a", "b"}));
}

TEST(StringUtilsTest, HexValueReadsOneDigitOfEitherCase)
{
    // '/' and ':' are the neighbours of '0' and '9' in ASCII, and 'g' and 'G' follow the last
    // hexadecimal letters, so a range that is off by one shows up here.
    const std::pair<char, int> cases[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'F', 15}, {'f', 15},
                                          {'g', -1}, {'G', -1}, {'/', -1}, {':', -1}, {'\0', -1}};
    for (const auto& [c, value] : cases)
        EXPECT_EQ(HexValue(c), value) << int(c);
}

TEST(StringUtilsTest, DecodePercentTurnsWholeEscapesIntoBytes)
{
    struct Case
    {
        // These are std::string because a decoded "%00" puts a zero byte in the result, which a C
        // string would end at.
        std::string text;
        std::string plain;  // plusIsSpace false
        std::string form;   // plusIsSpace true
    };
    // A plus sign becomes a space only if it was written as one: "%2B" yields a plus in both
    // modes. In "%%41" the first percent sign has no two digits after it and is kept, then reading
    // goes on at the next character, where "%41" becomes "A".
    const Case cases[] = {
        {"a%20b", "a b", "a b"},
        {"%2f%2F%41", "//A", "//A"},
        {"a+b%2B", "a+b+", "a b+"},
        {"%00x", std::string("\0x", 2), std::string("\0x", 2)},
        // Escapes without two hexadecimal digits stay as written.
        {"100%", "100%", "100%"},
        {"%4", "%4", "%4"},
        {"%zz%4g", "%zz%4g", "%zz%4g"},
        {"%%41", "%A", "%A"},
        {"", "", ""},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(DecodePercent(c.text, false), c.plain) << c.text;
        EXPECT_EQ(DecodePercent(c.text, true), c.form) << c.text;
    }
}

} // namespace
} // namespace Halvenmark::Core
