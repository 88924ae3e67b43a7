// The per-frame cost of a distance graph of 256 shapes: the layout test and
// the binding of every entry, beside a plain C++ walk making the same
// comparisons and a plain GL program setting the same uniforms through
// cached locations. Counters: heap bytes taken per frame from the third
// frame on (the goal is none).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BenchRenderDevice.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "DirectGl.h"
#include "Fwd/Meshing/GeneratedProceduralShader.h"
#include "Fwd/Meshing/MeshingBaseNode.h"
#include "Fwd/Meshing/MeshingPrimitiveNode.h"
#include "Fwd/Render/BaseShader.h"
#include "Fwd/Render/RenderContext.h"
#include "HeapAccounting.h"
#include "Scenegraph/Graph/BaseNode.h"
#include "Scenegraph/Graph/Node.h"

namespace {

using namespace Halvenmark;

// The graph, the plain table, the generated uniforms and the entries counter are all sized from
// this one constant, so both benchmarks keep the same load when it changes. Graph lays its shapes
// out in rows of 16, which makes 256 a 16 by 16 square.
constexpr int kShapes = 256;

// The text calls EvaluateDistanceFieldLinear without defining it, so the template compiles only
// together with the code made for a graph. Writing both the distance and the colour to ProbeOut
// keeps the two results in use.
const char* const kTemplate = R"(
RWStructuredBuffer<float4> ProbeOut : PROBEOUT;
[numthreads(1, 1, 1)]
void CS()
{
    float4 colour;
    ProbeOut[0] = float4(EvaluateDistanceFieldLinear(float3(0, 0, 0), colour), colour.xyz);
}
technique11 Evaluate { pass { SetComputeShader(CompileShader(cs_5_0, CS())); } }
)";

// A root holding 256 sphere and box primitives, each moved and scaled apart.
struct Graph
{
    Graph()
    {
        for (int i = 0; i < kShapes; ++i)
        {
            auto shape = std::make_unique<Fwd::MeshingPrimitiveNode>();
            // Even shapes are spheres and odd ones boxes. The plain benchmark picks each size
            // uniform's type by the same parity, so the two rules must change together.
            shape->m_primitiveType = i % 2 ? Fwd::MeshingPrimitiveNode::kBox : Fwd::MeshingPrimitiveNode::kSphere;
            shape->m_csgMode = 1;
            shape->SetEndTime(100000);
            // The three diagonal entries are equal, so the scale is uniform and one number
            // describes it: 0.5 for shape 0, 1.5 for shape 100, 3.05 for shape 255.
            shape->m_worldMatrix.m[0][0] = shape->m_worldMatrix.m[1][1] = shape->m_worldMatrix.m[2][2] =
                0.5f + 0.01f * float(i);
            // Row 3 holds the translation. Shape 37 lands at x = 5, y = 2, since 37 % 16 is 5 and
            // 37 / 16 is 2.
            shape->m_worldMatrix.m[3][0] = float(i % 16);
            shape->m_worldMatrix.m[3][1] = float(i / 16);
            root.AddChild(shape.get());
            shapes.push_back(std::move(shape));
        }
    }
    // The root is handed plain pointers while `shapes` owns the nodes. Members are destroyed in
    // reverse order, so `shapes` would go before `root`; detaching here keeps the root from
    // holding pointers to freed nodes.
    ~Graph()
    {
        for (auto& shape : shapes)
            root.RemoveChild(shape.get());
    }
    Scenegraph::Node root;
    std::vector<std::unique_ptr<Fwd::MeshingPrimitiveNode>> shapes;
};

// Runs `frame` once per iteration; from the third frame on, counts the heap
// bytes a frame takes.
template <typename Frame>
void RunFrames(benchmark::State& state, Frame&& frame)
{
    int64_t frames = 0, grown = 0;
    for (auto _ : state)
    {
        // `frames` counts from zero, so the first two frames run uncounted and may fill buffers
        // that later frames reuse.
        const bool counted = frames >= 2;
        if (counted)
            Bench::ResetPeakHeapBytes();
        // Read before the frame so that what is already live, the graph and the tables included,
        // is subtracted from the peak.
        const int64_t before = Bench::LiveHeapBytes();
        frame();
        // Taking the peak rather than the live bytes afterwards catches a block that is allocated
        // and freed within the same frame. The sum is of high-water marks: two blocks of 100 bytes
        // held one after the other add 100, not 200.
        if (counted)
            grown += Bench::PeakHeapBytes() - before;
        ++frames;
    }
    // Ten frames divide by eight, the number counted. With two frames or fewer nothing was
    // counted, and the test avoids a division by zero.
    state.counters["heap_bytes_per_frame"] = frames > 2 ? double(grown) / double(frames - 2) : 0.0;
    state.counters["entries"] = kShapes;
}

void BM_LayoutTestAndBindParams(benchmark::State& state)
{
    if (!Bench::SharedRenderDevice().device)
        return state.SkipWithError("no GPU device");
    Graph graph;
    Core::Ref<Fwd::BaseShader> templateShader = Fwd::GeneratedProceduralShader::CreateTemplate("Bench", kTemplate);
    Fwd::GeneratedProceduralShader generated;
    // Compiling happens once, ahead of the loop, so a timed frame holds only the layout test and
    // the binding. Nothing is dispatched.
    generated.CompileForInput(templateShader.Get(), &graph.root, false, true);
    if (!generated.GetCompiledShader() || !generated.GetCompiledShader()->GetEffect())
        return state.SkipWithError("the generated shader did not compile");
    Fwd::RenderContext ctx;
    RunFrames(state, [&] {
        // The graph does not change between frames, so a rebuild request means the test disagrees
        // with what was just compiled, and the timing would not stand for the steady state.
        if (generated.NeedsRebuild(templateShader.Get(), &graph.root))
            state.SkipWithError("an unchanged graph asked for a rebuild");
        generated.BindParams(ctx, nullptr, false);
    });
}
BENCHMARK(BM_LayoutTestAndBindParams)->Unit(benchmark::kMicrosecond);

// What the layout test compares, kept by a hand-written table.
struct PlainEntry
{
    // Borrowed from the Graph and compared by address, so swapping two children counts as a change
    // even when their settings are equal.
    Fwd::MeshingPrimitiveNode* node;
    int32_t kind, csgMode, fillMode, shape, affectsColour, alwaysEnabled;
    std::string customCode;
};

// Collects the active children into `children`, then compares them with the table position by
// position. The caller's uniform loop reuses the collected list, so the graph is walked once a
// frame.
bool PlainLayoutMatches(Scenegraph::Node& root, std::vector<Fwd::MeshingPrimitiveNode*>& children,
                        const std::vector<PlainEntry>& table)
{
    // Clearing keeps the vector's capacity, so refilling it with no more children than before
    // allocates nothing.
    children.clear();
    for (int32_t i = 0; i < root.GetNumChildren(); ++i)
        if (Scenegraph::BaseNode* child = root.GetChild(i); child && child->HasActiveFlag())
            children.push_back(static_cast<Fwd::MeshingPrimitiveNode*>(child));
    if (children.size() != table.size())
        return false;
    bool first = true;
    for (size_t i = 0; i < children.size(); ++i)
    {
        Fwd::MeshingPrimitiveNode* node = children[i];
        const PlainEntry& e = table[i];
        // The kind test stands first in the chain, so the primitive's own fields are read only
        // after it passes. The first child is expected to have mode 0 whatever its m_csgMode says,
        // matching how the table is filled.
        if (!node->IsAKindOf(Fwd::MeshingPrimitiveNode::m_nodeTypeId) || e.node != node ||
            e.kind != Fwd::kProceduralPrimitive || e.csgMode != (first ? 0 : node->m_csgMode) ||
            e.fillMode != node->m_fillMode || e.shape != node->m_primitiveType ||
            e.affectsColour != node->m_affectColour || e.alwaysEnabled != node->m_alwaysEnabled ||
            e.customCode != node->m_customCsgCode)
            return false;
        first = false;
    }
    return true;
}

GLuint CompileComputeProgram(const std::string& source)
{
    const GLuint shader = glCreateShader(GL_COMPUTE_SHADER);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    const GLuint program = glCreateProgram();
    glAttachShader(program, shader);
    glLinkProgram(program);
    // A shader attached to a program is only marked for deletion here and goes away with the
    // program, so no path has to delete it later.
    glDeleteShader(shader);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    // Compile and link results are tested together, and a failure leaves no program behind. Zero
    // is never a valid program name, so callers can test the result directly.
    if (!ok || !linked)
    {
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

void BM_PlainWalkAndGlUniforms(benchmark::State& state)
{
    Bench::DirectContext direct;
    if (!direct.Open())
        return state.SkipWithError("no GL context");
    Graph graph;
    std::vector<PlainEntry> table;
    for (int i = 0; i < kShapes; ++i)
    {
        Fwd::MeshingPrimitiveNode* node = graph.shapes[size_t(i)].get();
        // Shape 0 is recorded with mode 0 although its node says 1, because PlainLayoutMatches
        // expects that of the first child.
        table.push_back({node, Fwd::kProceduralPrimitive, i == 0 ? 0 : node->m_csgMode, node->m_fillMode,
                         node->m_primitiveType, node->m_affectColour, node->m_alwaysEnabled, node->m_customCsgCode});
    }
    // The same seven values per shape, each its own uniform; the size takes
    // as many components as the shape reads.
    std::string source = "#version 450\nlayout(local_size_x = 1) in;\nlayout(std430, binding = 0) buffer Out { vec4 o[]; };\n";
    for (int i = 0; i < kShapes; ++i)
    {
        char line[200];
        std::snprintf(line, sizeof line,
                      "uniform mat4 T%d;\nuniform vec4 S%d;\nuniform float W%d;\nuniform vec4 C%d;\n"
                      "uniform float H%d;\nuniform %s Z%d;\nuniform uint E%d;\n",
                      i, i, i, i, i, i % 2 ? "vec4" : "float", i, i);
        source += line;
    }
    source += "void main()\n{\n\tvec4 sum = vec4(0.0);\n";
    // Every uniform feeds the sum written to the buffer. A linker may drop an unused uniform, its
    // location would then be -1, and GL would silently ignore the calls that set it. vec4(Z)
    // accepts both the float and the vec4 form.
    for (int i = 0; i < kShapes; ++i)
    {
        char line[200];
        std::snprintf(line, sizeof line, "\tsum += (T%d[3] * S%d.x + C%d * W%d + vec4(Z%d) + H%d) * float(E%d);\n", i,
                      i, i, i, i, i, i);
        source += line;
    }
    source += "\to[0] = sum;\n}\n";
    const GLuint program = CompileComputeProgram(source);
    if (!program)
        return state.SkipWithError("the plain program did not compile");
    struct Locations
    {
        GLint transform, scale, weight, colour, shell, size, enabled;
    };
    std::vector<Locations> locations(kShapes);
    for (int i = 0; i < kShapes; ++i)
    {
        const std::string n = std::to_string(i);
        // Names are built and looked up once here, which keeps string work and driver lookups out
        // of the timed frames.
        locations[size_t(i)] = {glGetUniformLocation(program, ("T" + n).c_str()),
                                glGetUniformLocation(program, ("S" + n).c_str()),
                                glGetUniformLocation(program, ("W" + n).c_str()),
                                glGetUniformLocation(program, ("C" + n).c_str()),
                                glGetUniformLocation(program, ("H" + n).c_str()),
                                glGetUniformLocation(program, ("Z" + n).c_str()),
                                glGetUniformLocation(program, ("E" + n).c_str())};
    }
    std::vector<Fwd::MeshingPrimitiveNode*> children;
    children.reserve(kShapes);
    RunFrames(state, [&] {
        if (!PlainLayoutMatches(graph.root, children, table))
            state.SkipWithError("the plain walk found a change");
        for (size_t i = 0; i < children.size(); ++i)
        {
            const Fwd::MeshingPrimitiveNode& node = *children[i];
            Core::Matrix inverse;
            inverse.Invert(node.m_worldMatrix, false);
            // The uniform scale: the length of the image of a unit diagonal step.
            Core::Vector3 a, b;
            // One over the square root of three, so the step (d, d, d) has length one. Subtracting
            // the origin's image cancels the translation: at scale 1.5 each difference is about
            // 0.866 and the length comes to 1.5.
            const float d = 0.57735032f;
            Core::Vector3TransformPoint(a, Core::Vector3(d, d, d), node.m_worldMatrix);
            Core::Vector3TransformPoint(b, Core::Vector3(0.0f, 0.0f, 0.0f), node.m_worldMatrix);
            const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
            const float s = std::sqrt(dx * dx + dy * dy + dz * dz);
            const float scale[4] = {s, s, s, s};
            // Without transposing, GL reads the 16 floats as columns, so row 3 of the matrix
            // becomes T[3] in the shader. The glProgramUniform calls name their program, so it
            // need not be bound.
            glProgramUniformMatrix4fv(program, locations[i].transform, 1, GL_FALSE, &inverse.m[0][0]);
            glProgramUniform4fv(program, locations[i].scale, 1, scale);
            glProgramUniform1f(program, locations[i].weight, node.m_csgBlendWeight.GetCurrentValue());
            glProgramUniform4fv(program, locations[i].colour, 1, node.m_materialColour);
            glProgramUniform1f(program, locations[i].shell, node.m_shellThickness.GetCurrentValue());
            const Core::Vector4 size = node.ShapeSize();
            // The call has to match the declared type, float for spheres and vec4 for boxes; GL
            // rejects a mismatch and leaves the uniform unchanged.
            if (node.m_primitiveType == Fwd::MeshingPrimitiveNode::kSphere)
                glProgramUniform1f(program, locations[i].size, size.x);
            else
                glProgramUniform4f(program, locations[i].size, size.x, size.y, size.z, size.w);
            glProgramUniform1ui(program, locations[i].enabled, Scenegraph::IsInWindowAt(node, 0.0f) ? 1u : 0u);
        }
    });
    glDeleteProgram(program);
}
BENCHMARK(BM_PlainWalkAndGlUniforms)->Unit(benchmark::kMicrosecond);

} // namespace


