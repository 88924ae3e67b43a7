#pragma once

#include <cstdint>

#include "Fwd/TextureGenerators/ClearGeneratorNode.h"
#include "FwdFX/FwdBaseGeneratorNode.h"

namespace Halvenmark::FwdFX {

// The document side of "Flat Colour": the wrapper base's "Colour", "Blend
// Amount" and "Blend Mode" say everything.
class FwdClearGeneratorNode : public FwdBaseGeneratorNode
{
public:
    static constexpr const char* kTypeName = "Flat Colour";

    FwdClearGeneratorNode();
    ~FwdClearGeneratorNode() override;

    const char* GetNodeTypeName() const override { return kTypeName; }
    Scenegraph::BaseNode* GetEngineNode() override { return &m_engine; }

    Fwd::ClearGeneratorNode m_engine;

};

} // namespace Halvenmark::FwdFX
