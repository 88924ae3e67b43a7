/*
 * Checks the falloff curve, the option lists and the attachment logic of the deformer wrapper.
 * Property edits feed two outputs: the sampled curve, which is read through a query, and the
 * engine node, which Initialise fills and which follows edits from then on. Attachment is recorded
 * on the other side: the deformed object lists the deformer's guid among its child links, so the
 * deformer has to search its layer for that object. The object's active layer then supplies the
 * weightmap choices.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "Base/Ref.h"
#include "FXBase/Document/Layer.h"
#include "Fwd/Deformers/BaseObjectDeformerNode.h"
#include "FwdFX/FwdBaseObjectDeformerNode.h"
#include "FwdFX/WrapperTestSupport.h"
#include "Resource/Object.h"
#include "Resource/ObjectNode.h"

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;
using Testing::kFalloff;

// Both getters return the same embedded engine node, once as a scene node and once as a deformer,
// so settings and bindings end up in one object. Being a member, it lives exactly as long as the
// wrapper.
class TestDeformer : public FwdBaseObjectDeformerNode
{
public:
    explicit TestDeformer(bool hasFalloff = true) : FwdBaseObjectDeformerNode("Twist Deformer", hasFalloff) {}
    Scenegraph::BaseNode* GetEngineNode() override { return &m_engine; }
    Fwd::BaseObjectDeformerNode* GetEngineDeformer() override { return &m_engine; }

    Fwd::BaseObjectDeformerNode m_engine;
};

using PlainNode = Testing::TestWrapper<FwdBaseNode, Scenegraph::Node>;

// Returns the second component of each preview point, which is the curve's height. The range
// checks use EXPECT because ASSERT cannot be used in a function that returns a value.
std::vector<float> Curve(TestDeformer& node)
{
    const FXBase::PropertyQuery query = Ask(node, FXBase::kQueryPreviewRange, kFalloff, "Falloff Curve");
    EXPECT_EQ(query.m_min, 0.0f);
    EXPECT_EQ(query.m_max, 1.0f);
    EXPECT_FALSE(query.m_kind16Flag);
    std::vector<float> samples;
    for (const auto& point : query.m_previewPoints)
        samples.push_back(point[1]);
    return samples;
}

TEST(FwdBaseObjectDeformerNodeTest, FalloffCurveSamples)
{
    // The expected curve has 512 samples at x = i / 512, a fraction of the falloff range. With r =
    // inner / range, v = max(x - r, 0) / (1 - r) and the height is 1 - v to the given power,
    // capped at 0.9999. When inner equals range, 1 - r is zero, so that row expects a flat curve
    // as well.
    const struct
    {
        const char* name;
        float inner, range, power;
        bool invert;
        // A plain function pointer is enough because the lambdas below capture nothing; constants
        // such as the 0.5 for half inner are therefore written into each lambda.
        float (*expected)(int32_t i);
    } cases[] = {
        {"defaults", 0, 10, 1, false, [](int32_t i) { return std::min(1.0f - float(i) / 512.0f, 0.9999f); }},
        {"inner equals range", 10, 10, 1, false, [](int32_t) { return 0.9999f; }},
        {"power 0 taken as 0.0001", 0, 10, 0, false,
         [](int32_t i) { return std::min(1.0f - std::pow(float(i) / 512.0f, 0.0001f), 0.9999f); }},
        // A range of nothing would divide by zero; the curve stays flat.
        {"range 0", 5, 0, 1, false, [](int32_t) { return 0.9999f; }},
        {"negative range", 5, -2, 1, false, [](int32_t) { return 0.9999f; }},
        {"half inner, squared", 5, 10, 2, false,
         [](int32_t i) {
             // For i = 384, x is 0.75 and v is 0.25 / 0.5 = 0.5; squared that is 0.25, so the
             // height is 0.75. Up to i = 256 v is 0 and the cap gives 0.9999.
             const float v = std::max(float(i) / 512.0f - 0.5f, 0.0f) / 0.5f;
             return std::min(1.0f - v * v, 0.9999f);
         }},
        {"inverted", 0, 10, 1, true, [](int32_t i) { return std::min(float(i) / 512.0f, 0.9999f); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Core::Ref<TestDeformer> node = Core::MakeRefAdopted(new TestDeformer());
        Edit(*node, kFalloff, "Falloff Inner Range", c.inner);
        Edit(*node, kFalloff, "Falloff Range", c.range);
        Edit(*node, kFalloff, "Falloff Curve Power", c.power);
        Edit(*node, kFalloff, "Invert Falloff", c.invert ? 1.0f : 0.0f);
        const std::vector<float> samples = Curve(*node);
        // The loop below indexes up to 511, so a shorter result has to stop the test here.
        ASSERT_EQ(samples.size(), 512u);
        for (int32_t i = 0; i < 512; ++i)
        {
            // A NaN would fail the comparison below too, but this names the cause and ends the
            // test at the first bad sample.
            ASSERT_TRUE(std::isfinite(samples[i])) << i;
            EXPECT_NEAR(samples[i], c.expected(i), 1e-5f) << i;
        }
    }
}

TEST(FwdBaseObjectDeformerNodeTest, DeclaresFalloffOnlyWhenAskedAndListsShapesInOrder)
{
    Core::Ref<TestDeformer> without = Core::MakeRefAdopted(new TestDeformer(false));
    EXPECT_EQ(without->FindProperty(kFalloff, "Falloff Range"), nullptr);
    EXPECT_NE(without->FindProperty("Attributes", "Shader"), nullptr);
    // The "Twist Deformer" passed to the constructor does not become the node's name.
    EXPECT_EQ(without->GetName(), "Node");
    EXPECT_EQ(without->GetNodeShape(), 7);

    Core::Ref<TestDeformer> node = Core::MakeRefAdopted(new TestDeformer());
    const auto shapes = Ask(*node, FXBase::kQueryOptions, kFalloff, "Falloff Shape").m_options;
    // List order and stored value differ: "Cylinder - Z" stands fourth but has value 1, after X
    // with 2 and Y with 3. A list position must therefore not be used as the shape value.
    const std::vector<std::pair<int32_t, std::string>> expected = {
        {0, "Sphere"}, {2, "Cylinder - X"}, {3, "Cylinder - Y"}, {1, "Cylinder - Z"},
        {4, "Plane - X"}, {5, "Plane - Y"}, {6, "Plane - Z"}};
    ASSERT_EQ(shapes.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(shapes[i].value, expected[i].first);
        EXPECT_EQ(shapes[i].label, expected[i].second);
    }
    EXPECT_EQ(Ask(*node, FXBase::kQueryWidget, kFalloff, "Falloff Curve").m_widget, 12);
    EXPECT_FALSE(Ask(*node, FXBase::kQueryExposable, kFalloff, "Falloff Curve").m_kind15Flag);
    EXPECT_EQ(Ask(*node, FXBase::kQueryWidget, "Attributes", "Weightmap").m_widget, FXBase::kWidgetChoice);
    EXPECT_EQ(Ask(*node, FXBase::kQueryResourceClasses, "Attributes", "Shader").m_resourceClassIds,
              std::vector<std::string>{"758CADC4-212C-43dc-BC58-25A46F00C252"});
}

TEST(FwdBaseObjectDeformerNodeTest, EngineDeformerReceivesSettingsAndBindings)
{
    Core::Ref<TestDeformer> node = Core::MakeRefAdopted(new TestDeformer());
    Fwd::BaseObjectDeformerNode& engine = node->m_engine;
    Edit(*node, "Attributes", "Subdivision Order", 1.0f);
    Edit(*node, "Attributes", "Weightmap", 2.0f);
    Edit(*node, kFalloff, "Falloff Shape", 4.0f);
    Edit(*node, kFalloff, "Falloff Enabled", 1.0f);
    // Edits made before Initialise have not reached the engine yet.
    EXPECT_EQ(engine.m_weightmap, 0);
    ASSERT_TRUE(node->Initialise());
    EXPECT_EQ(engine.m_subdivisionOrder, 1);
    // The level was not edited, so the wrapper's default has to arrive along with the edited
    // settings.
    EXPECT_EQ(engine.m_subdivisionLevel, 100);
    EXPECT_EQ(engine.m_weightmap, 2);
    EXPECT_EQ(engine.m_falloffShape, 4);
    EXPECT_EQ(engine.m_falloffEnabled, 1);
    EXPECT_EQ(engine.m_transformSpace, 1);
    // From here on no further Initialise is needed: an edit shows up in the bound engine value at
    // once.
    Edit(*node, kFalloff, "Falloff Range", 3.0f);
    EXPECT_EQ(engine.m_falloffRange.GetValue(), 3.0f);
    Edit(*node, "Attributes", "Blend Amount", 0.5f);
    EXPECT_EQ(engine.m_blendAmount.GetValue(), 0.5f);
    // The lookup by name must return the member's own address; a copy would not follow later
    // edits.
    EXPECT_EQ(engine.GetEnvelope("Falloff Curve Power"), &engine.m_falloffCurvePower);
    EXPECT_TRUE(engine.IsAKindOf(Fwd::BaseObjectDeformerNode::m_nodeTypeId));
}

TEST(FwdBaseObjectDeformerNodeTest, AttachedObjectIsFoundThroughChildLinksDepthFirst)
{
    FXBase::Layer* layer = new FXBase::Layer();
    Core::Ref<FXBase::Layer> layerRef = Core::MakeRefAdopted(layer);
    Core::Ref<TestDeformer> deformer = Core::MakeRefAdopted(new TestDeformer());
    deformer->SetGuid("DEFORMER");
    Core::Ref<PlainNode> group = Core::MakeRefAdopted(new PlainNode());
    Core::Ref<PlainNode> unrelated = Core::MakeRefAdopted(new PlainNode());
    Core::Ref<PlainNode> object = Core::MakeRefAdopted(new PlainNode());
    object->AddChildLink(std::string("DEFORMER"));
    ASSERT_TRUE(group->AddSubNode(unrelated.Get()));
    ASSERT_TRUE(group->AddSubNode(object.Get()));

    // Not in a layer: not attached, and only "<None>" is offered.
    EXPECT_EQ(FindChildLinkParentInLayer(deformer.Get()), nullptr);
    const auto none = Ask(*deformer, FXBase::kQueryOptions, "Attributes", "Weightmap").m_options;
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0].value, 0);
    EXPECT_EQ(none[0].label, "<None>");

    // The deformer is added before the object that links to it, while the weightmap test adds them
    // the other way round. The search works from guids when asked, so the order does not matter.
    ASSERT_TRUE(layer->AddNode(deformer.Get()));
    ASSERT_TRUE(layer->AddNode(group.Get()));
    // The layer holds only the group, so the search has to go down into its sub nodes: the group
    // and the unrelated node do not match, then the object does. The result is the node that
    // carries the link, not the group around it.
    EXPECT_EQ(FindChildLinkParentInLayer(deformer.Get()), object.Get());
    EXPECT_EQ(FindChildLinkParent(deformer.Get(), group.Get()), object.Get());
    EXPECT_EQ(FindChildLinkParent(deformer.Get(), deformer.Get()), nullptr);
    // Guids compare whole: one that only starts with the deformer's is
    // another node's.
    object->ClearChildLinks();
    // The old link was cleared first, since it would still match and hide the result of the new
    // one.
    object->AddChildLink(std::string("DEFORMER2"));
    EXPECT_EQ(FindChildLinkParentInLayer(deformer.Get()), nullptr);
}

TEST(FwdBaseObjectDeformerNodeTest, WeightmapsAreThoseOfTheAttachedObjectsActiveLayer)
{
    using ObjectWrapper = Testing::TestWrapper<FwdBaseNode, HalvenmarkResource::ObjectNode>;
    Core::Ref<HalvenmarkResource::Object> model = Core::MakeRefAdopted(new HalvenmarkResource::Object());
    for (int32_t number : {0, 1})
    {
        // The model takes over the layer through the unique_ptr, which is empty after the move.
        // That is why the names are set through GetLayer afterwards.
        auto layer = std::make_unique<HalvenmarkResource::ObjectLayer>();
        layer->m_layerNumber = number;
        model->AddLayer(std::move(layer));
    }
    model->GetLayer(1)->m_boneNames = {"A", "B"};
    // The engine node gets the address of this pointer, not the object itself, so the variable has
    // to outlive the node. Locals are destroyed in reverse order, and both slot and model are
    // declared before it.
    HalvenmarkResource::Object* slot = model.Get();

    Core::Ref<FXBase::Layer> layer = Core::MakeRefAdopted(new FXBase::Layer());
    Core::Ref<TestDeformer> deformer = Core::MakeRefAdopted(new TestDeformer());
    deformer->SetGuid("DEFORMER");
    Core::Ref<ObjectWrapper> object = Core::MakeRefAdopted(new ObjectWrapper());
    object->m_engine.m_object = &slot;
    // The active index counts from one: 2 selects the layer numbered 1, which has the names A and
    // B. Option values count from one as well, because 0 is taken by "<None>".
    object->m_engine.m_layerIndex = 2;
    object->AddChildLink(std::string("DEFORMER"));
    ASSERT_TRUE(layer->AddNode(object.Get()));
    ASSERT_TRUE(layer->AddNode(deformer.Get()));

    const auto options = Ask(*deformer, FXBase::kQueryOptions, "Attributes", "Weightmap").m_options;
    ASSERT_EQ(options.size(), 3u);
    const std::vector<std::pair<int32_t, std::string>> expected = {{0, "<None>"}, {1, "A"}, {2, "B"}};
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(options[i].value, expected[i].first);
        EXPECT_EQ(options[i].label, expected[i].second);
    }

    // A layer without weightmaps, or none active, offers only "<None>".
    object->m_engine.m_layerIndex = 1;
    EXPECT_EQ(Ask(*deformer, FXBase::kQueryOptions, "Attributes", "Weightmap").m_options.size(), 1u);
    // There are only two layers, so 7 selects none.
    object->m_engine.m_layerIndex = 7;
    EXPECT_EQ(Ask(*deformer, FXBase::kQueryOptions, "Attributes", "Weightmap").m_options.size(), 1u);
}

} // namespace
} // namespace Halvenmark::FwdFX
