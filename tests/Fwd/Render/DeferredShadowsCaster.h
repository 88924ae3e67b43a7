/*
 * Gives tests a shadow caster that needs no mesh data: the effect builds two triangles from the
 * vertex number and four corner parameters. CasterQuad takes part in the shadow passes as a
 * RenderElement; its Draw sets corners and matrices on the shader, then has DrawWithoutStreams run
 * the technique that fits the kind of map. The C++ and the effect text meet only through technique
 * names and semantics, so a rename has to be made in both.
 */
#pragma once

// A quad that casts shadows, for the shadow tests and benchmark: drawn as
// depth from the context's view into spot and area maps, and into the six
// faces of a depth cube from the context's cube-face matrices.

#include <cstdint>

#include "D3D11/RenderDevice.h"
#include "D3D11/ShaderParam.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/DeferredLightingReference.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderElement.h"
#include "Platform/Gpu/DeviceContext.h"

namespace Halvenmark::Fwd::Test {

// Draws a quad of four world-space corners into whatever the shadow pass
// pushed: as depth from the context's view (spot and area maps) or into the
// six faces of a depth cube from the context's cube-face matrices.
inline const char* const kCasterEffect = R"(
float4 Corner0 : TESTCORNER0;
float4 Corner1 : TESTCORNER1;
float4 Corner2 : TESTCORNER2;
float4 Corner3 : TESTCORNER3;
float4x4 CasterViewProjection : TESTCASTERVIEWPROJECTION;
cbuffer TestCasterFaces
{
    float4x4 CasterFaces[6] : TESTCASTERFACES;
};

float4 CornerOf(uint id)
{
    uint index = id < 3 ? id : id - 2;
    if (id == 3) index = 2;
    if (id == 4) index = 1;
    if (id == 5) index = 3;
    float4 c = index == 0 ? Corner0 : index == 1 ? Corner1 : index == 2 ? Corner2 : Corner3;
    return float4(c.xyz, 1.0);
}

struct DepthOut { float4 position : SV_Position; };
DepthOut DepthVS(uint id : SV_VertexID)
{
    DepthOut o;
    o.position = mul(CornerOf(id), CasterViewProjection);
    return o;
}
float4 DepthPS(DepthOut i) : SV_Target { return float4(0, 0, 0, 0); }

struct WorldOut { float4 world : TEXCOORD0; };
WorldOut WorldVS(uint id : SV_VertexID)
{
    WorldOut o;
    o.world = CornerOf(id);
    return o;
}
struct FaceOut { float4 position : SV_Position; uint face : SV_RenderTargetArrayIndex; };
[maxvertexcount(18)]
void CubeGS(triangle WorldOut input[3], inout TriangleStream<FaceOut> stream)
{
    for (uint face = 0; face < 6; ++face)
    {
        for (uint i = 0; i < 3; ++i)
        {
            FaceOut o;
            o.position = mul(input[i].world, CasterFaces[face]);
            o.face = face;
            stream.Append(o);
        }
        stream.RestartStrip();
    }
}
float4 CubePS(FaceOut i) : SV_Target { return float4(0, 0, 0, 0); }

DepthStencilState WriteDepth { DepthEnable = TRUE; DepthWriteMask = ALL; DepthFunc = LESS_EQUAL; };
RasterizerState NoCull { CullMode = NONE; FillMode = SOLID; };
BlendState NoBlend { BlendEnable[0] = FALSE; };

technique11 Depth
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, DepthVS()));
        SetGeometryShader(NULL);
        SetPixelShader(CompileShader(ps_5_0, DepthPS()));
        SetDepthStencilState(WriteDepth, 0);
        SetRasterizerState(NoCull);
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
    }
}

technique11 Cube
{
    pass P0
    {
        SetVertexShader(CompileShader(vs_5_0, WorldVS()));
        SetGeometryShader(CompileShader(gs_5_0, CubeGS()));
        SetPixelShader(CompileShader(ps_5_0, CubePS()));
        SetDepthStencilState(WriteDepth, 0);
        SetRasterizerState(NoCull);
        SetBlendState(NoBlend, float4(0, 0, 0, 0), 0xFFFFFFFF);
    }
}
)";

// Draws the current technique's passes over `vertices` vertices without
// vertex buffers.
inline void DrawWithoutStreams(BaseShader& shader, const char* technique, uint32_t vertices)
{
    D3D11::ShaderTechnique* found = shader.GetTechniqueByName(technique);
    // With no device, or a technique name the shader doesn't know, nothing is drawn. Both are
    // checked before Begin, so the early return leaves no Begin without its End.
    Platform::Gpu::DeviceContext* context = D3D11::g_renderDevice ? D3D11::g_renderDevice->GetContext() : nullptr;
    if (!found || !context)
        return;
    shader.SetTechnique(found);
    context->IASetPrimitiveTopology(Platform::Gpu::PrimitiveTopology::TriangleList);
    const uint32_t passes = shader.Begin();
    for (uint32_t pass = 0; pass < passes; ++pass)
    {
        const D3D11::ShaderTechnique::PassRecord& record = found->GetPasses()[pass];
        // No vertex elements are passed because the vertex shaders read only SV_VertexID. A pass
        // without a layout is skipped, and so is one whose BeginPass fails, which then gets no
        // EndPass.
        D3D11::InputLayout* layout = shader.GetInputLayoutFromElements(nullptr, 0, record.signature, record.signatureSize);
        if (!layout)
            continue;
        context->IASetInputLayout(layout->GetLayout());
        if (!shader.BeginPass(pass))
            continue;
        context->Draw(vertices, 0);
        shader.EndPass();
    }
    shader.End();
    // Unbound so that a later draw doesn't inherit this empty layout.
    context->IASetInputLayout(nullptr);
}

// A quad that casts shadows into spot, area (also deep) and cube maps.
class CasterQuad : public RenderElement
{
public:
    // The vertex shader draws corners 0, 1, 2 and then 2, 1, 3, so corners 1 and 2 must be the
    // ends of the shared diagonal. The corners are copied, but the shader is only pointed to and
    // must outlive the quad.
    CasterQuad(BaseShader* shader, const F3 corners[4]) : RenderElement(kMesh), m_shader(shader)
    {
        for (int i = 0; i < 4; ++i)
            m_corners[i] = Core::Vector4(corners[i].x, corners[i].y, corners[i].z, 1.0f);
    }
    bool TakesPartInPass(int32_t passId, RenderContext&) override
    {
        // These are pass ids, while Draw goes by its kind argument: only 3 and 4 lead to a draw,
        // and another kind just sets the corners and counts the call.
        return passId == 3 || passId == 4 || passId == -22;
    }
    uint32_t GetVisibleViewMask(RenderContext&) override { return 1; }
    void Draw(RenderContext& ctx, RenderManager*, int32_t kind) override
    {
        // Counts calls, not finished draws: it goes up even when the cube matrices are missing and
        // Draw returns early.
        ++m_draws;
        const char* corners[4] = {"TESTCORNER0", "TESTCORNER1", "TESTCORNER2", "TESTCORNER3"};
        for (int i = 0; i < 4; ++i)
            m_shader->GetParamBySemantic(corners[i])->Set(m_corners[i]);
        if (kind == 4)
        {
            if (!ctx.m_pointShadowTransforms)
                return;
            m_shader->GetParamBySemantic("TESTCASTERFACES")->Set(ctx.m_pointShadowTransforms, 6);
            // The 6 vertices make two triangles, and the geometry shader sends each to six faces:
            // 6 * 3 = 18 vertices, exactly its maxvertexcount.
            DrawWithoutStreams(*m_shader, "Cube", 6);
        }
        else if (kind == 3)
        {
            m_shader->GetParamBySemantic("TESTCASTERVIEWPROJECTION")->Set(ctx.m_viewProjection);
            DrawWithoutStreams(*m_shader, "Depth", 6);
        }
    }

    BaseShader* m_shader;
    Core::Vector4 m_corners[4];
    int32_t m_draws = 0;
};

} // namespace Halvenmark::Fwd::Test
