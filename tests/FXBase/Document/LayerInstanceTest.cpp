/*
 * Drives a layer instance node through its Attributes properties and checks the Instance sub-nodes
 * it builds from another layer. A test fills m_source with Place, then calls Show, which
 * initialises the node and sets its group and layer, and reads the mirrored tree back with
 * InstanceAt. Later edits to the source layer are picked up by an explicit Rebuild. The scene
 * holds the layers and the layers hold their nodes, so the raw pointers kept here are borrowed and
 * last only as long as those holders keep the objects.
 */
#include "FXBase/Document/LayerInstanceNode.h"

#include <gtest/gtest.h>

#include "FXBase/Document/Instance.h"
#include "FXBase/Document/Scene.h"
#include "FXBase/Document/TimeSegment.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/FXBaseClasses.h"
#include "FXBase/SceneTestSupport.h"
#include "Scenegraph/Cameras/CameraNode.h"
#include "Scenegraph/Objects/LightNode.h"

namespace Halvenmark::FXBase {
namespace {

using Testing::SceneEffect;

// A document scene with a source layer and the layer that holds the layer
// instance node.
class LayerInstanceTest : public Testing::LinkFixture
{
protected:
    void SetUp() override
    {
        // The base setup runs first because m_factories and m_document are inherited from it. The
        // FXBase classes then have to be registered before CreateEffect can make the node from its
        // class id.
        LinkFixture::SetUp();
        auto* builtIn = new Factory();
        RegisterFXBaseClasses(builtIn);
        m_factories->AddFactory(builtIn);
        m_scene = Core::MakeRefAdopted(new Scene());
        m_document->AddScene(m_scene.Get());
        m_source = AddLayer("source");
        m_own = AddLayer("own");
        m_instancer = static_cast<LayerInstanceNode*>(m_factories->CreateEffect(LayerInstanceNode::kClassId));
        m_instancer->GenerateNewGuid();
        m_instancer->SetRect({1000, 2000, 1130, 2022});
        m_own->AddNode(m_instancer);
        // The own layer holds the node from here on, and m_instancer is only a borrowed pointer.
        m_instancer->Release();
    }
    void TearDown() override
    {
        m_scene = nullptr;
        LinkFixture::TearDown();
    }

    Layer* AddLayer(const char* name)
    {
        auto* layer = new Layer();
        layer->SetName(name);
        layer->GenerateGuid();
        // The scene takes the reference.
        m_scene->AddLayer(layer);
        return layer;
    }
    // Engine picks the scenegraph node that the effect wraps, which is how a test makes a camera
    // or a light. A parent takes precedence over layer, and with neither the node goes to the top
    // level of m_source. The creating reference is released once the node has a holder, so the
    // result is borrowed.
    template <typename Engine = Scenegraph::Node>
    SceneEffect* Place(const std::string& name, Rect rect, Node* parent = nullptr, Layer* layer = nullptr)
    {
        auto* node = new SceneEffect(std::make_unique<Engine>());
        node->SetName(name);
        node->GenerateNewGuid();
        node->SetRect(rect);
        if (parent)
            parent->AddSubNode(node);
        else
            (layer ? layer : m_source)->AddNode(node);
        node->Release();
        return node;
    }
    // Follows the path of an edit: store the text, evaluate the property at time 0, then tell the
    // node. The notification is what makes the node act on the value. The name must be one from
    // the Attributes group, as the lookup result is used unchecked.
    void Set(const char* name, const std::string& value)
    {
        Property* property = m_instancer->FindProperty("Attributes", name);
        property->SetValueString(value);
        property->Update(0.0f, true);
        m_instancer->OnPropertyChanged(property);
    }
    // The group is set before the layer, so the node already has the group guid when it is told of
    // the layer. The text "0" means no layer for the one and no particular group, hence the whole
    // layer, for the other.
    void Show(Layer* layer, const std::string& group = "0")
    {
        m_instancer->Initialise();
        Set("Instanced Group", group);
        Set("Instanced Layer", layer ? layer->GetGuid() : std::string("0"));
    }
    // Gives null when the sub-node is not an Instance, so a test can tell a mirrored node from an
    // ordinary one.
    Instance* InstanceAt(Node* parent, int32_t index)
    {
        return dynamic_cast<Instance*>(parent->GetSubNode(index));
    }
    Rect Grown()
    {
        Rect out;
        return m_instancer->GetRect(out);
    }

    Core::Ref<Scene> m_scene;
    Layer* m_source = nullptr;
    Layer* m_own = nullptr;
    LayerInstanceNode* m_instancer = nullptr;
};

TEST_F(LayerInstanceTest, OwnLayerOrNoneMirrorsNothing)
{
    Place("a", {0, 0, 130, 22});
    Place("b", {0, 0, 130, 22}, nullptr, m_own);
    // The cast gives both list entries the type Layer*. A bare nullptr beside m_own would leave
    // the list without a single element type.
    for (Layer* layer : {static_cast<Layer*>(nullptr), m_own})
    {
        Show(layer);
        EXPECT_EQ(m_instancer->GetNumSubNodes(), 0);
        EXPECT_EQ(m_instancer->GetHighlightAlpha(), 0);
        EXPECT_EQ(Grown(), (Rect{1000, 2000, 1130, 2022}));
    }
}

TEST_F(LayerInstanceTest, WholeLayerMirroredInShapeAndLaidOutInsideTheBlock)
{
    SceneEffect* a = Place("a", {100, 50, 230, 72});
    Place("a1", {120, 90, 250, 112}, a);
    SceneEffect* b = Place("b", {300, 10, 430, 32});
    // A group guid that names no top-level node shows the whole layer.
    Show(m_source, a->GetSubNode(0)->GetGuid());
    m_instancer->SetExpanded(false);
    ASSERT_EQ(m_instancer->GetNumSubNodes(), 2);
    Instance* ia = InstanceAt(m_instancer, 0);
    ASSERT_NE(ia, nullptr);
    EXPECT_EQ(ia->GetSource(), a);
    ASSERT_EQ(ia->GetNumSubNodes(), 1);
    EXPECT_EQ(InstanceAt(ia, 0)->GetSourceGuid(), a->GetSubNode(0)->GetGuid());
    EXPECT_EQ(InstanceAt(m_instancer, 1)->GetSource(), b);
    // Sources at every depth count: a, its sub-node a1, and b.
    EXPECT_EQ(m_instancer->GetInstanceSources().size(), 3u);
    // The bounding box (100, 10) lands at (1020, 2040).
    EXPECT_EQ(ia->GetOwnRect(), (Rect{1020, 2080, 1150, 2102}));
    // The shift is the same for all nodes, (+920, +2030), taken from the box corner (100, 10). So
    // b at (300, 10) goes to (1220, 2040), and a1 keeps its distance from a.
    EXPECT_EQ(InstanceAt(m_instancer, 1)->GetOwnRect(), (Rect{1220, 2040, 1350, 2062}));
    EXPECT_EQ(m_instancer->GetHighlightAlpha(), 255);
    // The block grows by 8 on the left, right and bottom, from 1000, 1130 and 2022, while its top
    // edge stays at 2000.
    EXPECT_EQ(Grown(), (Rect{992, 2000, 1138, 2030}));
}

TEST_F(LayerInstanceTest, CamerasLightsAndNestedLayerInstancesAreLeftOut)
{
    SceneEffect* camera = Place<Scenegraph::CameraNode>("camera", {0, 0, 130, 22});
    Place("below camera", {0, 30, 130, 52}, camera);
    Place<Scenegraph::LightNode>("light", {0, 60, 130, 82});
    Place("plain", {0, 90, 130, 112});
    Node* nested = m_factories->CreateEffect(LayerInstanceNode::kClassId);
    m_source->AddNode(nested);
    nested->Release();
    Show(m_source);
    // Leaving out the camera also leaves out the plain node below it, which does not move up to
    // take its place.
    ASSERT_EQ(m_instancer->GetNumSubNodes(), 1);
    EXPECT_EQ(InstanceAt(m_instancer, 0)->GetSource()->GetName(), "plain");

    Set("Include Cameras", "1");
    Set("Include Lights", "1");
    // Plain, camera and light are now mirrored. The nested layer instance stays out, as neither
    // setting covers it.
    ASSERT_EQ(m_instancer->GetNumSubNodes(), 3);
    // New instances join after the reused one.
    EXPECT_EQ(InstanceAt(m_instancer, 0)->GetSource()->GetName(), "plain");
    EXPECT_EQ(InstanceAt(m_instancer, 1)->GetSource(), camera);
    EXPECT_EQ(InstanceAt(m_instancer, 1)->GetNumSubNodes(), 1);
}

TEST_F(LayerInstanceTest, RebuildFollowsDeletedAndAddedNodesAndKeepsGuids)
{
    SceneEffect* a = Place("a", {0, 0, 130, 22});
    SceneEffect* b = Place("b", {0, 100, 130, 122});
    Show(m_source);
    ASSERT_EQ(m_instancer->GetNumSubNodes(), 2);
    const std::string kept = InstanceAt(m_instancer, 1)->GetGuid();
    m_source->DeleteNode(a);
    // The mirror is matched to the layer again here. The instance of b is reused rather than made
    // anew, which the unchanged guid shows although its index moves from 1 to 0.
    m_instancer->Rebuild();
    ASSERT_EQ(m_instancer->GetNumSubNodes(), 1);
    EXPECT_EQ(InstanceAt(m_instancer, 0)->GetSource(), b);
    EXPECT_EQ(InstanceAt(m_instancer, 0)->GetGuid(), kept);

    Place("c", {-50, 40, 80, 62});
    m_instancer->Rebuild();
    ASSERT_EQ(m_instancer->GetNumSubNodes(), 2);
    EXPECT_EQ(InstanceAt(m_instancer, 0)->GetGuid(), kept);
    // The new box starts at (-50, 40): b moves to (1070, 2100).
    EXPECT_EQ(InstanceAt(m_instancer, 0)->GetOwnRect().left, 1070);
    // Measured from the box corner, b at (0, 100) is 50 right and 60 down, giving 1020 + 50 and
    // 2040 + 60.
    EXPECT_EQ(InstanceAt(m_instancer, 0)->GetOwnRect().top, 2100);
    EXPECT_EQ(InstanceAt(m_instancer, 1)->GetOwnRect(), (Rect{1020, 2040, 1150, 2062}));
}

TEST_F(LayerInstanceTest, GroupChoiceShowsOneGroupAndNewInstancesTakeTheNodesSpan)
{
    Place("outside", {0, 0, 130, 22});
    Node* group = m_factories->CreateEffect(GroupNode::kClassId);
    group->GenerateNewGuid();
    group->SetName("Group");
    m_source->AddNode(group);
    group->Release();
    struct Case
    {
        int32_t start, end;
        int32_t instanceStart, instanceEnd;
    };
    // The first span carries over unchanged. In the second the end is kept at 2000 but the
    // instance starts at 0 and not at 1000, so the span is not a plain copy.
    for (const Case& c : {Case{100, 900, 100, 900}, Case{1000, 2000, 0, 2000}})
    {
        SCOPED_TRACE(c.start);
        m_instancer->GetTime().RemoveAllSegments();
        auto* segment = new TimeSegment();
        segment->SetEnd(c.end);
        segment->SetStart(c.start);
        m_instancer->GetTime().AddSegment(segment);
        // Showing no layer first drops the instances of the previous round. Otherwise the second
        // round could reuse one that still has the first round's span.
        Show(nullptr);
        Show(m_source, group->GetGuid());
        EXPECT_EQ(m_instancer->GetHighlightAlpha(), 70);
        ASSERT_EQ(m_instancer->GetNumSubNodes(), 1);
        Time& time = InstanceAt(m_instancer, 0)->GetTime();
        ASSERT_EQ(time.GetNumSegments(), 1);
        EXPECT_EQ(time.GetStartFrame(), c.instanceStart);
        EXPECT_EQ(time.GetEndFrame(), c.instanceEnd);
    }

    PropertyQuery layers;
    layers.m_kind = kQueryOptions;
    layers.m_property = m_instancer->FindProperty("Attributes", "Instanced Layer");
    ASSERT_TRUE(m_instancer->QueryProperty(layers));
    // The node's own layer is missing from the choices, which leaves none and the source layer.
    ASSERT_EQ(layers.m_options.size(), 2u);
    EXPECT_EQ(layers.m_options[0].label, "<None>");
    EXPECT_EQ(layers.m_options[1].key, m_source->GetGuid());
    PropertyQuery groups;
    groups.m_kind = kQueryOptions;
    groups.m_property = m_instancer->FindProperty("Attributes", "Instanced Group");
    ASSERT_TRUE(m_instancer->QueryProperty(groups));
    // Only the group node is offered besides the first entry; the ordinary top-level node
    // "outside" is not.
    ASSERT_EQ(groups.m_options.size(), 2u);
    EXPECT_EQ(groups.m_options[1].label, "Group");
}

} // namespace
} // namespace Halvenmark::FXBase
