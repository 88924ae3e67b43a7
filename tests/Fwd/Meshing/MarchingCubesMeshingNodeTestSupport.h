/*
 * Drives a marching-cubes meshing root by hand and records what it passes to the nodes below it.
 * SetUp builds a render manager, a root and one sphere child; a test then calls Submit, RunPreJobs
 * and RunPostJobs in that order, or Frame for all three, while m_ctx and m_manager carry the state
 * from step to step. Submit resets the manager first, so queued jobs and elements have to be
 * examined before the next one. The two recording classes act as children and keep what each call
 * received, for checks after the jobs have run.
 */
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "Core/Math/Matrix.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Deformers/BaseObjectDeformerNode.h"
#include "Fwd/Meshing/MarchingCubesMeshingNode.h"
#include "Fwd/Meshing/MarchingCubesTestSupport.h"
#include "Fwd/Meshing/MeshingBaseNode.h"
#include "Fwd/Meshing/MeshingPrimitiveNode.h"
#include "Fwd/Meshing/ObjectSDFCache.h"
#include "Fwd/Render/RenderElement.h"
#include "Fwd/Render/RenderManager.h"
#include "Fwd/Render/RenderPass.h"

// The fixture of the marching-cubes meshing root's GPU suites: a root over
// a sphere of radius 0.5, driven as a frame drives it (job submission, then
// the jobs from the lists they were queued in).
namespace Halvenmark::Fwd::MeshingRootTest {

using namespace MeshTest;
using Platform::Gpu::Format;

inline constexpr int32_t kForever = 100000;

// Both settings are needed: a node whose flag is set but whose end time has passed is still left
// out of the frame.
inline void Activate(Scenegraph::BaseNode& node)
{
    node.SetActiveFlag(true);
    node.SetEndTime(kForever);
}

// Records what the root hands its meshing children.
class McRecordingNode : public MeshingBaseNode
{
public:
    struct Preparation
    {
        // Held by value, since the matrix arrives as a reference that belongs to the caller.
        Core::Matrix m_gridTransform;
        int32_t m_args[5] = {};
    };
    void PrepareGPUData(RenderContext&, const Core::Matrix& gridTransform, int32_t width, int32_t height,
                        int32_t depth, int32_t outputPotentials, int32_t centredGrid) override
    {
        Preparation p;
        p.m_gridTransform = gridTransform;
        // Tests index m_args in this order: 0 to 2 are the grid's sides, 3 is outputPotentials and
        // 4 is centredGrid.
        const int32_t args[5] = {width, height, depth, outputPotentials, centredGrid};
        std::memcpy(p.m_args, args, sizeof(args));
        m_prepared.push_back(p);
    }
    void ReleaseGPUData() override { ++m_released; }
    std::vector<Preparation> m_prepared;
    int32_t m_released = 0;
};

// A deformer that records when it ran and what it saw.
class McRecordingDeformer : public BaseObjectDeformerNode
{
public:
    struct Call
    {
        Core::Matrix m_world;
        bool m_indexBufferMade = false;
        // Kept only to compare addresses; the record does not own the buffers.
        D3D11::StructuredBuffer* m_positions = nullptr;
        D3D11::StructuredBuffer* m_normals = nullptr;
    };
    void DeformVertices(RenderContext& ctx, const DeformVertexRecord& vertices,
                        D3D11::DrawIndirectArgumentBuffer&) override
    {
        Call call;
        call.m_world = ctx.m_worldMatrix;
        // This tells the two deformer stages apart, as the index buffer does not exist yet at the
        // earlier one. Without m_root it stays false, so a test has to set that pointer before the
        // jobs run.
        call.m_indexBufferMade = m_root && m_root->GetMesher().GetIndexBuffer() != nullptr;
        call.m_positions = vertices.m_buffers[DeformVertexRecord::kPositions];
        call.m_normals = vertices.m_buffers[DeformVertexRecord::kNormals];
        m_calls.push_back(call);
    }
    MarchingCubesMeshingNode* m_root = nullptr;
    std::vector<Call> m_calls;
};

// Hangs a node the test owns below a root for the link's lifetime; declared
// after the node, it goes first.
class McChildLink
{
public:
    McChildLink(Scenegraph::BaseNode& root, Scenegraph::BaseNode& child) : m_root(root), m_child(child)
    {
        m_root.AddChild(&m_child);
    }
    ~McChildLink() { m_root.RemoveChild(&m_child); }
    // A copy would remove the same child a second time when it is destroyed.
    McChildLink(const McChildLink&) = delete;
    McChildLink& operator=(const McChildLink&) = delete;

private:
    Scenegraph::BaseNode& m_root;
    Scenegraph::BaseNode& m_child;
};

inline bool SameMatrix(const Core::Matrix& a, const Core::Matrix& b)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (std::fabs(a.m[r][c] - b.m[r][c]) > 1e-6f)
                return false;
    return true;
}

class MarchingCubesMeshingNodeGLTest : public MarchingCubesFixture
{
protected:
    void SetUp() override
    {
        MarchingCubesFixture::SetUp();
        // Without a device the members stay null. That is why tests check NoDevice() before
        // touching them and why TearDown tests m_node.
        if (NoDevice())
            return;
        m_manager = std::make_unique<RenderManager>();
        m_manager->ResetFrame();
        m_ctx.m_renderManager = m_manager.get();
        m_ctx.m_time = m_ctx.m_sceneTime = 1.0f;
        m_ctx.m_timeStep = 1.0f / 60.0f;
        m_node = std::make_unique<MarchingCubesMeshingNode>();
        Activate(*m_node);
        m_node->m_gridWidth = m_node->m_gridHeight = m_node->m_gridDepth = 16;
        // A unit sphere scaled to radius 0.5 around the grid's centre.
        m_sphere = std::make_unique<MeshingPrimitiveNode>();
        Activate(*m_sphere);
        m_sphere->m_primitiveType = MeshingPrimitiveNode::kSphere;
        m_sphere->m_csgMode = MeshingBaseNode::kUnion;
        Core::MatrixScaling(m_sphere->m_worldMatrix, 0.5f, 0.5f, 0.5f);
        AddChild(m_sphere.get());
    }
    void TearDown() override
    {
        // The children are unlinked while the root and the sphere both still exist.
        if (m_node)
            for (Scenegraph::BaseNode* child : m_children)
                m_node->RemoveChild(child);
        m_children.clear();
        m_node.reset();
        m_sphere.reset();
        m_manager.reset();
        // The cache is static and outlives the fixture, so it is emptied to keep one test's
        // entries from reaching the next.
        ObjectSDFCache::Clear();
        MarchingCubesFixture::TearDown();
    }

    // The child must live until TearDown, which unlinks it. Locals of a test body are gone by
    // then, so those are hung with McChildLink instead.
    void AddChild(Scenegraph::BaseNode* child)
    {
        m_node->AddChild(child);
        m_children.push_back(child);
    }

    // Submission of a new frame; with the G-buffer pass when asked.
    void Submit(bool gbufferPass = true)
    {
        // Empties the previous frame's lists. A second traversal within the same frame has to call
        // SubmitRenderJobs directly.
        m_manager->ResetFrame();
        if (gbufferPass)
            m_manager->GetOrCreateRenderPass(-5);
        m_node->SubmitRenderJobs(m_ctx, m_manager.get());
    }

    static void RunJobs(const Core::Array<RenderJob*>& jobs, RenderContext& ctx, RenderManager* manager)
    {
        for (int32_t i = 0; i < jobs.GetCount(); ++i)
            jobs[i]->Execute(ctx, manager);
    }

    // Every queued pre-render and G-buffer pre-job, as the frame runs them.
    void RunPreJobs()
    {
        RunJobs(m_manager->m_preRenderJobs, m_ctx, m_manager.get());
        // The pass is absent after Submit(false). Its m_postJobs are not run here or in
        // RunPostJobs.
        if (RenderPass* pass = m_manager->FindRenderPass(-5))
            RunJobs(pass->m_preJobs, m_ctx, m_manager.get());
    }
    void RunPostJobs() { RunJobs(m_manager->m_postRenderJobs, m_ctx, m_manager.get()); }

    // A whole frame without drawing.
    void Frame()
    {
        Submit();
        RunPreJobs();
        RunPostJobs();
    }

    EffectRenderElement* LastElement()
    {
        // Null when nothing was submitted, as with an inactive node; otherwise the newest element,
        // which the root created as an EffectRenderElement.
        const int32_t n = m_manager->m_effectElements.GetCount();
        return n > 0 ? static_cast<EffectRenderElement*>(m_manager->m_effectElements[n - 1]) : nullptr;
    }

    uint32_t VertexCount(const MarchingCubes& mesher)
    {
        const std::vector<uint32_t> words = ReadWords(mesher.GetVertexCountBuffer());
        return words.empty() ? 0u : words[0];
    }

    std::unique_ptr<RenderManager> m_manager;
    std::unique_ptr<MarchingCubesMeshingNode> m_node;
    std::unique_ptr<MeshingPrimitiveNode> m_sphere;
    std::vector<Scenegraph::BaseNode*> m_children;
};

} // namespace Halvenmark::Fwd::MeshingRootTest
