#pragma once

#include "Scenegraph/MappingNode.h"

namespace Halvenmark::Fwd {

// The engine's mapping node: besides cameras, a perspective mapping can
// project through the view of a render-to-texture node, the view with
// which that node last rendered.
class MappingNode : public Scenegraph::MappingNode
{
public:
    Core::Matrix& GetMappingMatrix(Core::Matrix& out, Scenegraph::RenderContext& ctx) override;
};

} // namespace Halvenmark::Fwd
