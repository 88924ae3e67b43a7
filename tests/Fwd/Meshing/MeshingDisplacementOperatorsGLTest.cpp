/*
 * Checks on a GPU device that the bind code of the fbm and onion kinds puts node values into the
 * shader variables named in their table entries. The fixture compiles a small compute shader,
 * fills a generator's parameter table by hand with one entry per node, and keeps the nodes as
 * members so that tests can change them. A test sets node values and calls BindAndRead, which
 * binds the table, dispatches the shader once and returns the copied rows. The row order in the
 * shader text, the names in the entries and the indexes in the assertions have to agree.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Base/Ref.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "D3D11/D3D11TestDevice.h"
#include "D3D11/ShaderParam.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Meshing/Code/ProceduralShapeCode.h"
#include "Fwd/Meshing/GeneratedProceduralShader.h"
#include "Fwd/Meshing/MeshingDisplacementOperatorNodes.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Platform/Gpu/GpuTestDevice.h"

// The binding rows of the fbm displacement and onion kinds: what their
// entries bind from their nodes, read back from a kernel on the device
// that copies every bound variable into a buffer.
namespace Halvenmark::Fwd {
namespace DisplacementBindingGLTesting {

// The variable names are the contract: each equals a name stored in a table entry in SetUp, so a
// rename has to be made in both places. The transforms are applied as row vector times matrix to
// the point (1, 2, 3, 1), the same point ExpectPoint uses.
const char* const kDisplacementProbe = R"(RWStructuredBuffer<float4> DisplacementProbeOut : DISPLACEMENTPROBEOUT;
float4x4 Fbm0Transform;
float Fbm0NoiseScale;
float Fbm0Amplitude;
float Fbm0Lacunarity;
float Fbm0Gain;
float4 Fbm0Colour0;
float4 Fbm0Colour1;
float4x4 Onion1Transform;
float Onion1NoiseScale;
[numthreads(1, 1, 1)] void CS()
{
    DisplacementProbeOut[0] = mul(float4(1.0f, 2.0f, 3.0f, 1.0f), Fbm0Transform);
    DisplacementProbeOut[1] = float4(Fbm0NoiseScale, Fbm0Amplitude, Fbm0Lacunarity, Fbm0Gain);
    DisplacementProbeOut[2] = Fbm0Colour0;
    DisplacementProbeOut[3] = Fbm0Colour1;
    DisplacementProbeOut[4] = mul(float4(1.0f, 2.0f, 3.0f, 1.0f), Onion1Transform);
    DisplacementProbeOut[5] = float4(Onion1NoiseScale, 0.0f, 0.0f, 0.0f);
}
technique11 Probe { pass { SetComputeShader(CompileShader(cs_5_0, CS())); } }
)";

// One more than the highest index the probe writes. It sizes both the output buffer and the
// read-back check, so a new probe row has to raise it.
constexpr int32_t kDisplacementProbeRows = 6;

class MeshingDisplacementOperatorsGLTest : public D3D11::Test::D3D11GLTest
{
protected:
    void SetUp() override
    {
        D3D11GLTest::SetUp();
        // Without a device m_probe and m_out stay null, which is why each test asks NoDevice
        // before it calls BindAndRead.
        if (IsSkipped() || NoDevice())
            return;
        m_probe = Core::MakeRefAdopted(new BaseShader());
        ASSERT_TRUE(m_probe->CreateFromMemory("DisplacementProbe.fx", kDisplacementProbe,
                                              std::strlen(kDisplacementProbe) + 1, nullptr, nullptr, 0))
            << m_probe->GetLastError();
        m_out = Core::MakeRefAdopted(new D3D11::StructuredBuffer());
        ASSERT_TRUE(m_out->Create(kDisplacementProbeRows, 16, false, true, nullptr));

        // The table as the generator leaves it once the kinds' code is
        // written: an fbm entry and an onion entry after it, sharing the
        // node counter, with the words stored from their nodes.
        std::string text;
        m_generated.GenerateShaderCode(text, GeneratedProceduralShader::NodeList(), false, true);
        ProceduralParamEntry fbmEntry;
        fbmEntry.m_kind = kProceduralFbm;
        // The entry refers to the fixture's own node. The nodes are declared before m_generated,
        // so they are destroyed after the table that points at them.
        fbmEntry.m_node = &m_fbm;
        kFbmShapeCode.store(m_fbm, fbmEntry);
        // The numbers are the name slots the fbm bind code looks in, and they have gaps. Slot 8
        // with the word Lacunarity gives Fbm0Lacunarity, the variable the probe declares; a name
        // in the wrong slot would leave that variable without its value.
        const std::pair<int32_t, const char*> fbmSlots[] = {{0, "Transform"},  {1, "NoiseScale"}, {2, "Amplitude"},
                                                            {8, "Lacunarity"}, {10, "Colour0"},   {11, "Colour1"},
                                                            {14, "Gain"}};
        for (const auto& [slot, word] : fbmSlots)
            fbmEntry.m_names[slot] = std::string("Fbm0") + word;
        m_generated.m_params.Add(fbmEntry);
        ProceduralParamEntry onionEntry;
        onionEntry.m_kind = kProceduralOnion;
        onionEntry.m_node = &m_onion;
        kOnionShapeCode.store(m_onion, onionEntry);
        onionEntry.m_names[0] = "Onion1Transform";
        onionEntry.m_names[1] = "Onion1NoiseScale";
        m_generated.m_params.Add(onionEntry);
    }
    void TearDown() override
    {
        // Released here because the members would otherwise live until the fixture's destructor,
        // which runs after the base class's TearDown.
        m_probe = nullptr;
        m_out = nullptr;
        D3D11GLTest::TearDown();
    }

    // Binds the table as a holder does every frame, runs the probe and
    // reads what its variables held.
    std::vector<Core::Vector4> BindAndRead()
    {
        m_generated.BindParams(m_ctx, m_probe.Get(), false);
        D3D11::ShaderParam* out = m_probe->GetParamBySemantic("DISPLACEMENTPROBEOUT");
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value. The empty result then stops the caller at its own size check.
        EXPECT_NE(out, nullptr);
        if (!out)
            return {};
        out->Set(m_out->m_unorderedAccessView.Get());
        m_probe->SetTechnique(m_probe->GetTechnique(0));
        m_probe->Dispatch(m_ctx, 1, 1, 1);
        const std::vector<uint8_t> bytes = ReadProbe(*m_out);
        std::vector<Core::Vector4> rows(kDisplacementProbeRows);
        EXPECT_EQ(bytes.size(), rows.size() * sizeof(Core::Vector4));
        // The smaller size bounds the copy, so a read-back shorter than six rows is reported above
        // and not read past its end.
        std::memcpy(rows.data(), bytes.data(), std::min(bytes.size(), rows.size() * sizeof(Core::Vector4)));
        return rows;
    }
    std::vector<uint8_t> ReadProbe(D3D11::StructuredBuffer& buffer)
    {
        Platform::Gpu::Test::GpuTestDevice* device = Platform::Gpu::Test::GpuTestDevice::Get();
        return Platform::Gpu::Test::ReadBuffer(device->GetDevice(), device->GetContext(), buffer.m_buffer.Get());
    }
    static void SetNumber(Scenegraph::Envelope& envelope, float value)
    {
        // Update follows SetValue so that the envelope has taken up the new number before the next
        // bind reads the node.
        envelope.SetValue(value);
        envelope.Update(0.0f);
    }
    static void ExpectPoint(const Core::Vector4& got, const Core::Matrix& m)
    {
        Core::Vector3 want;
        // The same transform worked out on the CPU. The expected w of 1 holds for matrices whose
        // last column is 0, 0, 0, 1, as scalings and translations have.
        Core::Vector3TransformPoint(want, Core::Vector3(1.0f, 2.0f, 3.0f), m);
        EXPECT_NEAR(got.x, want.x, 1e-5f);
        EXPECT_NEAR(got.y, want.y, 1e-5f);
        EXPECT_NEAR(got.z, want.z, 1e-5f);
        EXPECT_NEAR(got.w, 1.0f, 1e-5f);
    }

    RenderContext m_ctx;
    MeshingFbmNode m_fbm;
    MeshingOnionNode m_onion;
    GeneratedProceduralShader m_generated;
    Core::Ref<BaseShader> m_probe;
    Core::Ref<D3D11::StructuredBuffer> m_out;
};

TEST_F(MeshingDisplacementOperatorsGLTest, FbmBindsItsWorldPlacementNumbersAndColours)
{
    if (NoDevice())
        GTEST_SKIP();
    // A placement whose inverse would move the probe point elsewhere.
    Core::Matrix scale, move;
    Core::MatrixScaling(scale, 2.0f, 2.0f, 2.0f);
    Core::MatrixTranslation(move, 2.0f, -1.0f, 0.5f);
    Core::MatrixMultiply(m_fbm.m_worldMatrix, scale, move);
    // Four different numbers, so that a value landing in another one's variable is noticed.
    SetNumber(m_fbm.m_noiseScale, 3.0f);
    SetNumber(m_fbm.m_amplitude, 0.1f);
    SetNumber(m_fbm.m_lacunarity, 2.5f);
    SetNumber(m_fbm.m_gain, 0.75f);
    const float colour0[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    const float colour1[4] = {1.0f, 0.125f, 0.0f, 0.5f};
    std::memcpy(m_fbm.m_colour0, colour0, sizeof(colour0));
    std::memcpy(m_fbm.m_colour1, colour1, sizeof(colour1));

    std::vector<Core::Vector4> rows = BindAndRead();
    ASSERT_EQ(rows.size(), size_t(kDisplacementProbeRows));
    ExpectPoint(rows[0], m_fbm.m_worldMatrix);
    EXPECT_FLOAT_EQ(rows[1].x, 3.0f);
    EXPECT_FLOAT_EQ(rows[1].y, 0.1f);
    EXPECT_FLOAT_EQ(rows[1].z, 2.5f);
    EXPECT_FLOAT_EQ(rows[1].w, 0.75f);
    for (int c = 0; c < 4; ++c)
    {
        // Indexing from x relies on the four floats of the vector lying next to each other.
        EXPECT_FLOAT_EQ((&rows[2].x)[c], colour0[c]) << c;
        EXPECT_FLOAT_EQ((&rows[3].x)[c], colour1[c]) << c;
    }

    // The next frame's values reach the same code without a new table.
    SetNumber(m_fbm.m_amplitude, -0.4f);
    SetNumber(m_fbm.m_noiseScale, 0.5f);
    m_fbm.m_colour1[1] = 0.875f;
    rows = BindAndRead();
    ASSERT_EQ(rows.size(), size_t(kDisplacementProbeRows));
    EXPECT_FLOAT_EQ(rows[1].x, 0.5f);
    // The negative amplitude comes through as it is; no floor applies to it as one does to the
    // onion's scale.
    EXPECT_FLOAT_EQ(rows[1].y, -0.4f);
    EXPECT_FLOAT_EQ(rows[3].y, 0.875f);
}

TEST_F(MeshingDisplacementOperatorsGLTest, OnionBindsItsPlacementAndAScaleOfAtLeastAHundredth)
{
    if (NoDevice())
        GTEST_SKIP();
    // This moves the probe point (1, 2, 3) to (-2, 2, 7); the inverse would give (4, 2, -1).
    Core::MatrixTranslation(m_onion.m_worldMatrix, -3.0f, 0.0f, 4.0f);
    // Zero and a negative scale both arrive as 0.01, while 3 and 0.25 pass through. The generated
    // onion line divides by this variable, so the floor keeps the divisor above zero.
    const struct
    {
        float scale;
        float bound;
    } cases[] = {{0.0f, 0.01f}, {-2.0f, 0.01f}, {3.0f, 3.0f}, {0.25f, 0.25f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.scale);
        SetNumber(m_onion.m_scale, c.scale);
        // One table serves all four scales, since the scale is read from the node at each bind.
        const std::vector<Core::Vector4> rows = BindAndRead();
        ASSERT_EQ(rows.size(), size_t(kDisplacementProbeRows));
        EXPECT_FLOAT_EQ(rows[5].x, c.bound);
        ExpectPoint(rows[4], m_onion.m_worldMatrix);
    }
}

} // namespace DisplacementBindingGLTesting
} // namespace Halvenmark::Fwd
