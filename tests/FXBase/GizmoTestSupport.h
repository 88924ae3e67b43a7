#pragma once

#include <memory>
#include <string>

#include "FXBase/Editing/DragObject.h"
#include "FXBase/Property/PropertyNumber.h"
#include "FXBase/SceneTestSupport.h"
#include "Scenegraph/Graph/Node.h"

namespace Halvenmark::FXBase::Testing {

// A placed node with the nine "Transform" numbers a gizmo edits and a
// transformable engine node.
class GizmoEffect : public SceneEffect
{
public:
    explicit GizmoEffect(std::unique_ptr<Scenegraph::BaseNode> engine = std::make_unique<Scenegraph::Node>())
        : SceneEffect(std::move(engine))
    {
        static constexpr const char* kNames[9] = {"Position X",     "Position Y",       "Position Z",
                                                  "Rotation Pitch", "Rotation Heading", "Rotation Bank",
                                                  "Scale X",        "Scale Y",          "Scale Z"};
        for (int i = 0; i < 9; ++i)
            AddFloatProperty("Transform", kNames[i], i >= 6 ? "1" : "0", &m_values[i]);
    }
    // 1 a 3D transform, 2 a 2D image transform.
    int32_t GetTransformMode() const override { return m_mode; }

    PropertyNumber* Number(const char* name)
    {
        return static_cast<PropertyNumber*>(FindProperty("Transform", name));
    }
    float Value(const char* name) { return Number(name)->GetChannelValue(0); }
    void Set(const char* name, float value) { Number(name)->SetChannelValue(value, 0); }

    float m_values[9] = {};
    int32_t m_mode = 1;
};

// The scene fixture with the editor switches put back after each test.
class GizmoFixture : public SceneFixture
{
protected:
    void TearDown() override
    {
        ManipulatorSettings::Reset();
        SceneFixture::TearDown();
    }

    GizmoEffect* PlaceGizmo(const std::string& name, Node* linkFrom)
    {
        auto* node = new GizmoEffect();
        node->SetName(name);
        node->GenerateNewGuid();
        m_layer->AddNode(node);
        node->Release();
        if (linkFrom)
            linkFrom->AddChildLink(node);
        return node;
    }

    // As a frame's update leaves it: the engine nodes active for a long span
    // and the scene seen through no camera.
    void Activate(std::initializer_list<Node*> nodes)
    {
        Rebuild();
        for (Scenegraph::BaseNode* engine : {static_cast<Scenegraph::BaseNode*>(&SceneRoot())})
            engine->SetActiveFlag(true);
        for (Node* node : nodes)
        {
            Scenegraph::BaseNode* engine = node->GetEngineNode();
            engine->SetStartTime(0);
            engine->SetEndTime(100000);
            engine->SetActiveFlag(true);
        }
        m_root->GetScene().m_forcedCamera = nullptr;
    }

    static ManipulatorInput Input(std::initializer_list<int32_t> keys, bool button1, bool button2, int32_t dx,
                                  int32_t dy, int32_t wheel = 0)
    {
        ManipulatorInput input;
        input.keysDown = keys;
        input.button1 = button1;
        input.button2 = button2;
        input.dx = dx;
        input.dy = dy;
        input.wheel = wheel;
        return input;
    }
};

} // namespace Halvenmark::FXBase::Testing
