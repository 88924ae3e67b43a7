/*
 * Fills GPU buffers with one record per clone and lends them to the nodes drawn below the cloner.
 * SubmitRenderJobs runs UpdateClones, which rewrites the records when count, step or colours
 * differ from the placement last written. RenderChildren then puts the records in the render
 * context while the children draw; it does not update them itself, so the submit step has to come
 * first.
 */
#include "Fwd/Cloners/ClonerNode.h"

#include "D3D11/DeviceAccess.h"
#include "D3D11/StructuredBuffer.h"
#include "Fwd/Render/RenderContext.h"
#include "Platform/Gpu/DeviceContext.h"

namespace Halvenmark::Fwd {

namespace {

// One clone transform as the GPU reads it: four rows, the last the
// translation.
struct ClonerRows
{
    float m_rows[4][4];
};

ClonerRows Translation(const Core::Vector3& offset)
{
    ClonerRows rows = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {offset.x, offset.y, offset.z, 1}}};
    return rows;
}

// With no box given, UpdateSubresource fills the whole buffer, so data must cover every element.
// This is why UpdateClones makes new buffers for a smaller count too.
void Upload(D3D11::StructuredBuffer* buffer, const void* data)
{
    if (Platform::Gpu::DeviceContext* context = D3D11::GpuContext(); context && buffer)
        context->UpdateSubresource(buffer->m_buffer.Get(), 0, nullptr, data, 0, 0);
}

} // namespace

ClonerNode::ClonerNode() = default;

ClonerNode::~ClonerNode()
{
    m_clones.Release();
}

void ClonerNode::ResetState()
{
    m_clones.Release();
    m_written = Placement();
}

bool ClonerNode::UpdateClones()
{
    // A negative count is treated as zero: the buffers go and the children draw once, without
    // records from this cloner.
    const int32_t wanted = m_cloneCount > 0 ? m_cloneCount : 0;
    if (wanted == 0)
    {
        m_clones.Release();
        m_written = Placement();
        return false;
    }
    // Compared in place: the frames that change nothing allocate nothing.
    if (m_clones.m_transformBuffer && m_written.m_count == wanted && m_written.m_step == m_step &&
        m_written.m_colours == m_colours)
        return true;
    const auto count = static_cast<uint32_t>(wanted);
    if (!m_clones.m_transformBuffer || m_clones.m_transformBuffer->m_elementCount != count)
    {
        m_clones.Release();
        if (!m_clones.Create(count, true, false))
        {
            m_clones.Release();
            m_written = Placement();
            return false;
        }
    }
    std::vector<ClonerRows> transforms(count);
    // Clones are only moved, so the rotation and scale part of each inverse transpose is the
    // identity.
    std::vector<ClonerRows> inverseTransposes(count, Translation(Core::Vector3(0.0f, 0.0f, 0.0f)));
    std::vector<Core::Vector4> colours(count, Core::Vector4(1.0f, 1.0f, 1.0f, 1.0f));
    for (uint32_t k = 0; k < count; ++k)
    {
        const float f = static_cast<float>(k);
        // With step (2, 0, 0) and three clones, x is 0, 2 and 4.
        transforms[k] = Translation(Core::Vector3(m_step.x * f, m_step.y * f, m_step.z * f));
        // Five clones with two colours take entries 0, 1, 0, 1, 0; the test also keeps the modulo
        // from dividing by zero.
        if (!m_colours.empty())
            colours[k] = m_colours[k % m_colours.size()];
    }
    const uint32_t counts[CloneInstanceBuffers::kCountElements] = {count, 0, 0, 0};
    Upload(m_clones.m_transformBuffer, transforms.data());
    Upload(m_clones.m_inverseTransposeBuffer, inverseTransposes.data());
    Upload(m_clones.m_colourBuffer, colours.data());
    Upload(m_clones.m_countBuffer, counts);
    m_clones.m_transform.SetIdentity();
    m_clones.m_previousTransform.SetIdentity();
    m_clones.m_inverseTranspose.SetIdentity();
    m_written.m_count = wanted;
    m_written.m_step = m_step;
    m_written.m_colours = m_colours;
    return true;
}

void ClonerNode::SubmitRenderJobs(Scenegraph::RenderContext& /*ctx*/, Scenegraph::BaseRenderManager* /*rm*/)
{
    if (m_enabled)
        UpdateClones();
}

void ClonerNode::RenderChildren(Scenegraph::BaseNode* parent, Scenegraph::RenderContext& sceneCtx,
                                Scenegraph::BaseRenderManager* rm)
{
    auto& ctx = static_cast<RenderContext&>(sceneCtx);
    if (!m_clones.m_transformBuffer)
    {
        Scenegraph::Node::RenderChildren(parent, ctx, rm);
        return;
    }
    // The children's elements take the clone records from the context.
    const CloneInstanceBuffers saved = ctx.m_cloneInstance;
    // Replaces an outer cloner's records instead of combining with them; the saved copy is put
    // back so that siblings drawn later do not pick these up.
    ctx.m_cloneInstance = m_clones;
    Scenegraph::Node::RenderChildren(parent, ctx, rm);
    ctx.m_cloneInstance = saved;
}

} // namespace Halvenmark::Fwd
