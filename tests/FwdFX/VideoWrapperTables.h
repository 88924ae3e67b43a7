#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Core/Math/Colour.h"
#include "Core/Math/Keyframe.h"
#include "Core/Math/KeyframeKey.h"
#include "Core/System/Envelope.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/UpdateContext.h"
#include "FXBase/FXBaseTestSupport.h"
#include "FXBase/ProjectReaderSupport.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FwdFX/FwdBaseVideoProcessingNode.h"
#include "FwdFX/NodeTypeRegistry.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Scenegraph/Graph/BaseNode.h"

// Table checks shared by the tests of the video-processing wrappers: one
// row per wrapper and property, each run on a wrapper made by its registry
// row.
namespace Halvenmark::FwdFX::VideoWrapperTables {

inline constexpr uint32_t kVideoNodeColour = 0xD5CA97;

// The wrapper the row of that class id makes, initialised.
inline Core::Ref<FwdBaseVideoProcessingNode> MakeWrapper(const char* classId)
{
    Core::Ref<FXBase::Node> node = Testing::CreateRowOf(classId);
    auto* wrapper = dynamic_cast<FwdBaseVideoProcessingNode*>(node.Get());
    EXPECT_NE(wrapper, nullptr) << classId;
    if (!wrapper)
        return Core::Ref<FwdBaseVideoProcessingNode>();
    EXPECT_TRUE(wrapper->Initialise()) << classId;
    return Core::Ref<FwdBaseVideoProcessingNode>(wrapper);
}

// What a registry row shows and what its wrapper declares after the two
// preview properties, as "group / name = default".
struct Declaration
{
    const char* classId;
    const char* uiName;
    const char* description;
    const char* category;
    const char* typeName;
    const char* defaultName;
    std::vector<std::string> properties;
};

inline void ExpectDeclaration(const Declaration& d)
{
    SCOPED_TRACE(d.uiName);
    const NodeTypeRow* row = GetNodeTypeRow(Testing::RowIndexOf(d.classId));
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row->name, d.uiName);
    EXPECT_STREQ(row->description, d.description);
    EXPECT_STREQ(row->category, d.category);
    EXPECT_EQ(row->colour, kVideoNodeColour);
    EXPECT_TRUE(row->built);
    Core::Ref<FXBase::Node> node = Testing::CreateRowOf(d.classId);
    auto* wrapper = dynamic_cast<FwdBaseVideoProcessingNode*>(node.Get());
    ASSERT_NE(wrapper, nullptr);
    EXPECT_STREQ(wrapper->GetNodeTypeName(), d.typeName);
    std::string name;
    EXPECT_EQ(wrapper->GetName(name), d.defaultName);
    std::vector<std::string> expected = {"Attributes / Preview In Viewport = 0",
                                         "Attributes / Preview Alpha In Viewport = 0"};
    expected.insert(expected.end(), d.properties.begin(), d.properties.end());
    EXPECT_EQ(Testing::DeclaredProperties(*wrapper), expected);
}

// A float property bound to an engine envelope.
using EnvelopeOf = Core::Envelope& (*)(Scenegraph::BaseNode& engine);
struct EnvelopeBinding
{
    const char* classId;
    const char* group;
    const char* property;
    EnvelopeOf envelope;
};

// Keys at 0 s and 2 s on the property: the bound engine envelope evaluates
// them itself, so it shows the second key at 2 s with no further update.
inline void ExpectEnvelopeFollowsKeys(const EnvelopeBinding& b)
{
    SCOPED_TRACE(std::string(b.property) + " of " + b.classId);
    Core::Ref<FwdBaseVideoProcessingNode> wrapper = MakeWrapper(b.classId);
    ASSERT_TRUE(wrapper);
    FXBase::PropertyNumber* property = Testing::Number(*wrapper, b.group, b.property);
    ASSERT_NE(property, nullptr);
    ASSERT_TRUE(property->CreateKeyframes(false));
    const float keys[2][2] = {{0.0f, 3.0f}, {2.0f, 7.0f}};
    for (const auto& [time, value] : keys)
    {
        Core::KeyframeKey* key = property->GetKeyframes()->NewKey();
        key->SetTime(time);
        key->SetValue(0, value);
        property->GetKeyframes()->AddKey(key);
    }
    wrapper->OnPropertyChanged(property);
    Core::Envelope& envelope = b.envelope(*wrapper->GetEngineNode());
    envelope.Update(2.0f);
    EXPECT_FLOAT_EQ(envelope.GetCurrentValue(), 7.0f);
    envelope.Update(0.0f);
    EXPECT_FLOAT_EQ(envelope.GetCurrentValue(), 3.0f);
}

// A property copied into an engine member, read back as text.
using MemberText = std::string (*)(Scenegraph::BaseNode& engine);
struct CopiedBinding
{
    const char* classId;
    const char* group;
    const char* property;
    const char* value;
    MemberText member;
    const char* expected;
};

inline std::string Text(int32_t value)
{
    return std::to_string(value);
}

inline std::string Text(const Core::Colour& c)
{
    char text[96];
    std::snprintf(text, sizeof(text), "%g,%g,%g,%g", c.r, c.g, c.b, c.a);
    return text;
}

inline std::string Text(const float* c, int32_t count)
{
    std::string text;
    for (int32_t i = 0; i < count; ++i)
    {
        char one[32];
        std::snprintf(one, sizeof(one), "%g", c[i]);
        text += (i ? "," : "") + std::string(one);
    }
    return text;
}

// The numbers of a value text ("1", "0.5,0.25,0,1"), whatever their
// formatting.
inline std::vector<double> Numbers(const std::string& text)
{
    std::vector<double> out;
    size_t start = 0;
    while (start <= text.size())
    {
        const size_t comma = text.find(',', start);
        const std::string one = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        out.push_back(one.empty() ? 0.0 : std::stod(one));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return out;
}

// A frame's update context at that time.
inline FXBase::UpdateContext AtTime(double time)
{
    FXBase::UpdateContext context;
    context.time = time;
    context.documentTime = time;
    return context;
}

// The value set without the change handler leaves the engine as it was;
// the next UpdateEngineNode copies it, into the own engine node when the
// given one is of a foreign kind.
inline void ExpectCopiedAtUpdateOnly(const CopiedBinding& b, Scenegraph::BaseNode* foreign)
{
    SCOPED_TRACE(std::string(b.property) + " of " + b.classId);
    Core::Ref<FwdBaseVideoProcessingNode> wrapper = MakeWrapper(b.classId);
    ASSERT_TRUE(wrapper);
    FXBase::Property* property = wrapper->FindProperty(b.group, b.property);
    ASSERT_NE(property, nullptr);
    Scenegraph::BaseNode& engine = *wrapper->GetEngineNode();
    const std::string before = b.member(engine);
    property->SetValueString(b.value);
    property->Update(0.0f, true);
    EXPECT_EQ(b.member(engine), before);
    wrapper->UpdateEngineNode(foreign);
    EXPECT_EQ(b.member(engine), b.expected);
    EXPECT_EQ(Numbers(property->GetValueString()), Numbers(b.value));
}

// The nodes' text as a layer saves it, from the first node to the last.
inline std::string SaveNodes(FXBase::Layer& layer)
{
    const std::string text =
        FXBase::Testing::SaveToString([&layer](FXBase::SaveContext* context) { return layer.Save(context); });
    const size_t start = text.find("<Effect ");
    const size_t end = text.rfind("</Effect>");
    return start == std::string::npos || end == std::string::npos ? std::string()
                                                                   : text.substr(start, end + 9 - start);
}

// A property set as the project reader sets it.
struct StoredValue
{
    const char* group;
    const char* property;
    const char* value;
};

// One wrapper of each class with the values set is saved, read back and
// saved again to the same text, and every wrapper comes back as its class.
inline void ExpectRoundTrip(FXBase::Document* document, const std::vector<const char*>& classIds,
                            const std::vector<StoredValue>& values)
{
    Core::Ref<FXBase::Layer> layer = Core::MakeRefAdopted(new FXBase::Layer());
    layer->SetName("Video");
    layer->GenerateGuid();
    std::vector<Core::Ref<FwdBaseVideoProcessingNode>> nodes;
    for (const char* classId : classIds)
    {
        Core::Ref<FwdBaseVideoProcessingNode> node = MakeWrapper(classId);
        ASSERT_TRUE(node);
        for (const StoredValue& v : values)
        {
            if (node->FindProperty(v.group, v.property))
                Testing::Load(*node, v.group, v.property, v.value);
        }
        layer->AddNode(node.Get());
        nodes.push_back(node);
    }
    const std::string written =
        FXBase::Testing::SaveToString([&layer](FXBase::SaveContext* context) { return layer->Save(context); });
    FXBase::Layer* loaded = FXBase::Testing::ReadLayer(document, written);
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->GetNumNodes(), static_cast<int32_t>(classIds.size()));
    for (int32_t i = 0; i < loaded->GetNumNodes(); ++i)
    {
        SCOPED_TRACE(classIds[i]);
        auto* wrapper = dynamic_cast<FwdBaseVideoProcessingNode*>(loaded->GetNode(i));
        ASSERT_NE(wrapper, nullptr);
        EXPECT_STREQ(wrapper->GetNodeTypeName(), nodes[i]->GetNodeTypeName());
        for (const StoredValue& v : values)
        {
            if (FXBase::Property* property = wrapper->FindProperty(v.group, v.property))
            {
                EXPECT_EQ(property->GetValueString(), nodes[i]->FindProperty(v.group, v.property)->GetValueString())
                    << v.property;
            }
        }
        ASSERT_TRUE(wrapper->Initialise());
    }
    const std::string nodes0 = SaveNodes(*layer);
    EXPECT_FALSE(nodes0.empty());
    EXPECT_EQ(SaveNodes(*loaded), nodes0);
}

} // namespace Halvenmark::FwdFX::VideoWrapperTables
