/*
 * Builds small projects as XML text, reads them into scenes and renders real frames to see the
 * voxel nodes work end to end. Shaders are compiled and registered under fixed ids first, the text
 * then names those ids, and reading the scene links the two. Draw renders a number of frames into
 * a 16 by 16 target and reads the pixels back. One test judges the result by counting red pixels,
 * the other by reading the contents of a volume texture.
 */
#include "FwdFX/GlobalIllumination/FwdVoxelCurlNoiseAffectorNode.h"
#include "FwdFX/GlobalIllumination/FwdVoxelRendererNodes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "D3D11/DrawingTestSupport.h"
#include "D3D11/RenderDevice.h"
#include "D3D11/VolumeTexture.h"
#include "FXBase/Resource/ResourceManager.h"
#include "Fwd/GlobalIllumination/HalfFloatTestSupport.h"
#include "Fwd/GlobalIllumination/VoxelCurlNoiseAffectorNode.h"
#include "Fwd/GlobalIllumination/VoxelRendererNode.h"
#include "Fwd/GlobalIllumination/VoxelShadowRendererNode.h"
#include "Fwd/GlobalIllumination/VoxelSliceEffect.h"
#include "Fwd/Meshing/MeshingVoxelNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Scene.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "Platform/Gpu/DeviceContext.h"
#include "TestSupport/ProjectGLTest.h"
#include "TestSupport/SceneFrameCamera.h"

// The voxel nodes read from a project's text on a render device and run by
// the scene's own frames: the "Shader" resources reach the engine nodes,
// the voxel renderer's element draws through the frame only for a record
// handed over in code, and a curl-noise affector below a voxel root steps
// the root's position volume in the root's job.

namespace Halvenmark::FwdFX {
namespace {

constexpr uint32_t kFrameSize = 16;
constexpr int32_t kMarchShaderId = 4;
constexpr int32_t kStepShaderId = 5;

// Paints solid red wherever it runs and ignores its inputs. Blending, culling and depth are off,
// so no render state can tint or reject a pixel, and a red count tells directly whether the
// element was drawn.
constexpr const char* kRedMarch = R"(
float4 VS(float3 position : POSITION) : SV_Position { return float4(position.xy, 0.5, 1.0); }
float4 PS(float4 position : SV_Position) : SV_Target { return float4(1, 0, 0, 1); }
BlendState NoBlend { BlendEnable[0] = FALSE; };
RasterizerState NoCull { CullMode = NONE; };
DepthStencilState NoDepth { DepthEnable = FALSE; DepthWriteMask = ZERO; };
technique11 RaytraceVoxels
{
    pass p0
    {
        SetVertexShader(CompileShader(vs_5_0, VS()));
        SetPixelShader(CompileShader(ps_5_0, PS()));
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
        SetDepthStencilState(NoDepth, 0);
        SetRasterizerState(NoCull);
    }
}
)";

std::string Time()
{
    return "<Time><Segment start=\"0\" end=\"100000\" localOffset=\"0\" anchors=\"0\" name=\"S1\"/></Time>\n";
}

// Writes one property element. The type stays "1" for plain numbers, and the callers pass "2" for
// "Shader", whose value is a resource id. Nothing is escaped, so names and values must be free of
// quotes and markup.
std::string Prp(const char* name, const std::string& value, const char* type = "1")
{
    return std::string("<PRP name=\"") + name + "\" propertyType=\"" + type + "\" numChannels=\"1\" value=\"" + value +
           "\" locked=\"0\" groupVisible=\"0\"></PRP>\n";
}

// Writes one node element. The guid is what a ChildLink elsewhere in the text refers to, so it
// must be unique within a project.
std::string Effect(const char* classId, const char* name, const char* guid, const std::string& body)
{
    return std::string("<Effect classId=\"") + classId + "\" name=\"" + name + "\" guid=\"" + guid +
           "\" rect=\"0 0 130 22\">\n" + Time() + body + "</Effect>\n";
}

std::string Attributes(const std::string& values)
{
    return "<PropertyManager><GRP name=\"Attributes\" expand=\"1\">\n" + values + "</GRP></PropertyManager>\n";
}

// Effects are written side by side in the layer; the tree comes from the links. The root's links
// go in rootChildren, and deeper links sit inside the body of the parent effect.
std::string Layer(const std::string& rootChildren, const std::string& effects)
{
    return "<Layer name=\"3D\" expanded=\"0\" visible=\"1\" solo=\"0\" guid=\"L-1\" colour=\"0\">\n" + Time() +
           Effect("D8716FA9-188C-4B31-BF77-BD48D6BF39B0", "Root", "R-1", "<CLS>" + rootChildren + "</CLS>\n") +
           effects + "</Layer>\n";
}

class VoxelNodesProjectGLTest : public Testing::ProjectDrawingGLTest<kFrameSize>
{
protected:
    void TearDown() override
    {
        // Bindings go first, then the shader resources, and the base's teardown comes last. The
        // context may be null when the test was skipped.
        if (m_context)
            m_context->ClearState();
        m_resources.clear();
        ProjectDrawingGLTest::TearDown();
    }

    // The effect compiled and offered to the project under the id.
    Core::Ref<Fwd::BaseShader> AddShader(const std::string& text, int32_t id)
    {
        auto effect = Core::MakeRefAdopted(new Fwd::BaseShader());
        // EXPECT and not ASSERT, because a gtest ASSERT returns without a value and this method
        // returns the effect.
        EXPECT_TRUE(effect->CreateFromMemory("voxel.fx", text.c_str(), text.size(), nullptr, nullptr, 0))
            << effect->GetLastError();
        Core::Ref<ShaderResource> shader = Core::MakeRefAdopted(new ShaderResource());
        shader->SetShaderInstance(effect.Get());
        // The id is the link to the project text: a "Shader" property with this value resolves to
        // this resource. The tests therefore call AddShader before ReadScene.
        shader->SetId(id);
        EXPECT_TRUE(m_document->GetResourceManager()->AddResource(shader.Get()));
        m_resources.push_back(shader);
        return effect;
    }

    // Frames of the scene into the cleared target, from a camera on -z.
    bool Draw(Fwd::Scene& scene, int frames)
    {
        static const float kClear[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        BindTarget(kFrameSize, kFrameSize, kClear);
        D3D11::RenderTarget* frame = m_target.Get();
        // A failed push returns before the camera has joined the scene, so there is nothing to
        // undo.
        if (!m_renderDevice->m_renderTargetStack.Push(&frame, 1, nullptr, false))
            return false;
        Fwd::Test::StraightCamera camera;
        // The camera is a local, so it has to leave the scene again before this method returns;
        // otherwise the root would keep a child that no longer exists.
        scene.m_root.AddChild(&camera);
        // The paths are rebuilt after the camera is added, so that they take it in before the
        // first frame.
        scene.RebuildTransformPaths();
        RenderFrames(scene, frames);
        ReadTarget();
        scene.m_root.RemoveChild(&camera);
        return m_renderDevice->m_renderTargetStack.Pop();
    }

    // Counts pixels with red at exactly 255 and green at 0. The clear colour is black and adds
    // nothing.
    uint32_t RedPixels() const
    {
        uint32_t red = 0;
        for (uint32_t y = 0; y < kFrameSize; ++y)
            for (uint32_t x = 0; x < kFrameSize; ++x)
                red += Channel(x, y, 0) == 255 && Channel(x, y, 1) == 0 ? 1 : 0;
        return red;
    }

    std::vector<Core::Ref<ShaderResource>> m_resources;
};

TEST_F(VoxelNodesProjectGLTest, TheRenderersTakeTheirShadersAndDrawOnlyAHandedOverRecord)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    Core::Ref<Fwd::BaseShader> march = AddShader(kRedMarch, kMarchShaderId);
    const std::string shader = Attributes(Prp("Shader", std::to_string(kMarchShaderId), "2"));
    Fwd::Scene* scene = ReadScene(
        Layer("<ChildLink guid=\"V-1\" subNodeId=\"\"/><ChildLink guid=\"S-1\" subNodeId=\"\"/>",
              Effect("434AC4D5-4C73-46a7-B987-50BD7C346EBA", "Voxels", "V-1", shader) +
                  Effect("242954E3-83F3-4d73-A01A-B148BACACD60", "Voxel Shadows", "S-1", shader)));
    ASSERT_NE(scene, nullptr);
    auto* renderer = FindInScene<Fwd::VoxelRendererNode>(*scene);
    auto* shadow = FindInScene<Fwd::VoxelShadowRendererNode>(*scene);
    ASSERT_NE(renderer, nullptr);
    ASSERT_NE(shadow, nullptr);
    // Comparing addresses shows that the nodes hold the very effect that AddShader compiled, not
    // another with the same text.
    EXPECT_EQ(renderer->m_shader, march.Get());
    EXPECT_EQ(shadow->m_shader, march.Get());

    // No record: the frames draw nothing.
    ASSERT_TRUE(Draw(*scene, 2));
    EXPECT_EQ(RedPixels(), 0u);

    // A record handed over before the frame is marched over the whole view.
    Fwd::MeshingVoxelData record;
    // The node takes a plain pointer to this local, which has to outlive the frame drawn next.
    renderer->m_voxelData = &record;
    ASSERT_TRUE(Draw(*scene, 1));
    // 16 by 16 gives 256 red pixels, which is the whole target.
    EXPECT_EQ(RedPixels(), kFrameSize * kFrameSize);
    // The pointer is null again after the frame, so a record serves a single frame and has to be
    // handed over anew for another.
    EXPECT_EQ(renderer->m_voxelData, nullptr);
}

TEST_F(VoxelNodesProjectGLTest, AnAffectorBelowAVoxelRootStepsItsPositionVolume)
{
    if (IsSkipped() || NoDevice())
        GTEST_SKIP();
    // The step shader writes the same colour to every voxel it covers, so a voxel that was stepped
    // can be recognised by value.
    Core::Ref<Fwd::BaseShader> step = AddShader(
        Fwd::Testing::VoxelSliceEffect("float4 StepPS(StepPixel i) : SV_Target { return float4(0.25, 0.5, 0.75, 1); }",
                                       "VoxelCurlNoise"),
        kStepShaderId);
    // The root links to M-1, and M-1 in turn links to A-1, which puts the affector below the voxel
    // root and not beside it.
    Fwd::Scene* scene = ReadScene(
        Layer("<ChildLink guid=\"M-1\" subNodeId=\"\"/>",
              Effect("D4672F92-6EAC-4781-B692-F50D61E9BDB6", "Voxels", "M-1",
                     "<CLS><ChildLink guid=\"A-1\" subNodeId=\"\"/></CLS>\n") +
                  Effect("35F75DFA-24BB-4573-9E34-7FF7DBEE7CAD", "Flow", "A-1",
                         Attributes(Prp("Shader", std::to_string(kStepShaderId), "2") +
                                    Prp("Fluid Simulation Speed", "2")))));
    ASSERT_NE(scene, nullptr);
    auto* root = FindInScene<Fwd::MeshingVoxelNode>(*scene);
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->GetNumChildren(), 1);
    auto* affector = dynamic_cast<Fwd::VoxelCurlNoiseAffectorNode*>(root->GetChild(0));
    ASSERT_NE(affector, nullptr);
    EXPECT_EQ(affector->m_shader, step.Get());
    // Set before the first frame, so that the position volume is made small: 4 by 4 by 4, or 64
    // voxels.
    root->m_gridWidth = root->m_gridHeight = root->m_gridDepth = 4;

    ASSERT_TRUE(Draw(*scene, 2));
    EXPECT_FLOAT_EQ(affector->m_simulationSpeed.GetValue(), 2.0f);
    // The affector works on the root's own state and not on a copy. The cast brings both pointers
    // to the same type for the comparison.
    EXPECT_EQ(affector->m_voxelData, static_cast<Fwd::MeshingVoxelData*>(&root->GetVoxelState()));
    D3D11::VolumeTexture* volume = root->GetVoxelState().m_positionVolume.Get();
    ASSERT_NE(volume, nullptr);
    const std::vector<uint8_t> bytes =
        Platform::Gpu::Test::ReadSubresource(m_device, m_context, volume->m_texture.Get(), 0);
    // 64 voxels of four 16-bit halves take 512 bytes.
    ASSERT_EQ(bytes.size(), size_t(4 * 4 * 4 * 8));
    std::vector<uint16_t> halves(bytes.size() / 2);
    std::memcpy(halves.data(), bytes.data(), bytes.size());
    // Four halves make one voxel, so i + 2 is its third channel, where the shader wrote 0.75. That
    // value is exact in half precision, and the loop visits all 64 voxels.
    for (size_t i = 0; i < halves.size(); i += 4)
        ASSERT_FLOAT_EQ(Fwd::Testing::HalfToFloat(halves[i + 2]), 0.75f) << i;
}

} // namespace
} // namespace Halvenmark::FwdFX
