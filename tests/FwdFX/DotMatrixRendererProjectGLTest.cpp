/*
 * Reads a layer of project text into a document, takes the engine scene out of its root node,
 * renders it on a real device and reads the pixels back to see where the dots fall. Two smaller
 * tests work on wrappers without a scene, one following the texture property and one the empty
 * shader property. The fixture puts the device, the class factories and the current document in
 * place before any text is read. Without a device the tests skip.
 */
#include "FwdFX/Particles/Renderers/FwdParticleGPUDotMatrixRenderNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "D3D11/DrawingTestSupport.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/Texture.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Factory.h"
#include "FXBase/Document/FactoryManager.h"
#include "FXBase/ProjectReaderSupport.h"
#include "FXBase/Property/PropertyResource.h"
#include "FXBase/Resource/ImageResource.h"
#include "Fwd/Particles/Renderers/ParticleGPUDotMatrixRenderNode.h"
#include "Fwd/Particles/Core/ParticleGPUNode.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Scene.h"
#include "FwdFX/FwdFXClasses.h"
#include "FwdFX/FwdNodeHierarchy.h"
#include "FwdFX/Particles/Renderers/FwdParticleGPUSortedPointRenderNode.h"
#include "Scenegraph/TestNodes.h"

// A project whose particle system draws through a dot matrix renderer, read
// from its text on a render device and drawn by the scene's own frame: the
// stored settings reach the engine renderer, and its dots sit on the stored
// grid.

namespace Halvenmark::FwdFX {
namespace {

// Serves as both the target size and the context's output size, which have to agree for pixel
// positions to match the grid. With 8-pixel cells it gives four cells along each axis.
constexpr uint32_t kSize = 32;

// The four effects stand side by side in the text, and the ChildLink guids make them a chain: R-1
// names P-1, P-1 names E-1 and E-1 names G-1. A guid changed in one place only breaks the chain.
// Settings such as Particle Size 2 (4 by default) and Num Frames X 3 (1 by default) can only come
// from this text.
std::string DotMatrixLayer()
{
    const std::string time = "<Time><Segment start=\"0\" end=\"100000\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n";
    return "<Layer name=\"3D\" expanded=\"0\" visible=\"1\" solo=\"0\" guid=\"L-1\" colour=\"0\">\n" + time +
           "<Effect classId=\"D8716FA9-188C-4B31-BF77-BD48D6BF39B0\" name=\"Root\" guid=\"R-1\" rect=\"0 0 130 22\">\n" +
           time +
           "<CLS><ChildLink guid=\"P-1\" subNodeId=\"\"/></CLS>\n"
           "</Effect>\n"
           "<Effect classId=\"F3197E1B-436C-4969-8582-963B220F77C7\" name=\"Sparks\" guid=\"P-1\" rect=\"0 30 130 52\">\n" +
           time +
           // Random numbers seeded the same in every run, so the emitted grid
           // and the dots it gives are the same from run to run.
           "<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n"
           "<PRP name=\"Deterministic\" propertyType=\"1\" numChannels=\"1\" value=\"1\" locked=\"0\" groupVisible=\"0\"></PRP>\n"
           "</GRP></PropertyManager>\n"
           "<CLS><ChildLink guid=\"E-1\" subNodeId=\"\"/></CLS>\n"
           "</Effect>\n"
           "<Effect classId=\"F9FDF181-E33C-442C-B90B-64F0DA4F4CC8\" name=\"Point\" guid=\"E-1\" rect=\"0 60 130 82\">\n" +
           time +
           "<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n"
           "<PRP name=\"Emitter Type\" propertyType=\"1\" numChannels=\"1\" value=\"4\" locked=\"0\" groupVisible=\"0\"></PRP>\n"
           "<PRP name=\"Size\" propertyType=\"0\" numChannels=\"1\" value=\"1.5\" locked=\"0\" groupVisible=\"0\"></PRP>\n"
           "</GRP><GRP name=\"Emission\" expand=\"1\">\n"
           "<PRP name=\"Max Particle Count\" propertyType=\"0\" numChannels=\"1\" value=\"16\" locked=\"0\" groupVisible=\"0\"></PRP>\n"
           "<PRP name=\"Emission Rate\" propertyType=\"0\" numChannels=\"1\" value=\"100\" locked=\"0\" groupVisible=\"0\"></PRP>\n"
           "<PRP name=\"Life Randomness\" propertyType=\"0\" numChannels=\"1\" value=\"0\" locked=\"0\" groupVisible=\"0\"></PRP>\n"
           "</GRP></PropertyManager>\n"
           "<CLS><ChildLink guid=\"G-1\" subNodeId=\"\"/></CLS>\n"
           "</Effect>\n"
           "<Effect classId=\"693E0C50-44D7-4897-82EB-5D4CB32830F8\" name=\"Dots\" guid=\"G-1\" rect=\"0 90 130 112\">\n" +
           time +
           "<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n"
           "<PRP name=\"Particle Size\" propertyType=\"0\" numChannels=\"1\" value=\"2\" locked=\"0\" groupVisible=\"0\"></PRP>\n"
           "<PRP name=\"Dot Grid Size\" propertyType=\"0\" numChannels=\"1\" value=\"8\" locked=\"0\" groupVisible=\"0\"></PRP>\n"
           "<PRP name=\"Sort Particles\" propertyType=\"1\" numChannels=\"1\" value=\"0\" locked=\"0\" groupVisible=\"0\"></PRP>\n"
           "<PRP name=\"Blend Mode\" propertyType=\"1\" numChannels=\"1\" value=\"1\" locked=\"0\" groupVisible=\"0\"></PRP>\n"
           "<PRP name=\"Num Frames X\" propertyType=\"1\" numChannels=\"1\" value=\"3\" locked=\"0\" groupVisible=\"0\"></PRP>\n"
           "</GRP></PropertyManager>\n"
           "</Effect>\n"
           "</Layer>\n";
}

// Half a unit behind the origin, projecting straight: world x and y are the
// clip position.
class StraightCamera : public Scenegraph::Testing::TestCamera
{
public:
    void BuildProjection(float) override
    {
        m_view.SetTranslation(0.0f, 0.0f, 0.5f);
        m_projection = Core::Matrix();
    }
};

class DotMatrixRendererProjectGLTest : public D3D11::Test::DrawingGLTest
{
protected:
    // The base goes first because it finds out whether there is a device. After the early return
    // the document is still null, so a test body has to ask again before touching it.
    void SetUp() override
    {
        DrawingGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        // An instance left by another test is dropped before this fixture makes its own. The
        // classes are registered before any text is read, so that its class identifiers can be
        // turned into nodes.
        FXBase::FactoryManager::ResetInstance();
        m_factories = Core::MakeRefAdopted(new FXBase::FactoryManager());
        auto* factory = new FXBase::Factory();
        RegisterFwdFXClasses(factory);
        m_factories->AddFactory(factory);
        m_document = std::make_unique<FXBase::Document>();
        FXBase::Document::SetCurrent(m_document.get());
        BindTarget(kSize, kSize);
    }
    // Undoes SetUp backwards. The current-document pointer is raw and is cleared before its
    // document is destroyed, the factories go after the document that used them, and the base ends
    // last so that the device outlives the nodes that draw with it.
    void TearDown() override
    {
        FXBase::Document::SetCurrent(nullptr);
        m_document.reset();
        m_factories = nullptr;
        FXBase::FactoryManager::ResetInstance();
        DrawingGLTest::TearDown();
    }

    Core::Ref<FXBase::FactoryManager> m_factories;
    std::unique_ptr<FXBase::Document> m_document;
};

TEST_F(DotMatrixRendererProjectGLTest, AReadDotMatrixRendererDrawsDotsOnItsGrid)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    FXBase::Layer* read = FXBase::Testing::ReadLayer(m_document.get(), DotMatrixLayer());
    ASSERT_NE(read, nullptr);
    auto* root = dynamic_cast<FwdNodeHierarchy*>(read->FindRootNode());
    ASSERT_NE(root, nullptr);
    Fwd::Scene& scene = root->GetScene();
    Fwd::ParticleGPUNode* system = nullptr;
    for (int32_t i = 0; i < scene.m_root.GetNumChildren(); ++i)
    {
        if (auto* found = dynamic_cast<Fwd::ParticleGPUNode*>(scene.m_root.GetChild(i)))
            system = found;
    }
    ASSERT_NE(system, nullptr);
    // From here the engine tree has to mirror the guid chain of the text: one emitter under the
    // system, one renderer under the emitter.
    ASSERT_EQ(system->GetNumChildren(), 1);
    Scenegraph::BaseNode* emitter = system->GetChild(0);
    ASSERT_EQ(emitter->GetNumChildren(), 1);
    auto* renderer = dynamic_cast<Fwd::ParticleGPUDotMatrixRenderNode*>(emitter->GetChild(0));
    ASSERT_NE(renderer, nullptr);
    // The stored settings, and the built-in effect for the empty "Shader".
    EXPECT_EQ(renderer->m_blendMode, 1);
    EXPECT_EQ(renderer->m_sortParticles, 0);
    EXPECT_EQ(renderer->m_framesX, 3);
    EXPECT_EQ(renderer->m_shader, renderer->GetBuiltInShader());
    EXPECT_EQ(renderer->GetParticleTexture(), renderer->GetWhiteTexture());

    D3D11::RenderTarget* frame = m_target.Get();
    // The scene's frames are to land in the test's own target, so it is pushed before the first
    // frame and popped after the pixels are read.
    ASSERT_TRUE(m_renderDevice->m_renderTargetStack.Push(&frame, 1, nullptr, false));
    StraightCamera camera;
    // The camera lives on this function's stack while the scene belongs to the root node, so it
    // has to leave the tree again before the function returns.
    scene.m_root.AddChild(&camera);
    scene.RebuildTransformPaths();
    Fwd::RenderContext ctx;
    ctx.m_outputWidth = kSize;
    ctx.m_outputHeight = kSize;
    // Thirty frames a thirtieth of a second apart take the time from 1.0 to about 1.97, which
    // gives the emitter time to fill up before the picture is judged.
    for (int frameIndex = 0; frameIndex < 30; ++frameIndex)
    {
        ctx.m_time = 1.0f + float(frameIndex) / 30.0f;
        scene.RenderScene(ctx, false);
        scene.EndFrame(ctx);
    }
    ReadTarget();
    EXPECT_FLOAT_EQ(renderer->m_particleSize.m_currentValue, 2.0f);
    EXPECT_FLOAT_EQ(renderer->m_dotGridSize.m_currentValue, 8.0f);
    std::vector<std::pair<uint32_t, uint32_t>> lit;
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x)
            if (Channel(x, y, 0) > 0 || Channel(x, y, 1) > 0 || Channel(x, y, 2) > 0)
                lit.emplace_back(x, y);
    // The grid's particles spread along x: several dots, each a pixel on
    // either side of a corner of the stored 8-pixel grid, none between.
    EXPECT_GE(lit.size(), 3u);
    // Adding one before the division gives both pixels beside a grid line the same number: 7
    // becomes 8 / 8 = 1 and 8 becomes 9 / 8 = 1, while 15 and 16 give 2. The set therefore counts
    // grid lines, not pixels.
    std::set<uint32_t> columns;
    for (const auto& [x, y] : lit)
    {
        EXPECT_TRUE(x % 8 == 0 || x % 8 == 7) << x << "," << y;
        EXPECT_TRUE(y % 8 == 0 || y % 8 == 7) << x << "," << y;
        columns.insert((x + 1) / 8);
    }
    // One dot alone can light four pixels, so the pixel count above does not prove that there are
    // several dots; two different columns do.
    EXPECT_GE(columns.size(), 2u);
    EXPECT_TRUE(m_renderDevice->m_renderTargetStack.Pop());
    scene.m_root.RemoveChild(&camera);
}

// An assigned image's texture becomes the dot texture; clearing the
// property hands null on and the renderer takes its white dot again.
TEST_F(DotMatrixRendererProjectGLTest, TheTexturePropertyChoosesTheDotTexture)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // Sixteen texels fill the 4 by 4 texture, and the final 16 given to Create is the row size in
    // bytes, 4 texels of 4 bytes. The colour is opaque green.
    const std::vector<uint32_t> texels(16, 0xFF00FF00u);
    auto texture = Core::MakeRefAdopted(new D3D11::Texture);
    ASSERT_TRUE(texture->Create(4, 4, 1, Platform::Gpu::Format::R8G8B8A8_Unorm, false, texels.data(), 16));
    Core::Ref<FXBase::Image> image = FXBase::Image::CreateFromTexture("dot", texture.Get());
    ASSERT_TRUE(image);

    FwdParticleGPUDotMatrixRenderNode wrapper;
    ASSERT_TRUE(wrapper.Initialise());
    Fwd::ParticleGPUDotMatrixRenderNode& node = wrapper.GetNode();
    ASSERT_NE(node.GetWhiteTexture(), nullptr);
    EXPECT_EQ(node.GetParticleTexture(), node.GetWhiteTexture());
    auto* property = dynamic_cast<FXBase::PropertyResource*>(wrapper.FindProperty("Attributes", "Texture"));
    ASSERT_NE(property, nullptr);
    // The property holds only the image's identifier. The test reports each change through
    // OnPropertyChanged, which carries the choice to the node; identifier 0 means no image.
    property->SetResourceId(image->GetId());
    wrapper.OnPropertyChanged(property);
    EXPECT_EQ(node.GetParticleTexture(), texture.Get());
    property->SetResourceId(0);
    wrapper.OnPropertyChanged(property);
    EXPECT_EQ(node.GetParticleTexture(), node.GetWhiteTexture());
}

// On a device the built-in effects exist, so the fallback of an empty
// "Shader" is a real effect, not null.
TEST_F(DotMatrixRendererProjectGLTest, AnEmptyShaderGivesTheBuiltInEffectOnADevice)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    FwdParticleGPUDotMatrixRenderNode dots;
    ASSERT_TRUE(dots.Initialise());
    // Asserted first, because the comparisons after it would also hold if both sides were null.
    ASSERT_NE(dots.GetNode().GetBuiltInShader(), nullptr);
    EXPECT_EQ(dots.GetNode().m_shader, dots.GetNode().GetBuiltInShader());
    EXPECT_EQ(dots.GetNode().GetShader(), dots.GetNode().GetBuiltInShader());
    FwdParticleGPUSortedPointRenderNode points;
    ASSERT_TRUE(points.Initialise());
    ASSERT_NE(points.GetNode().GetBuiltInShader(), nullptr);
    EXPECT_EQ(points.GetNode().m_shaderInUse, points.GetNode().GetBuiltInShader());
    EXPECT_EQ(points.GetNode().GetShader(), points.GetNode().GetBuiltInShader());
}

} // namespace
} // namespace Halvenmark::FwdFX
