// The text node regenerating 1,000 characters a frame on the GPU: the CPU
// layout, the character upload and the generator's dispatches, up to the
// GPU having finished. Its peer is a plain GL program in a context of its
// own running the same compute programs (the engine's own compilations) on
// the same records, buffers of the same sizes and the same constants: the
// same layout, upload, clears and six dispatches, nothing else.

#include "BenchRenderDevice.h"
#include "DirectGl.h"

#include "Core/Font/FontCache.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Geometry/TextNode.h"
#include "Fwd/Objects/ObjectLayerShaders.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "Platform/Effects/CompiledEffect.h"
#include "Platform/Effects/EffectRuntime.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Halvenmark;

// Length of the sample text in characters, spaces included. The dispatch size comes from the
// number of layout records instead, so nothing below assumes one record for each character.
constexpr size_t kCharacters = 1000;

// Repeats the pattern until the text is long enough, then cuts it to exactly kCharacters. The
// pattern has 55 characters, so 19 copies give 1045 and the cut leaves 18 whole copies plus "The
// quick ". The text is the same on each call, which lets both halves lay out equal input.
std::wstring SampleText()
{
    const std::wstring pattern = L"The quick brown fox jumps over the lazy dog 0123456789 ";
    std::wstring text;
    while (text.size() < kCharacters)
        text += pattern;
    text.resize(kCharacters);
    return text;
}

// The font both halves lay out with; null without the test font.
Core::FontCache* SharedFont()
{
    // Runs once per process, on the first call. A null result is kept as well, so a missing font
    // file is not looked for again, and callers must test the pointer. The cache keeps ownership;
    // callers only borrow it.
    static std::unique_ptr<Core::FontCache> font = [] {
        // A file that cannot be opened yields no characters, so the empty check on the bytes
        // covers both a missing and an empty file.
        std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.empty())
            return std::unique_ptr<Core::FontCache>();
        auto cache = std::make_unique<Core::FontCache>();
        // SetData is handed an owning array, and a vector cannot give up its storage, hence the
        // second copy of the bytes.
        auto copy = std::make_unique<uint8_t[]>(bytes.size());
        std::copy(bytes.begin(), bytes.end(), copy.get());
        cache->SetData(std::move(copy), bytes.size());
        return cache;
    }();
    return font.get();
}

// Gives both benchmarks the same node: same font, scale, extrusion and text. A change here changes
// both halves together, which the byte comparison at the end of the plain half relies on.
void SetUpNode(Fwd::TextNode& node, Core::FontCache& font)
{
    node.m_sizeScale = 0.01f;
    node.m_extrudeAmount.SetValue(0.5f);
    // Nothing in this file evaluates the parameter between frames, so the current value is set by
    // hand beside the value.
    node.m_extrudeAmount.m_currentValue = 0.5f;
    node.SetFontAndText(&font, 32, 0, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f, SampleText());
}

void BM_TextRegenerate1000(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GPU device");
    Core::FontCache* font = SharedFont();
    if (!font)
        return state.SkipWithError("test font missing");
    {
        Fwd::TextNode node;
        SetUpNode(node, *font);
        Fwd::RenderContext ctx;
        // Two warm-up frames bring the effect and the cached buffers in.
        for (int i = 0; i < 2; ++i)
        {
            node.ReleaseGeneratedBuffers();
            if (!node.GenerateTextGeometry(ctx))
                return state.SkipWithError("no geometry");
        }
        // Drains the warm-up work, so that the first timed iteration does not wait for it.
        glFinish();
        // A steady text takes every buffer back from the cache: no GL
        // object is made from the third frame on.
        const uint64_t createdBefore = setup.device->GetCreatedObjectCount();
        for (auto _ : state)
        {
            node.ReleaseGeneratedBuffers();
            node.GenerateTextGeometry(ctx);
            // Keeps the GPU's work inside the timed iteration; without it the loop would mostly
            // time the layout and the submission of commands.
            glFinish();
        }
        // The growth over all timed iterations together, not per frame. A single object made in
        // any one of them shows up as 1.
        state.counters["gpu_objects_made_after_frame_2"] =
            double(setup.device->GetCreatedObjectCount() - createdBefore);
        state.counters["vertices"] = double(node.m_layout.m_totalVertices);
        state.counters["faces"] = double(node.m_layout.m_totalFaces);
    }
}
// Real time picks the iteration count: the frame is mostly the GPU's.
BENCHMARK(BM_TextRegenerate1000)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

using Platform::Effects::CompiledEffect;
using Platform::Effects::CompiledShader;
using Platform::Gpu::BindingKind;

// One compute pass of an engine effect as a plain program, with the bytes
// of each constant buffer the engine's effect held after its last frame.
struct PlainPass
{
    // Stays 0 when the technique has no compute shader or the program did not link, so one test
    // for 0 covers both failures.
    GLuint program = 0;
    // Both pointers are borrowed from the engine's effect, which must outlive the pass: Dispatch
    // reads the bindings and variable tables through them every frame.
    const CompiledShader* shader = nullptr;
    const CompiledEffect* effect = nullptr;
};

// A copy of one engine effect's constants and the uniform buffers that carry them in the plain
// context. The calls go in order: Snapshot, any edits to blocks, CreateBuffers, Upload each frame,
// Release. blocks and uniformBuffers share the index of the effect's constant buffer list, and
// Dispatch depends on that match.
struct PlainEffect
{
    const CompiledEffect* effect = nullptr;
    std::vector<std::vector<uint8_t>> blocks; // per constant buffer
    std::vector<GLuint> uniformBuffers;

    // Reads the constants as the effect holds them now, so it has to follow a frame that set them.
    // It appends to blocks, so it is meant to run once per object. Returns false for a null shader
    // or one without a runtime.
    bool Snapshot(Fwd::BaseShader* shader)
    {
        Platform::Effects::EffectRuntime* runtime = shader ? shader->GetEffect() : nullptr;
        if (!runtime)
            return false;
        effect = &runtime->GetEffect();
        for (const auto& cb : effect->description.constantBuffers)
        {
            // At least 16 bytes, because GL refuses buffer storage of size zero. The zero fill
            // defines the padding and every variable that is not read below.
            std::vector<uint8_t> bytes(std::max(cb.size, 16u), 0);
            for (uint32_t v : cb.variables)
            {
                const auto& variable = effect->description.variables[v];
                // Skips a variable that would run past the block: at offset 12 with size 8 it
                // would end at 20, beyond a 16-byte block.
                if (variable.offset + variable.size <= bytes.size())
                    runtime->GetValue(int(v), bytes.data() + variable.offset, variable.size);
            }
            blocks.push_back(std::move(bytes));
        }
        return true;
    }
    // In the plain context: the uniform buffers.
    void CreateBuffers()
    {
        uniformBuffers.resize(blocks.size());
        if (!blocks.empty())
            glCreateBuffers(GLsizei(blocks.size()), uniformBuffers.data());
        for (size_t i = 0; i < blocks.size(); ++i)
            glNamedBufferStorage(uniformBuffers[i], GLsizeiptr(blocks[i].size()), nullptr, GL_DYNAMIC_STORAGE_BIT);
    }
    // Sends every block in full each frame, changed or not, so the upload is part of the measured
    // work. The write needs the dynamic storage bit given at creation, since the storage is
    // otherwise immutable.
    void Upload() const
    {
        for (size_t i = 0; i < blocks.size(); ++i)
            glNamedBufferSubData(uniformBuffers[i], 0, GLsizeiptr(blocks[i].size()), blocks[i].data());
    }
    // In the plain context, before it closes.
    void Release()
    {
        if (!uniformBuffers.empty())
            glDeleteBuffers(GLsizei(uniformBuffers.size()), uniformBuffers.data());
        // The emptied list makes a second Release do nothing.
        uniformBuffers.clear();
    }
    // Builds pass 0 of the named technique from the engine's compiled compute module. Needs the
    // plain context to be current, because the program belongs to the context that creates it.
    PlainPass Link(const char* technique) const
    {
        PlainPass pass;
        pass.effect = effect;
        pass.shader = effect->PassShader(effect->FindTechnique(technique), 0, Platform::Effects::StageKind::Compute);
        if (!pass.shader)
            return pass;
        pass.program = Bench::DirectProgram(pass.shader->module, GL_COMPUTE_SHADER);
        GLint linked = 0;
        glGetProgramiv(pass.program, GL_LINK_STATUS, &linked);
        if (!linked)
        {
            // The failed program is deleted here and its name zeroed, so the caller has nothing to
            // free and sees the failure as a 0.
            glDeleteProgram(pass.program);
            pass.program = 0;
        }
        return pass;
    }
};

using SemanticBuffers = std::map<std::string, GLuint>;

// Binds each storage block the pass declares to the buffer of its
// variable's semantic (a small spare one when the engine binds nothing),
// its constant buffers, and dispatches.
void Dispatch(const PlainPass& pass, const PlainEffect& owner, const SemanticBuffers& buffers, GLuint spare,
              uint32_t groups)
{
    // GL bindings persist between dispatches, so each pass sets its own again rather than relying
    // on what the pass before left bound.
    const auto& module = pass.shader->module;
    for (size_t i = 0; i < module.bindings.size(); ++i)
    {
        const auto& binding = module.bindings[i];
        const std::string& name = i < pass.shader->bindingNames.size() ? pass.shader->bindingNames[i] : std::string();
        if (binding.kind == BindingKind::ConstantBuffer)
        {
            // The global block is named differently in the stage than in
            // the effect: its b# register finds it.
            int cb = pass.effect->FindConstantBuffer(name);
            const auto& blocks = pass.effect->description.constantBuffers;
            // Runs only when the lookup by name failed, and stops at the first match because cb is
            // then no longer negative. The slot is tested for a negative value before the cast,
            // since -1 would turn into 4294967295.
            for (size_t c = 0; cb < 0 && c < blocks.size(); ++c)
                if (blocks[c].slot >= 0 && uint32_t(blocks[c].slot) == binding.slot)
                    cb = int(c);
            if (cb >= 0 && size_t(cb) < owner.uniformBuffers.size())
                glBindBufferBase(GL_UNIFORM_BUFFER, binding.binding, owner.uniformBuffers[size_t(cb)]);
        }
        else if (binding.kind == BindingKind::Buffer || binding.kind == BindingKind::BufferUav ||
                 binding.kind == BindingKind::UavCounter)
        {
            // The lookup takes two steps: the binding's name finds the effect variable, and that
            // variable's semantic is the key into the map. The maps below are therefore written in
            // semantics, not shader names.
            const int v = pass.effect->FindVariable(name);
            GLuint buffer = spare;
            if (v >= 0)
            {
                auto found = buffers.find(pass.effect->description.variables[size_t(v)].semantic);
                // A buffer name of 0 counts as absent and leaves the spare bound.
                if (found != buffers.end() && found->second)
                    buffer = found->second;
            }
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, binding.binding, buffer);
        }
    }
    glUseProgram(pass.program);
    if (groups > 0)
        glDispatchCompute(groups, 1, 1);
    // Shader storage writes are not visible to later dispatches by themselves. Each pass reads
    // what an earlier one wrote, such as the positions, so the barrier stands between them. It is
    // issued even when there were no groups to run.
    glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT | GL_UNIFORM_BARRIER_BIT);
}

// Makes a buffer of at least 16 bytes, as GL refuses size zero. The dynamic bit permits the later
// glNamedBufferSubData uploads. With null data the contents start undefined.
GLuint StorageBuffer(GLsizeiptr bytes, const void* data = nullptr)
{
    GLuint buffer = 0;
    glCreateBuffers(1, &buffer);
    glNamedBufferStorage(buffer, std::max<GLsizeiptr>(bytes, 16), data, GL_DYNAMIC_STORAGE_BIT);
    return buffer;
}

// Clears the whole buffer, including the part beyond the used count that rounding added.
void ClearToZero(GLuint buffer)
{
    const uint32_t zero = 0;
    glClearNamedBufferData(buffer, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
}

// The engine buffer's bytes, through a staging copy.
std::vector<uint8_t> ReadEngineBuffer(Bench::RenderDeviceSetup& setup, D3D11::StructuredBuffer* structured)
{
    namespace Gpu = Platform::Gpu;
    // Stays empty on each failure path, and SameBytes then reports a mismatch instead of comparing
    // nothing.
    std::vector<uint8_t> bytes;
    if (!structured || !structured->m_buffer)
        return bytes;
    Gpu::Buffer* buffer = structured->m_buffer.Get();
    Gpu::BufferDesc desc;
    buffer->GetDesc(&desc);
    Gpu::BufferDesc stagingDesc;
    stagingDesc.byteWidth = desc.byteWidth;
    stagingDesc.usage = Gpu::Usage::Staging;
    stagingDesc.cpuAccessFlags = Gpu::CpuAccess::Read;
    Core::Ref<Gpu::Buffer> staging;
    if (Gpu::Failed(setup.device->CreateBuffer(stagingDesc, nullptr, &staging)))
        return bytes;
    setup.context->CopyResource(staging.Get(), buffer);
    Gpu::MappedSubresource mapped;
    if (Gpu::Failed(setup.context->Map(staging.Get(), 0, Gpu::MapType::Read, 0, &mapped)))
        return bytes;
    // Copied out before the unmap, after which the mapped pointer must not be used.
    bytes.assign(static_cast<const uint8_t*>(mapped.data), static_cast<const uint8_t*>(mapped.data) + desc.byteWidth);
    setup.context->Unmap(staging.Get(), 0);
    return bytes;
}

// Whether the first `bytes` of the plain buffer equal the engine's.
bool SameBytes(GLuint plain, const std::vector<uint8_t>& engine, size_t bytes)
{
    // The engine's buffer may be longer than the used part, so only a shorter one fails here. An
    // empty vector from a failed read also ends up here whenever bytes is above zero.
    if (engine.size() < bytes)
        return false;
    std::vector<uint8_t> mine(bytes);
    glGetNamedBufferSubData(plain, 0, GLsizeiptr(bytes), mine.data());
    // A comparison of bits, not of floats: 0.0 and -0.0 differ, and equal NaN patterns match.
    return std::memcmp(mine.data(), engine.data(), bytes) == 0;
}

// Groups of 64 items, rounded up so the last partial group still runs: 0 gives 0, 1 and 64 give 1,
// 65 gives 2.
uint32_t Groups(uint32_t count)
{
    return (count + 63) / 64;
}

void BM_PlainGlTextRegenerate1000(benchmark::State& state)
{
    Bench::RenderDeviceSetup& setup = Bench::SharedRenderDevice();
    if (!setup.device)
        return state.SkipWithError("no GPU device");
    Core::FontCache* font = SharedFont();
    if (!font)
        return state.SkipWithError("test font missing");
    // The engine's node compiles the effects and sets their constants in
    // one frame; the plain half takes its programs and constants from them.
    Fwd::TextNode node;
    SetUpNode(node, *font);
    Fwd::RenderContext ctx;
    if (!node.GenerateTextGeometry(ctx))
        return state.SkipWithError("no geometry");
    // The engine's frame has to be complete before its buffers serve as the reference.
    glFinish();
    // Read while the engine's context is still the one in use. The copies live on the CPU, so they
    // can be compared later from the plain context.
    const std::vector<uint8_t> enginePositions = ReadEngineBuffer(setup, node.m_generated[Fwd::TextNode::kPositions]);
    const std::vector<uint8_t> engineTangents =
        ReadEngineBuffer(setup, node.m_generated[Fwd::TextNode::kCornerTangents]);
    Fwd::ObjectLayerShaders layerShaders;
    PlainEffect generator;
    PlainEffect deform;
    // Follows the node's frame, because only then do the effects hold the constants to copy.
    if (!generator.Snapshot(node.GetGeneratorShader()) || !deform.Snapshot(layerShaders.GetDeformShader()))
        return state.SkipWithError("effects not compiled");
    const Scenegraph::TextLayout& layout = node.m_layout;
    // The font tables are built once and uploaded once, outside the frame; only the character
    // records change hands each frame.
    const Fwd::FontBufferData fontData = Fwd::TextNode::BuildFontBufferData(*node.GetFontInstance());
    const uint32_t faces = layout.m_totalFaces;
    const uint32_t vertices = layout.m_totalVertices;
    // Three corners per face, each with its own normal and tangent: 10 faces give 30 corners, and
    // so Groups(30) = 1 group.
    const uint32_t corners = 3 * faces;
    // Constants the node sets on the shared deform effect for its passes.
    auto setDeform = [&](const char* semantic, uint32_t value) {
        // Edits the copied block only, not the engine's effect. A semantic that the effect lacks
        // is passed over silently, as is a variable outside any constant buffer.
        const int v = deform.effect->FindVariableBySemantic(semantic);
        if (v < 0)
            return;
        const auto& variable = deform.effect->description.variables[size_t(v)];
        if (variable.constantBuffer >= 0 && variable.offset + 4 <= deform.blocks[size_t(variable.constantBuffer)].size())
            std::memcpy(deform.blocks[size_t(variable.constantBuffer)].data() + variable.offset, &value, 4);
    };
    setDeform("POINTCOUNT", corners);
    setDeform("USEREMAPPEDVERTICES", 0);
    const float threshold = 0.999f; // "Normal Smoothing Angle" 0
    uint32_t thresholdBits = 0;
    // setDeform takes raw 32-bit words, so the float travels as its bit pattern; a plain
    // conversion to uint32_t would turn 0.999 into 0.
    std::memcpy(&thresholdBits, &threshold, 4);
    setDeform("SMOOTHINGTHRESHOLD", thresholdBits);

    // Declared outside the block below, so the context is still open while that block's GL objects
    // are deleted.
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no plain GL context");
    {
        const PlainPass geometry = generator.Link("GenerateGeometry");
        const PlainPass indices = generator.Link("GenerateGeometryIndices");
        const PlainPass normals0 = generator.Link("GenerateNormalsPass0");
        const PlainPass normals1 = generator.Link("GenerateNormalsPass1");
        const PlainPass cornerNormals = deform.Link("GenerateIndexedNormals2");
        const PlainPass tangents = deform.Link("GenerateIndexedTangents");
        for (const PlainPass* p : {&geometry, &indices, &normals0, &normals1, &cornerNormals, &tangents})
            if (!p->program)
                return state.SkipWithError("a plain program did not link");
        generator.CreateBuffers();
        deform.CreateBuffers();

        // Buffer sizes go through the node's own RoundUp to equal the engine's, while dispatches
        // and comparisons use the exact counts.
        const auto round = [](uint32_t count) { return GLsizeiptr(Fwd::TextNode::RoundUp(count)); };
        const GLsizeiptr v = round(vertices), f = round(faces), e = round(layout.m_totalEdges);
        // Collects every buffer that make creates, so one call at the end deletes them all.
        std::vector<GLuint> owned;
        auto make = [&](GLsizeiptr bytes, const void* data = nullptr) {
            owned.push_back(StorageBuffer(bytes, data));
            return owned.back();
        };
        const GLuint spare = make(16);
        // Sized by the layout's capacity, not by the number of records, so the upload in frame
        // must stay within that capacity.
        const GLuint characters = make(GLsizeiptr(layout.m_capacity) * Fwd::TextNode::kCharacterSize);
        // The order must match fontSemantics below, since the two arrays are paired by index.
        const GLuint fontBuffers[7] = {
            make(GLsizeiptr(fontData.m_vertices.size() * 4), fontData.m_vertices.data()),
            make(GLsizeiptr(fontData.m_bevels.size() * 4), fontData.m_bevels.data()),
            make(GLsizeiptr(fontData.m_indices.size() * 4), fontData.m_indices.data()),
            make(GLsizeiptr(fontData.m_vertexFaceRanges.size() * 4), fontData.m_vertexFaceRanges.data()),
            make(GLsizeiptr(fontData.m_vertexFaces.size() * 4), fontData.m_vertexFaces.data()),
            make(GLsizeiptr(fontData.m_edges.size() * sizeof(fontData.m_edges[0])), fontData.m_edges.data()),
            make(GLsizeiptr(fontData.m_glyphs.size() * sizeof(fontData.m_glyphs[0])), fontData.m_glyphs.data())};
        const GLuint positions = make(v * 16), vertexUvs = make(v * 8), vertexNormals = make(v * 16);
        // Per-corner data is sized from the faces: 100 rounded faces give 300 corners, so 1200
        // bytes of 4-byte indices and 2400 bytes of UVs.
        const GLuint cornerIndices = make(3 * f * 4), cornerUvs = make(3 * f * 8), offsetCounts = make(f * 8);
        const GLuint wingedEdges = make(e * 16), vertexPolygons = make(v * 8), vertexPolygonIndex = make(3 * f * 4);
        // Twelve bytes per face are three 4-byte indices; the line buffer below takes two per
        // edge, hence 8 bytes.
        const GLuint frontIndices = make(12 * round(layout.m_totalFrontFaces));
        const GLuint extrudedIndices = make(12 * round(layout.m_totalExtrudedFaces));
        const GLuint lineIndices = make(8 * e);
        const GLuint accumulation = make(4 * v * 4);
        const GLuint cornerNormalBuffer = make(3 * f * 16), tangentBuffer = make(3 * f * 16);

        SemanticBuffers generate = {{"CHARACTERBUFFER", characters},
                                    {"RWPOSITIONBUFFER", positions},
                                    {"RWUVBUFFER", vertexUvs},
                                    {"RWVERTEXPOLYGONBUFFER", vertexPolygons},
                                    {"RWVERTEXPOLYGONINDEXBUFFER", vertexPolygonIndex}};
        const char* fontSemantics[7] = {"FONTVERTEXBUFFER", "FONTBEVELBUFFER", "FONTINDEXBUFFER",
                                        "FONVERTEXPOLYGONTOFFSETCOUNTBUFFER", "FONTVERTEXPOLYGONINDEXBUFFER",
                                        "FONTWINGEDEDGEBUFFER", "FONTOFFSETCOUNTBUFFER"};
        for (int i = 0; i < 7; ++i)
            generate[fontSemantics[i]] = fontBuffers[i];
        // Starts from the first pass's map, since the second still needs the characters and font
        // tables, then turns the first pass's outputs into inputs.
        SemanticBuffers index = generate;
        index.erase("RWPOSITIONBUFFER");
        index["POSITIONBUFFER"] = positions;
        index["UVBUFFER"] = vertexUvs;
        // Replaces the entry copied from generate. Left alone, this pass would write its corner
        // UVs over the vertex UVs that it reads through UVBUFFER.
        index["RWUVBUFFER"] = cornerUvs;
        index["RWINDEXBUFFER"] = cornerIndices;
        index["RWPOLYGONOFFSETCOUNTBUFFER"] = offsetCounts;
        index["RWFRONTINDEXBUFFER"] = frontIndices;
        index["RWEXTRUDEDINDEXBUFFER"] = extrudedIndices;
        index["RWLINEINDEXBUFFER"] = lineIndices;
        index["RWWINGEDEDGEBUFFER"] = wingedEdges;
        // Shared by both normal passes, so the second finds the accumulation that the first left.
        const SemanticBuffers normals = {{"POSITIONBUFFER", positions},
                                         {"INDEXBUFFER", cornerIndices},
                                         {"RWNORMALACCUMULATIONBUFFER", accumulation},
                                         {"RWNORMALBUFFER", vertexNormals}};
        // The deform effect uses RWVERTEXBUFFER for the output of both its passes, so each pass
        // needs a map of its own.
        const SemanticBuffers corner = {{"VERTEXBUFFER", positions},
                                        {"REMAPINDEXBUFFER", cornerIndices},
                                        {"NORMALBUFFER", vertexNormals},
                                        {"RWVERTEXBUFFER", cornerNormalBuffer}};
        // Its normals are the output of the corner normal pass, which must therefore run first.
        const SemanticBuffers tangent = {{"VERTEXBUFFER", positions},
                                         {"REMAPINDEXBUFFER", cornerIndices},
                                         {"NORMALBUFFER", cornerNormalBuffer},
                                         {"UVBUFFER", cornerUvs},
                                         {"RWVERTEXBUFFER", tangentBuffer}};

        // Kept outside the lambda so that the last frame's totals can be reported after the loop.
        Scenegraph::TextLayout frameLayout;
        auto frame = [&] {
            node.LayoutText(frameLayout, &node.m_fontEdgeTable);
            const auto n = static_cast<uint32_t>(frameLayout.m_records.size());
            // Uploads only the records in use; the rest of the buffer keeps what it held.
            glNamedBufferSubData(characters, 0, GLsizeiptr(n) * Fwd::TextNode::kCharacterSize,
                                 frameLayout.m_records.data());
            for (GLuint cleared : {positions, cornerIndices, offsetCounts})
                ClearToZero(cleared);
            generator.Upload();
            deform.Upload();
            // One group per character record here, unlike the later passes, which take 64 items to
            // a group.
            Dispatch(geometry, generator, generate, spare, n);
            Dispatch(indices, generator, index, spare, n);
            // The buffer outlives the frame, so without this the normal passes would start from
            // the previous frame's sums.
            ClearToZero(accumulation);
            // The order follows the data: face contributions, then vertex normals, then corner
            // normals, then tangents. The first covers faces, the second vertices and the last two
            // corners.
            Dispatch(normals0, generator, normals, spare, Groups(faces));
            Dispatch(normals1, generator, normals, spare, Groups(vertices));
            Dispatch(cornerNormals, deform, corner, spare, Groups(corners));
            Dispatch(tangents, deform, tangent, spare, Groups(corners));
        };
        // Two warm-up frames, as in the node's half, finished before timing starts.
        for (int i = 0; i < 2; ++i)
            frame();
        glFinish();
        for (auto _ : state)
        {
            frame();
            glFinish();
        }
        // The same counts as the node's half, and the same positions and
        // corner tangents (the last pass) bit for bit: the same work ran.
        state.counters["positions_match"] = SameBytes(positions, enginePositions, size_t(vertices) * 16) ? 1 : 0;
        // Tangents depend on positions, indices, UVs and normals, so a mismatch here with matching
        // positions points to one of the passes after the first. The counter is 1 for a match and
        // 0 otherwise.
        state.counters["tangents_match"] = SameBytes(tangentBuffer, engineTangents, size_t(corners) * 16) ? 1 : 0;
        state.counters["vertices"] = double(frameLayout.m_totalVertices);
        state.counters["faces"] = double(frameLayout.m_totalFaces);
        glDeleteBuffers(GLsizei(owned.size()), owned.data());
        for (const PlainPass* p : {&geometry, &indices, &normals0, &normals1, &cornerNormals, &tangents})
            glDeleteProgram(p->program);
        generator.Release();
        deform.Release();
    }
}
BENCHMARK(BM_PlainGlTextRegenerate1000)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

} // namespace
