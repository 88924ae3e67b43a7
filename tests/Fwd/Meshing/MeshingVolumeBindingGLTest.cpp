/*
 * Checks what GeneratedProceduralShader::BindParams writes for one table entry. AddEntry compiles
 * an empty graph and then adds a hand-made entry for a node, BindParams copies that node's values
 * into the probe effect, and Value reads them back. The entry and the probe meet only through the
 * variable names, so the names in kProbe and AddEntry must agree. ExpectVolumeRow serves the two
 * kinds that hold a volume lease, while the fluid test makes its own checks because its matrices
 * and its enabled flag follow other rules.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>

#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/VolumeTexture.h"
#include "Fwd/Meshing/GeneratedProceduralShader.h"
#include "Fwd/Meshing/MeshingFluidNode.h"
#include "Fwd/Meshing/MeshingMeltNode.h"
#include "Fwd/Meshing/MeshingReactionDiffusionNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Platform/Effects/CompiledEffect.h"
#include "Scenegraph/Graph/Node.h"

// The binding rows of the simulated volume kinds: what an entry of each
// kind binds from its node into the shader's variables of the entry's
// names.

namespace Halvenmark::Fwd {
namespace VolumeBindingGLTesting {

// EvaluateDistanceFieldLinear is not defined in this text; the code generated for the graph
// supplies it when CompileForInput builds the shader.
const char* const kTemplate = R"(RWStructuredBuffer<float4> BindingProbeOut : BINDINGPROBEOUT;
[numthreads(1, 1, 1)] void CS() { BindingProbeOut[0] = float4(EvaluateDistanceFieldLinear(float3(0, 0, 0)), 0, 0, 0); }
technique11 Probe { pass { SetComputeShader(CompileShader(cs_5_0, CS())); } }
)";

// Every slot the rows bind, used by the kernel so that none is left out of
// the effect.
const char* const kProbe = R"(RWStructuredBuffer<float4> BindingProbeOut : BINDINGPROBEOUT;
float4x4 Vol0WorldToGrid;
float4x4 Vol0GridToWorld;
float4 Vol0Scale;
Texture3D<float> Vol0Volume;
Texture3D<float> Vol0Colours;
float Vol0Offset;
float Vol0Shell;
float Vol0Blend;
float4 Vol0Colour;
int Vol0Enabled;
[numthreads(1, 1, 1)] void CS()
{
    BindingProbeOut[0] = mul(float4(1, 1, 1, 1), Vol0WorldToGrid) + mul(float4(1, 1, 1, 1), Vol0GridToWorld) +
                         Vol0Scale + Vol0Colour + float4(Vol0Offset, Vol0Shell, Vol0Blend, Vol0Enabled) +
                         Vol0Volume.Load(int4(0, 0, 0, 0)) + Vol0Colours.Load(int4(0, 0, 0, 0));
}
technique11 Probe { pass { SetComputeShader(CompileShader(cs_5_0, CS())); } }
)";

// With the largest end time a node leaves its range only when a test moves its start time beyond
// the context's time.
template <typename T>
struct Live : T
{
    Live() { this->m_endTime = std::numeric_limits<int32_t>::max(); }
};

// Keeps one template, one probe effect and one small volume for the test. Each check binds into
// the same probe, so a variable holds its last value until the next BindParams.
class MeshingVolumeBindingGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        // The result is not checked here; the tests assert that it is not null before they use it.
        m_template = GeneratedProceduralShader::CreateTemplate("BindingTemplate", kTemplate);
        m_probe = Core::MakeRefAdopted(new BaseShader());
        ASSERT_TRUE(m_probe->CreateFromMemory("BindingProbe.fx", kProbe, std::strlen(kProbe) + 1, nullptr, nullptr, 0))
            << m_probe->GetLastError();
        m_volume = Core::MakeRefAdopted(new D3D11::VolumeTexture());
        const float cells[8] = {};
        // Eight zero cells in a 2 x 2 x 2 volume, with a row pitch of 8 bytes for two floats. The
        // checks look at the enabled flag, not at the contents.
        ASSERT_TRUE(m_volume->Create(2, 2, 2, 1, Platform::Gpu::Format::R32_Float, cells, 8,
                                     Platform::Gpu::Format::R32_Float, false));
    }
    void TearDown() override
    {
        // The references go before the base class takes its device down.
        m_template = nullptr;
        m_probe = nullptr;
        m_volume = nullptr;
        D3D11GLTest::TearDown();
    }

    // A table that the compile of an empty graph confirmed, holding one
    // entry of the kind for the node.
    void AddEntry(GeneratedProceduralShader& generated, int32_t kind, Scenegraph::BaseNode& node)
    {
        Scenegraph::Node root;
        // The compile comes first and the entry is added after it, so the table holds this entry
        // and not one found by walking a graph.
        generated.CompileForInput(m_template.Get(), &root, false, true);
        ProceduralParamEntry entry;
        entry.m_kind = kind;
        // The entry keeps a plain pointer, so the node must live as long as BindParams is called
        // on this table.
        entry.m_node = &node;
        const char* names[] = {"Vol0WorldToGrid", "Vol0Scale", "Vol0GridToWorld", "Vol0Volume", "Vol0Colours"};
        // Slots 0 to 4 hold the matrices, the scale and the two textures, with the scale between
        // the matrices. Slots 5 and 6 are given no name.
        for (int32_t slot = 0; slot < 5; ++slot)
            entry.m_names[slot] = names[slot];
        entry.m_names[7] = "Vol0Offset";
        entry.m_names[8] = "Vol0Shell";
        entry.m_names[ProceduralParamEntry::kBlendWeightSlot] = "Vol0Blend";
        entry.m_names[ProceduralParamEntry::kColourSlot] = "Vol0Colour";
        entry.m_names[ProceduralParamEntry::kEnabledSlot] = "Vol0Enabled";
        generated.m_params.Add(entry);
    }
    template <typename T>
    T Value(const char* name)
    {
        // Starts at zero, so a variable that is missing yields a defined value along with the
        // failure. The checks are EXPECTs because the function returns a value.
        T value{};
        D3D11::ShaderParam* param = m_probe->GetParamByName(name);
        EXPECT_NE(param, nullptr) << name;
        if (param)
        {
            EXPECT_TRUE(m_probe->GetEffect()->GetValue(param->GetIndex(), &value, sizeof(T))) << name;
        }
        return value;
    }
    // A stored matrix in either packing equals the expected one.
    static bool SameMatrix(const Core::Matrix& got, const Core::Matrix& want)
    {
        // Compares the matrix as it stands and transposed in one pass, and either match will do,
        // so the tests do not depend on how the effect packs its matrices.
        bool rows = true, columns = true;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
            {
                rows = rows && std::fabs(got.m[r][c] - want.m[r][c]) < 1e-6f;
                columns = columns && std::fabs(got.m[c][r] - want.m[r][c]) < 1e-6f;
            }
        return rows || columns;
    }
    // Runs the full check for a kind with a volume. The envelopes and the lease are passed as
    // references to the node's own members, so setting them here changes what BindParams finds.
    void ExpectVolumeRow(int32_t kind, MeshingBaseNode& node, Scenegraph::Envelope& offset,
                         Scenegraph::Envelope& shell, D3D11::VolumeTextureLease& volume, const Core::Matrix& worldToGrid)
    {
        GeneratedProceduralShader generated;
        AddEntry(generated, kind, node);
        node.m_csgBlendWeight.SetValue(0.7f);
        node.m_csgBlendWeight.Update(0.0f);
        offset.SetValue(0.5f);
        offset.Update(0.0f);
        shell.SetValue(0.2f);
        shell.Update(0.0f);
        node.m_materialColour[2] = 0.25f;
        // The lease wraps the fixture's volume without a pool, which makes the node look as if it
        // had simulated already.
        volume = D3D11::VolumeTextureLease::Unpooled(m_volume.Get());
        generated.BindParams(m_ctx, m_probe.Get(), false);
        EXPECT_EQ(Value<int32_t>("Vol0Enabled"), 1);
        // The offset is bound at a tenth of its envelope's value, 0.5 becoming 0.05, whereas the
        // shell and the blend weight pass through unchanged.
        EXPECT_FLOAT_EQ(Value<float>("Vol0Offset"), 0.05f);
        EXPECT_FLOAT_EQ(Value<float>("Vol0Shell"), 0.2f);
        EXPECT_FLOAT_EQ(Value<float>("Vol0Blend"), 0.7f);
        EXPECT_FLOAT_EQ(Value<Core::Vector4>("Vol0Colour").z, 0.25f);
        EXPECT_FLOAT_EQ(Value<Core::Vector4>("Vol0Scale").w, 1.0f);
        EXPECT_TRUE(SameMatrix(Value<Core::Matrix>("Vol0WorldToGrid"), worldToGrid));
        Core::Matrix gridToWorld;
        gridToWorld.Invert(worldToGrid, false);
        EXPECT_TRUE(SameMatrix(Value<Core::Matrix>("Vol0GridToWorld"), gridToWorld));

        // Without its volume, or outside its range, the node is disabled.
        volume.Reset();
        generated.BindParams(m_ctx, m_probe.Get(), false);
        EXPECT_EQ(Value<int32_t>("Vol0Enabled"), 0);
        // The volume is put back before the start time moves, so the second zero can only come
        // from the time range.
        volume = D3D11::VolumeTextureLease::Unpooled(m_volume.Get());
        node.SetStartTime(1000);
        generated.BindParams(m_ctx, m_probe.Get(), false);
        EXPECT_EQ(Value<int32_t>("Vol0Enabled"), 0);
        // Lets go of the fixture's volume before the caller's node ends.
        volume.Reset();
    }

    RenderContext m_ctx;
    Core::Ref<BaseShader> m_template;
    Core::Ref<BaseShader> m_probe;
    Core::Ref<D3D11::VolumeTexture> m_volume;
};

TEST_F(MeshingVolumeBindingGLTest, ReactionDiffusionAndMeltBindTheirVolumeGridAndValues)
{
    if (NoDevice())
        GTEST_SKIP();
    ASSERT_NE(m_template, nullptr);
    Core::Matrix worldToGrid;
    float scale = 0.0f;
    {
        Live<MeshingReactionDiffusionNode> rd;
        // The expected matrix comes from the node itself, so this test checks that it reaches the
        // shader, not how it is worked out.
        rd.GetGridTransform(Core::Matrix(), worldToGrid, scale);
        SCOPED_TRACE("reaction-diffusion");
        ExpectVolumeRow(kProceduralReactionDiffusion, rd, rd.m_distanceOffset, rd.m_shellThickness, rd.m_stateVolume,
                        worldToGrid);
    }
    {
        Live<MeshingMeltNode> melt;
        Scenegraph::Node box;
        // The box lies two units along x, so the melt case runs with a box away from the origin.
        // It is linked before GetGridTransform and stays linked during the binding, so both see
        // the same bounds.
        Core::MatrixTranslation(box.m_worldMatrix, 2.0f, 0.0f, 0.0f);
        melt.m_boundingBoxInput.AddNode(&box);
        melt.GetGridTransform(Core::Matrix(), worldToGrid, scale);
        SCOPED_TRACE("melt");
        ExpectVolumeRow(kProceduralMelt, melt, melt.m_distanceOffset, melt.m_shellThickness, melt.m_meltVolume,
                        worldToGrid);
        // The box is declared after the melt node and so is destroyed first; the link has to be
        // cut before that.
        melt.m_boundingBoxInput.ClearNodes();
    }
}

TEST_F(MeshingVolumeBindingGLTest, FluidBindsItsTransformsAndRange)
{
    if (NoDevice())
        GTEST_SKIP();
    ASSERT_NE(m_template, nullptr);
    Live<MeshingFluidNode> fluid;
    // A scaling by 2 and its inverse by 0.5 are easy to tell apart, so matrices bound to the wrong
    // slots would fail the comparison.
    Core::MatrixScaling(fluid.m_gridToWorld, 2.0f, 2.0f, 2.0f);
    fluid.m_worldToGrid.Invert(fluid.m_gridToWorld, false);
    GeneratedProceduralShader generated;
    AddEntry(generated, kProceduralFluid, fluid);
    generated.BindParams(m_ctx, m_probe.Get(), false);
    // For this kind the variable named Vol0WorldToGrid receives m_gridToWorld and Vol0GridToWorld
    // receives m_worldToGrid, the reverse of the volume kinds.
    EXPECT_TRUE(SameMatrix(Value<Core::Matrix>("Vol0WorldToGrid"), fluid.m_gridToWorld));
    EXPECT_TRUE(SameMatrix(Value<Core::Matrix>("Vol0GridToWorld"), fluid.m_worldToGrid));
    // The node counts as enabled although this test gives it no volume; moving its start time past
    // the context's time is what turns it off.
    EXPECT_EQ(Value<int32_t>("Vol0Enabled"), 1);
    fluid.SetStartTime(1000);
    generated.BindParams(m_ctx, m_probe.Get(), false);
    EXPECT_EQ(Value<int32_t>("Vol0Enabled"), 0);
}

} // namespace VolumeBindingGLTesting
} // namespace Halvenmark::Fwd
