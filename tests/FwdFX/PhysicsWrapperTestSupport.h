#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyManager.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyResource.h"
#include "FXBase/Resource/ResourceManager.h"
#include "Fwd/Render/BaseShader.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperTestSupport.h"

// What the rigid-body, water, deformer and fluid wrapper tests check alike:
// the golden property tables and a compiled shader resource to assign.
namespace Halvenmark::FwdFX::Testing {

// One property of a golden table: its group, name, kind ("int", "float",
// "float4", "resource") and default text.
inline std::string PropertyLine(const FXBase::Property& property)
{
    std::string kind = "string";
    if (property.GetPropertyType() == FXBase::Property::kTypeResource)
        kind = "resource";
    else if (const auto* number = dynamic_cast<const FXBase::PropertyNumber*>(&property))
    {
        kind = number->IsInt() ? "int" : "float";
        if (number->GetNumChannels() > 1)
            kind += std::to_string(number->GetNumChannels());
    }
    const FXBase::PropertyGroup* group = property.GetParentGroup();
    return (group ? group->GetName() : std::string()) + " / " + property.GetName() + " : " + kind + " = " +
           property.GetDefaultText();
}

// The golden table of the named groups, in declaration order (groups in
// the order the wrapper made them).
inline std::vector<std::string> PropertyTable(FXBase::PropertyManager& node, std::initializer_list<const char*> groups)
{
    std::vector<std::string> out;
    for (int32_t g = 0; g < node.GetNumGroups(); ++g)
    {
        FXBase::PropertyGroup* group = node.GetGroup(g);
        bool wanted = false;
        for (const char* name : groups)
            wanted = wanted || group->GetName() == name;
        for (int32_t p = 0; wanted && p < group->GetNumProperties(); ++p)
            out.push_back(PropertyLine(*group->GetProperty(p)));
    }
    return out;
}

// The six physics numbers every simulating wrapper declares last.
inline std::vector<std::string> PhysicsRows()
{
    return {"Physics Attributes / Friction : float = 0.05",   "Physics Attributes / Bounciness : float = 0.5",
            "Physics Attributes / Density : float = 1",       "Physics Attributes / Spin X : float = 1",
            "Physics Attributes / Spin Y : float = 1",        "Physics Attributes / Spin Z : float = 1"};
}

inline std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A shader resource with a compiled instance under id 7 of the current
// document's resources; `Assign` points a wrapper's resource property at
// it (or at nothing) as an edit does.
struct CompiledShaderResource
{
    explicit CompiledShaderResource(FXBase::Document& document)
    {
        resource->SetShaderInstance(instance.Get());
        resource->SetId(kId);
        EXPECT_TRUE(document.GetResourceManager()->AddResource(resource.Get()));
    }

    static void Assign(FXBase::PropertyManager& node, const char* group, const char* name, bool set)
    {
        auto* property = dynamic_cast<FXBase::PropertyResource*>(node.FindProperty(group, name));
        ASSERT_NE(property, nullptr) << name;
        property->SetResourceId(set ? kId : 0);
        node.OnPropertyChanged(property);
    }

    static constexpr uint32_t kId = 7;
    Core::Ref<ShaderResource> resource = Core::MakeRefAdopted(new ShaderResource());
    Core::Ref<Fwd::BaseShader> instance = Core::MakeRefAdopted(new Fwd::BaseShader());
};

// A node of the given class id as a project stores it, with these
// properties under one group.
inline std::string StoredNode(const char* classId, const char* group, const std::string& properties)
{
    return std::string("<Effect classId=\"") + classId +
           "\" name=\"Stored\" guid=\"N-1\" rect=\"0 0 130 22\">\n"
           "<Time><Segment start=\"0\" end=\"1000\" localOffset=\"0\" anchors=\"0\" "
           "name=\"S1\"/></Time>\n<PropertyManager><GRP name=\"" +
           group + "\" expand=\"1\">\n" + properties + "</GRP></PropertyManager>\n</Effect>\n";
}

} // namespace Halvenmark::FwdFX::Testing
