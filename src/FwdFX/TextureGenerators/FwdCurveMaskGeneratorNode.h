#pragma once

#include <cstdint>
#include <string>

#include "Core/Math/Vector.h"
#include "Fwd/TextureGenerators/CurveMaskGeneratorNode.h"
#include "FwdFX/FwdBaseGeneratorNode.h"

namespace Halvenmark::FXBase {
class Document;
class MouseEvent;
class PropertyGroup;
} // namespace Halvenmark::FXBase

namespace Halvenmark::FwdFX {

// The document side of "Curve Mask": "Num Points" and, per point, the four
// animatable properties "Point %d X", "Y", "Tx" and "Ty" of the "Contours"
// group, bound to the engine's points; and the editing tool: a left click
// adds a point (inserted into the segment it lands on) or selects one,
// dragging moves it (its tangent with modifier bit 17), a right click
// deletes the point under it.
class FwdCurveMaskGeneratorNode : public FwdBaseGeneratorNode
{
public:
    static constexpr const char* kTypeName = "Curve Mask";
    static constexpr const char* kContoursGroup = "Contours";
    static constexpr uint32_t kTangentDragBit = 1u << 17;

    FwdCurveMaskGeneratorNode();
    ~FwdCurveMaskGeneratorNode() override;

    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_engine; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    void OnPropertyChanged(FXBase::Property* property) override;
    void HandleEvent(FXBase::Event* event) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;

    // The point count "Num Points" gives: its value rounded, and 0 for a
    // negative one.
    int32_t PointCount() const;
    // Creates the missing properties of points 0 .. n - 1 and removes the
    // quadruples from point n on.
    void RebuildPointProperties();
    // The engine's points from the "Contours" quadruples.
    void BindPoints();
    // "Point %d X" and the others for point i and part j (0 .. 3).
    static std::string PointPropertyName(int32_t point, int32_t part);

    Fwd::CurveMaskGeneratorNode m_engine;
    int32_t m_selectedPoint = -1;

private:
    void HandleMouse(FXBase::Document& document, const FXBase::MouseEvent& mouse);
    void SetPointCount(int32_t count);
    void DeletePoint(int32_t point);
    void AddPointAt(const Core::Vector2& position);
    void DragPoint(const FXBase::MouseEvent& mouse);
    void SetPart(int32_t point, int32_t part, float value, bool rangeFromMinusOne);
    FXBase::PropertyGroup* Contours() const;

    int32_t m_numPoints = 0;
    bool m_dragging = false;
    bool m_undoRecorded = false;
    Core::Vector2 m_lastMousePosition{0.0f, 0.0f};
};

} // namespace Halvenmark::FwdFX
