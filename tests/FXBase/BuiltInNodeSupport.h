#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "FXBase/Document/Layer.h"
#include "FXBase/FXBaseTestSupport.h"
#include "FXBase/LinkTestSupport.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/FXBaseClasses.h"

namespace Halvenmark::FXBase::Testing {

// The document layer's own node classes behind the link fixture's factory,
// asked by class id as the loader asks them, and the steps the editor takes
// with a built-in node's properties.
class BuiltInNodeFixture : public LinkFixture
{
protected:
    static constexpr const char* kAttributes = "Attributes";

    void SetUp() override
    {
        LinkFixture::SetUp();
        m_builtIn = new Factory();
        RegisterFXBaseClasses(m_builtIn);
        m_factories->AddFactory(m_builtIn);
    }

    // Sets the property's text and tells the node, as an edit does.
    static void Change(Node& node, const char* group, const char* name, const std::string& value)
    {
        Property* property = node.FindProperty(group, name);
        ASSERT_NE(property, nullptr) << name;
        property->SetValueString(value);
        node.OnPropertyChanged(property);
    }
    static void Change(Node& node, const char* name, const std::string& value)
    {
        Change(node, kAttributes, name, value);
    }

    // The node's answer about one of its "Attributes", which must be given.
    static PropertyQuery Ask(Node& node, int32_t kind, const char* name)
    {
        PropertyQuery query;
        query.m_kind = kind;
        query.m_property = node.FindProperty(kAttributes, name);
        EXPECT_NE(query.m_property, nullptr) << name;
        EXPECT_TRUE(node.QueryProperty(query)) << name << " kind " << kind;
        return query;
    }

    static std::string SaveLayer(Layer& layer)
    {
        return SaveToString([&layer](SaveContext* context) { return layer.Save(context); });
    }

    // The text of a layer holding just the node.
    static std::string SaveNode(Node* node)
    {
        auto layer = Core::MakeRefAdopted(new Layer());
        layer->SetName("L");
        layer->GenerateGuid();
        node->GenerateNewGuid();
        layer->AddNode(node);
        return SaveLayer(*layer);
    }

    Factory* m_builtIn = nullptr;
};

} // namespace Halvenmark::FXBase::Testing
