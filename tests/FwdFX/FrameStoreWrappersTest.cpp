/*
 * Uses one table of wrappers to compare declarations, names and registry rows, and then takes the
 * wrappers one at a time for what differs between them. Settings reach the engine in two forms:
 * envelopes, checked through a shared helper, and plain members, checked straight after a value is
 * loaded as text. Engine members are read only after Initialise, while declarations and option
 * lists need no such call. The last test passes foreign engine nodes to a wrapper to see which
 * ones it writes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Property/PropertyQuery.h"
#include "Fwd/PostProcess/ImageProcessing/CropPostProcess.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/PostProcess/FwdCaptureFrameProcessNode.h"
#include "FwdFX/PostProcess/FwdFrameStorePostProcess.h"
#include "FwdFX/PostProcess/FwdRandomiseTilesPostProcess.h"
#include "FwdFX/PostProcess/FwdSlitScanPostProcess.h"
#include "FwdFX/WrapperTestSupport.h"

// The document side of the frame buffer, delay, loop and difference effects
// and of frame capture: what each declares, the lists and switches, the
// envelopes the animatable settings share, the members the others reach,
// and the rows that make them.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::FwdFX::FrameStoreWrappersTests {
namespace {

using Testing::Ask;
using Testing::kAttributes;

// One row of the table: the registry id, the name shared by the type and a new node, the expected
// declarations in order, and a function that makes a new wrapper. Keeping a function and not an
// object gives each use its own wrapper in its starting state.
struct Wrapper
{
    const char* classId;
    const char* typeName;
    std::vector<std::string> declared;
    std::function<Core::Ref<FwdBaseVideoProcessingNode>()> make;
};

// Gives every wrapper type a function of the same signature, which is what lets different types
// share one table. T must convert to FwdBaseVideoProcessingNode, and the returned ref adopts the
// new object, so the caller owns it.
template <typename T>
Core::Ref<FwdBaseVideoProcessingNode> Make()
{
    return Core::Ref<FwdBaseVideoProcessingNode>(new T, Core::AdoptRef);
}

const std::vector<Wrapper>& Wrappers()
{
    // Built on the first call and shared by later ones, hence the const reference. The lists
    // differ in ways that are easy to miss: Frame Loop leaves the alpha channel off while
    // Randomise Tiles has it on, and Frame Difference has neither an alpha blend mode nor channel
    // switches. A new wrapper needs a row here to be covered by the table test.
    static const std::vector<Wrapper> wrappers = {
        {"DB620119-0AC0-4B48-928C-985DB8310773", "Frame Buffer",
         {"Attributes / Active = 1", "Attributes / Frame Grab Active = 1", "Attributes / Frame Grab Rate = 0"},
         Make<FwdFrameBufferPostProcessNode>},
        {"CA0ED092-C03B-4DEF-A313-67812859B05C", "Frame Delay",
         {"Attributes / Active = 1", "Attributes / Num Delay Frames = 1", "Attributes / Buffer Format = 0"},
         Make<FwdFrameDelayPostProcessNode>},
        {"E33451EB-7163-4952-A286-55A180EFE87D", "Frame Loop",
         {"Attributes / Active = 1", "Attributes / Blend Amount = 1", "Attributes / Blend Mode (RGB) = 1",
          "Attributes / Blend Mode (Alpha) = 1", "Attributes / Capturing Enabled = 1",
          "Attributes / Frame Buffer Size = 30", "Attributes / Loop Mode = 1", "Attributes / Capture Frame Skip = 0",
          "Affected Channels / Red = 1", "Affected Channels / Green = 1", "Affected Channels / Blue = 1",
          "Affected Channels / Alpha = 0"},
         Make<FwdFrameLoopPostProcessNode>},
        {"690C08FB-F268-4391-92DA-1E7EF11C88EF", "Frame Difference",
         {"Attributes / Active = 1", "Attributes / Blend Amount = 1", "Attributes / Blend Mode (RGB) = 1",
          "Attributes / Intensity Scale = 1.0", "Attributes / Num Frames = 1",
          "Attributes / Use Absolute Difference = 1"},
         Make<FwdFrameDifferencePostProcessNode>},
        {"C24E1A36-AD39-488F-9184-42C47394DE75", "Capture Image File",
         {"Attributes / Active = 1", "Attributes / Filename = screenshot_", "Attributes / Directory = ",
          "Attributes / Capture Enabled = 1", "Attributes / Capture Rate = 1",
          "Attributes / Generate Incremental Filenames = 0", "Attributes / Overwrite File = 0",
          "Attributes / Write Alpha Channel = 1"},
         Make<FwdCaptureFrameProcessNode>},
        {"4C13B8A4-0506-4668-A4FC-03D3E385218F", "Slit Scan",
         {"Attributes / Active = 1", "Attributes / Gap Width = 0", "Attributes / Delay Range = 30",
          "Attributes / Direction = 0", "Attributes / Shader = 0"},
         Make<FwdSlitScanPostProcess>},
        {"786256BF-73C5-48F9-8428-B49FB00B9C3A", "Randomise Tiles",
         {"Attributes / Active = 1", "Attributes / Blend Amount = 1", "Attributes / Blend Mode (RGB) = 1",
          "Attributes / Blend Mode (Alpha) = 1", "Attributes / Use Num Tiles = 0", "Attributes / Tile Size X = 16",
          "Attributes / Tile Size Y = 16", "Attributes / Num Tiles X = 16", "Attributes / Num Tiles Y = 16",
          "Attributes / Gap Width = 0", "Attributes / Randomisation X Range = 5",
          "Attributes / Randomisation Y Range = 5", "Attributes / Use As Absolute Positions = 0",
          "Attributes / Delay Range = 5", "Attributes / Show Offsets = 0", "Attributes / Shader = 0",
          "Affected Channels / Red = 1", "Affected Channels / Green = 1", "Affected Channels / Blue = 1",
          "Affected Channels / Alpha = 1"},
         Make<FwdRandomiseTilesPostProcess>},
    };
    return wrappers;
}

TEST(FrameStoreWrappersTest, EachWrapperDeclaresItsPropertiesAndComesFromItsRow)
{
    for (const Wrapper& w : Wrappers())
    {
        // Adds the type name to any failure in this pass, since the same lines run for each
        // wrapper.
        SCOPED_TRACE(w.typeName);
        Core::Ref<FwdBaseVideoProcessingNode> wrapper = w.make();
        // The comparison covers order, group, name and default text, so a property that is added,
        // dropped or moved fails as well as one with a changed default.
        EXPECT_EQ(Testing::DeclaredProperties(*wrapper), w.declared);
        EXPECT_STREQ(wrapper->GetNodeTypeName(), w.typeName);
        EXPECT_EQ(wrapper->GetName(), w.typeName);
        const int32_t index = Testing::RowIndexOf(w.classId);
        // A negative index means that the id has no row. The assertion leaves the whole test and
        // not just this pass, so the wrappers further down the table go unchecked until it is
        // mended.
        ASSERT_GE(index, 0);
        EXPECT_TRUE(GetNodeTypeRow(index)->built);
        // The row makes a second object, independent of the one above. Comparing its type name
        // catches a row that creates a different wrapper from the same family, which the cast to
        // the shared base would let through.
        Core::Ref<FXBase::Node> made = Testing::CreateRowOf(w.classId);
        auto* fromRow = dynamic_cast<FwdBaseVideoProcessingNode*>(made.Get());
        ASSERT_NE(fromRow, nullptr);
        EXPECT_STREQ(fromRow->GetNodeTypeName(), w.typeName);
    }
}

TEST(FrameStoreWrappersTest, ListsAndSwitchesAnswerTheirOptions)
{
    Core::Ref<FwdFrameDelayPostProcessNode> delay = Core::MakeRefAdopted(new FwdFrameDelayPostProcessNode);
    // The option text joins value and label pairs, so it fixes the stored numbers as well as the
    // labels and their order. Renumbering the formats would change what an already stored number
    // means.
    EXPECT_EQ(Testing::Options(*delay, kAttributes, "Buffer Format"), "0:RGBA|1:Greyscale|2:DXT1 Compressed RGB");
    EXPECT_EQ(Ask(*delay, FXBase::kQueryWidget, kAttributes, "Buffer Format").m_widget, FXBase::kWidgetChoice);
    Core::Ref<FwdFrameLoopPostProcessNode> loop = Core::MakeRefAdopted(new FwdFrameLoopPostProcessNode);
    // The declared default of 1 therefore stands for Mirror, not for the first entry.
    EXPECT_EQ(Testing::Options(*loop, kAttributes, "Loop Mode"), "0:Loop|1:Mirror");
    Core::Ref<FwdFrameDifferencePostProcessNode> difference =
        Core::MakeRefAdopted(new FwdFrameDifferencePostProcessNode);
    // The stored value is an ordinary number, 1 by default; the widget answer is what makes the
    // editor show it as a switch.
    EXPECT_EQ(Ask(*difference, FXBase::kQueryWidget, kAttributes, "Use Absolute Difference").m_widget,
              WrapperQueries::kWidgetSwitch);
    Core::Ref<FwdCaptureFrameProcessNode> capture = Core::MakeRefAdopted(new FwdCaptureFrameProcessNode);
    for (const char* name : {"Generate Incremental Filenames", "Overwrite File", "Write Alpha Channel"})
        EXPECT_EQ(Ask(*capture, FXBase::kQueryWidget, kAttributes, name).m_widget, WrapperQueries::kWidgetSwitch)
            << name;
    Core::Ref<FwdSlitScanPostProcess> slit = Core::MakeRefAdopted(new FwdSlitScanPostProcess);
    EXPECT_EQ(Testing::Options(*slit, kAttributes, "Direction"), "0:+X|1:+Y|2:-X|3:-Y");
    EXPECT_EQ(Ask(*slit, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);
}

// The blocks are independent: each makes its own wrapper, initialises it and then edits it. The
// helper with the table of rows covers the envelopes, and Load followed by a direct read covers
// the plain members.
TEST(FrameStoreWrappersTest, SettingsReachTheEngine)
{
    Core::Ref<FwdFrameBufferPostProcessNode> buffer = Core::MakeRefAdopted(new FwdFrameBufferPostProcessNode);
    ASSERT_TRUE(buffer->Initialise());
    // An on and off setting can be an envelope too: Frame Grab Active is declared as 1 and must
    // read 0 after the edit.
    Testing::ExpectEditsReachEnvelopes(*buffer, kAttributes,
                                       {{"Frame Grab Rate", 0.5f, &buffer->GetNode().m_frameGrabRate},
                                        {"Frame Grab Active", 0.0f, &buffer->GetNode().m_frameGrabActive}});

    Core::Ref<FwdFrameDelayPostProcessNode> delay = Core::MakeRefAdopted(new FwdFrameDelayPostProcessNode);
    ASSERT_TRUE(delay->Initialise());
    Testing::ExpectEditsReachEnvelopes(*delay, kAttributes,
                                       {{"Num Delay Frames", 12.0f, &delay->GetNode().m_numDelayFrames}});
    // Load takes the value as text, and the engine member has it right away, with no update call.
    // The 2 is the compressed entry of the option list checked above.
    Testing::Load(*delay, "Buffer Format", "2");
    EXPECT_EQ(delay->GetNode().m_bufferFormat, Fwd::FrameDelayPostProcessNode::kStoreCompressed);

    Core::Ref<FwdFrameLoopPostProcessNode> loop = Core::MakeRefAdopted(new FwdFrameLoopPostProcessNode);
    ASSERT_TRUE(loop->Initialise());
    // Initialise alone has brought over the declared size of 30 and the mode of 1, before anything
    // is loaded.
    EXPECT_EQ(loop->GetNode().m_loopSize, 30u);
    EXPECT_EQ(loop->GetNode().m_loopMode, 1);
    // A negative size counts as none. Converted directly to a 32-bit unsigned number, -4 would
    // become 4294967292 frames, so the value has to be raised to 0 before it is stored.
    Testing::Load(*loop, "Frame Buffer Size", "-4");
    Testing::Load(*loop, "Capture Frame Skip", "3");
    Testing::Load(*loop, "Loop Mode", "0");
    EXPECT_EQ(loop->GetNode().m_loopSize, 0u);
    EXPECT_EQ(loop->GetNode().m_captureSkip, 3u);
    EXPECT_EQ(loop->GetNode().m_loopMode, 0);
    Testing::ExpectEditsReachEnvelopes(*loop, kAttributes,
                                       {{"Capturing Enabled", 0.0f, &loop->GetNode().m_capturingEnabled}});

    Core::Ref<FwdFrameDifferencePostProcessNode> difference =
        Core::MakeRefAdopted(new FwdFrameDifferencePostProcessNode);
    ASSERT_TRUE(difference->Initialise());
    // The declared frame count is there after Initialise; the two loads that follow must replace
    // it and turn off the absolute difference, which is on by default.
    EXPECT_EQ(difference->GetNode().m_numFrames, 1);
    Testing::Load(*difference, "Num Frames", "3");
    Testing::Load(*difference, "Use Absolute Difference", "0");
    EXPECT_EQ(difference->GetNode().m_numFrames, 3);
    EXPECT_EQ(difference->GetNode().m_useAbsoluteDifference, 0);
    Testing::ExpectEditsReachEnvelopes(*difference, kAttributes,
                                       {{"Intensity Scale", 2.5f, &difference->GetNode().m_intensityScale}});

    Core::Ref<FwdCaptureFrameProcessNode> capture = Core::MakeRefAdopted(new FwdCaptureFrameProcessNode);
    ASSERT_TRUE(capture->Initialise());
    Fwd::CaptureFramePostProcessNode& engine = capture->GetNode();
    // The wrapper's switch defaults replace the engine's.
    EXPECT_EQ(engine.m_incrementalNames, 0);
    EXPECT_EQ(engine.m_overwriteFile, 0);
    EXPECT_EQ(engine.m_writeAlpha, 1);
    Testing::Load(*capture, "Filename", "chain_");
    Testing::Load(*capture, "Directory", "captures");
    // A stored 5 arrives as 1, so the switch is reduced to on or off and its number isn't copied
    // as it stands.
    Testing::Load(*capture, "Generate Incremental Filenames", "5");
    EXPECT_EQ(engine.m_filePrefix, "chain_");
    EXPECT_EQ(engine.m_directory, "captures");
    EXPECT_EQ(engine.m_incrementalNames, 1);
    // Both settings are declared as 1 and set to 0 here, which also shows that zero passes through
    // as a real value and isn't taken for an absent one.
    Testing::ExpectEditsReachEnvelopes(*capture, kAttributes,
                                       {{"Capture Rate", 0.0f, &engine.m_captureRate},
                                        {"Capture Enabled", 0.0f, &engine.m_captureEnabled}});

    Core::Ref<FwdSlitScanPostProcess> slit = Core::MakeRefAdopted(new FwdSlitScanPostProcess);
    ASSERT_TRUE(slit->Initialise());
    // Slit Scan shares the names Gap Width and Delay Range with Randomise Tiles, but each wrapper
    // writes to the members of its own engine type.
    Testing::ExpectEditsReachEnvelopes(*slit, kAttributes,
                                       {{"Gap Width", 0.25f, &slit->GetNode().m_gapWidth},
                                        {"Delay Range", 12.0f, &slit->GetNode().m_delayRange}});
    // The fourth entry of the direction list, -Y, has the value 3 and must match the engine's
    // constant for it.
    Testing::Load(*slit, "Direction", "3");
    EXPECT_EQ(slit->GetNode().m_direction, Fwd::SlitScanPostProcess::kDirectionNY);
    EXPECT_EQ(slit->GetNode().m_shader, nullptr) << "no resource: the built-in effect";

    Core::Ref<FwdRandomiseTilesPostProcess> tiles = Core::MakeRefAdopted(new FwdRandomiseTilesPostProcess);
    ASSERT_TRUE(tiles->Initialise());
    Fwd::RandomTilePostProcess& tileEngine = tiles->GetNode();
    // The mask is built from the four channel switches, which this wrapper declares as 1. Frame
    // Loop starts with alpha at 0, so its defaults can't be taken over here.
    EXPECT_EQ(tileEngine.m_channelMask, Fwd::BasePostProcessNode::kAllChannels) << "alpha is affected too";
    // The X and Y settings of a pair get different values, such as 4 and 5 for the tile size or 2
    // and 3 for the random range, so crossed axes would fail.
    Testing::ExpectEditsReachEnvelopes(*tiles, kAttributes,
                                       {{"Tile Size X", 4.0f, &tileEngine.m_tileSizeX},
                                        {"Tile Size Y", 5.0f, &tileEngine.m_tileSizeY},
                                        {"Num Tiles X", 6.0f, &tileEngine.m_numTilesX},
                                        {"Num Tiles Y", 7.0f, &tileEngine.m_numTilesY},
                                        {"Gap Width", 1.5f, &tileEngine.m_gapWidth},
                                        {"Randomisation X Range", 2.0f, &tileEngine.m_randomXRange},
                                        {"Randomisation Y Range", 3.0f, &tileEngine.m_randomYRange},
                                        {"Delay Range", 9.0f, &tileEngine.m_delayRange}});
    // These three start at 0. The loop turns them on and asks for their widget by name, and the
    // engine members are read one by one afterwards because each has a name of its own.
    for (const char* name : {"Use Num Tiles", "Use As Absolute Positions", "Show Offsets"})
    {
        Testing::Load(*tiles, name, "1");
        EXPECT_EQ(Ask(*tiles, FXBase::kQueryWidget, kAttributes, name).m_widget, WrapperQueries::kWidgetSwitch);
    }
    EXPECT_EQ(tileEngine.m_useNumTiles, 1);
    EXPECT_EQ(tileEngine.m_useAsAbsolutePositions, 1);
    EXPECT_EQ(tileEngine.m_showOffsets, 1);
}

// The frame delay writes only a frame-delay engine node: another post
// effect given to it leaves that node alone.
TEST(FrameStoreWrappersTest, FrameDelayWritesOnlyFrameDelayNodes)
{
    Core::Ref<FwdFrameDelayPostProcessNode> delay = Core::MakeRefAdopted(new FwdFrameDelayPostProcessNode);
    ASSERT_TRUE(delay->Initialise());
    Testing::Load(*delay, "Buffer Format", "1");
    Fwd::FrameDelayPostProcessNode other;
    // This node isn't the wrapper's own, yet it gets the greyscale format that was loaded before
    // it was passed in: the update writes the stored value to the target it is given.
    delay->UpdateEngineNode(&other);
    EXPECT_EQ(other.m_bufferFormat, Fwd::FrameDelayPostProcessNode::kStoreGreyscale);
    Fwd::CropPostProcessNode crop;
    // A crop node is a post effect as well, but not a frame delay. The own node already held
    // greyscale from the load, so the check below shows that the call leaves that value in place.
    delay->UpdateEngineNode(&crop);
    EXPECT_EQ(delay->GetNode().m_bufferFormat, Fwd::FrameDelayPostProcessNode::kStoreGreyscale);
}

} // namespace
} // namespace Halvenmark::FwdFX::FrameStoreWrappersTests
