#pragma once

#include <string>

#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "Scenegraph/Text/OSCTextStringNode.h"

namespace Halvenmark::FwdFX {

// "OSC Text String": the document side of the OSC text source. The address
// reaches the engine node only when the property changes, which the loader
// also reports for every stored property.
class FwdOSCTextStringNode : public FwdEngineWrapper<FwdBaseModifier, Scenegraph::OSCTextStringNode>
{
public:
    FwdOSCTextStringNode();
    ~FwdOSCTextStringNode() override;

    void OnPropertyChanged(FXBase::Property* property) override;
    const char* GetNodeTypeName() const override { return "OSC Text String"; }

private:
    std::string m_address;
};

} // namespace Halvenmark::FwdFX
