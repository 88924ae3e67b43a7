#pragma once

#include <string>
#include <vector>

#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdEngineWrapper.h"
#include "FwdFX/Scripting/JavascriptNode.h"

namespace Halvenmark::FXBase {
class Property;
class Resource;
} // namespace Halvenmark::FXBase

namespace Halvenmark::FwdFX {

class FwdJavascriptResource;

// The "Javascript Node": runs a Javascript resource's script on its layer.
// "User Property Desc" describes its parameters, "type;name;type;name..."
// with the types "float", "int" and "string"; each becomes a property of the
// group "Parameters", and each number parameter an envelope of the engine
// node that the script reads and writes as the global of that name.
class FwdJavascriptNode : public FwdEngineWrapper<FwdBaseModifier, JavascriptNode>
{
public:
    static constexpr const char* kParameters = "Parameters";
    static constexpr const char* kFileProperty = "Javascript File";
    static constexpr const char* kDescriptionProperty = "User Property Desc";
    static constexpr const char* kAddFloatParameter = "Add Float Parameter";
    static constexpr const char* kUnnamedParameter = "UnnamedParam";

    FwdJavascriptNode();
    // The script, then its context, then the engine node (whose envelopes
    // name the parameter properties) before the properties.
    ~FwdJavascriptNode() override;

    const char* GetNodeTypeName() const override { return "Javascript"; }

    // The base's update; then, in the time range and with a resource but no
    // script, the script is made (again once per update while it does not
    // compile).
    void Update(const FXBase::UpdateContext& context) override;
    // Keyboard events go to "OnKeyPress", reset-state events to "OnReset".
    void HandleEvent(FXBase::Event* event) override;
    void OnPropertyChanged(FXBase::Property* property) override;
    void UpdateEngineNode(Scenegraph::BaseNode* engineNode) override;
    bool QueryProperty(FXBase::PropertyQuery& query) override;
    void GetActions(std::vector<std::string>& actions) override;
    void RunAction(const std::string& action, void* ownerWindow) override;
    // Renames the parameter in the description; the property keeps its
    // value and keys under the new name.
    void OnPropertyDescriptionChanged(FXBase::Property* property, const std::string& newName) override;

    // Deletes the script and the context, then makes both anew from the
    // resource (no script when it does not compile).
    void CreateScript(FXBase::Resource* resource);
    // The "Parameters" group from the description: parameters whose names
    // survive keep their properties (kind, value, keys), the rest are made
    // anew or dropped; then the engine envelopes and the input tree.
    void RebuildParameters();

    // The description's tokens, empty ones skipped.
    static std::vector<std::string> SplitDescription(const std::string& description);

    FXBase::Resource* m_resource = nullptr;
    std::string m_description;

private:
    void RebuildEnvelopes();
    void BindParameterEnvelopes(JavascriptNode& node);
    // Reads the description property into the member.
    void RefreshDescription();
    void StoreDescription(const std::string& description);

    FXBase::Property* m_fileProperty = nullptr;
    FXBase::Property* m_descriptionProperty = nullptr;
};

} // namespace Halvenmark::FwdFX
