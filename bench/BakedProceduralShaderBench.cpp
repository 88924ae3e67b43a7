// Keeping a compiled generated shader in the project. On the CPU: writing
// the blob of a 200 KB compiled effect with its 40 KB source text, and the
// loader's check of a stored blob, beside a plain C++ copy of the same bytes
// into a buffer of the same size (counter: bytes handled per second). On the
// device: restoring the stored blob of a real generated shader of about
// 200 KB into a meshing root, alone and with its first dispatch, beside
// plain GL programs made from the same compiled stages making the same
// dispatch (counter: compiled bytes). The device keeps the programs it has
// linked, by stage, across shader objects and runs; the plain half links
// its programs again every time, as code without that cache would.

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BenchRenderDevice.h"
#include "D3D11/StructuredBuffer.h"
#include "DirectGl.h"
#include "Fwd/Meshing/GeneratedProceduralShader.h"
#include "Fwd/Meshing/MeshingBaseRootNode.h"
#include "Fwd/Meshing/MeshingPrimitiveNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "FwdFX/Meshing/BakedProceduralShader.h"
#include "Platform/Effects/CompiledEffect.h"
#include "Platform/Effects/EffectBlob.h"
#include "Platform/Gpu/ShaderModule.h"

// Own namespace: no alias at file scope.
namespace Halvenmark::FwdFX::BakedShaderBench {

constexpr size_t kCompiledBytes = 200 * 1024;
constexpr size_t kTextBytes = 40 * 1024;

struct StoredShader
{
    StoredShader() : text(kTextBytes, 'x'), bytes(kCompiledBytes)
    {
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<uint8_t>(i * 31u);
        // Blocks of this size come from the heap and stay there: left to
        // itself the allocator maps fresh pages for them until it has freed
        // its first one, which favours whichever benchmark runs second.
        mallopt(M_MMAP_THRESHOLD, 16 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
        blob = BakedProceduralShader::MakeBlob(text, bytes.data(), uint32_t(bytes.size()));
    }
    std::string text;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> blob;
};

const StoredShader& Shader()
{
    static const StoredShader shader;
    return shader;
}

void BM_WriteBlob(benchmark::State& state)
{
    const StoredShader& shader = Shader();
    for (auto _ : state)
    {
        std::vector<uint8_t> blob =
            BakedProceduralShader::MakeBlob(shader.text, shader.bytes.data(), uint32_t(shader.bytes.size()));
        benchmark::DoNotOptimize(blob.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(shader.blob.size()));
}
BENCHMARK(BM_WriteBlob);

// The same bytes laid out by hand: header, text, bytes.
void BM_WritePlainCopy(benchmark::State& state)
{
    const StoredShader& shader = Shader();
    for (auto _ : state)
    {
        std::vector<uint8_t> out(shader.blob.size());
        const uint32_t header[2] = {uint32_t(shader.text.size() + 1), uint32_t(shader.bytes.size())};
        std::memcpy(out.data(), header, sizeof header);
        std::memcpy(out.data() + 8, shader.text.c_str(), shader.text.size() + 1);
        std::memcpy(out.data() + 8 + shader.text.size() + 1, shader.bytes.data(), shader.bytes.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(shader.blob.size()));
}
BENCHMARK(BM_WritePlainCopy);

// The check, and the copy of the checked bytes the engine's effect takes.
void BM_CheckAndCopyBlob(benchmark::State& state)
{
    const StoredShader& shader = Shader();
    std::vector<uint8_t> target(kCompiledBytes);
    for (auto _ : state)
    {
        BakedProceduralShader::BlobView view;
        if (!BakedProceduralShader::ReadBlob(shader.blob.data(), shader.blob.size(), view))
            state.SkipWithError("blob refused");
        std::memcpy(target.data(), view.m_bytes, view.m_byteCount);
        benchmark::DoNotOptimize(target.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kCompiledBytes));
}
BENCHMARK(BM_CheckAndCopyBlob);

void BM_PlainCopy(benchmark::State& state)
{
    const StoredShader& shader = Shader();
    std::vector<uint8_t> target(kCompiledBytes);
    for (auto _ : state)
    {
        std::memcpy(target.data(), shader.blob.data() + 8 + kTextBytes + 1, kCompiledBytes);
        benchmark::DoNotOptimize(target.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kCompiledBytes));
}
BENCHMARK(BM_PlainCopy);

// A graph whose generated shader compiles to about 200 KB: spheres and
// boxes moved apart under one root, evaluated by one compute pass.
constexpr int kGraphShapes = 96;

const char* const kEvaluateTemplate = R"(
RWStructuredBuffer<float4> ProbeOut : PROBEOUT;
[numthreads(64, 1, 1)]
void CS(uint3 id : SV_DispatchThreadID)
{
    float4 colour;
    float2 uv;
    float3 p = float3(id.x * 0.01, 0, 0);
    ProbeOut[id.x] = float4(EvaluateDistanceFieldLinear(p, colour, uv), colour.xyz);
}
technique11 Evaluate { pass { SetComputeShader(CompileShader(cs_5_0, CS())); } }
)";

struct CompiledGraph
{
    CompiledGraph()
    {
        if (!Halvenmark::Bench::SharedRenderDevice().device)
            return;
        for (int i = 0; i < kGraphShapes; ++i)
        {
            auto shape = std::make_unique<Halvenmark::Fwd::MeshingPrimitiveNode>();
            shape->m_primitiveType = i % 2 ? Halvenmark::Fwd::MeshingPrimitiveNode::kBox
                                           : Halvenmark::Fwd::MeshingPrimitiveNode::kSphere;
            shape->m_csgMode = 1;
            shape->SetEndTime(100000);
            shape->m_worldMatrix.m[3][0] = float(i % 8);
            shape->m_worldMatrix.m[3][1] = float(i / 8);
            root.AddChild(shape.get());
            shapes.push_back(std::move(shape));
        }
        templateShader = Halvenmark::Fwd::GeneratedProceduralShader::CreateTemplate("BakedBench", kEvaluateTemplate);
        root.m_generatedShader.CompileForInput(templateShader.Get(), &root, false, true);
        const Halvenmark::Fwd::BaseShader* shader = root.m_generatedShader.GetCompiledShader();
        const std::vector<uint8_t>* bytes = shader ? shader->GetCompiledEffect() : nullptr;
        if (bytes)
            blob = BakedProceduralShader::MakeBlob(shader->GetSourceText(), bytes->data(), uint32_t(bytes->size()));
    }
    ~CompiledGraph()
    {
        for (auto& shape : shapes)
            root.RemoveChild(shape.get());
    }
    Halvenmark::Fwd::MeshingBaseRootNode root;
    std::vector<std::unique_ptr<Halvenmark::Fwd::MeshingPrimitiveNode>> shapes;
    Halvenmark::Core::Ref<Halvenmark::Fwd::BaseShader> templateShader;
    std::vector<uint8_t> blob;
};

const CompiledGraph& Graph()
{
    static const CompiledGraph graph;
    return graph;
}

// What the loader does with a stored blob: the check, then the engine root
// makes its shader from the compiled bytes. A fresh root each time (made
// and dropped outside the timing), as a loaded project has.
void BM_RestoreStoredShader(benchmark::State& state)
{
    const CompiledGraph& graph = Graph();
    if (graph.blob.empty())
        return state.SkipWithError("no device or the graph did not compile");
    for (auto _ : state)
    {
        state.PauseTiming();
        auto root = std::make_unique<Halvenmark::Fwd::MeshingBaseRootNode>();
        state.ResumeTiming();
        BakedProceduralShader::BlobView view;
        if (!BakedProceduralShader::ReadBlob(graph.blob.data(), graph.blob.size(), view) ||
            !root->LoadCompiledProceduralShader(view.m_text, view.m_bytes, view.m_byteCount))
            return state.SkipWithError("the stored shader was not restored");
        benchmark::DoNotOptimize(root->m_generatedShader.GetCompiledShader());
        glFinish();
        state.PauseTiming();
        root.reset();
        state.ResumeTiming();
    }
    BakedProceduralShader::BlobView view;
    BakedProceduralShader::ReadBlob(graph.blob.data(), graph.blob.size(), view);
    state.counters["compiled_bytes"] = double(view.m_byteCount);
}
BENCHMARK(BM_RestoreStoredShader)->Unit(benchmark::kMillisecond);

// The restore and the first frame's dispatch of the restored shader, which
// makes the device link the programs a load leaves for their first use: the
// half that the plain GL programs below are measured against.
void BM_RestoreStoredShaderAndDispatch(benchmark::State& state)
{
    const CompiledGraph& graph = Graph();
    if (graph.blob.empty())
        return state.SkipWithError("no device or the graph did not compile");
    const float zeros[4 * 64] = {};
    auto out = Halvenmark::Core::MakeRefAdopted(new Halvenmark::D3D11::StructuredBuffer());
    if (!out->Create(64, 16, false, true, zeros))
        return state.SkipWithError("no output buffer");
    Halvenmark::Fwd::RenderContext ctx;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto root = std::make_unique<Halvenmark::Fwd::MeshingBaseRootNode>();
        state.ResumeTiming();
        BakedProceduralShader::BlobView view;
        if (!BakedProceduralShader::ReadBlob(graph.blob.data(), graph.blob.size(), view) ||
            !root->LoadCompiledProceduralShader(view.m_text, view.m_bytes, view.m_byteCount))
            return state.SkipWithError("the stored shader was not restored");
        Halvenmark::Fwd::BaseShader* shader = root->m_generatedShader.GetCompiledShader();
        shader->SetWritable("PROBEOUT", out.Get());
        shader->SetTechnique(shader->GetTechniqueByName("Evaluate"));
        shader->Dispatch(ctx, 1, 1, 1);
        glFinish();
        state.PauseTiming();
        root.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RestoreStoredShaderAndDispatch)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same compiled stages made into GL programs by hand, with a buffer of
// each of the effect's constant block sizes, in a context of its own; each
// program then makes the same dispatch with the same output buffer bound.
void BM_PlainGlProgramsFromTheSameStagesAndDispatch(benchmark::State& state)
{
    const CompiledGraph& graph = Graph();
    if (graph.blob.empty())
        return state.SkipWithError("no device or the graph did not compile");
    BakedProceduralShader::BlobView view;
    BakedProceduralShader::ReadBlob(graph.blob.data(), graph.blob.size(), view);
    Halvenmark::Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    std::string errors;
    std::vector<GLuint> programs, buffers;
    GLuint out = 0;
    glGenBuffers(1, &out);
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, out);
    glBufferData(GL_SHADER_STORAGE_BUFFER, 64 * 16, nullptr, GL_DYNAMIC_DRAW);
    for (auto _ : state)
    {
        Halvenmark::Platform::Effects::CompiledEffect effect;
        if (!Halvenmark::Platform::Effects::EffectBlob::Read(view.m_bytes, view.m_byteCount, effect, errors))
            return state.SkipWithError(errors.c_str());
        for (const Halvenmark::Platform::Effects::CompiledShader& shader : effect.shaders)
            programs.push_back(Halvenmark::Bench::DirectProgram(shader.module, GL_COMPUTE_SHADER));
        for (const auto& block : effect.description.constantBuffers)
        {
            GLuint buffer = 0;
            glGenBuffers(1, &buffer);
            glBindBuffer(GL_UNIFORM_BUFFER, buffer);
            glBufferData(GL_UNIFORM_BUFFER, GLsizeiptr(block.size), nullptr, GL_DYNAMIC_DRAW);
            buffers.push_back(buffer);
        }
        for (size_t i = 0; i < programs.size(); ++i)
        {
            for (const Halvenmark::Platform::Gpu::ShaderBinding& binding : effect.shaders[i].module.bindings)
                if (binding.kind == Halvenmark::Platform::Gpu::BindingKind::BufferUav)
                    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, binding.binding, out);
                else if (binding.kind == Halvenmark::Platform::Gpu::BindingKind::ConstantBuffer &&
                         binding.slot < buffers.size())
                    glBindBufferBase(GL_UNIFORM_BUFFER, binding.binding, buffers[binding.slot]);
            glUseProgram(programs[i]);
            glDispatchCompute(1, 1, 1);
        }
        glFinish();
        state.PauseTiming();
        for (GLuint program : programs)
            glDeleteProgram(program);
        glDeleteBuffers(GLsizei(buffers.size()), buffers.data());
        programs.clear();
        buffers.clear();
        state.ResumeTiming();
    }
    glDeleteBuffers(1, &out);
    direct.MakeEngineCurrent();
    state.counters["compiled_bytes"] = double(view.m_byteCount);
}
BENCHMARK(BM_PlainGlProgramsFromTheSameStagesAndDispatch)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace Halvenmark::FwdFX::BakedShaderBench
