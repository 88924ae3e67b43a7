#pragma once

#include <string>
#include <vector>

#include "FXBase/Document/Layer.h"
#include "FXBase/Document/Scene.h"
#include "FXBase/Document/TimeSegment.h"
#include "FXBase/DocumentNodeSupport.h"
#include "FXBase/LinkTestSupport.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Resource/Resource.h"

namespace Halvenmark::FXBase::Testing {

// A test node that notes the times of its updates and renders.
class TimedEffect : public TestEffect
{
public:
    explicit TimedEffect(const std::string& classId = kTestClassId)
    {
        EffectClassInfo info;
        info.classId = classId;
        SetClassInfo(info);
        AddSegment(0, 100000);
    }
    void Update(const UpdateContext& context) override
    {
        m_updates.push_back(context.time);
        TestEffect::Update(context);
    }
    void Render(const RenderContext& context) override
    {
        m_renders.push_back(context.time);
        TestEffect::Render(context);
    }

    std::vector<double> m_updates;
    std::vector<double> m_renders;
};

// A resource of a given id, name and class, made without an importer.
class NamedResource : public Resource
{
public:
    static constexpr char kClassId[] = "C3000000-0000-4000-8000-0000000000CC";

    NamedResource(int32_t id, std::string name, const char* classId = kClassId)
        : Resource(nullptr), m_name(std::move(name)), m_classId(classId)
    {
        SetId(id);
    }
    const char* GetClassId() const override { return m_classId; }
    std::string GetName() const override { return m_name; }
    std::string GetTypeName() const override { return "Named"; }

private:
    std::string m_name;
    const char* m_classId;
};

// A node with one resource property set to a resource id.
class ResourceUser : public TestEffect
{
public:
    explicit ResourceUser(int32_t id)
    {
        m_property = AddResourceProperty("Main", "Image", "0", &m_resource);
        m_property->SetValueString(std::to_string(id));
    }
    Property* m_property = nullptr;
    Resource* m_resource = nullptr;
};

// A layer with one segment [start, end) mapped to local time offset, added
// to the scene (which holds the only reference).
inline Layer* AddLayer(Scene& scene, const std::string& name, int32_t start, int32_t end, int32_t offset = 0)
{
    auto* layer = new Layer();
    layer->SetName(name);
    layer->GenerateGuid();
    auto* segment = new TimeSegment();
    segment->SetRange(start, end);
    segment->SetLocalOffset(offset);
    layer->GetTime().AddSegment(segment);
    scene.AddLayer(layer);
    return layer;
}

// A node added to the layer (which holds the only reference).
inline TimedEffect* AddTimed(Layer* layer, const std::string& classId = kTestClassId)
{
    auto* node = new TimedEffect(classId);
    node->SetName("Timed");
    node->GenerateNewGuid();
    layer->AddNode(node);
    node->Release();
    return node;
}

} // namespace Halvenmark::FXBase::Testing
