#pragma once

#include "FXBase/Effect/GlobalMaterialNode.h"

namespace Halvenmark::FwdFX {

// "Global Material Node": the global material node whose shader and colour
// texture properties accept this plug-in's material shaders and images.
class FwdGlobalMaterialNode : public FXBase::GlobalMaterialNode
{
public:
    FwdGlobalMaterialNode();

    // The engine side has no node for it.
    Scenegraph::BaseNode* GetEngineNode() override { return nullptr; }
    bool QueryProperty(FXBase::PropertyQuery& query) override;
};

} // namespace Halvenmark::FwdFX
