#include "Resource/IESLightFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Ref.h"
#include "TestSupport/TempFolder.h"

// The IES profile reader over its text: the tag line, the keyword block
// and its TILT line, and the numbers after it.

namespace Halvenmark::HalvenmarkResource {
namespace {

// A profile whose reads count its GPU step.
class CountingProfile : public IESLightFile
{
public:
    bool CreateGPUResources() override
    {
        ++m_gpuCalls;
        return true;
    }
    int32_t m_gpuCalls = 0;
};

// Lamps, lumens, multiplier, vertical and horizontal counts, photometric
// and units types, width, length, height.
const std::string kHeader = "1 1000 1 3 2 1 2 0.5 0.6 0.7\n0.9 0.8 120\n";
const std::string kAngles = "0 90 180\n0 90\n";
const std::string kCandela = "1000 500 0\n7 7 7\n";

TEST(IESProfileReaderTest, TheTagLineNeedsOneOfItsLettersAndTheTiltLineDecidesOnData)
{
    struct Case
    {
        const char* what;
        std::string text;
        bool result;
        bool data;
    };
    const std::string body = "TILT=NONE\n" + kHeader + kAngles + kCandela;
    const Case cases[] = {
        {"an LM-63-2002 tag", "IESNA:LM-63-2002\n[TEST] a\n" + body, true, true},
        {"the 1991 tag", "IESNA91\n" + body, true, true},
        {"any one letter of the tag", "xAx\n" + body, true, true},
        {"digits only", "12345\n" + body, false, false},
        {"an empty file", "", false, false},
        {"a keyword naming TILT ends the keywords", "IESNA91\n[LUMCAT] TILTED SPOT\n" + body, true, false},
        {"a keyword line holding TILT=NONE", "IESNA91\n[LAMP] x TILT=NONE\n" + kHeader + kAngles + kCandela, true,
         true},
        {"a tilt table in the file", "IESNA91\nTILT=INCLUDE\n1\n2\n0 90\n1 1\n" + kHeader + kAngles + kCandela, true,
         false},
        {"no TILT line", "IESNA91\n[TEST] a\n", true, false},
        {"nothing after the TILT line", "IESNA91\nTILT=NONE\n", true, false},
        {"lower-case tilt is no TILT line", "IESNA91\ntilt=none\n" + kHeader + kAngles + kCandela, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto profile = Core::MakeRefAdopted(new CountingProfile());
        EXPECT_EQ(profile->Read(c.text), c.result);
        EXPECT_EQ(profile->m_gpuCalls, c.data ? 1 : 0);
        EXPECT_EQ(profile->m_candela.empty(), !c.data);
        EXPECT_EQ(profile->m_numLamps, c.data ? 1u : 0u);
    }
}

TEST(IESProfileReaderTest, TheNumbersFillTheMembersInFileOrderWhateverTheLines)
{
    auto profile = Core::MakeRefAdopted(new IESLightFile());
    // One number a line, and several on one: the lines do not matter.
    std::string numbers = kHeader + kAngles + kCandela;
    for (char& c : numbers)
        if (c == ' ')
            c = '\n';
    ASSERT_TRUE(profile->Read("IESNA:LM-63-1995\r\nTILT=NONE\r\n" + numbers));
    EXPECT_EQ(profile->m_numLamps, 1u);
    EXPECT_EQ(profile->m_lumensPerLamp, 1000.0);
    EXPECT_EQ(profile->m_candelaMultiplier, 1.0);
    EXPECT_EQ(profile->m_numVerticalAngles, 3u);
    EXPECT_EQ(profile->m_numHorizontalAngles, 2u);
    EXPECT_EQ(profile->m_photometricType, 1u);
    EXPECT_EQ(profile->m_unitsType, 2u);
    EXPECT_EQ(profile->m_width, 0.5);
    EXPECT_EQ(profile->m_length, 0.6);
    EXPECT_EQ(profile->m_height, 0.7);
    EXPECT_EQ(profile->m_ballastFactor, 0.9);
    EXPECT_EQ(profile->m_ballastLampFactor, 0.8);
    EXPECT_EQ(profile->m_inputWatts, 120.0);
    EXPECT_EQ(profile->m_verticalAngles, (std::vector<double>{0.0, 90.0, 180.0}));
    EXPECT_EQ(profile->m_horizontalAngles, (std::vector<double>{0.0, 90.0}));
    EXPECT_EQ(profile->m_candela, (std::vector<std::vector<double>>{{1000.0, 500.0, 0.0}, {7.0, 7.0, 7.0}}));
}

TEST(IESProfileReaderTest, ShortMalformedAndOverstatedProfilesKeepWhatWasRead)
{
    struct Case
    {
        const char* what;
        std::string numbers;
        std::vector<double> vertical;
        std::vector<double> horizontal;
        std::vector<std::vector<double>> candela;
    };
    const Case cases[] = {
        // The comma is dropped, so "1.5,2.5" reads as 1.52 and then .5.
        {"a comma runs two values together", "1 1 1 2 1 1 1 0 0 0 1 1 1\n1.5,2.5\n0\n4 4\n", {1.52, 0.5}, {0.0},
         {{4.0, 4.0}}},
        // The end of the text ends the row after its last value; a failed
        // extraction appends its 0 and ends every array.
        {"a cut candela row", "1 1 1 3 2 1 1 0 0 0 1 1 1\n0 90 180\n0 90\n1000 500", {0.0, 90.0, 180.0}, {0.0, 90.0},
         {{1000.0, 500.0}}},
        {"a cut row before blanks", "1 1 1 3 2 1 1 0 0 0 1 1 1\n0 90 180\n0 90\n1000 500\n", {0.0, 90.0, 180.0},
         {0.0, 90.0}, {{1000.0, 500.0, 0.0}}},
        {"a word among the angles", "1 1 1 3 1 1 1 0 0 0 1 1 1\n0 x 180\n0\n1 1 1", {0.0, 0.0}, {}, {}},
        // Billions of angles announced in a short file: reading stops where
        // the numbers do, and no rows follow.
        {"counts the file does not back", "1 1 1 4000000000 4000000000 1 1 0 0 0 1 1 1\n0 90\n", {0.0, 90.0, 0.0},
         {}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto profile = Core::MakeRefAdopted(new IESLightFile());
        ASSERT_TRUE(profile->Read("IESNA91\nTILT=NONE\n" + c.numbers));
        EXPECT_EQ(profile->m_verticalAngles, c.vertical);
        EXPECT_EQ(profile->m_horizontalAngles, c.horizontal);
        EXPECT_EQ(profile->m_candela, c.candela);
    }
}

TEST(IESProfileReaderTest, LoadReadsTheFileAndFailsWhenItIsMissing)
{
    TestSupport::TempFolder folder;
    auto profile = Core::MakeRefAdopted(new CountingProfile());
    EXPECT_FALSE(profile->Load(folder / "gone.ies"));
    EXPECT_EQ(profile->m_gpuCalls, 0);
    EXPECT_TRUE(profile->Load(folder.Write("a.ies", "IESNA91\nTILT=NONE\n" + kHeader + kAngles + kCandela)));
    EXPECT_EQ(profile->m_gpuCalls, 1);
    EXPECT_EQ(profile->m_candela.size(), 2u);
    EXPECT_FALSE(profile->Load(folder.Write("b.ies", "0000\nTILT=NONE\n")));
}

} // namespace
} // namespace Halvenmark::HalvenmarkResource
