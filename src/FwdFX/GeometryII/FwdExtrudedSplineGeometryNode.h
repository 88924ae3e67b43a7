/*
 * Declares the wrapper that holds the swept spline's settings together with an embedded engine
 * node. The fields are the store behind the registered properties, and UpdateEngineNode is the
 * step that moves them to a node. The line and material groups bring properties of their own and
 * take part in queries.
 */
#pragma once

#include <cstdint>

#include "FXBase/Effect/LinePropertyGroup.h"
#include "FXBase/Effect/MaterialPropertyGroup.h"
#include "Fwd/GeometryII/ExtrudedSplineGeometryNode.h"
#include "FwdFX/FwdBaseModifier.h"

namespace Halvenmark::FXBase {
class Resource;
}

namespace Halvenmark::FwdFX {

// "Extruded Spline": a tube or ribbon swept along the splines and trails on
// its sources, with its segments, fades, spline colours, generator effect,
// lines and material.
class FwdExtrudedSplineGeometryNode : public FwdBaseModifier
{
public:
    static constexpr const char* kMaterialGroup = "Material";
    static constexpr const char* kLinesGroup = "Lines";
    // The class reported for the Render Shader slot when a query asks which resources it accepts.
    static constexpr const char* kUberShaderClassId = "E7D95F1F-F293-4266-B369-EC3C5865317C";

    FwdExtrudedSplineGeometryNode();
    ~FwdExtrudedSplineGeometryNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    void OnPropertyChanged(FXBase::Property* property) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    const char* GetNodeTypeName() const override { return "Extruded Spline"; }

    Fwd::ExtrudedSplineGeometryNode& GetNode() { return m_node; }

private:
    // The initialisers from here to the triangle switch match the default strings in the
    // constructor, for example 1000 spline segments and a radius of 0.1.
    float m_radius = 0.1f;
    int32_t m_radialSegments = 4;
    int32_t m_splineSegments = 1000;
    int32_t m_useSplineColours = 0;
    float m_maxVisibleAge = 5.0f;
    float m_fadeFrontDuration = 0.1f;
    float m_fadeBackDuration = 1.0f;
    int32_t m_fadeAlpha = 1;
    int32_t m_fadeScale = 1;
    int32_t m_drawTriangles = 1;
    FXBase::Resource* m_generatorShader = nullptr;
    // Kept with the document only.
    FXBase::Resource* m_renderShader = nullptr;
    FXBase::LinePropertyGroup m_lines;
    FXBase::MaterialPropertyGroup m_material;
    // The node that GetEngineNode hands out; it lives and dies with the wrapper.
    Fwd::ExtrudedSplineGeometryNode m_node;
};

} // namespace Halvenmark::FwdFX
