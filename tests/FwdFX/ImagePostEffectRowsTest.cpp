/*
 * Compares a table of 53 node types with the live registry, looking each one up by class id. The
 * table holds identity, category and wrapper class, while the expected description is worked out
 * from the name by a function with two lists of exceptions. A second test goes the other way,
 * fetching four rows by fixed index and checking which class id and description they hold. No node
 * is created, so this covers the registry data alone.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>

#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/WrapperTestSupport.h"

// The node-type rows of the image post effects and the nodes beside them:
// their identities, and the description each row publishes, which is the
// registry name followed by " Post Process" but for the rows whose name
// already says what they are and a few that keep an older wording.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::FwdFX::ImagePostEffectRowsTests {
namespace {

// What one registry row must hold. The description is left out because ExpectedDescription derives
// it from the name.
struct PostEffectRow
{
    // The key for the lookup. It must match the registry's text, as must the other fields.
    const char* classId;
    const char* name;
    // Compared as text with the row, so the test needs none of the wrapper headers.
    const char* wrapperClass;
    const char* category;
};

// The order here is free, because rows are found by class id and not by position. A name must be
// spelled exactly as in the registry, since it is both checked itself and used to choose the
// description.
const PostEffectRow kRows[] = {
    {"2E88866D-E4C4-4868-A5DA-CA34A8886D93", "Edge Detect", "FwdEdgeDetectPostProcessNode", "Post-FX::Image Processing"},
    {"32ECC0C0-D2CD-4412-B796-74DC44463DFC", "Blur", "FwdBlurPostProcessNode", "Post-FX::Blur"},
    {"613DA65D-6515-40F4-B586-DE0013D54F29", "Directional Blur", "FwdDirectionalBlurPostProcess", "Post-FX::Blur"},
    {"203C4881-71F5-4939-B58C-528D4E382821", "Edge-Aware Blur", "FwdSegmentedSmoothPostProcessingNode", "Post-FX::Blur"},
    {"E69869DE-0E48-4647-A7B3-15F6E422BCD8", "Dilate", "FwdDilatePostProcessNode", "Post-FX::Image Processing"},
    {"ECD26E35-AD5B-4D56-BA87-1367BA930E3B", "Erode", "FwdErodePostProcessNode", "Post-FX::Image Processing"},
    {"573A461A-4053-4B11-8E36-E930660F302E", "Median Filter", "FwdMedianFilterPostProcessNode", "Post-FX::Image Processing"},
    {"B9593827-CB45-4552-95B1-39E2CE12C863", "Crop", "FwdCropPostProcessNode", "Post-FX::Image Processing"},
    {"D0ECD505-BD7C-42EC-B4E0-5B4D73E6B15A", "Bit Crush", "FwdBitCrushPostProcessNode", "Post-FX::Image Processing"},
    {"0532B725-D8D1-4A0D-8F33-9B64EDE7AF6A", "Threshold", "FwdThresholdPostProcessNode", "Post-FX::Image Processing"},
    {"16D677A2-96A9-4CFA-AAFF-694C57C5BB2F", "Range Remap", "FwdRangeRemapPostProcessNode", "Post-FX::Image Processing"},
    {"DBFEC257-3BC5-41DD-9189-3309A84FEE37", "Histogram Normalise", "FwdHistogramNormalisePostProcessNode", "Post-FX::Image Processing"},
    {"2945F3E8-8E47-43C8-B83D-9E8A374FA367", "Channel Boolean", "FwdSwizzlePostProcessNode", "Post-FX::Image Processing"},
    {"BBEF4819-161E-4037-90E8-7338434CCFEF", "Recolour", "FwdRecolourPostProcessNode", "Post-FX::Colour Processing"},
    {"FFBF3599-A9D0-440C-9FB3-6891C8DD4D27", "Generate Normal Map", "FwdGenerateNormalMapPostProcessNode", "Post-FX::Image Processing"},
    {"413F19EB-8478-4AEE-9F99-2F326164E559", "Compress UV Animation", "FwdCompressUVAnimationProcessNode", "Post-FX::Image Compression"},
    {"81C89872-BEA5-4BCC-8AE9-7D1D1F3C8802", "Decompress UV Animation", "FwdDecompressUVAnimationProcessNode", "Post-FX::Image Compression"},
    {"3B9777AD-50FA-40CD-88C1-BF84AFB93D26", "Output GBuffer", "FwdOutputGBufferPostProcess", "Post-FX::Image Processing"},
    {"0ECA55CA-BE90-4916-BE87-01DBC6D96355", "Field Warp", "FwdFieldWarpPostProcess", "Post-FX::Warping"},
    {"164065C7-C865-4A7C-BB0C-17EC976DB640", "Curl Noise Warp", "FwdCurlNoiseImageWarpNode", "Post-FX::Warping"},
    {"85F83BD7-C763-49D4-9207-AE9BF022DDCF", "Turbulence Warp", "FwdTurbulenceImageWarpNode", "Post-FX::Warping"},
    {"3FD38F41-C4D7-4479-BA73-AB3ADB76D9C3", "Sine Warp", "FwdSineImageWarpNode", "Post-FX::Warping"},
    {"1507FBE7-C4BB-42F4-8B01-15F3C461DC45", "Water Ripples", "FwdWaterRippleImageWarpNode", "Post-FX::Warping"},
    {"3A20BA58-16C0-41CE-97B8-B69285D3E2AE", "Field Position-Based Warp", "FwdFieldPositionImageWarpNode", "Post-FX::Warping"},
    {"2B0B12FE-2079-454C-B3A9-514207E13603", "Ripple", "FwdRippleImageWarpNode", "Post-FX::Warping"},
    {"DF7B9D48-5EC8-48FF-A78A-419A4B730BDC", "Twirl Image Warp", "FwdTwirlWarpNode", "Post-FX::Warping"},
    {"BB15E664-E6BF-4747-BAD5-8C750B19C3CE", "Bump Map Warp", "FwdBumpMapImageWarpNode", "Post-FX::Warping"},
    {"96B4A3E6-2963-4C9A-A164-AA6281AED130", "Stretch", "FwdStretchPostProcessNode", "Post-FX::Warping"},
    {"8FEBC908-AE07-42B6-8467-CC0847D82CC6", "Bezier Warp", "FwdBezierImageWarpNode", "Post-FX::Warping"},
    {"C2F94674-9EED-4B07-8992-BFBFB9A041CB", "Four Point Warp", "FwdFourPointImageWarpNode", "Post-FX::Warping"},
    {"5BDBFDDD-E9E2-4045-9B03-DEB9A8B59811", "Transform Image", "FwdTransformPostProcessNode", "Post-FX::Warping"},
    {"4D4D59DE-A5A9-4339-AA37-F6D643A850DB", "Light Scattering Beam", "FwdLightScatteringBeamNode", "Post-FX::Generators"},
    {"0C421198-AA7C-4855-B254-7B3789D148BC", "Combine Colour Grades", "FwdCombineColourGradesPostProcess", "Post-FX::Colour Processing"},
    {"CE105EDB-AA07-4F91-B1E1-0C92B074D02F", "Colour Limiter", "FwdColourClampPostProcess", "Post-FX::Colour Processing"},
    {"8F0E7840-CA88-49FB-A83D-20A586FFBA6C", "Custom Shader Post Effect", "FwdCustomShaderPostFXNode", "Post-FX::Image Processing"},
    {"108CA9FF-4845-486B-B307-3FAC239FAD79", "Video Exporter", "FwdVideoExporterPostProcess", "Post-FX::Image Processing"},
    {"16431FD0-CB7E-427C-9B13-9DC72DEE67FA", "Replace Colour", "FwdColourKeyPostProcessNode", "Post-FX::Image Processing"},
    {"DE630F41-CAD2-46D5-96BC-3F66CD3D852D", "Key Colour Mask", "FwdKeyColourMaskPostProcessNode", "Post-FX::Image Processing"},
    {"816C3D80-8FBE-4329-9DEB-97A745272E30", "Auto Key Colour Mask", "FwdAutoKeyColourMaskPostProcessNode", "Post-FX::Image Processing"},
    {"690C08FB-F268-4391-92DA-1E7EF11C88EF", "Frame Difference", "FwdFrameDifferencePostProcessNode", "Post-FX::Image Processing"},
    {"DB620119-0AC0-4B48-928C-985DB8310773", "Frame Buffer", "FwdFrameBufferPostProcessNode", "Post-FX::Image Processing"},
    {"CA0ED092-C03B-4DEF-A313-67812859B05C", "Frame Delay", "FwdFrameDelayPostProcessNode", "Post-FX::Image Processing"},
    {"E33451EB-7163-4952-A286-55A180EFE87D", "Frame Loop", "FwdFrameLoopPostProcessNode", "Post-FX::Image Processing"},
    {"C24E1A36-AD39-488F-9184-42C47394DE75", "Capture Image File", "FwdCaptureFrameProcessNode", "Post-FX::Image Processing"},
    {"4C13B8A4-0506-4668-A4FC-03D3E385218F", "Slit Scan", "FwdSlitScanPostProcess", "Post-FX::Stylisation"},
    {"D8A2AAB6-6D3A-41FF-A0B5-788495681BD5", "Temporal Antialiasing", "FwdTemporalAntialiasPostProcess", "Post-FX::Antialiasing"},
    {"BD3A1A28-8782-452B-AFEA-FCD461CD6E61", "Video Compression", "FwdVideoCompressionPostProcess", "Post-FX::Image Compression"},
    {"0D0DC38B-C9E7-44D1-95E2-E61B2B400319", "Pixel Sorting Glitches", "FwdDataMoshPostProcess", "Post-FX::Stylisation"},
    {"0187DB56-F1A9-4DEF-A943-46DEC9D63394", "Motion Datamosh", "FwdMotionDataMoshPostProcess", "Post-FX::Stylisation"},
    {"897B774C-F663-4C87-B848-261C512F9E9D", "Bad Digital", "FwdBadDigitalPostProcess", "Test"},
    {"0FC62E0C-18D3-40E6-B193-DA9E58245A55", "Digital Block Glitch", "FwdDigitalColourBlocksPostProcess", "Post-FX::Stylisation"},
    {"4B86F63E-86A1-49D2-9112-BCAF9D68ABA1", "Digital Chroma Glitch", "FwdDigitalChromaGlitchPostProcess", "Post-FX::Stylisation"},
    {"786256BF-73C5-48F9-8428-B49FB00B9C3A", "Randomise Tiles", "FwdRandomiseTilesPostProcess", "Post-FX::Warping"},
};

// The description the row publishes.
std::string ExpectedDescription(const std::string& name)
{
    // Names published unchanged. "Compress UV Animation" stays as it is, where the general rule
    // would give "Compress UV Animation Post Process".
    static const char* const kNameOnly[] = {"Directional Blur",      "Compress UV Animation", "Decompress UV Animation",
                                            "Light Scattering Beam", "Colour Limiter",        "Slit Scan",
                                            "Video Compression",     "Motion Datamosh",       "Bad Digital",
                                            "Digital Block Glitch",  "Digital Chroma Glitch", "Custom Shader Post Effect"};
    // Pairs of registry name and full description, for wordings that cannot be built from the
    // name. "Pixel Sorting Glitches", for example, is described as "Datamosh".
    static const char* const kWorded[][2] = {
        {"Edge-Aware Blur", "Smooth With Colour Segmentation Post Process"},
        {"Bezier Warp", "Bezier Image Warp Post Process"},
        {"Four Point Warp", "Four Point Image Warp Post Process"},
        {"Temporal Antialiasing", "Temporal Post Process Antialiasing"},
        {"Pixel Sorting Glitches", "Datamosh"},
    };
    // No name is in both lists, so it does not matter which is searched first. Keep it so when
    // adding one, or the entry in the second list would have no effect.
    for (const char* same : kNameOnly)
    {
        // Compares text and not pointers, because name is a std::string. The match is exact,
        // including case and hyphens.
        if (name == same)
            return name;
    }
    for (const auto& worded : kWorded)
    {
        // The first element is the name to match and the second is the description returned for
        // it.
        if (name == worded[0])
            return worded[1];
    }
    // The general rule for names in neither list: "Blur" becomes "Blur Post Process". A renamed
    // exception also ends up here, so a change to a name in the table has to be made in the lists
    // too.
    return name + " Post Process";
}

TEST(ImagePostEffectRowsTest, RowsCarryTheirIdentityAndDescription)
{
    // Ties the table to a fixed size, so an entry dropped or added by accident shows up. Change
    // the number together with the table.
    EXPECT_EQ(std::size(kRows), 53u);
    for (const PostEffectRow& want : kRows)
    {
        // Names the row in a failure message, since the checks below are the same lines for all
        // 53.
        SCOPED_TRACE(want.name);
        // A negative index means that the class id was not found. The assertion then ends the
        // test, so the entries after it are not checked in that run, while a mismatch in a field
        // below lets the loop go on.
        const int32_t index = Testing::RowIndexOf(want.classId);
        ASSERT_GE(index, 0);
        const NodeTypeRow* row = GetNodeTypeRow(index);
        ASSERT_NE(row, nullptr);
        EXPECT_STREQ(row->name, want.name);
        // ExpectedDescription returns a std::string, so EXPECT_EQ compares the characters here.
        // The other text fields are plain C strings on both sides and need EXPECT_STREQ, as
        // EXPECT_EQ would compare their addresses.
        EXPECT_EQ(row->description, ExpectedDescription(want.name));
        // Most categories start with "Post-FX::"; "Bad Digital" is the one entry in this table
        // filed under "Test".
        EXPECT_STREQ(row->category, want.category);
        // One grey is shared by the whole table, so it is written here and not repeated in the
        // entries.
        EXPECT_EQ(row->colour, 0x808080u);
        EXPECT_STREQ(row->wrapperClass, want.wrapperClass);
    }
}

// The descriptions that changed keep their rows' identifiers, so stored
// projects still find them.
TEST(ImagePostEffectRowsTest, CorrectedDescriptionsKeepTheirRows)
{
    // Ties a position in the registry to a class id and a description. Unlike the table above, it
    // fails when rows are inserted or moved in front of one of these, even if their contents stay
    // the same.
    struct Case
    {
        int32_t index;
        const char* classId;
        const char* description;
    };
    // Row 388 is also pinned by the wrapper tests, which expect the edge-aware blur there with the
    // same description, so a change to it has to be made in both places.
    const Case cases[] = {
        {447, "108CA9FF-4845-486B-B307-3FAC239FAD79", "Video Exporter Post Process"},
        {454, "BD3A1A28-8782-452B-AFEA-FCD461CD6E61", "Video Compression"},
        {403, "0D0DC38B-C9E7-44D1-95E2-E61B2B400319", "Datamosh"},
        {388, "203C4881-71F5-4939-B58C-528D4E382821", "Smooth With Colour Segmentation Post Process"},
    };
    for (const Case& c : cases)
    {
        // The index labels a failure here, as these cases carry no registry name.
        SCOPED_TRACE(c.index);
        // Fetched by position and not through the class id, so the next checks show which type
        // sits there.
        const NodeTypeRow* row = GetNodeTypeRow(c.index);
        ASSERT_NE(row, nullptr);
        // Checked before the description: if this fails, the row belongs to another type and a
        // wrong description follows from that.
        EXPECT_STREQ(row->classId, c.classId);
        EXPECT_STREQ(row->description, c.description);
    }
}

} // namespace
} // namespace Halvenmark::FwdFX::ImagePostEffectRowsTests
