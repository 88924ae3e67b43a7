#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Core/System/Envelope.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Document/Factory.h"
#include "FXBase/Document/FactoryManager.h"
#include "FXBase/Document/Node.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/FwdBaseNode.h"
#include "FwdFX/FwdFXClasses.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "Scenegraph/Graph/BaseNode.h"

namespace Halvenmark::FwdFX::Testing {

// The property group most wrappers declare their own properties in, as
// project files name it.
inline constexpr const char* kAttributes = "Attributes";

// The group the effector, deformer and material wrappers declare their
// falloff in.
inline constexpr const char* kFalloff = "Falloff";

// The group the particle deformer wrappers declare their own properties
// in.
inline constexpr const char* kDeformer = "Deformer";

// An event of any type at a given time that stays with the node it is sent
// to: it does not propagate to the node's children.
class TestEvent : public FXBase::Event
{
public:
    TestEvent(int32_t type, double time) : m_type(type) { SetTime(time); }
    int32_t GetType() const override { return m_type; }
    bool PropagatesToChildren() const override { return false; }
    int32_t m_type;
};

// The class id of shader resources, which every shader property takes.
inline constexpr const char* kShaderClass = "758CADC4-212C-43dc-BC58-25A46F00C252";

// A shader property's answer to the resource classes query: shaders only.
inline const std::vector<std::string> kShaderResourceClasses = {kShaderClass};

// An engine node that counts the state hooks the wrapper calls.
template <typename Base>
class CountingEngineNode : public Base
{
public:
    void OnTimeEvent() override { ++m_timeEvents; }
    void ResetState() override { ++m_resets; }

    int32_t m_timeEvents = 0;
    int32_t m_resets = 0;
};

// The smallest concrete wrapper on either base: it owns an engine node of
// the test's choice and may declare extra properties.
template <typename WrapperBase, typename Engine>
class TestWrapper : public WrapperBase
{
public:
    Scenegraph::BaseNode* GetEngineNode() override { return &m_engine; }

    Engine m_engine;
};

// The wrapper made by that row of the field nodes' registry, owned by the
// reference.
inline Core::Ref<FXBase::Node> CreateRow(int32_t index)
{
    return Core::Ref<FXBase::Node>(
        reinterpret_cast<FXBase::Node*>(GetEffectClassInfo(FXBase::Factory::kFieldNode, index)), Core::AdoptRef);
}

inline FXBase::PropertyNumber* Number(FXBase::PropertyManager& node, const char* group, const char* name)
{
    return static_cast<FXBase::PropertyNumber*>(node.FindProperty(group, name));
}

// An edit as the editing paths make it: the value, then the change
// handler.
inline void Edit(FXBase::PropertyManager& node, const char* group, const char* name, float value,
                 uint32_t channel = 0)
{
    FXBase::PropertyNumber* property = Number(node, group, name);
    ASSERT_NE(property, nullptr) << group << " / " << name;
    property->SetChannelValue(value, channel);
    node.OnPropertyChanged(property);
}

// A value as the project reader sets it: text, storage, then the change
// handler.
inline void Load(FXBase::PropertyManager& node, const char* group, const char* name, const char* text)
{
    FXBase::Property* property = node.FindProperty(group, name);
    ASSERT_NE(property, nullptr) << name;
    property->SetValueString(text);
    property->Update(0.0f, true);
    node.OnPropertyChanged(property);
}

// The same for a property of the "Attributes" group.
inline void Load(FXBase::PropertyManager& node, const char* name, const char* text)
{
    Load(node, kAttributes, name, text);
}

// A stored one-channel integer property as a project file holds it.
inline std::string IntPropertyElement(const char* name, const char* value)
{
    return std::string("<PRP name=\"") + name + "\" propertyType=\"1\" numChannels=\"1\" value=\"" + value +
           "\" locked=\"0\" groupVisible=\"0\"></PRP>\n";
}

// A property edited to a value, and the engine envelope that must show it.
struct EnvelopeEdit
{
    const char* property;
    float value;
    Core::Envelope* envelope;
};

// Makes every edit in `group`, evaluates the properties at time 0 and
// expects each envelope to hold its property's value.
inline void ExpectEditsReachEnvelopes(FXBase::Effect& node, const char* group,
                                      std::initializer_list<EnvelopeEdit> edits)
{
    for (const EnvelopeEdit& e : edits)
        Edit(node, group, e.property, e.value);
    node.UpdateEnvelopes(0.0f, 0.0f);
    for (const EnvelopeEdit& e : edits)
        EXPECT_FLOAT_EQ(e.envelope->GetValue(), e.value) << e.property;
}

inline FXBase::PropertyQuery Ask(FXBase::PropertyManager& node, int32_t kind, const char* group, const char* name)
{
    FXBase::PropertyQuery query;
    query.m_kind = kind;
    query.m_property = node.FindProperty(group, name);
    EXPECT_NE(query.m_property, nullptr) << group << " / " << name;
    node.QueryProperty(query);
    return query;
}

// The index of the node-type row of that class id; -1 when there is none.
inline int32_t RowIndexOf(const char* classId)
{
    for (int32_t i = 0; i < kNumNodeTypes; ++i)
    {
        const NodeTypeRow* row = GetNodeTypeRow(i);
        if (row && std::string(row->classId) == classId)
            return i;
    }
    return -1;
}

// Every property as "group / name = default", in declaration order.
inline std::vector<std::string> DeclaredProperties(FXBase::PropertyManager& node)
{
    std::vector<std::string> out;
    for (int32_t g = 0; g < node.GetNumGroups(); ++g)
    {
        FXBase::PropertyGroup* group = node.GetGroup(g);
        for (int32_t p = 0; p < group->GetNumProperties(); ++p)
            out.push_back(group->GetName() + " / " + group->GetProperty(p)->GetName() + " = " +
                          group->GetProperty(p)->GetDefaultText());
    }
    return out;
}

// "name = default text" of every property of one group, in declaration
// order.
inline std::vector<std::string> Declared(FXBase::Node& node, const char* group)
{
    std::vector<std::string> out;
    for (int32_t g = 0; g < node.GetNumGroups(); ++g)
    {
        FXBase::PropertyGroup* found = node.GetGroup(g);
        if (found->GetName() != group)
            continue;
        for (int32_t p = 0; p < found->GetNumProperties(); ++p)
            out.push_back(found->GetProperty(p)->GetName() + " = " + found->GetProperty(p)->GetDefaultText());
    }
    return out;
}

// An enumerated property's answers as "value:label|value:label...".
inline std::string Options(FXBase::PropertyManager& node, const char* group, const char* name)
{
    std::string text;
    for (const FXBase::PropertyOption& option : Ask(node, FXBase::kQueryOptions, group, name).m_options)
        text += (text.empty() ? "" : "|") + std::to_string(option.value) + ":" + option.label;
    return text;
}

// The plug-in's classes registered for the project reader, with a current
// document of the test's own; CloseProject undoes it.
inline void OpenProject(Core::Ref<FXBase::FactoryManager>& factories, std::unique_ptr<FXBase::Document>& document)
{
    FXBase::FactoryManager::ResetInstance();
    factories = Core::MakeRefAdopted(new FXBase::FactoryManager());
    auto* factory = new FXBase::Factory();
    RegisterFwdFXClasses(factory);
    factories->AddFactory(factory);
    document = std::make_unique<FXBase::Document>();
    FXBase::Document::SetCurrent(document.get());
}

inline void CloseProject(Core::Ref<FXBase::FactoryManager>& factories, std::unique_ptr<FXBase::Document>& document)
{
    FXBase::Document::SetCurrent(nullptr);
    document.reset();
    factories = nullptr;
    FXBase::FactoryManager::ResetInstance();
}

class ProjectFixture : public ::testing::Test
{
protected:
    void SetUp() override { OpenProject(m_factories, m_document); }
    void TearDown() override { CloseProject(m_factories, m_document); }

    Core::Ref<FXBase::FactoryManager> m_factories;
    std::unique_ptr<FXBase::Document> m_document;
};

} // namespace Halvenmark::FwdFX::Testing
