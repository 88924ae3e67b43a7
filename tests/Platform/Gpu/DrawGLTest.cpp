/*
 * Checks that draw calls, input layouts and optional shader stages consume the right vertices and
 * instances, by reading back which parts of a small target took colour. SetUp builds shared
 * shaders, layout and buffers, BindAll restores a known pipeline and clears the target, and a test
 * then overrides single bindings before it draws. DrawnCells reduces the result to one flag per
 * cell. The overrides must come after BindAll, which would otherwise replace them, and stages that
 * BindAll does not touch must be set by the test itself.
 */
#include "Platform/Gpu/PipelineTestSupport.h"
#include "Platform/Gpu/TestTargetColours.h"

#include <array>
#include <functional>

// The draw calls with their vertex, index, instance and indirect arguments,
// and input layouts: each case draws small triangles into cells of the top
// row, and the cells that took colour show which vertices and instances ran.
namespace Halvenmark::Platform::Gpu::Test {
namespace {

// The position is read per vertex and the offset per instance, so a triangle's place shows which
// instance data was fetched. With w at 1, an offset of 0.5 is a quarter of the target's width, one
// cell.
const char* const kOffsetShader = R"(
cbuffer Colour : register(b0) { float4 colour; };
struct VIn { float4 pos : POSITION; float2 offset : OFFSET; };
float4 VS(VIn i) : SV_Position { return float4(i.pos.xy + i.offset, i.pos.zw); }
float4 PS() : SV_Target { return colour; }
)";

// The colour comes from the input layout instead of a constant buffer, so the pixel shows how the
// vertex fetch decoded it.
const char* const kColourShader = R"(
struct VIn { float4 pos : POSITION; float4 colour : COLOR; };
struct VOut { float4 pos : SV_Position; float4 colour : COLOR; };
VOut VS(VIn i) { VOut o; o.pos = i.pos; o.colour = i.colour; return o; }
float4 PS(VOut i) : SV_Target { return i.colour; }
)";

// Places the triangle by the instance's number instead of instance data.
const char* const kInstanceIdShader = R"(
float4 VS(float4 pos : POSITION, uint instance : SV_InstanceID) : SV_Position
{
    return float4(pos.x + 0.5 * instance, pos.yzw);
}
)";

// A geometry shader that turns any point into the first cell's triangle,
// and a pass-through tessellation of triangle patches.
const char* const kStages = R"(
struct CP { float4 pos : POSITION; };
CP VS(CP i) { return i; }
float4 PointVS(float4 pos : POSITION) : SV_Position { return pos; }

struct GsIn { float4 pos : SV_Position; };
struct GsOut { float4 pos : SV_Position; };
[maxvertexcount(3)]
void GS(point GsIn i[1], inout TriangleStream<GsOut> s)
{
    GsOut o;
    o.pos = float4(-1, 1, 0, 1); s.Append(o);
    o.pos = float4(-0.25, 1, 0, 1); s.Append(o);
    o.pos = float4(-1, 0.25, 0, 1); s.Append(o);
}

struct Factors { float edges[3] : SV_TessFactor; float inside : SV_InsideTessFactor; };
Factors Constants(InputPatch<CP, 3> p)
{
    Factors f;
    f.edges[0] = 1; f.edges[1] = 1; f.edges[2] = 1;
    f.inside = 1;
    return f;
}
[domain("tri")]
[partitioning("integer")]
[outputtopology("triangle_cw")]
[outputcontrolpoints(3)]
[patchconstantfunc("Constants")]
CP HS(InputPatch<CP, 3> p, uint i : SV_OutputControlPointID) { return p[i]; }

[domain("tri")]
float4 DS(Factors f, float3 uvw : SV_DomainLocation, const OutputPatch<CP, 3> p) : SV_Position
{
    return p[0].pos * uvw.x + p[1].pos * uvw.y + p[2].pos * uvw.z;
}
)";

constexpr uint32_t kCells = 4; // 2 x 2 pixel cells along the top row

// The vertex, index and offset buffers are laid out so that a wrong start vertex, base vertex,
// start index or start instance leaves a different set of cells coloured.
class DrawGLTest : public PipelineGLTest
{
protected:
    void SetUp() override
    {
        PipelineGLTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it has to
        // be checked again here before m_device is used.
        if (IsSkipped() || NoDevice())
            return;
        m_target = MakeTarget(m_device, kSize, kSize);
        const ShaderModule vs = Compile(kOffsetShader, "VS", ShaderStage::Vertex);
        ASSERT_EQ(m_device->CreateVertexShader(vs, &m_vs), kOk);
        ASSERT_EQ(m_device->CreatePixelShader(Compile(kOffsetShader, "PS", ShaderStage::Pixel), &m_ps), kOk);
        // Slot 0 advances per vertex. Slot 1 advances once per instance, and the start instance
        // shifts where its reading begins.
        const InputElementDesc elements[] = {
            {"POSITION", 0, Format::R32G32B32A32_Float, 0, 0, InputClassification::PerVertexData, 0},
            {"OFFSET", 0, Format::R32G32_Float, 1, 0, InputClassification::PerInstanceData, 1},
        };
        ASSERT_EQ(m_device->CreateInputLayout(elements, 2, vs, &m_layout), kOk);

        // Vertices 0-2 lie off the target; 3-5 cover the first cell.
        const std::vector<ClipVertex> vertices{{5, 5, 0, 1},   {6, 5, 0, 1},     {5, 6, 0, 1},
                                               {-1, 1, 0, 1}, {-0.25f, 1, 0, 1}, {-1, 0.25f, 0, 1}};
        // The covering triangle reaches three pixels along the top row, but the centre of the
        // third, (2, 0), lies exactly on its sloping edge. That pixel is the one read for the
        // second cell, and the fill rule leaves it uncolored.
        m_vertices = MakeVertices(vertices);
        // Instance i moves the triangle i cells to the right.
        const float offsets[] = {0, 0, 0.5f, 0, 1.0f, 0, 1.5f, 0};
        // Four pairs of floats, 8 bytes each, matching the stride BindAll gives slot 1.
        m_offsets = MakeBuffer(BindFlag::VertexBuffer, offsets, sizeof offsets, Usage::Immutable);
        // Indices 0-2 (after base vertex 3: the covering triangle) from index 3 on.
        const uint16_t indices[] = {9, 9, 9, 0, 1, 2};
        // The leading 9s point past the six vertices, so a draw that ignores the start index or
        // the buffer offset does not produce the covering triangle.
        m_indices = MakeBuffer(BindFlag::IndexBuffer, indices, sizeof indices, Usage::Immutable);
        m_colour = MakeConstants(std::array<float, 4>{0, 1, 0, 1});
    }

    // Called before each case because cases change the bindings, such as the index buffer's
    // offset. It does not reset the geometry, hull and domain shaders or the rasterizer state.
    void BindAll()
    {
        BindTarget(m_target, kSize);
        // Alpha is 0 too, so an untouched texel reads as exactly 0, which is what DrawnCells tests
        // for.
        const float black[4] = {0, 0, 0, 0};
        m_context->ClearRenderTargetView(m_target.view.Get(), black);
        m_context->VSSetShader(m_vs.Get());
        m_context->PSSetShader(m_ps.Get());
        Buffer* cb[] = {m_colour.Get()};
        m_context->PSSetConstantBuffers(0, 1, cb);
        m_context->IASetInputLayout(m_layout.Get());
        Buffer* buffers[] = {m_vertices.Get(), m_offsets.Get()};
        const uint32_t strides[] = {sizeof(ClipVertex), 8}, offsets[] = {0, 0};
        m_context->IASetVertexBuffers(0, 2, buffers, strides, offsets);
        m_context->IASetIndexBuffer(m_indices.Get(), Format::R16_Uint, 0);
        m_context->IASetPrimitiveTopology(PrimitiveTopology::TriangleList);
    }

    // Which cells of the top row took colour.
    std::array<bool, kCells> DrawnCells()
    {
        const std::vector<uint8_t> pixels = ReadSubresource(m_device, m_context, m_target.texture.Get(), 0);
        std::array<bool, kCells> cells{};
        // A failed readback is recorded as a failure as well; the empty result alone would pass
        // for a test that expects no cell to be drawn.
        if (pixels.size() != size_t(kSize) * kSize * 4)
        {
            ADD_FAILURE() << "no readback";
            return cells;
        }
        for (uint32_t c = 0; c < kCells; ++c)
            cells[c] = TexelRGBA8(pixels, kSize, 2 * c, 0) != 0;
        return cells;
    }

    // Packs 32-bit words into an indirect argument buffer. The words follow the order of the
    // matching direct call's parameters.
    Core::Ref<Buffer> Arguments(std::vector<uint32_t> words)
    {
        return MakeBuffer(0, words.data(), static_cast<uint32_t>(words.size() * 4), Usage::Default,
                          ResourceMisc::DrawIndirectArgs);
    }

    TestTarget m_target;
    Core::Ref<VertexShader> m_vs;
    Core::Ref<PixelShader> m_ps;
    Core::Ref<InputLayout> m_layout;
    Core::Ref<Buffer> m_vertices, m_offsets, m_indices, m_colour;
};

TEST_F(DrawGLTest, DrawCallsPickTheirVerticesAndInstances)
{
    // Three vertices, two instances, start vertex 3, start instance 1: the same draw as the direct
    // "instanced from a start instance" case, so both expect cells 1 and 2.
    Core::Ref<Buffer> drawArgs = Arguments({3, 2, 3, 1});
    // Junk first, then index count, instances, start index, base vertex, start instance.
    Core::Ref<Buffer> indexedArgs = Arguments({0, 0, 0, 0, 3, 2, 3, 3, 1, 0, 0, 0});
    struct Case
    {
        const char* name;
        std::function<void(DeviceContext*)> draw;
        std::array<bool, kCells> cells;
    };
    // For the indexed case, start index 3 reads the indices 0, 1, 2 and base vertex 3 turns them
    // into vertices 3, 4, 5, the covering triangle. Starting at vertex 0 instead draws off the
    // target, so no cell is expected.
    const Case cases[] = {
        {"draw from a start vertex", [](DeviceContext* c) { c->Draw(3, 3); }, {true, false, false, false}},
        {"draw from the start", [](DeviceContext* c) { c->Draw(3, 0); }, {false, false, false, false}},
        {"indexed with start index and base vertex", [](DeviceContext* c) { c->DrawIndexed(3, 3, 3); },
         {true, false, false, false}},
        {"instanced from a start instance", [](DeviceContext* c) { c->DrawInstanced(3, 2, 3, 1); },
         {false, true, true, false}},
        {"indexed instanced", [](DeviceContext* c) { c->DrawIndexedInstanced(3, 3, 3, 3, 1); },
         {false, true, true, true}},
        {"instanced indirect", [&](DeviceContext* c) { c->DrawInstancedIndirect(drawArgs.Get(), 0); },
         {false, true, true, false}},
        {"indexed instanced indirect at an offset",
         [&](DeviceContext* c) { c->DrawIndexedInstancedIndirect(indexedArgs.Get(), 16); }, {false, true, true, false}},
        {"index buffer bound at an offset",
         [&](DeviceContext* c) {
             // An offset of 6 bytes skips the three 16-bit 9s, so start index 0 now finds the
             // indices 0, 1, 2.
             c->IASetIndexBuffer(m_indices.Get(), Format::R16_Uint, 6);
             c->DrawIndexed(3, 0, 3);
         },
         {true, false, false, false}},
        {"index buffer at an offset, indirect",
         [&](DeviceContext* c) {
             // Start index 0, base vertex 3, start instance 2: a single instance in cell 2. The
             // buffer offset has to be applied to indirect draws as well, where the start index is
             // known only to the GPU.
             Core::Ref<Buffer> args = Arguments({3, 1, 0, 3, 2});
             c->IASetIndexBuffer(m_indices.Get(), Format::R16_Uint, 6);
             c->DrawIndexedInstancedIndirect(args.Get(), 0);
         },
         {false, false, true, false}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        BindAll();
        c.draw(m_context);
        EXPECT_EQ(DrawnCells(), c.cells);
    }
}

// The instance number counts from 0 whatever the start instance, as on
// Direct3D (the start instance only offsets instance data).
TEST_F(DrawGLTest, InstanceIdsCountFromZero)
{
    const ShaderModule vs = Compile(kInstanceIdShader, "VS", ShaderStage::Vertex);
    Core::Ref<VertexShader> shader;
    ASSERT_EQ(m_device->CreateVertexShader(vs, &shader), kOk);
    const InputElementDesc position{"POSITION", 0, Format::R32G32B32A32_Float, 0, 0,
                                    InputClassification::PerVertexData, 0};
    Core::Ref<InputLayout> layout;
    ASSERT_EQ(m_device->CreateInputLayout(&position, 1, vs, &layout), kOk);
    BindAll();
    m_context->VSSetShader(shader.Get());
    m_context->IASetInputLayout(layout.Get());
    // Two instances from start instance 2. Ids 0 and 1 colour cells 0 and 1; ids that included the
    // start would colour cells 2 and 3.
    m_context->DrawInstanced(3, 2, 3, 2);
    EXPECT_EQ(DrawnCells(), (std::array<bool, kCells>{true, true, false, false}));
}

TEST_F(DrawGLTest, TopologiesAndStages)
{
    // Two vertex shaders are needed: VS passes POSITION on to the hull shader, while PointVS
    // writes SV_Position for cases without tessellation. Both read the same float4 input, so one
    // layout serves them.
    const ShaderModule vs = Compile(kStages, "VS", ShaderStage::Vertex);
    Core::Ref<VertexShader> passThrough, positions;
    ASSERT_EQ(m_device->CreateVertexShader(Compile(kStages, "PointVS", ShaderStage::Vertex), &positions), kOk);
    Core::Ref<GeometryShader> gs;
    Core::Ref<HullShader> hs;
    Core::Ref<DomainShader> ds;
    ASSERT_EQ(m_device->CreateVertexShader(vs, &passThrough), kOk);
    ASSERT_EQ(m_device->CreateGeometryShader(Compile(kStages, "GS", ShaderStage::Geometry), &gs), kOk);
    ASSERT_EQ(m_device->CreateHullShader(Compile(kStages, "HS", ShaderStage::Hull), &hs), kOk);
    ASSERT_EQ(m_device->CreateDomainShader(Compile(kStages, "DS", ShaderStage::Domain), &ds), kOk);
    const InputElementDesc position{"POSITION", 0, Format::R32G32B32A32_Float, 0, 0,
                                    InputClassification::PerVertexData, 0};
    Core::Ref<InputLayout> layout;
    ASSERT_EQ(m_device->CreateInputLayout(&position, 1, vs, &layout), kOk);
    RasterizerDesc noCulling;
    // Keeps the winding produced by the added stages from deciding whether anything is drawn.
    noCulling.cullMode = CullMode::None;
    Core::Ref<RasterizerState> raster;
    ASSERT_EQ(m_device->CreateRasterizerState(noCulling, &raster), kOk);
    // Row 0 of the target, left to right: a line through its pixel centres.
    Core::Ref<Buffer> line = MakeVertices({{-1, 0.875f, 0, 1}, {1, 0.875f, 0, 1}});
    // A point at the centre of pixel (4, 0).
    Core::Ref<Buffer> point = MakeVertices({{0.125f, 0.875f, 0, 1}});

    struct Case
    {
        const char* name;
        PrimitiveTopology topology;
        VertexShader* vertexShader;
        Buffer* vertices;
        uint32_t first, count;
        GeometryShader* geometry;
        HullShader* hull;
        DomainShader* domain;
        std::array<bool, kCells> cells;
    };
    // The geometry case draws the same point as the point list, which lands in cell 2, but expects
    // cell 0: the emitted triangle ignores its input, so colour there shows the stage ran. The
    // tessellated patch uses vertices 3 to 5, and with all factors at 1 it comes out as the same
    // covering triangle.
    const Case cases[] = {
        {"line list", PrimitiveTopology::LineList, positions.Get(), line.Get(), 0, 2, nullptr, nullptr, nullptr, {true, true, true, true}},
        {"point list", PrimitiveTopology::PointList, positions.Get(), point.Get(), 0, 1, nullptr, nullptr, nullptr,
         {false, false, true, false}},
        {"geometry shader", PrimitiveTopology::PointList, positions.Get(), point.Get(), 0, 1, gs.Get(), nullptr, nullptr,
         {true, false, false, false}},
        {"tessellated patch", PatchListTopology(3), passThrough.Get(), m_vertices.Get(), 3, 3, nullptr, hs.Get(), ds.Get(),
         {true, false, false, false}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        BindAll();
        m_context->RSSetState(raster.Get());
        m_context->VSSetShader(c.vertexShader);
        // Set in every case, null included, because BindAll leaves these stages alone. Without the
        // nulls, the geometry shader would stay bound for the tessellated patch that follows it.
        m_context->GSSetShader(c.geometry);
        m_context->HSSetShader(c.hull);
        m_context->DSSetShader(c.domain);
        m_context->IASetInputLayout(layout.Get());
        m_context->IASetPrimitiveTopology(c.topology);
        SetVertices(c.vertices);
        // The table lists the first vertex before the count, while Draw takes the count first.
        m_context->Draw(c.count, c.first);
        EXPECT_EQ(DrawnCells(), c.cells);
    }
}

TEST_F(DrawGLTest, NothingIsDrawnWithoutAVertexShaderOrTopology)
{
    BindAll();
    // The vertices are those of the covering triangle, so an empty row can only come from the
    // missing topology.
    m_context->IASetPrimitiveTopology(PrimitiveTopology::Undefined);
    m_context->Draw(3, 3);
    EXPECT_EQ(DrawnCells(), (std::array<bool, kCells>{}));
    // Restores the topology and clears again, leaving the vertex shader as the only thing missing.
    BindAll();
    m_context->VSSetShader(nullptr);
    m_context->Draw(3, 3);
    EXPECT_EQ(DrawnCells(), (std::array<bool, kCells>{}));
}

TEST_F(DrawGLTest, VertexColourFormatsArriveAsTheSameColour)
{
    const ShaderModule vs = Compile(kColourShader, "VS", ShaderStage::Vertex);
    Core::Ref<VertexShader> colourVs;
    Core::Ref<PixelShader> colourPs;
    ASSERT_EQ(m_device->CreateVertexShader(vs, &colourVs), kOk);
    ASSERT_EQ(m_device->CreatePixelShader(Compile(kColourShader, "PS", ShaderStage::Pixel), &colourPs), kOk);
    struct Case
    {
        Format format;
        std::array<uint8_t, 4> bytes;
    };
    // Red 0.2, green 0.4, blue 0.6, alpha 1 in each layout.
    const Case cases[] = {
        {Format::R8G8B8A8_Unorm, {51, 102, 153, 255}},
        {Format::B8G8R8A8_Unorm, {153, 102, 51, 255}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<uint32_t>(c.format));
        const InputElementDesc elements[] = {
            {"POSITION", 0, Format::R32G32B32A32_Float, 0, 0, InputClassification::PerVertexData, 0},
            {"COLOR", 0, c.format, 1, 0, InputClassification::PerInstanceData, 0},
        };
        Core::Ref<InputLayout> layout;
        ASSERT_EQ(m_device->CreateInputLayout(elements, 2, vs, &layout), kOk);
        Core::Ref<Buffer> colours = MakeBuffer(BindFlag::VertexBuffer, c.bytes.data(), 4, Usage::Immutable);
        BindAll();
        m_context->VSSetShader(colourVs.Get());
        m_context->PSSetShader(colourPs.Get());
        m_context->IASetInputLayout(layout.Get());
        Buffer* buffers[] = {colours.Get()};
        const uint32_t stride = 4, offset = 0;
        // Replaces the offsets in slot 1 and leaves the positions in slot 0 as BindAll bound them.
        m_context->IASetVertexBuffers(1, 1, buffers, &stride, &offset);
        // Both instances land on the first cell, as this shader applies no offset. The second is
        // drawn over the first, so a colour that wrongly advanced past the 4-byte buffer would
        // show in the texel read below.
        m_context->DrawInstanced(3, 2, 3, 0);
        EXPECT_TRUE(NearRGBA8(ReadTexel(m_target.texture.Get(), kSize, 0, 0), PackRGBA8(0.2f, 0.4f, 0.6f, 1.0f), 1));
    }
}

TEST_F(DrawGLTest, LayoutsThatDoNotFeedTheShaderAreRefused)
{
    const ShaderModule vs = Compile(kOffsetShader, "VS", ShaderStage::Vertex);
    // Leaves out OFFSET, which the vertex shader reads, so creation has to fail and the output
    // stay null.
    const InputElementDesc onlyPosition{"POSITION", 0, Format::R32G32B32A32_Float, 0, 0,
                                        InputClassification::PerVertexData, 0};
    Core::Ref<InputLayout> layout;
    EXPECT_EQ(m_device->CreateInputLayout(&onlyPosition, 1, vs, &layout), kErrorInvalidArg);
    EXPECT_FALSE(layout);
    // A pixel module is no vertex signature, and no vertex shader either.
    const ShaderModule ps = Compile(kOffsetShader, "PS", ShaderStage::Pixel);
    EXPECT_EQ(m_device->CreateInputLayout(&onlyPosition, 1, ps, &layout), kErrorInvalidArg);
    Core::Ref<VertexShader> wrongStage;
    EXPECT_EQ(m_device->CreateVertexShader(ps, &wrongStage), kErrorInvalidArg);
    ShaderModule broken = vs;
    // Cuts the SPIR-V in half while the rest of the module still describes a valid vertex shader,
    // so the refusal has to come from the code itself.
    broken.spirv.resize(broken.spirv.size() / 2);
    EXPECT_EQ(m_device->CreateVertexShader(broken, &wrongStage), kErrorInvalidArg);
    EXPECT_FALSE(wrongStage);
}

} // namespace
} // namespace Halvenmark::Platform::Gpu::Test
