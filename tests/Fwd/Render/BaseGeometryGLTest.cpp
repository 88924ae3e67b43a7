/*
 * Draws small shapes through BaseGeometry's plain, instanced and indirect entry points and judges
 * each draw by the pixels it leaves. The effect writes primitive numbers, instance numbers and
 * instance values as colours, so reading the centre pixel tells how much was drawn and from which
 * data. The fixture holds the shader, the render context and the geometries, and a test selects a
 * technique before it draws. Other tests check the return value and the captured reports when a
 * draw has nothing to do, cannot be fed or needs too many streams. The last one draws the
 * full-screen triangle into a float target of its own.
 */
#include "Fwd/Render/BaseGeometry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "D3D11/DrawIndirectArgumentBuffer.h"
#include "D3D11/DrawingTestSupport.h"
#include "D3D11/VertexBuffer.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/GeometryTestSupport.h"
#include "Fwd/Render/RenderContext.h"
#include "TestSupport/ReportCapture.h"

namespace Halvenmark::Fwd {
namespace {

using Platform::Gpu::Format;
using Platform::Gpu::InputClassification;
using Platform::Gpu::InputElementDesc;
using Test::Adopt;
using TestSupport::ReportCapture;

// Draws positions through the context's world-view-projection. The
// primitive technique writes the primitive's number + 1 in red, so the
// last primitive drawn over a pixel tells how many were drawn; the instance
// techniques write the instance number + 1 in green and a per-instance
// value in blue.
const char* kGeometryEffect = R"(
float4x4 WorldViewProjection : WORLDVIEWPROJECTION;
RasterizerState BothSides { CullMode = NONE; };

float4 PositionVS(float3 pos : POSITION) : SV_Position { return mul(float4(pos, 1), WorldViewProjection); }
float4 PrimitivePS(float4 pos : SV_Position, uint primitive : SV_PrimitiveID) : SV_Target
{
    return float4((primitive + 1) / 255.0, 0, 0, 1);
}

struct InstanceOut { float4 pos : SV_Position; float4 colour : COLOR; };
InstanceOut InstanceVS(float3 pos : POSITION, uint instance : SV_InstanceID)
{
    InstanceOut o;
    o.pos = mul(float4(pos, 1), WorldViewProjection);
    o.colour = float4(0, (instance + 1) / 255.0, 0, 1);
    return o;
}
InstanceOut InstanceValueVS(float3 pos : POSITION, float4 colour : COLOR, float value : TEXCOORD1,
                            uint instance : SV_InstanceID)
{
    InstanceOut o;
    o.pos = mul(float4(pos, 1), WorldViewProjection);
    o.colour = float4(colour.r, (instance + 1) / 255.0, value / 255.0, 1);
    return o;
}
float4 ColourPS(InstanceOut i) : SV_Target { return i.colour; }

float4 NormalVS(float3 pos : POSITION, float3 normal : NORMAL) : SV_Position { return float4(pos + normal, 1); }

struct CoordinateOut { float4 pos : SV_Position; float2 uv : TEXCOORD0; };
CoordinateOut CoordinateVS(float3 pos : POSITION, float2 uv : TEXCOORD0)
{
    CoordinateOut o;
    o.pos = float4(pos, 1);
    o.uv = uv;
    return o;
}
float4 CoordinatePS(CoordinateOut i) : SV_Target { return float4(i.uv, 0, 1); }

technique11 Primitives
{
    pass { SetRasterizerState(BothSides); SetVertexShader(CompileShader(vs_5_0, PositionVS()));
           SetPixelShader(CompileShader(ps_5_0, PrimitivePS())); }
}
technique11 Instances
{
    pass { SetRasterizerState(BothSides); SetVertexShader(CompileShader(vs_5_0, InstanceVS()));
           SetPixelShader(CompileShader(ps_5_0, ColourPS())); }
}
technique11 InstanceValues
{
    pass { SetRasterizerState(BothSides); SetVertexShader(CompileShader(vs_5_0, InstanceValueVS()));
           SetPixelShader(CompileShader(ps_5_0, ColourPS())); }
}
technique11 Unfed
{
    pass { SetRasterizerState(BothSides); SetVertexShader(CompileShader(vs_5_0, NormalVS()));
           SetPixelShader(CompileShader(ps_5_0, PrimitivePS())); }
}
technique11 HalfFed
{
    pass { SetRasterizerState(BothSides); SetVertexShader(CompileShader(vs_5_0, NormalVS()));
           SetPixelShader(CompileShader(ps_5_0, PrimitivePS())); }
    pass { SetRasterizerState(BothSides); SetVertexShader(CompileShader(vs_5_0, PositionVS()));
           SetPixelShader(CompileShader(ps_5_0, PrimitivePS())); }
}
technique11 Coordinates
{
    pass { SetRasterizerState(BothSides); SetVertexShader(CompileShader(vs_5_0, CoordinateVS()));
           SetPixelShader(CompileShader(ps_5_0, CoordinatePS())); }
}
)";

// An even side, so no pixel centre lies at clip-space zero. The pixel called the centre is (8, 8),
// whose own centre is at 8.5, and the shapes are placed to hit it.
constexpr uint32_t kSize = 16;

class BaseGeometryGLTest : public D3D11::Test::DrawingGLTest
{
protected:
    void SetUp() override
    {
        DrawingGLTest::SetUp();
        if (IsSkipped() || NoDevice())
            return;
        m_shader = Core::MakeRefAdopted(new BaseShader);
        ASSERT_TRUE(m_shader->CreateFromMemory("geometry.fx", kGeometryEffect, std::strlen(kGeometryEffect), nullptr,
                                               nullptr, 0))
            << m_shader->GetLastError();
        // With the identity the positions in the vertex buffers are already clip-space positions.
        // A test that wants a transform sets it on the context before it draws.
        m_ctx.m_worldViewProjection.SetIdentity();
        BindTarget(kSize, kSize);
    }
    void TearDown() override
    {
        // The context holds what the last draw bound; buffers and layouts
        // are let go once it no longer does.
        if (m_context)
            m_context->ClearState();
        m_kept.clear();
        m_shader = nullptr;
        DrawingGLTest::TearDown();
    }

    // Keeps a geometry alive until the context has let go of its buffers.
    Core::Ref<BaseGeometry> Keep(Core::Ref<BaseGeometry> geometry)
    {
        m_kept.push_back(geometry);
        return geometry;
    }

    // Returns void because ASSERT_TRUE can only stand in a function that returns nothing. The
    // choice stays on the shader until the next call, so a test can make many draws after one
    // call.
    void Use(const char* technique) { ASSERT_TRUE(m_shader->SetTechnique(m_shader->GetTechniqueByName(technique))); }

    // A stream of floats in a static buffer of its own.
    Core::Ref<D3D11::VertexBuffer> Buffer(const std::vector<float>& values)
    {
        Core::Ref<D3D11::VertexBuffer> buffer = Core::MakeRefAdopted(new D3D11::VertexBuffer);
        // The size is in bytes, four to a float.
        EXPECT_TRUE(buffer->Create(uint32_t(values.size() * 4), false, values.data()));
        return buffer;
    }
    void AddStream(BaseGeometry& geometry, const std::vector<float>& values, const char* semantic, uint32_t index,
                   Format format, uint32_t stride)
    {
        BaseGeometry::StreamDescription description;
        description.element.semanticName = semantic;
        description.element.semanticIndex = index;
        description.element.format = format;
        description.element.inputSlot = 7; // not used: streams take their number
        description.element.alignedByteOffset = 0;
        description.stride = stride;
        // The temporary reference to the buffer ends with this statement, so the stream lives on
        // only through the reference the geometry holds.
        AddStreamBuffer(geometry, Buffer(values).Get(), description);
    }
    // Apart from AddStream so that a test can add several streams that share one buffer.
    static void AddStreamBuffer(BaseGeometry& geometry, D3D11::VertexBuffer* buffer,
                                const BaseGeometry::StreamDescription& description)
    {
        geometry.AddVertexStream(buffer, description);
    }
    void SetIndices(BaseGeometry& geometry, const std::vector<uint32_t>& indices)
    {
        // Indices are 32-bit, four bytes each. This helper keeps no reference of its own: the new
        // buffer goes to the geometry with the call below.
        D3D11::IndexBuffer* buffer = new D3D11::IndexBuffer;
        EXPECT_TRUE(buffer->Create(uint32_t(indices.size() * 4), false, indices.data(), false));
        geometry.SetIndexBuffer(buffer, true);
    }

    // Vertex 0 to 2: a triangle over the whole target. Vertex 3 and 4: a
    // line along the middle row. Vertex 5: a point on the centre pixel.
    // Vertex 6 to 8: a triangle outside the target.
    Core::Ref<BaseGeometry> Shapes()
    {
        // Clip-space y of the centre of row 8: 1 - 8.5 * 2 / 16 = -0.0625. Clip space points up
        // while rows count down, hence the subtraction from 1.
        const float middle = 1.0f - (kSize / 2 + 0.5f) * 2.0f / kSize;
        // Clip-space x of the centre of column 8: 8.5 * 2 / 16 - 1 = 0.0625.
        const float centre = (kSize / 2 + 0.5f) * 2.0f / kSize - 1.0f;
        Core::Ref<BaseGeometry> geometry = Core::MakeRefAdopted(new BaseGeometry);
        // The first triangle reaches to 3 on both axes so that its long edge passes outside the
        // target's corner. The line runs from -1.5 to 1.5, past both sides, so its ends play no
        // part in which pixels it covers.
        AddStream(*geometry,
                  {-1, -1, 0.5f, -1, 3, 0.5f, 3, -1, 0.5f, -1.5f, middle, 0.5f, 1.5f, middle, 0.5f, centre, middle,
                   0.5f, 5, 5, 0.5f, 6, 5, 0.5f, 5, 6, 0.5f},
                  "POSITION", 0, Format::R32G32B32_Float, 12);
        // One zero per vertex. InstanceValueVS takes its red from this stream, which is why the
        // expected colours have red 0. It also makes a second own stream, so the first instance
        // stream lands in slot 2.
        AddStream(*geometry, std::vector<float>(9, 0.0f), "COLOR", 0, Format::R32_Float, 4);
        // Only the first triangle counts, although the buffers hold nine vertices; the others are
        // reached through indices or a start vertex. The primitive count is left as constructed,
        // and tests set it when they want something drawn.
        geometry->m_vertexCount = 3;
        return Keep(geometry);
    }

    // Seven instances whose value is 10 × (instance + 1).
    Core::Ref<BaseGeometry> InstanceValues()
    {
        Core::Ref<BaseGeometry> instances = Core::MakeRefAdopted(new BaseGeometry);
        AddStream(*instances, {10, 20, 30, 40, 50, 60, 70}, "TEXCOORD", 1, Format::R32_Float, 4);
        // For an instance geometry the primitive count is the number of instances that a draw
        // takes when its caller passes 0.
        instances->m_primitiveCount = 7;
        return Keep(instances);
    }

    Core::Ref<D3D11::DrawIndirectArgumentBuffer> Arguments(uint32_t type, std::vector<uint32_t> values)
    {
        // Callers give only the leading values, the vertex or index count and the instance count.
        // The rest become 0, so {3, 4} draws 3 indices, 4 times, from the start of the buffers.
        values.resize(D3D11::DrawIndirectArgumentBuffer::ValueCount(type), 0);
        Core::Ref<D3D11::DrawIndirectArgumentBuffer> arguments =
            Core::MakeRefAdopted(new D3D11::DrawIndirectArgumentBuffer);
        EXPECT_TRUE(arguments->Create(type, values.data()));
        return arguments;
    }

    void Clear()
    {
        // Alpha is cleared to 0 while the drawing shaders write 1, so a texel of 0 means that
        // nothing was drawn there, whatever the colour.
        const float black[4] = {0, 0, 0, 0};
        m_context->ClearRenderTargetView(m_target->m_renderTargetView.Get(), black);
    }
    uint32_t Centre()
    {
        // Reads the target back on each call, so the texel shows the draws made up to now and not
        // an earlier copy.
        ReadTarget();
        return Texel(kSize / 2, kSize / 2);
    }

    Core::Ref<BaseShader> m_shader;
    RenderContext m_ctx;
    // Released in TearDown only after the context's state is cleared, since the context may still
    // have these buffers bound.
    std::vector<Core::Ref<BaseGeometry>> m_kept;
};

// Red sits in the lowest byte. The default alpha matches the 1 that the shaders write, and a
// shader value of n / 255 comes back as the byte n.
uint32_t Rgba8Texel(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 255) { return r | g << 8 | b << 16 | a << 24; }

// Each index buffer is twice as long as the draw needs, so a draw that took its count from the
// buffer would show. The triangles would then end at primitive 20 instead of 10, and the strip at
// 59 instead of 19.
TEST_F(BaseGeometryGLTest, IndexedDrawsTakeIndicesPerPrimitiveTimesThePrimitiveCount)
{
    struct Case
    {
        const char* name;
        // The primitive type as the device numbers it; the case's name says which one it is.
        uint32_t topology;
        std::vector<uint32_t> cycle; // repeated to fill an index buffer twice the drawn size
        uint32_t lastPrimitive;      // counted from 1, over the centre pixel
    };
    const std::vector<Case> cases = {
        {"10 triangles draw 30 indices", 4, {0, 1, 2}, 10},
        {"10 lines draw 20 indices", 2, {3, 4}, 10},
        {"a strip of 10 lines draws 20 indices, 19 segments", 3, {3, 4}, 19},
        {"10 points draw 10 indices", 1, {5}, 10},
    };
    Use("Primitives");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Core::Ref<BaseGeometry> geometry = Shapes();
        std::vector<uint32_t> indices;
        // 60 is a multiple of each cycle's length (3, 2 and 1), so the loop ends at exactly 60
        // indices with no cycle cut short.
        while (indices.size() < 60)
            indices.insert(indices.end(), c.cycle.begin(), c.cycle.end());
        SetIndices(*geometry, indices);
        geometry->m_topology = c.topology;
        geometry->m_primitiveCount = 10;
        Clear();
        EXPECT_TRUE(geometry->Draw(m_ctx, m_shader.Get()));
        // Red holds the number of the last primitive over the pixel. A strip of 20 indices joins
        // each one to the next, which gives 19 segments.
        EXPECT_EQ(Centre(), Rgba8Texel(c.lastPrimitive, 0, 0));
    }
}

TEST_F(BaseGeometryGLTest, EachDrawBindsTheContextFirst)
{
    // The shared quad, halved and moved right by the context's transform:
    // it covers columns 8 to 15 of rows 4 to 11.
    Use("Primitives");
    Core::Ref<BaseGeometry> quad = Keep(Adopt(CreateQuadGeometry(false, false, false)));
    Core::Matrix scale, move;
    scale.SetScaling(0.5f, 0.5f, 1);
    move.SetTranslation(0.5f, 0, 0);
    // Vectors multiply from the left, so the scale comes first: x runs from -0.5 to 0.5 and then
    // from 0 to 1, columns 8 to 15. The other order would halve the move as well and cover columns
    // 6 to 13.
    m_ctx.m_worldViewProjection = scale * move;
    EXPECT_TRUE(quad->Draw(m_ctx, m_shader.Get()));
    ReadTarget();
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x)
        {
            const bool inside = x >= 8 && y >= 4 && y < 12;
            // Red is the primitive number + 1, so it is above 0 wherever either half of the quad
            // was drawn.
            EXPECT_EQ(Channel(x, y, 0) != 0, inside) << x << ", " << y;
        }
}

TEST_F(BaseGeometryGLTest, PlainDrawsStartAtTheStartVertexAndInstancedDrawsAtZero)
{
    Use("Instances");
    Core::Ref<BaseGeometry> geometry = Shapes();
    geometry->m_primitiveCount = 1;
    geometry->m_startVertex = 6; // the triangle outside the target
    EXPECT_TRUE(geometry->Draw(m_ctx, m_shader.Get()));
    // The plain draw began at vertex 6 and left the centre empty, so the next draw needs no clear.
    EXPECT_EQ(Centre(), 0u);
    // With the same start vertex still set, the instanced draw uses vertices 0 to 2 and covers the
    // centre. Without an instance geometry the count of 3 comes from the caller, and green shows
    // the third instance.
    EXPECT_TRUE(geometry->DrawInstanced(m_ctx, m_shader.Get(), nullptr, 3));
    EXPECT_EQ(Centre(), Rgba8Texel(0, 3, 0));
}

TEST_F(BaseGeometryGLTest, InstanceStreamsFollowTheOwnStreamsPerInstance)
{
    Use("InstanceValues");
    Core::Ref<BaseGeometry> geometry = Shapes();
    geometry->m_primitiveCount = 1;
    Core::Ref<BaseGeometry> instances = InstanceValues();
    // A count of 0 takes the instance geometry's 7 primitives.
    EXPECT_TRUE(geometry->DrawInstanced(m_ctx, m_shader.Get(), instances.Get(), 0));
    // The last of the seven instances lies on top: number 7 in green and its value 7 * 10 = 70 in
    // blue. The value would not follow the number if the stream advanced per vertex.
    EXPECT_EQ(Centre(), Rgba8Texel(0, 7, 70));
    // A count above 0 wins over the instance geometry's own 7. No clear is needed, as the fourth
    // instance paints over the earlier result.
    EXPECT_TRUE(geometry->DrawInstanced(m_ctx, m_shader.Get(), instances.Get(), 4));
    EXPECT_EQ(Centre(), Rgba8Texel(0, 4, 40));

    // The layout the draw made: the instance stream in slot 2, per
    // instance, step 1. Asking for it again finds it in the cache.
    const size_t layouts = m_shader->GetInputLayoutCount();
    InputElementDesc expected[3] = {geometry->m_streams[0].m_element, geometry->m_streams[1].m_element,
                                    instances->m_streams[0].m_element};
    // The stream was added with slot 7 in its description, yet holds the number of its place in
    // the geometry.
    EXPECT_EQ(expected[1].inputSlot, 1u);
    expected[2].inputSlot = 2;
    expected[2].inputSlotClass = InputClassification::PerInstanceData;
    expected[2].instanceDataStepRate = 1;
    const D3D11::ShaderTechnique::PassRecord& pass = m_shader->GetSelectedTechnique()->GetPasses()[0];
    // The elements must match those of the draw for the lookup to find its layout; the unchanged
    // count below shows that no new one was made.
    EXPECT_NE(m_shader->GetInputLayoutFromElements(expected, 3, pass.signature, pass.signatureSize), nullptr);
    EXPECT_EQ(m_shader->GetInputLayoutCount(), layouts);
    // The instance geometry's own stream is left as it was.
    EXPECT_EQ(instances->m_streams[0].m_element.inputSlot, 0u);
    EXPECT_EQ(instances->m_streams[0].m_element.inputSlotClass, InputClassification::PerVertexData);
}

TEST_F(BaseGeometryGLTest, IndirectDrawsTakeTheirCountsFromTheArgumentBuffer)
{
    using Args = D3D11::DrawIndirectArgumentBuffer;
    Core::Ref<BaseGeometry> indexed = Shapes();
    SetIndices(*indexed, {0, 1, 2});
    // The arguments decide how much is drawn, but a primitive count of 0 would still end the call
    // before it draws, so it has to be set.
    indexed->m_primitiveCount = 1;
    Core::Ref<BaseGeometry> plain = Shapes();
    plain->m_primitiveCount = 1;
    plain->m_startVertex = 6; // ignored: the arguments decide
    Core::Ref<BaseGeometry> instances = InstanceValues();

    Use("Instances");
    EXPECT_TRUE(indexed->DrawIndirect(m_ctx, m_shader.Get(), nullptr,
                                      Arguments(Args::kDrawIndexedInstanced, {3, 4}).Get()));
    EXPECT_EQ(Centre(), Rgba8Texel(0, 4, 0));
    Clear();
    // The start vertex among the arguments is 0, so the full triangle is drawn. Had the geometry's
    // start vertex of 6 been used, the centre would stay empty.
    EXPECT_TRUE(plain->DrawIndirect(m_ctx, m_shader.Get(), nullptr, Arguments(Args::kDrawInstanced, {3, 2}).Get()));
    EXPECT_EQ(Centre(), Rgba8Texel(0, 2, 0));

    Use("InstanceValues");
    Clear();
    // The argument buffer asks for 6 of the 7 instances, so green is 6 and blue is the sixth
    // value, 60.
    EXPECT_TRUE(indexed->DrawIndirect(m_ctx, m_shader.Get(), instances.Get(),
                                      Arguments(Args::kDrawIndexedInstanced, {3, 6}).Get()));
    EXPECT_EQ(Centre(), Rgba8Texel(0, 6, 60));
    Clear();
    EXPECT_TRUE(indexed->DrawIndexedIndirect(m_ctx, m_shader.Get(), instances.Get(),
                                             Arguments(Args::kDrawIndexedInstanced, {3, 5}).Get()));
    EXPECT_EQ(Centre(), Rgba8Texel(0, 5, 50));
}

TEST_F(BaseGeometryGLTest, NothingToDrawLeavesTheDeviceAlone)
{
    using Args = D3D11::DrawIndirectArgumentBuffer;
    Use("Instances");
    // Left with the primitive count it was made with, which has to be 0 for the cases below to
    // hold.
    Core::Ref<BaseGeometry> empty = Shapes();
    Core::Ref<BaseGeometry> full = Shapes();
    full->m_primitiveCount = 1;
    Core::Ref<BaseGeometry> noInstances = InstanceValues();
    noInstances->m_primitiveCount = 0;
    // Asks for one instance of three indices, so it is the geometries' own counts that must stop
    // the indirect draws.
    Core::Ref<Args> arguments = Arguments(Args::kDrawIndexedInstanced, {3, 1});
    BaseShader* shader = m_shader.Get();
    // The lambdas capture by reference, so the geometries and arguments above must outlive the
    // loop that runs them.
    const std::vector<std::pair<const char*, std::function<bool()>>> cases = {
        {"plain draw of no primitives", [&] { return empty->Draw(m_ctx, shader); }},
        {"instanced draw of no primitives", [&] { return empty->DrawInstanced(m_ctx, shader, nullptr, 3); }},
        {"instanced draw of no instances", [&] { return full->DrawInstanced(m_ctx, shader, nullptr, 0); }},
        {"instanced draw of an empty instance geometry",
         [&] { return full->DrawInstanced(m_ctx, shader, noInstances.Get(), 0); }},
        {"indirect draw of no primitives", [&] { return empty->DrawIndirect(m_ctx, shader, nullptr, arguments.Get()); }},
        {"indirect draw with an empty instance geometry",
         [&] { return full->DrawIndirect(m_ctx, shader, noInstances.Get(), arguments.Get()); }},
        {"indexed indirect draw without an instance geometry",
         [&] { return full->DrawIndexedIndirect(m_ctx, shader, nullptr, arguments.Get()); }},
        {"indexed indirect draw with an empty instance geometry",
         [&] { return full->DrawIndexedIndirect(m_ctx, shader, noInstances.Get(), arguments.Get()); }},
    };
    for (const auto& [name, draw] : cases)
    {
        SCOPED_TRACE(name);
        ReportCapture reports;
        // False means that there was nothing to draw, and it comes without a report. A draw whose
        // passes were skipped for want of a layout returns true instead, as the next test shows.
        EXPECT_FALSE(draw());
        EXPECT_EQ(Centre(), 0u);
        EXPECT_EQ(reports.Count(), 0u);
    }
}

// The vertex shader NormalVS reads a NORMAL that none of these geometries has a stream for, so no
// input layout can be made for its pass.
TEST_F(BaseGeometryGLTest, PassesWithoutALayoutAreReportedAndSkipped)
{
    using Args = D3D11::DrawIndirectArgumentBuffer;
    Core::Ref<BaseGeometry> geometry = Shapes();
    SetIndices(*geometry, {0, 1, 2});
    geometry->m_primitiveCount = 1;
    Core::Ref<BaseGeometry> instances = InstanceValues();
    Core::Ref<Args> arguments = Arguments(Args::kDrawIndexedInstanced, {3, 1});
    BaseShader* shader = m_shader.Get();
    struct Case
    {
        const char* name;
        std::function<bool()> draw;
        // The line the report must carry. It differs for each entry point, so it also tells which
        // one made the report; moving those reports in BaseGeometry changes the values expected
        // here.
        int line;
    };
    const std::vector<Case> cases = {
        {"plain", [&] { return geometry->Draw(m_ctx, shader); }, 221},
        {"instanced", [&] { return geometry->DrawInstanced(m_ctx, shader, instances.Get(), 0); }, 424},
        {"indirect", [&] { return geometry->DrawIndirect(m_ctx, shader, instances.Get(), arguments.Get()); }, 297},
        {"indexed indirect",
         [&] { return geometry->DrawIndexedIndirect(m_ctx, shader, instances.Get(), arguments.Get()); }, 359},
    };
    // Unfed has one pass, which cannot be fed. HalfFed has such a pass first and a usable one
    // after it, so it shows that the draw goes on past the skipped pass.
    for (const char* technique : {"Unfed", "HalfFed"})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(technique) + " " + c.name);
            Use(technique);
            Clear();
            // Made after the technique is chosen and inside the loop, so it holds the reports of
            // this one draw.
            ReportCapture reports;
            // A skipped pass does not make the draw fail: the result is true even for Unfed, where
            // no pass draws.
            EXPECT_TRUE(c.draw());
            bool found = false;
            // Reports with another text are passed over; only the one about the layout is counted
            // and checked.
            for (const auto& report : reports.Take())
                if (report.text == "Error: shader pass has NULL input layout.")
                {
                    EXPECT_FALSE(found) << "one report per pass without a layout";
                    found = true;
                    EXPECT_EQ(report.severity, Core::Warning);
                    EXPECT_EQ(report.file, "BaseGeometry");
                    EXPECT_EQ(report.line, c.line);
                    EXPECT_EQ(report.condition, "");
                }
            EXPECT_TRUE(found);
            // The pass that can be fed still draws.
            EXPECT_EQ(Centre() != 0, std::string(technique) == "HalfFed");
        }
}

// DrawIndexedIndirect needs an index buffer, and these shapes have none. The call still returns
// true, so the report and the empty centre are the only signs that nothing was drawn.
TEST_F(BaseGeometryGLTest, IndexedOnlyDrawsOfGeometryWithoutIndicesDrawNothing)
{
    using Args = D3D11::DrawIndirectArgumentBuffer;
    Use("InstanceValues");
    Core::Ref<BaseGeometry> geometry = Shapes();
    geometry->m_primitiveCount = 1;
    Core::Ref<BaseGeometry> instances = InstanceValues();
    ReportCapture reports;
    EXPECT_TRUE(geometry->DrawIndexedIndirect(m_ctx, m_shader.Get(), instances.Get(),
                                              Arguments(Args::kDrawIndexedInstanced, {3, 1}).Get()));
    const auto taken = reports.Take();
    // Must stop the test on failure, since the lines below read the first report.
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].text, "Indexed meshes only");
    EXPECT_EQ(taken[0].severity, Core::Warning);
    EXPECT_EQ(taken[0].file, "BaseGeometry");
    EXPECT_EQ(taken[0].line, 373);
    EXPECT_EQ(Centre(), 0u);
}

TEST_F(BaseGeometryGLTest, DrawsNeedingMoreThan32StreamsAreRefused)
{
    Use("InstanceValues");
    Core::Ref<BaseGeometry> geometry = Shapes();
    geometry->m_primitiveCount = 1;
    Core::Ref<BaseGeometry> instances = InstanceValues();
    auto addUnreadStream = [&](uint32_t index) {
        // A copy with a new semantic index keeps each element's semantic distinct. The shader
        // reads only TEXCOORD1, so the added streams change nothing in the picture, and they can
        // all share the first stream's buffer.
        InputElementDesc element = instances->m_streams[0].m_element;
        element.semanticIndex = index;
        AddStreamBuffer(*instances, instances->m_streams[0].m_vertexBuffer.Get(), {element, 4, 0});
    };
    // 2 own streams and 14 instance streams: as many as the software
    // device binds, and they draw.
    for (uint32_t i = 2; i <= 14; ++i)
        addUnreadStream(i);
    {
        ReportCapture reports;
        EXPECT_TRUE(geometry->DrawInstanced(m_ctx, m_shader.Get(), instances.Get(), 0));
        EXPECT_EQ(Centre(), Rgba8Texel(0, 7, 70));
        // No report is expected here, so each one that comes fails the test and prints its text.
        for (const auto& report : reports.Take())
            ADD_FAILURE() << report.file << "(" << report.line << "): " << report.text;
    }
    // 32 are not refused by the geometry (this device's own 16 bindings
    // then leave the pass without a layout); 33 are.
    for (uint32_t i = 15; i <= 30; ++i)
        addUnreadStream(i);
    {
        ReportCapture reports;
        EXPECT_TRUE(geometry->DrawInstanced(m_ctx, m_shader.Get(), instances.Get(), 0));
        // Only the refusal is ruled out, as the device may still report the missing layout.
        EXPECT_FALSE(reports.Contains("vertex streams"));
    }
    addUnreadStream(31);
    // The earlier draws left their colour on the centre pixel, so it must be cleared before the
    // check that nothing was drawn.
    Clear();
    ReportCapture reports;
    EXPECT_FALSE(geometry->DrawInstanced(m_ctx, m_shader.Get(), instances.Get(), 0));
    // Binding the streams directly meets the same limit. The two refused calls make one report
    // each, hence the two expected below.
    EXPECT_FALSE(geometry->BindStreams(instances.Get()));
    EXPECT_EQ(Centre(), 0u);
    const auto taken = reports.Take();
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_NE(taken[0].text.find("needs 33 vertex streams; at most 32"), std::string::npos) << taken[0].text;
}

TEST_F(BaseGeometryGLTest, FullScreenTriangleCoordinateIsAThirdOfThePosition)
{
    // Width and height differ, so mixing them up would show in the coordinates.
    constexpr uint32_t kWidth = 32, kHeight = 24;
    Core::Ref<D3D11::RenderTarget> target = Core::MakeRefAdopted(new D3D11::RenderTarget);
    // A float format keeps the negative coordinates and the precision that the tolerance of 1e-5
    // needs; the fixture's 8-bit target could hold neither.
    ASSERT_TRUE(target->Create(kWidth, kHeight, Format::R32G32B32A32_Float, 1));
    Platform::Gpu::RenderTargetView* views[] = {target->m_renderTargetView.Get()};
    m_context->OMSetRenderTargets(1, views, nullptr);
    Platform::Gpu::Viewport viewport{0, 0, float(kWidth), float(kHeight), 0, 1};
    m_context->RSSetViewports(1, &viewport);
    Platform::Gpu::ScissorRect scissor{0, 0, int32_t(kWidth), int32_t(kHeight)};
    m_context->RSSetScissorRects(1, &scissor);
    Use("Coordinates");
    Core::Ref<BaseGeometry> triangle = Keep(Adopt(CreateFullScreenTriangleGeometry()));
    EXPECT_TRUE(triangle->Draw(m_ctx, m_shader.Get()));
    const std::vector<uint8_t> bytes = Read(*target->m_texture);
    // 16 bytes a texel, four floats. A short read must stop the test here, before the loop copies
    // from beyond the end.
    ASSERT_EQ(bytes.size(), size_t(kWidth) * kHeight * 16);
    for (uint32_t py = 0; py < kHeight; ++py)
        for (uint32_t px = 0; px < kWidth; ++px)
        {
            float texel[4];
            std::memcpy(texel, &bytes[(size_t(py) * kWidth + px) * 16], 16);
            // Clip-space position of the pixel's centre. For px = 0 that is 0.5 * 2 / 32 - 1 =
            // -0.96875, so the first coordinate should be about -0.3229.
            const float x = (px + 0.5f) * 2.0f / kWidth - 1.0f;
            const float y = 1.0f - (py + 0.5f) * 2.0f / kHeight;
            ASSERT_NEAR(texel[0], x / 3.0f, 1e-5f) << px << ", " << py;
            // The second coordinate grows downwards while y grows upwards, hence the minus sign.
            ASSERT_NEAR(texel[1], -y / 3.0f, 1e-5f) << px << ", " << py;
        }
    // Unbinds the local target, so that the context no longer draws to it once the test's
    // reference is gone.
    m_context->OMSetRenderTargets(0, nullptr, nullptr);
}

} // namespace
} // namespace Halvenmark::Fwd
