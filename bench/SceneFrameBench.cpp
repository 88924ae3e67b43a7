// The objects-and-lights project at 1280 x 720 through the player's frame
// path (the turn of the main loop: time, scene evaluation, the forward
// frame of the 3D layer, the composite into the output and the present),
// beside a bare GL program that makes the same draws and passes on targets
// of its own: the output cleared; the layer's colour and depth cleared; an
// alpha inversion over the layer; the drop-shadow quad, the cube and the
// textured ground drawn with a directional and an area light; the second
// alpha inversion; one more element quad; the layer composited into the
// output; the window's target cleared and the output drawn onto it. Both
// halves wait for the device at the end of each frame.
//
// The engine half runs with "+vsync 0": with the default the player's
// frame pacer sleeps each frame out to the display's refresh, which the
// bare half does not do, and a quiet machine then measures the refresh
// period instead of the frame.
//
// The engine half plays the project paused on its first frame, so every
// measured frame has the same work (the fisheye camera takes over later in
// the timeline). The halves can run in one process: the player shuts down
// before the bare half opens a context of its own. The bare half covers
// the rectangles the engine's objects cover on screen and lights them with
// the terms the engine's picture of its matte surfaces holds (see
// kMeshPixel), so the gap is the engine's own shading and its frame path's
// overhead.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "DirectGl.h"
#include "PausedPlayerFrames.h"
#include "FXApplication/CommandLine.h"
#include "FXApplication/DocumentPlayer.h"
#include "FXClient/Client.h"

#include <benchmark/benchmark.h>

namespace {

using namespace Halvenmark;

constexpr GLsizei kWidth = 1280;
constexpr GLsizei kHeight = 720;

// Turns the player takes before the measured frames: the loading screen
// and the first frames of the document.
constexpr int kWarmUpTurns = 40;

void BM_PlayerSceneFrame720p(benchmark::State& state)
{
    Bench::MeasurePausedPlayerFrames(state, std::string("+vsync 0 +document ") + HM_BENCH_SCENE_ARCHIVE,
                                     kWarmUpTurns, 0.0);
}
BENCHMARK(BM_PlayerSceneFrame720p)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// ---- The bare GL half ---------------------------------------------------------

const char* const kFullScreenVertex = R"(#version 450 core
out vec2 uv;
void main()
{
    vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
    uv = vec2(p.x, 1.0 - p.y);
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// The inversion writes (0, 0, 0, 1) through a blend that keeps the colour
// and turns the target's alpha into one minus itself.
const char* const kInvertAlphaPixel = R"(#version 450 core
layout(location = 0) out vec4 colour;
void main() { colour = vec4(0.0, 0.0, 0.0, 1.0); }
)";

const char* const kCopyPixel = R"(#version 450 core
layout(binding = 0) uniform sampler2D source;
in vec2 uv;
layout(location = 0) out vec4 colour;
void main() { colour = texture(source, uv); }
)";

const char* const kMeshVertex = R"(#version 450 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 texcoord;
layout(std140, binding = 0) uniform Draw
{
    mat4 worldViewProjection;
    mat4 world;
    vec4 colour;
    vec4 lightDirection;
    vec4 lightColour;
    vec4 areaPosition;
    vec4 areaColour;
    vec4 ambient;
    vec4 cameraPosition;
    mat4 areaWorldToLocal;
    vec4 areaShape;
    vec4 areaFalloff;
};
out vec3 worldPosition;
out vec3 worldNormal;
out vec2 uv;
void main()
{
    worldPosition = (world * vec4(position, 1.0)).xyz;
    worldNormal = mat3(world) * normal;
    uv = texcoord;
    gl_Position = worldViewProjection * vec4(position, 1.0);
}
)";

// A texture times the colour, lit by one directional light and by an area
// light, with the lighting terms the engine's picture of these matte
// surfaces holds: ambient light on the albedo; per light Lambert's cosine
// less what a Schlick Fresnel with no specular colour reflects; the area
// light from the nearest point of its rectangle, faded by that point's
// distance and weighted by the cosine at the emitter; and the emission
// above a luminosity of 1.
const char* const kMeshPixel = R"(#version 450 core
layout(std140, binding = 0) uniform Draw
{
    mat4 worldViewProjection;
    mat4 world;
    vec4 colour;
    vec4 lightDirection;
    vec4 lightColour;
    vec4 areaPosition;
    vec4 areaColour;
    vec4 ambient;
    vec4 cameraPosition;
    mat4 areaWorldToLocal;
    vec4 areaShape;
    vec4 areaFalloff;
};
layout(binding = 0) uniform sampler2D diffuse;
in vec3 worldPosition;
in vec3 worldNormal;
in vec2 uv;
layout(location = 0) out vec4 result;
vec3 Diffuse(vec3 n, vec3 v, vec3 l, vec3 albedo)
{
    float nl = dot(n, l);
    if (nl <= 0.0)
        return vec3(0.0);
    float m = 1.0 - clamp(dot(v, normalize(v + l)), 0.0, 1.0);
    float m2 = m * m;
    return albedo * (1.0 - m2 * m2 * m) * nl;
}
void main()
{
    vec3 n = normalize(worldNormal);
    if (!gl_FrontFacing)
        n = -n;
    vec3 v = normalize(cameraPosition.xyz - worldPosition);
    vec4 albedo = texture(diffuse, uv) * colour;
    vec3 light = ambient.rgb * albedo.rgb + lightColour.rgb * Diffuse(n, v, -normalize(lightDirection.xyz), albedo.rgb);
    vec3 local = (areaWorldToLocal * vec4(worldPosition, 1.0)).xyz;
    vec3 toArea = vec3(clamp(local.xy, -areaShape.xy, areaShape.xy), 0.0) - local;
    float d = length(toArea);
    float fade = pow(clamp((areaShape.w - d) / max(areaShape.w - areaShape.z, 1e-4), 0.0, 1.0), max(areaFalloff.x, 1e-4));
    float emit = d > 0.0 ? abs(local.z / d) : 1.0;
    vec3 l = d > 0.0 ? normalize(transpose(mat3(areaWorldToLocal)) * toArea) : n;
    light += areaColour.rgb * fade * emit * Diffuse(n, v, l, albedo.rgb);
    light += albedo.rgb * max(areaFalloff.y - 1.0, 0.0);
    result = vec4(light, albedo.a);
}
)";

GLuint ColourTarget(GLsizei width, GLsizei height)
{
    GLuint texture = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &texture);
    glTextureStorage2D(texture, 1, GL_RGBA8, width, height);
    glTextureParameteri(texture, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTextureParameteri(texture, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTextureParameteri(texture, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTextureParameteri(texture, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return texture;
}

GLuint Framebuffer(GLuint colour, GLuint depth = 0)
{
    GLuint framebuffer = 0;
    glCreateFramebuffers(1, &framebuffer);
    glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, colour, 0);
    if (depth)
        glNamedFramebufferRenderbuffer(framebuffer, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
    return framebuffer;
}

// Position, normal and texture coordinates of a vertex.
struct MeshVertex
{
    float p[3], n[3], t[2];
};

struct Mesh
{
    GLuint vertices = 0, indices = 0, vertexArray = 0;
    GLsizei indexCount = 0;
};

Mesh MakeMesh(const std::vector<MeshVertex>& vertices, const std::vector<uint32_t>& indices)
{
    Mesh mesh;
    glCreateBuffers(1, &mesh.vertices);
    glNamedBufferStorage(mesh.vertices, GLsizeiptr(vertices.size() * sizeof(MeshVertex)), vertices.data(), 0);
    glCreateBuffers(1, &mesh.indices);
    glNamedBufferStorage(mesh.indices, GLsizeiptr(indices.size() * 4), indices.data(), 0);
    glCreateVertexArrays(1, &mesh.vertexArray);
    for (GLuint a = 0; a < 3; ++a)
    {
        glEnableVertexArrayAttrib(mesh.vertexArray, a);
        glVertexArrayAttribBinding(mesh.vertexArray, a, 0);
    }
    glVertexArrayAttribFormat(mesh.vertexArray, 0, 3, GL_FLOAT, GL_FALSE, offsetof(MeshVertex, p));
    glVertexArrayAttribFormat(mesh.vertexArray, 1, 3, GL_FLOAT, GL_FALSE, offsetof(MeshVertex, n));
    glVertexArrayAttribFormat(mesh.vertexArray, 2, 2, GL_FLOAT, GL_FALSE, offsetof(MeshVertex, t));
    glVertexArrayVertexBuffer(mesh.vertexArray, 0, mesh.vertices, 0, sizeof(MeshVertex));
    glVertexArrayElementBuffer(mesh.vertexArray, mesh.indices);
    mesh.indexCount = GLsizei(indices.size());
    return mesh;
}

void AddQuad(std::vector<MeshVertex>& v, std::vector<uint32_t>& i, const float n[3], const float s[3],
             const float t[3], float half)
{
    const uint32_t base = uint32_t(v.size());
    const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
    for (const auto& c : corners)
    {
        MeshVertex m{};
        for (int k = 0; k < 3; ++k)
        {
            m.p[k] = half * (n[k] + c[0] * s[k] + c[1] * t[k]);
            m.n[k] = n[k];
        }
        m.t[0] = 0.5f * (c[0] + 1.0f);
        m.t[1] = 0.5f * (1.0f - c[1]);
        v.push_back(m);
    }
    i.insert(i.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
}

Mesh Cube()
{
    static const float faces[6][3][3] = {
        {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, 1}, {-1, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
        {{-1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}},
    };
    std::vector<MeshVertex> v;
    std::vector<uint32_t> i;
    for (const auto& f : faces)
        AddQuad(v, i, f[0], f[1], f[2], 1.0f);
    return MakeMesh(v, i);
}

// A flat square facing up; `half` its half size, at height 0.
Mesh Square(float half)
{
    std::vector<MeshVertex> v;
    std::vector<uint32_t> i;
    const float n[3] = {0, 1, 0}, s[3] = {1, 0, 0}, t[3] = {0, 0, 1};
    AddQuad(v, i, n, s, t, half);
    for (MeshVertex& m : v)
        m.p[1] = 0.0f;
    return MakeMesh(v, i);
}

void DeleteMesh(Mesh& mesh)
{
    glDeleteBuffers(1, &mesh.vertices);
    glDeleteBuffers(1, &mesh.indices);
    glDeleteVertexArrays(1, &mesh.vertexArray);
}

// The block the mesh program reads, std140: matrices column by column.
struct DrawBlock
{
    float worldViewProjection[16];
    float world[16];
    float colour[4];
    float lightDirection[4];
    float lightColour[4];
    float areaPosition[4];
    float areaColour[4];
    float ambient[4];
    float cameraPosition[4];
    float areaWorldToLocal[16];
    // Half extent x, y; fade from z out to w.
    float areaShape[4];
    // Fade power; the surface's luminosity.
    float areaFalloff[4];
};

void Identity(float (&m)[16])
{
    for (int k = 0; k < 16; ++k)
        m[k] = (k % 5 == 0) ? 1.0f : 0.0f;
}

// The rectangles the engine's frame covers, in pixels of the 1280 x 720
// output (measured on its captured frame): the first element quad, the
// cube, the ground and the second element quad.
struct PixelRect
{
    float x0, y0, x1, y1;
};
constexpr PixelRect kCoverage[4] = {
    {266, 69, 496, 201}, {568, 203, 712, 406}, {208, 83, 1072, 637}, {712, 257, 740, 350}};

// A matrix, as columns, that takes a mesh's extent `half` in x and in
// (for flat meshes) z or (for the cube) y onto `rect` at depth `depth`.
void CoverRect(float (&m)[16], const PixelRect& rect, float half, bool flat, float depth)
{
    for (float& v : m)
        v = 0.0f;
    const float cx = (rect.x0 + rect.x1) / float(kWidth) - 1.0f, sx = (rect.x1 - rect.x0) / float(kWidth);
    const float cy = 1.0f - (rect.y0 + rect.y1) / float(kHeight), sy = (rect.y1 - rect.y0) / float(kHeight);
    m[0] = sx / half;
    (flat ? m[9] : m[5]) = sy / half;
    if (!flat)
        m[10] = 0.1f / half;
    m[12] = cx;
    m[13] = cy;
    m[14] = depth;
    m[15] = 1.0f;
}

void BM_BareGlSceneFrame720p(benchmark::State& state)
{
    Bench::DirectContext direct;
    if (!direct.Open())
    {
        state.SkipWithError("no GL context");
        return;
    }
    const GLuint invert = Bench::GlslProgram(kFullScreenVertex, kInvertAlphaPixel);
    const GLuint copy = Bench::GlslProgram(kFullScreenVertex, kCopyPixel);
    const GLuint lit = Bench::GlslProgram(kMeshVertex, kMeshPixel);
    if (!invert || !copy || !lit)
    {
        state.SkipWithError("a bare program did not link");
        return;
    }
    const GLuint window = ColourTarget(kWidth, kHeight);
    const GLuint output = ColourTarget(kWidth, kHeight);
    const GLuint layer = ColourTarget(kWidth, kHeight);
    GLuint depth = 0;
    glCreateRenderbuffers(1, &depth);
    glNamedRenderbufferStorage(depth, GL_DEPTH24_STENCIL8, kWidth, kHeight);
    const GLuint windowTarget = Framebuffer(window);
    const GLuint outputTarget = Framebuffer(output);
    const GLuint layerTarget = Framebuffer(layer, depth);

    // The ground's and the quads' 16 x 16 texture of one colour.
    GLuint ground = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &ground);
    glTextureStorage2D(ground, 1, GL_RGBA8, 16, 16);
    const std::vector<uint8_t> texels(16 * 16 * 4, 200);
    glTextureSubImage2D(ground, 0, 0, 0, 16, 16, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glTextureParameteri(ground, GL_TEXTURE_MIN_FILTER, GL_LINEAR);

    std::array<Mesh, 4> meshes = {Square(0.5f), Cube(), Square(3.0f), Square(1.0f)};
    GLuint empty = 0;
    glCreateVertexArrays(1, &empty);

    // One block per draw, each written once: the engine's blocks of a paused
    // frame hold the same values each frame too.
    GLint alignment = 256;
    glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &alignment);
    const GLsizeiptr stride = (GLsizeiptr(sizeof(DrawBlock)) + alignment - 1) / alignment * alignment;
    std::vector<uint8_t> blocks(size_t(stride) * meshes.size(), 0);
    for (size_t m = 0; m < meshes.size(); ++m)
    {
        DrawBlock b{};
        const float half = m == 1 ? 1.0f : (m == 2 ? 3.0f : (m == 0 ? 0.5f : 1.0f));
        CoverRect(b.worldViewProjection, kCoverage[m], half, m != 1, m == 2 ? 0.6f : 0.3f);
        Identity(b.world);
        const float alpha = (m == 0 || m == 3) ? 0.5f : 1.0f;
        const float values[6][4] = {{1, 1, 1, alpha},      {0.3f, -0.8f, 0.5f, 0}, {0.8f, 0.8f, 0.8f, 1},
                                    {0, 2, -1, 1},         {2, 1.8f, 1.5f, 1},     {0.1f, 0.1f, 0.12f, 1}};
        std::copy(&values[0][0], &values[0][0] + 24, b.colour);
        const float camera[4] = {0.0f, 3.0f, -6.0f, 1.0f};
        std::copy(camera, camera + 4, b.cameraPosition);
        // The area light 2 above the ground, facing down: its local frame
        // is the world's moved by its position.
        Identity(b.areaWorldToLocal);
        b.areaWorldToLocal[12] = -values[3][0];
        b.areaWorldToLocal[13] = -values[3][1];
        b.areaWorldToLocal[14] = -values[3][2];
        const float shape[4] = {0.5f, 0.5f, 0.0f, 10.0f}, falloff[4] = {1.0f, 0.0f, 0.0f, 0.0f};
        std::copy(shape, shape + 4, b.areaShape);
        std::copy(falloff, falloff + 4, b.areaFalloff);
        std::memcpy(&blocks[size_t(stride) * m], &b, sizeof b);
    }
    GLuint blockBuffer = 0;
    glCreateBuffers(1, &blockBuffer);
    glNamedBufferStorage(blockBuffer, GLsizeiptr(blocks.size()), blocks.data(), 0);

    const float clearOutput[4] = {0, 0, 0, 0};
    const float clearLayer[4] = {0.05f, 0.05f, 0.1f, 1.0f};
    glViewport(0, 0, kWidth, kHeight);
    const auto invertAlpha = [&] {
        glDisable(GL_DEPTH_TEST);
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_ZERO, GL_ONE, GL_ONE_MINUS_DST_ALPHA, GL_ZERO);
        glUseProgram(invert);
        glBindVertexArray(empty);
        glDrawArrays(GL_TRIANGLES, 0, 3);
    };
    const auto drawMesh = [&](size_t m, bool blend) {
        glEnable(GL_DEPTH_TEST);
        if (blend)
        {
            glEnable(GL_BLEND);
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        }
        else
            glDisable(GL_BLEND);
        glUseProgram(lit);
        glBindBufferRange(GL_UNIFORM_BUFFER, 0, blockBuffer, stride * GLintptr(m), sizeof(DrawBlock));
        glBindTextureUnit(0, ground);
        glBindVertexArray(meshes[m].vertexArray);
        glDrawElements(GL_TRIANGLES, meshes[m].indexCount, GL_UNSIGNED_INT, nullptr);
    };
    const auto copyOnto = [&](GLuint target, GLuint source) {
        glBindFramebuffer(GL_FRAMEBUFFER, target);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glUseProgram(copy);
        glBindTextureUnit(0, source);
        glBindVertexArray(empty);
        glDrawArrays(GL_TRIANGLES, 0, 3);
    };
    for (auto _ : state)
    {
        glClearNamedFramebufferfv(outputTarget, GL_COLOR, 0, clearOutput);
        glBindFramebuffer(GL_FRAMEBUFFER, layerTarget);
        glClearNamedFramebufferfi(layerTarget, GL_DEPTH_STENCIL, 0, 1.0f, 0);
        glClearNamedFramebufferfv(layerTarget, GL_COLOR, 0, clearLayer);
        invertAlpha();
        drawMesh(0, true);
        drawMesh(1, false);
        drawMesh(2, false);
        invertAlpha();
        drawMesh(3, true);
        copyOnto(outputTarget, layer);
        glClearNamedFramebufferfv(windowTarget, GL_COLOR, 0, clearOutput);
        copyOnto(windowTarget, output);
        glFinish();
    }
    for (Mesh& mesh : meshes)
        DeleteMesh(mesh);
    glDeleteVertexArrays(1, &empty);
    glDeleteBuffers(1, &blockBuffer);
    const GLuint framebuffers[] = {windowTarget, outputTarget, layerTarget};
    glDeleteFramebuffers(3, framebuffers);
    const GLuint textures[] = {window, output, layer, ground};
    glDeleteTextures(4, textures);
    glDeleteRenderbuffers(1, &depth);
    glDeleteProgram(invert);
    glDeleteProgram(copy);
    glDeleteProgram(lit);
}
BENCHMARK(BM_BareGlSceneFrame720p)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

} // namespace
