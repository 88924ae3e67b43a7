#include "FwdFX/GlobalIllumination/FwdVoxelCurlNoiseAffectorNode.h"
#include "FwdFX/GlobalIllumination/FwdVoxelGeometryNode.h"
#include "FwdFX/GlobalIllumination/FwdVoxelRendererNodes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Property/PropertyQuery.h"
#include "Fwd/Render/BaseShader.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Scenegraph/Graph/Node.h"

// The wrappers of the voxel test nodes and of the voxel roots' curl-noise
// affector: what they declare, what they answer the editor and what reaches
// their engine nodes, their own or a copy they are handed.

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::kAttributes;

// A stand-in effect, never drawn: it shows whether an update wrote the
// wrapper's effect (none) over what an engine node held.
Core::Ref<Fwd::BaseShader> MakeStandIn()
{
    return Core::MakeRefAdopted(new Fwd::BaseShader);
}

TEST(VoxelWrappersTest, TheRenderersDeclareOnlyTheirShader)
{
    FwdVoxelRendererNode renderer;
    FwdVoxelShadowRendererNode shadow;
    for (FwdBaseModifier* wrapper : {static_cast<FwdBaseModifier*>(&renderer), static_cast<FwdBaseModifier*>(&shadow)})
    {
        EXPECT_EQ(Testing::Declared(*wrapper, kAttributes), (std::vector<std::string>{"Shader = 0"}));
        EXPECT_EQ(Ask(*wrapper, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
                  Testing::kShaderResourceClasses);
        EXPECT_EQ(wrapper->GetColour(), 0x808080u);
    }
    EXPECT_EQ(renderer.GetName(), "Voxel Renderer");
    EXPECT_EQ(shadow.GetName(), "Voxel Shadow Renderer");
}

// Without a resource the effect is none, on the wrapper's own node and on a
// copy of the node's class it is handed; a node of another class is left
// alone and the own node written instead.
TEST(VoxelWrappersTest, TheRenderersWriteTheirEffectIntoTheNodeTheyAreGiven)
{
    const Core::Ref<Fwd::BaseShader> standIn = MakeStandIn();
    FwdVoxelRendererNode renderer;
    ASSERT_TRUE(renderer.Initialise());
    EXPECT_EQ(renderer.GetNode().m_shader, nullptr);
    Fwd::VoxelRendererNode copy;
    copy.m_shader = standIn.Get();
    renderer.GetNode().m_shader = standIn.Get();
    renderer.UpdateEngineNode(&copy);
    EXPECT_EQ(copy.m_shader, nullptr);
    EXPECT_EQ(renderer.GetNode().m_shader, standIn.Get());
    Fwd::VoxelShadowRendererNode other;
    renderer.UpdateEngineNode(&other);
    EXPECT_EQ(renderer.GetNode().m_shader, nullptr);

    FwdVoxelShadowRendererNode shadow;
    ASSERT_TRUE(shadow.Initialise());
    Fwd::VoxelShadowRendererNode shadowCopy;
    shadowCopy.m_shader = standIn.Get();
    shadow.UpdateEngineNode(&shadowCopy);
    EXPECT_EQ(shadowCopy.m_shader, nullptr);
}

// The document's "Radius" default is 1000 while the engine's envelope alone
// starts at 0; each float drives its envelope, the speed under the name
// "Fluid Simulation Speed".
TEST(VoxelWrappersTest, TheCurlNoiseAffectorBindsItsFloatsToTheFlowEnvelopes)
{
    FwdVoxelCurlNoiseAffectorNode affector;
    EXPECT_EQ(Testing::Declared(affector, kAttributes),
              (std::vector<std::string>{"Shader = 0", "Fluid Simulation Speed = 1", "Curl Noise Amount = 10.0",
                                        "Noise Size = 1.0", "Radius = 1000.0"}));
    EXPECT_EQ(affector.GetName(), "Voxel Curl Noise Affector");
    EXPECT_EQ(affector.GetColour(), 0x508AFFu);
    EXPECT_EQ(Ask(affector, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);

    Fwd::VoxelCurlNoiseAffectorNode engineAlone;
    EXPECT_FLOAT_EQ(engineAlone.m_radius.GetValue(), 0.0f);
    EXPECT_FLOAT_EQ(engineAlone.m_simulationSpeed.GetValue(), 1.0f);
    EXPECT_FLOAT_EQ(engineAlone.m_curlNoiseAmount.GetValue(), 10.0f);
    EXPECT_FLOAT_EQ(engineAlone.m_noiseSize.GetValue(), 1.0f);

    ASSERT_TRUE(affector.Initialise());
    Fwd::VoxelCurlNoiseAffectorNode& node = affector.GetNode();
    affector.UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(node.m_radius.GetValue(), 1000.0f);
    EXPECT_EQ(node.m_shader, nullptr);
    Testing::ExpectEditsReachEnvelopes(affector, kAttributes,
                                       {{"Fluid Simulation Speed", 2.0f, &node.m_simulationSpeed},
                                        {"Curl Noise Amount", 5.0f, &node.m_curlNoiseAmount},
                                        {"Noise Size", 0.5f, &node.m_noiseSize},
                                        {"Radius", 3.0f, &node.m_radius}});
}

// The grid sizes are offered as a list of 64 to 1024; width and depth reach
// the engine, height never does, and a stray project value is held to the
// offered range.
TEST(VoxelWrappersTest, TheVoxelGeometryGridTakesWidthAndDepthOnly)
{
    FwdVoxelGeometryNode geometry;
    EXPECT_EQ(Testing::Declared(geometry, kAttributes),
              (std::vector<std::string>{"Shader = 0", "Grid Width = 128", "Grid Height = 128", "Grid Depth = 128"}));
    EXPECT_EQ(geometry.GetName(), "Voxel Geometry");
    EXPECT_EQ(geometry.GetColour(), 0x969696u);
    for (const char* name : {"Grid Width", "Grid Height", "Grid Depth"})
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(Testing::Options(geometry, kAttributes, name), "64:64|128:128|256:256|512:512|1024:1024");
        EXPECT_EQ(Ask(geometry, FXBase::kQueryWidget, kAttributes, name).m_widget, FXBase::kWidgetChoice);
    }
    EXPECT_EQ(Ask(geometry, FXBase::kQueryResourceClasses, kAttributes, "Shader").m_resourceClassIds,
              Testing::kShaderResourceClasses);

    ASSERT_TRUE(geometry.Initialise());
    Fwd::VoxelGeometryNode& node = geometry.GetNode();
    EXPECT_EQ(node.m_gridWidth, 128u);
    EXPECT_EQ(node.m_gridDepth, 128u);
    struct Case
    {
        const char* width;
        const char* height;
        const char* depth;
        uint32_t engineWidth, engineDepth;
    };
    const Case cases[] = {
        {"64", "128", "1024", 64, 1024},
        {"64", "512", "1024", 64, 1024},
        {"256", "64", "512", 256, 512},
        {"-5", "128", "100000", 1, 1024},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " x " << c.depth);
        Testing::Load(geometry, "Grid Width", c.width);
        Testing::Load(geometry, "Grid Height", c.height);
        Testing::Load(geometry, "Grid Depth", c.depth);
        geometry.UpdateEngineNode(nullptr);
        EXPECT_EQ(node.m_gridWidth, c.engineWidth);
        EXPECT_EQ(node.m_gridDepth, c.engineDepth);
    }
}

} // namespace
} // namespace Halvenmark::FwdFX
