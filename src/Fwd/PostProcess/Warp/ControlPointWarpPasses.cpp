/*
 * Draws a control-point warp: a mesh textured with the current image goes into a fresh target,
 * which then takes the image's place in the chain. The geometries carry no vertex data, so their
 * primitive and vertex counts are written just before each draw. The caller makes them with
 * WarpGeometries::Ensure and passes them with their counts in a MeshPass.
 */
#include "Fwd/PostProcess/Warp/ControlPointWarpPasses.h"

#include "D3D11/RenderTarget.h"
#include "D3D11/RenderTargetCache.h"
#include "D3D11/Texture.h"
#include "Fwd/PostProcess/Core/BasePostProcessNode.h"
#include "Fwd/PostProcess/Stylisation/ScopedViewportRecord.h"
#include "Fwd/PostProcess/Warp/ImageWarpFamily.h"
#include "Fwd/Render/BaseGeometry.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/GeometryFactories.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderServices.h"

namespace Halvenmark::Fwd::ControlPointWarp {

// Each geometry is tested on its own, so repeated calls are cheap and one that could not be made
// is tried again.
void WarpGeometries::Ensure()
{
    if (!mesh)
        mesh = CreateStreamlessGeometry(kTriangleList);
    if (!lines)
        lines = CreateStreamlessGeometry(kLineList);
    if (!points)
        points = CreateStreamlessGeometry(kTriangleList);
}

namespace {

// Skips the draw when the geometry or the technique is missing, which is how an effect without
// overlay techniques is handled. The counts must agree with the topology: 32 triangles in a
// triangle list need 96 vertices.
void DrawCounted(BaseShader& shader, RenderContext& ctx, const CountedGeometry& counted,
                 D3D11::ShaderTechnique* technique)
{
    if (!counted.geometry || !technique)
        return;
    counted.geometry->m_primitiveCount = counted.primitives;
    counted.geometry->m_vertexCount = counted.vertices;
    shader.SetTechnique(technique);
    (void)counted.geometry->Draw(ctx, &shader);
}

} // namespace

bool DrawWarpedMesh(BaseShader& shader, RenderContext& ctx, const MeshPass& pass, D3D11::RenderTarget*& inOut)
{
    D3D11::ShaderTechnique* const mesh = shader.GetTechniqueByName(ImageWarp::kTechnique2D);
    D3D11::ShaderTechnique* const lines = shader.GetTechniqueByName("ShowLines");
    D3D11::ShaderTechnique* const points = shader.GetTechniqueByName("DrawPoints");
    RenderServices* const services = ctx.Services();
    D3D11::RenderTargetCache* const cache = services ? services->Cache() : nullptr;
    if (!mesh || !cache || !inOut || !inOut->m_texture)
        return false;

    D3D11::Texture* const source = inOut->m_texture.Get();
    shader.SetTextureParam("SOURCETEXTURE", &source);
    // A reference into the current image's target, so it must not be read once ReplaceChainImage
    // has changed inOut.
    const Platform::Gpu::Texture2DDesc& desc = inOut->m_desc;
    D3D11::RenderTargetLease output = cache->LeaseRenderTarget(desc.width, desc.height, desc.format, 1);
    bool drawn = false;
    if (output)
    {
        // Pixels the mesh leaves uncovered stay transparent black.
        output->ClearARGB(0);
        const ScopedViewportRecord viewport(services->Device(), desc.width, desc.height);
        D3D11::RenderTarget* const targets[1] = {output.Get()};
        if (services->TargetStack().Push(targets, 1, nullptr, false))
        {
            if (pass.subdivisionsAfterPush != 0)
                shader.SetUIntParam("NUMSUBDIVS", pass.subdivisionsAfterPush);
            DrawCounted(shader, ctx, pass.mesh, mesh);
            if (pass.overlay)
            {
                DrawCounted(shader, ctx, pass.lines, lines);
                DrawCounted(shader, ctx, pass.points, points);
            }
            (void)services->TargetStack().Pop();
            // The target is popped before it becomes the chain's image, so it is no longer bound
            // for drawing when the next effect reads it.
            ReplaceChainImage(*cache, inOut, output);
            drawn = true;
        }
    }
    // Reached after a failed lease or push as well, so the source never stays bound to the effect.
    D3D11::Texture* const none = nullptr;
    shader.SetTextureParam("SOURCETEXTURE", &none);
    return drawn;
}

} // namespace Halvenmark::Fwd::ControlPointWarp
