#pragma once

#include <cstdint>

#include "Core/Math/Colour.h"
#include "Core/Math/Matrix.h"
#include "Scenegraph/Graph/BaseNode.h"

namespace Halvenmark::HalvenmarkResource {
class BaseObjectLoaderHandler;
}

namespace Halvenmark::Scenegraph {
class BaseCameraNode;
}

namespace Halvenmark::Gameplay {

// What gameplay code draws its debug graphics through: shapes, line
// batches and screen text recorded during a frame and drawn together later.
// Every drawing call only records.
class GameplayRendererNode : public Scenegraph::BaseNode
{
public:
    static constexpr uint32_t m_nodeTypeId = 317;

    uint32_t GetNodeTypeId() const override { return Scenegraph::BaseNode::m_nodeTypeId * m_nodeTypeId; }

    virtual void DrawBox(const Core::Colour& colour, bool wireframe, const Core::Matrix& world) = 0;
    virtual void DrawSphere(const Core::Colour& colour, bool wireframe, const Core::Matrix& world) = 0;
    virtual void DrawCylinder(const Core::Colour& colour, bool wireframe, const Core::Matrix& world) = 0;
    // `points` holds 2 x count points of three floats: start and end of
    // each segment.
    virtual void DrawLines(const float* points, uint32_t count, const Core::Colour& colour,
                           const Core::Matrix& world) = 0;
    // Position and size in clip space, y up.
    virtual void DrawScreenText(float x, float y, float size, const Core::Colour& colour, const char* text) = 0;
    virtual void AddTextLine(const char* text) = 0;
    // The process-wide object loader handler; null before one exists.
    virtual HalvenmarkResource::BaseObjectLoaderHandler* GetObjectLoaderHandler() = 0;

    // The "Debug Rendering" switch; the drawing calls do not consult it.
    uint8_t m_debugRendering = 1;
    // The camera each drawing call captures; null means the frame's. A plain
    // member that gameplay code writes.
    Scenegraph::BaseCameraNode* m_drawCamera = nullptr;
};

} // namespace Halvenmark::Gameplay
