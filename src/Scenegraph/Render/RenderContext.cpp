/*
 * Resets the traversal context and rebuilds the matrices derived from its camera and world state.
 * Writing a view, projection or world matrix does not refresh those products; the two update
 * methods do, view-projection first, because the world step multiplies by its result. A job that
 * renders from another camera saves the camera state before and restores it after, and the restore
 * runs both updates itself.
 */
#include "Scenegraph/Render/RenderContext.h"

#include "Scenegraph/Graph/InverseOrIdentity.h"

namespace Halvenmark::Scenegraph {

RenderContext::RenderContext()
{
    ResetBase();
}

void RenderContext::ResetTransformState()
{
    ResetMatrices();
    m_extraMatrices[0].SetIdentity();
    m_extraMatrices[1].SetIdentity();
    m_flags[0] = m_flags[1] = 0;
    m_extraWords[0] = m_extraWords[1] = 0;
}

void RenderContext::ResetBase()
{
    // Has to run before the flags are set below: it clears both, and the second then becomes 1.
    ResetTransformState();
    m_objectRenderState.Reset();
    // Fills words 10 to 17, then 18, which the block's own Reset skips.
    for (int i = 0; i < ObjectRenderState::kContextWordsCount; ++i)
        m_objectRenderState.m_words[ObjectRenderState::kContextWordsFirst + i] = 0;
    m_objectRenderState.m_words[ObjectRenderState::kContextFlagWord] = ObjectRenderState::kContextFlagValue;
    m_view.SetIdentity();
    m_projection.SetIdentity();
    m_previousView.SetIdentity();
    m_cameraPosition = Core::Vector3();
    m_flags[1] = 1;
    m_camera = nullptr;
    m_sceneTime = 0.0f;
    m_baseTime = 0.0f;
    m_visibilityMultiplier = 1.0f;
    m_sceneRootMatrix.SetIdentity();
    m_focusParameters[0] = m_focusParameters[1] = m_focusParameters[2] = m_focusParameters[3] = 0.0f;
    m_nearClip = 0.1f;
    m_farClip = 1000.0f;
    m_nodeStack.Clear();
    m_lightList.Clear();
    m_instances.Clear();
    m_colourScale = 1.0f;
    m_jitter[0] = m_jitter[1] = 0.0f;
    m_pickPosition[0] = m_pickPosition[1] = 0.0f;
}

void RenderContext::UpdateViewProjection()
{
    m_viewProjection = m_view * m_projection;
    m_previousViewProjection = m_previousView * m_projection;
    InverseOrIdentity(m_inverseView, m_view);
    InverseOrIdentity(m_inverseViewProjection, m_viewProjection);
}

void RenderContext::UpdateWorldMatrices()
{
    InverseOrIdentity(m_inverseWorld, m_worldMatrix);
    // Needs the inverse computed just above; the inverse transpose keeps normals perpendicular
    // under non-uniform scale.
    m_inverseTransposeWorld.SetTranspose(m_inverseWorld);
    m_worldView = m_worldMatrix * m_view;
    m_previousWorldView = m_prevWorldMatrix * m_previousView;
    InverseOrIdentity(m_inverseWorldView, m_worldView);
    m_worldViewProjection = m_worldMatrix * m_viewProjection;
    m_previousWorldViewProjection = m_prevWorldMatrix * m_previousViewProjection;
    InverseOrIdentity(m_inverseWorldViewProjection, m_worldViewProjection);
}

void RenderContext::SaveCameraState(CameraState& out) const
{
    out.m_view = m_view;
    out.m_projection = m_projection;
    out.m_cameraPosition = m_cameraPosition;
    out.m_nearClip = m_nearClip;
    out.m_farClip = m_farClip;
    out.m_camera = m_camera;
}

void RenderContext::RestoreCameraState(const CameraState& state)
{
    m_view = state.m_view;
    m_projection = state.m_projection;
    m_cameraPosition = state.m_cameraPosition;
    m_nearClip = state.m_nearClip;
    m_farClip = state.m_farClip;
    m_camera = state.m_camera;
    // The saved state holds no previous view, so the previous-frame products are rebuilt from the
    // one in the context.
    UpdateViewProjection();
    // Combines the restored camera with the world matrix the context holds now, not one from the
    // time of the save.
    UpdateWorldMatrices();
}

} // namespace Halvenmark::Scenegraph
