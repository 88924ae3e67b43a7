#pragma once

#include <memory>

#include "Core/Math/Matrix.h"
#include "Fwd/FrameNodeGLTest.h"
#include "Fwd/Meshing/MeshingBaseNode.h"
#include "Fwd/Meshing/MeshingPrimitiveNode.h"
#include "Fwd/Render/RenderManager.h"

namespace Halvenmark::Fwd::Test {

// A meshing root of type `RootType` over a graph of one unit sphere scaled
// to radius 0.5 at the origin, the field every root's suite renders and
// checks on the CPU.
template <class RootType>
class SphereRootGLTest : public FrameNodeGLTest<RootType>
{
protected:
    void SetUp() override
    {
        FrameNodeGLTest<RootType>::SetUp();
        if (this->NoDevice())
            return;
        m_sphere = std::make_unique<MeshingPrimitiveNode>();
        this->Activate(*m_sphere);
        m_sphere->m_primitiveType = MeshingPrimitiveNode::kSphere;
        m_sphere->m_csgMode = MeshingBaseNode::kUnion;
        Core::MatrixScaling(m_sphere->m_worldMatrix, 0.5f, 0.5f, 0.5f);
        this->m_node->AddChild(m_sphere.get());
    }

    // Unhangs the sphere and lets go of the root and the sphere; the
    // suite's TearDown calls it where its own releases need it.
    void ReleaseRoot()
    {
        if (this->m_node)
            this->m_node->RemoveChild(m_sphere.get());
        this->m_node.reset();
        m_sphere.reset();
    }

    // A new frame's submission, with the passes asked for.
    void Submit(bool gbufferPass, bool mainPass)
    {
        this->m_manager->ResetFrame();
        if (gbufferPass)
            this->m_manager->GetOrCreateRenderPass(-5);
        if (mainPass)
            this->m_manager->GetOrCreateRenderPass(1);
        this->m_node->SubmitRenderJobs(this->m_ctx, this->m_manager.get());
    }

    std::unique_ptr<MeshingPrimitiveNode> m_sphere;
};

} // namespace Halvenmark::Fwd::Test
