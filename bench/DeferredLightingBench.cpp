// Lighting a 1280 x 720 G-buffer with 64 omni lights of limited range
// (an 8 x 8 grid of lights, each reaching about a fortieth of the screen).
// The engine half runs the tiled evaluation of the deferred renderer: two
// batches of 32 lights, each a visible pass over the listed tiles and an
// evaluation of the tiles the batch reaches. Beside it a plain GL program
// adds the same lights with 64 additive full-screen passes over the same
// G-buffer, with the same reflectance model. Both wait for the device at the
// end of each frame.

#include "BenchRenderDevice.h"
#include "DirectGl.h"
#include "GBufferPlainTextures.h"

#include "D3D11/RenderDevice.h"
#include "Fwd/Render/DeferredLightingGBuffer.h"
#include "Fwd/Render/DeferredRenderer.h"
#include "Fwd/Render/RenderContext.h"
#include "Fwd/Render/RenderLayer.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/ShaderInclude.h"
#include "Platform/Gpu/DeviceContext.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

using namespace Halvenmark;
using Fwd::Test::GBuffer;

// Compares two ways of adding 64 limited-range lights to one G-buffer: the engine's tiled
// evaluation and one blended full-screen pass per light. GridLights and SharedGBuffer feed both
// benchmarks, so the inputs cannot drift apart. In each, the setup, including the tile lists and
// light gathering on the engine side, stays outside the timed loop. The loop then repeats the
// lighting alone and waits for the device before the iteration ends.
constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;
constexpr int kGrid = 8;
// Larger than the spacing of the grid, 1.45 across and 1.1 down, so the reach of neighbouring
// lights overlaps.
constexpr float kLightRange = 1.5f;

// The G-buffer's surfaces lie 5.4 to 9.2 units away; the lights hang in an
// 8 x 8 grid at 7 units across the visible area.
std::vector<Scenegraph::LightDescription> GridLights()
{
    std::vector<Scenegraph::LightDescription> lights;
    for (int y = 0; y < kGrid; ++y)
        for (int x = 0; x < kGrid; ++x)
        {
            Scenegraph::LightDescription light;
            light.m_lightType = 1;
            // Centres each light in its cell: column 0 gives 0.5 / 8 * 11.6 - 5.8 = -5.075 and
            // column 7 gives 5.075, so the grid is symmetric about the view axis. Rows run from
            // -3.85 to 3.85 in the same way.
            const float px = (float(x) + 0.5f) / kGrid * 11.6f - 5.8f;
            const float py = (float(y) + 0.5f) / kGrid * 8.8f - 4.4f;
            // The position is kept twice, as a vector and in the transform. The plain program
            // reads just the vector, so a change to one must be made to the other or the halves
            // light different places.
            light.m_position = Core::Vector3(px, py, 7.0f);
            light.m_transform.SetTranslation(px, py, 7.0f);
            light.m_colour[0] = 1.0f;
            light.m_colour[1] = 0.9f;
            light.m_colour[2] = 0.8f;
            // In the plain shader the light is full up to 0.2 units and gone at 1.5. At 0.85 the
            // ramp is (1.5 - 0.85) / 1.3 = 0.5, and the power of 1.5 turns that into about 0.35.
            light.m_innerAttenuation = 0.2f;
            light.m_attenuation = kLightRange;
            light.m_falloffPower = 1.5f;
            lights.push_back(light);
        }
    return lights;
}

// Built on the first call and kept until the program ends, so whichever benchmark runs first pays
// for it, before its timed loop.
const GBuffer& SharedGBuffer()
{
    static const GBuffer g = Fwd::Test::MakeGBuffer(kWidth, kHeight, 1);
    return g;
}

void BM_TiledLighting64Omnis(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
    {
        state.SkipWithError("no GL device");
        return;
    }
    Fwd::RenderManager manager;
    Fwd::DeferredRenderer* renderer = manager.GetDeferredRenderer();
    // Comes first because the next line copies the default lighting shader out of the renderer.
    renderer->EnsureResources();
    renderer->m_lightingShader = renderer->m_defaultLightingShader;
    auto fill = Core::MakeRefAdopted(new Fwd::BaseShader());
    if (!fill->CreateFromMemory("GBufferFill.fx", Fwd::Test::kGBufferFillEffect,
                                std::strlen(Fwd::Test::kGBufferFillEffect), nullptr, nullptr, 0))
    {
        state.SkipWithError("the fill effect did not compile");
        return;
    }
    Fwd::RenderContext ctx;
    ctx.m_renderManager = &manager;
    ctx.m_projection = Fwd::Test::Projection();
    ctx.UpdateViewProjection();
    Fwd::RenderLayer layer;
    layer.m_deferred = true;
    manager.m_renderLayers.Add(&layer);
    if (!Fwd::Test::FillGBuffer(SharedGBuffer(), layer, *fill, *setup.renderDevice))
    {
        state.SkipWithError("no G-buffer");
        return;
    }
    // Needs the filled G-buffer, and runs once because the surfaces do not change between
    // iterations.
    renderer->GenerateTileMSAAList(ctx, &layer);
    for (const Scenegraph::LightDescription& light : GridLights())
        ctx.m_lightList.Add(light);
    // Has to follow the loop that fills the context's light list, since it works from that
    // context.
    renderer->GatherLights(ctx);
    Platform::Gpu::DeviceContext* context = setup.renderDevice->GetContext();
    for (auto _ : state)
    {
        renderer->EvaluateLightTiles(ctx, &manager, &layer);
        context->Flush();
        glFinish();
    }
    // Takes the layer's address out of the manager while both exist. The layer is declared later
    // and so is destroyed first, which would leave the manager with a dangling pointer.
    manager.m_renderLayers.Clear();
    layer.ReleaseTargets();
    layer.ReleaseFrameResources();
}
BENCHMARK(BM_TiledLighting64Omnis)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// ---- the plain GL program ------------------------------------------------------------

const char kVertexShader[] = R"(#version 450
void main()
{
    vec2 uv = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
    gl_Position = vec4(uv * 2.0 - 1.0, 0.0, 1.0);
}
)";

// One light: the same reconstruction, falloff and reflectance as the
// tiled evaluation.
const char kFragmentShader[] = R"(#version 450
layout(binding = 0) uniform sampler2D colourTexture;
layout(binding = 1) uniform sampler2D normalTexture;
layout(binding = 2) uniform sampler2D specularTexture;
layout(binding = 3) uniform sampler2D depthTexture;
layout(location = 0) uniform mat4 inverseViewProjection;
layout(location = 4) uniform vec3 lightPosition;
layout(location = 5) uniform vec3 lightColour;
layout(location = 6) uniform vec3 attenuation; // inner, outer, falloff power
layout(location = 7) uniform vec2 inverseSize;
out vec4 result;

const float kPi = 3.14159265;

void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    float depth = texelFetch(depthTexture, p, 0).r;
    if (depth >= 1.0)
        discard;
    vec2 uv = (vec2(p) + 0.5) * inverseSize;
    vec4 world = vec4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, depth, 1.0) * inverseViewProjection;
    vec3 position = world.xyz / world.w;
    vec3 toLight = lightPosition - position;
    float d = length(toLight);
    float ramp = clamp((attenuation.y - d) / (attenuation.y - attenuation.x), 0.0, 1.0);
    float att = pow(ramp, attenuation.z);
    if (att <= 0.0)
        discard;
    vec3 n = normalize(texelFetch(normalTexture, p, 0).xyz);
    vec4 spec = texelFetch(specularTexture, p, 0);
    vec3 albedo = texelFetch(colourTexture, p, 0).rgb;
    vec3 l = toLight / d;
    vec3 v = normalize(-position);
    float NdotL = clamp(dot(n, l), 0.0, 1.0);
    if (NdotL <= 0.0)
        discard;
    float NdotV = max(dot(n, v), 1e-4);
    vec3 h = normalize(l + v);
    float NdotH = clamp(dot(n, h), 0.0, 1.0);
    float VdotH = clamp(dot(v, h), 0.0, 1.0);
    float alpha = max(spec.a * spec.a, 0.002);
    float a2 = alpha * alpha;
    float m = 1.0 - VdotH;
    vec3 F = spec.rgb + (1.0 - spec.rgb) * (m * m * m * m * m);
    float dd = NdotH * NdotH * (a2 - 1.0) + 1.0;
    float D = a2 / (kPi * dd * dd);
    float lv = NdotL * sqrt(NdotV * NdotV * (1.0 - a2) + a2);
    float ll = NdotV * sqrt(NdotL * NdotL * (1.0 - a2) + a2);
    float V = 0.5 / max(lv + ll, 1e-6);
    vec3 brdf = (albedo * (1.0 - F) + F * (D * V * kPi)) * NdotL;
    result = vec4(lightColour * att * brdf, 0.0);
}
)";

void BM_PlainAdditivePasses64Omnis(benchmark::State& state)
{
    const GBuffer& g = SharedGBuffer();
    Bench::DirectContext direct;
    if (!direct.Open())
    {
        state.SkipWithError("no GL context");
        return;
    }
    const GLuint program = Bench::GlslProgram(kVertexShader, kFragmentShader);
    if (!program)
    {
        state.SkipWithError("the plain program did not link");
        return;
    }
    // Splits the 13 floats of a G-buffer pixel by first component and count: colour at 0, normal
    // at 4, specular at 8, depth at 12. The array order is the shader's binding order 0 to 3.
    const GLuint textures[4] = {Bench::GBufferTexture(g, 0, 4, GL_RGBA16F), Bench::GBufferTexture(g, 4, 4, GL_RGBA16F),
                                Bench::GBufferTexture(g, 8, 4, GL_RGBA8), Bench::GBufferTexture(g, 12, 1, GL_R32F)};
    GLuint output = 0, framebuffer = 0, vertexArray = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &output);
    glTextureStorage2D(output, 1, GL_RGBA16F, kWidth, kHeight);
    glCreateFramebuffers(1, &framebuffer);
    glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, output, 0);
    glCreateVertexArrays(1, &vertexArray);

    // Used only for its matrices: the same projection as the engine half, so that positions
    // rebuilt from depth agree.
    Fwd::RenderContext ctx;
    ctx.m_projection = Fwd::Test::Projection();
    ctx.UpdateViewProjection();
    const std::vector<Scenegraph::LightDescription> lights = GridLights();

    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, kWidth, kHeight);
    glUseProgram(program);
    glBindVertexArray(vertexArray);
    for (GLuint unit = 0; unit < 4; ++unit)
        glBindTextureUnit(unit, textures[unit]);
    // Row vectors times the matrix: the transpose of GL's column form.
    glUniformMatrix4fv(0, 1, GL_TRUE, &ctx.m_inverseViewProjection.m[0][0]);
    glUniform2f(7, 1.0f / kWidth, 1.0f / kHeight);
    glEnable(GL_BLEND);
    // Adds each light's output to what is already there. Without blending the last light drawn to
    // a pixel would replace the others.
    glBlendFunc(GL_ONE, GL_ONE);
    for (auto _ : state)
    {
        // Starts every iteration from black; otherwise the sums of earlier iterations would pile
        // up in the output.
        const float clear[4] = {0, 0, 0, 0};
        glClearBufferfv(GL_COLOR, 0, clear);
        // Every light covers all 1280 x 720 = 921,600 pixels, about 59 million fragment runs a
        // frame, even though the shader discards those beyond the light's range.
        for (const Scenegraph::LightDescription& light : lights)
        {
            glUniform3f(4, light.m_position.x, light.m_position.y, light.m_position.z);
            glUniform3f(5, light.m_colour[0], light.m_colour[1], light.m_colour[2]);
            glUniform3f(6, light.m_innerAttenuation, light.m_attenuation, light.m_falloffPower);
            // No vertex buffer is read: the shader turns vertex numbers 0, 1 and 2 into the
            // corners (-1, -1), (3, -1) and (-1, 3), one triangle that covers the screen.
            glDrawArrays(GL_TRIANGLES, 0, 3);
        }
        glFinish();
    }
    glDisable(GL_BLEND);
    glDeleteVertexArrays(1, &vertexArray);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &output);
    glDeleteTextures(4, textures);
    glDeleteProgram(program);
}
BENCHMARK(BM_PlainAdditivePasses64Omnis)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace
