#pragma once

#include <string>

#include "FwdFX/FwdBaseModifier.h"
#include "Scenegraph/Text/OSCTextStringNode.h"

namespace Halvenmark::FwdFX {

// "OSC Text String": the document side of the OSC text source. The address
// reaches the engine node only when the property changes, which the loader
// also reports for every stored property.
class FwdOSCTextStringNode : public FwdBaseModifier
{
public:
    FwdOSCTextStringNode();
    ~FwdOSCTextStringNode() override;

    Scenegraph::BaseNode* GetEngineNode() override { return &m_node; }
    void OnPropertyChanged(FXBase::Property* property) override;
    const char* GetNodeTypeName() const override { return "OSC Text String"; }

    Scenegraph::OSCTextStringNode& GetNode() { return m_node; }

private:
    std::string m_address;
    Scenegraph::OSCTextStringNode m_node;
};

} // namespace Halvenmark::FwdFX
