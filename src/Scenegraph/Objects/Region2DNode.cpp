/*
 * Keeps a bounded list of points whose coordinates are driven by envelopes, and draws it as an
 * editor gizmo. AddPoint writes a point and its two envelopes together; from then on the envelopes
 * are the source, and UpdatePoints overwrites the points from them.
 */
#include "Scenegraph/Objects/Region2DNode.h"

#include "Core/Math/Colour.h"
#include "Core/Renderer/BaseDrawContext.h"
#include "Core/Renderer/BaseRenderDevice.h"

namespace Halvenmark::Scenegraph {

int32_t Region2DNode::GetEnvelopes(Core::Envelope** out, int32_t capacity)
{
    int32_t count = 0;
    // Slot 2i holds X and slot 2i + 1 holds Y, so three points list six envelopes.
    for (int32_t i = 0; i < m_numPoints * 2; ++i)
        AppendBounded<Core::Envelope>(out, capacity, count, &m_pointEnvelopes[i]);
    return count;
}

void Region2DNode::AddPoint(float x, float y)
{
    if (m_numPoints >= kMaxPoints)
        return;
    const int32_t i = m_numPoints++;
    m_points[i] = Core::Vector2(x, y);
    for (int32_t axis = 0; axis < 2; ++axis)
    {
        Envelope& envelope = m_pointEnvelopes[i * 2 + axis];
        envelope.m_value = axis == 0 ? x : y;
        // Set along with the constant, so that an UpdatePoints before the envelope is next
        // evaluated still gives this point.
        envelope.m_currentValue = envelope.m_value;
    }
}

void Region2DNode::UpdatePoints()
{
    for (int32_t i = 0; i < m_numPoints; ++i)
        m_points[i] = Core::Vector2(m_pointEnvelopes[i * 2].m_currentValue, m_pointEnvelopes[i * 2 + 1].m_currentValue);
}

namespace {

const Core::Colour kOutlineColour{1.0f, 0.8f, 0.3f, 0.8f};
const Core::Colour kFillColour{1.0f, 0.8f, 0.3f, 0.4f};
const Core::Colour kHandleColour{1.0f, 0.8f, 0.6f, 0.4f};
const Core::Colour kSelectedHandleColour{1.0f, 0.8f, 0.6f, 0.6f};
constexpr float kHandleHalfSize = 0.01f;
constexpr float kSelectedHandleHalfSize = 0.02f;

void DrawHandle(Core::BaseDrawContext& draw, const Core::Vector2& point, float halfSize, float aspect,
                const Core::Colour& colour)
{
    // Clip space spans -1 to 1 on both axes whatever the viewport's shape, so the height is
    // stretched to keep handles square. At 1600 by 800 the aspect is 2, and half sizes of 0.01 and
    // 0.02 both come to 8 pixels.
    draw.DrawRectangle(Core::Vector2(point.x - halfSize, point.y - halfSize * aspect),
                       Core::Vector2(point.x + halfSize, point.y + halfSize * aspect), colour);
}

} // namespace

void Region2DNode::RenderGizmo(RenderContext&)
{
    Core::BaseRenderDevice* device = Core::BaseRenderDevice::GetInstance();
    Core::BaseDrawContext* draw = device ? device->GetDrawContext() : nullptr;
    if (!draw)
        return;
    UpdatePoints();
    uint32_t x = 0, y = 0, width = 0, height = 0;
    device->GetViewport(x, y, width, height);
    draw->SetScissorRect(static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(x + width),
                         static_cast<int32_t>(y + height));
    const float aspect = height > 0 ? static_cast<float>(width) / static_cast<float>(height) : 1.0f;
    // The points are in clip space already. The matrices are set for a lone
    // point too, so that its handle lands where the point says whatever the
    // last drawing left in them.
    draw->m_transform.SetIdentity();
    draw->m_projection.SetIdentity();
    if (m_numPoints > 1)
    {
        Core::LineSegment2D outline[kMaxPoints];
        for (int32_t i = 0; i < m_numPoints; ++i)
        {
            const Core::Vector2& from = m_points[i];
            // The modulo closes the outline: with four points, the last segment runs from point 3
            // to point 0.
            const Core::Vector2& to = m_points[(i + 1) % m_numPoints];
            outline[i] = Core::LineSegment2D{from.x, from.y, to.x, to.y};
        }
        draw->DrawLines(outline, m_numPoints, kOutlineColour);
        draw->DrawTriangles(m_points, m_numPoints, kFillColour);
    }
    for (int32_t i = 0; i < m_numPoints; ++i)
        DrawHandle(*draw, m_points[i], kHandleHalfSize, aspect, kHandleColour);
    // ClearPoints leaves the selection as it is, so the index is checked against the current
    // count; -1 means no selection.
    if (m_selectedPoint >= 0 && m_selectedPoint < m_numPoints)
        DrawHandle(*draw, m_points[m_selectedPoint], kSelectedHandleHalfSize, aspect, kSelectedHandleColour);
}

} // namespace Halvenmark::Scenegraph
