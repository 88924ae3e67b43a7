#pragma once

#include "Base/Ref.h"
#include "Fwd/ForwardDeclarations.h"
#include "Fwd/Render/RenderServices.h"
#include "Scenegraph/Objects/MappingNode.h"

namespace Halvenmark::Fwd {

// The engine's mapping node: besides cameras, a perspective mapping can
// project through the view of a render-to-texture node, the view with
// which that node last rendered.
class MappingNode : public Scenegraph::MappingNode
{
public:
    static constexpr const char* kShaderName = "EditorVisualiseMappingShader";

    MappingNode();
    ~MappingNode() override;

    Core::Matrix& GetMappingMatrix(Core::Matrix& out, Scenegraph::RenderContext& ctx) override;
    // The editor's translucent guide of the projection: a plane, a box or a
    // sphere; the direct and perspective types have none.
    void RenderGizmo(Scenegraph::RenderContext& ctx) override;
    // The guide's technique for the type, or null when it draws none.
    static const char* GuideTechnique(int32_t mappingType);

private:
    void TakeSharedObjects(RenderServices* services);
    BaseGeometry* GuideGeometry(int32_t mappingType) const;

    SharedRef<BaseShader> m_shader;
    SharedRef<BaseGeometry> m_plane;
    SharedRef<BaseGeometry> m_box;
    SharedRef<BaseGeometry> m_sphere;
};

} // namespace Halvenmark::Fwd
