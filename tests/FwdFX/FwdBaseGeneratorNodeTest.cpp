/*
 * Drives a generator wrapper through property edits, queries, events, actions and a layer render,
 * and checks what arrives at the engine generator behind it. GeneratorNode holds a
 * CountingGenerator by value, so a test can read engine state straight from the member after
 * acting on the wrapper. RecordingNode plays the other party in a layer and keeps what the render
 * passes to it. Settings edited before Initialise wait in the wrapper and reach the engine with
 * that call, so the tests that look at engine settings initialise the node first.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "D3D11/Files/TextureFileSaver.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Document/Instance.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/RenderContext.h"
#include "FXBase/Document/TimeSegment.h"
#include "FXBase/Property/PropertyGroup.h"
#include "FXBase/Resource/FileDialog.h"
#include "FXBase/Resource/Resource.h"
#include "FXBase/Resource/ResourceManager.h"
#include "Fwd/Shader.h"
#include "Fwd/TextureGenerators/BaseGeneratorNode.h"
#include "FwdFX/FwdBaseGeneratorNode.h"
#include "Fwd/Render/BaseShader.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/WrapperTestSupport.h"

namespace Halvenmark::FwdFX {
namespace {

using Testing::Ask;
using Testing::Edit;

// A generator that counts how it is reset; an instance's copy of it counts
// for itself.
class CountingGenerator : public Fwd::BaseGeneratorNode
{
public:
    // Returns a fresh object instead of copying this one, so a clone starts with both counters at
    // zero whatever the original has counted.
    Core::BaseNode* CreateClone() override { return new CountingGenerator(); }
    // Counts without calling the base, unlike Reset below, which still runs the base reset so that
    // its effects on the engine can be checked too.
    void ResetState() override { ++m_resetStates; }
    void Reset() override
    {
        Fwd::BaseGeneratorNode::Reset();
        ++m_resets;
    }

    int32_t m_resetStates = 0;
    int32_t m_resets = 0;
};

class GeneratorNode : public FwdBaseGeneratorNode
{
public:
    GeneratorNode() : FwdBaseGeneratorNode("Noise") {}
    // The engine is a member, so it lives exactly as long as the wrapper and the returned pointer
    // must not be kept beyond it.
    Scenegraph::BaseNode* GetEngineNode() override { return &m_engine; }

    CountingGenerator m_engine;
};

TEST(FwdBaseGeneratorNodeTest, ExportEncodingFollowsTheExtension)
{
    using Format = D3D11::ImageFileFormat;
    // Matching ignores case, and whatever is not recognised falls back to Dds. Note that ".jpg"
    // gives Jpeg while ".jpeg" takes the fallback, as do ".exr" and an empty extension.
    const struct
    {
        const char* extension;
        Format format;
    } cases[] = {
        {".png", Format::Png}, {".PNG", Format::Png},  {".jpg", Format::Jpeg}, {".Bmp", Format::Bmp},
        {".dds", Format::Dds}, {".tif", Format::Tiff}, {".tga", Format::Tga},  {".exr", Format::Dds},
        {".jpeg", Format::Dds}, {"", Format::Dds},
    };
    // The extension is streamed into the failure message because all rows share one expectation
    // line.
    for (const auto& c : cases)
        EXPECT_EQ(FwdBaseGeneratorNode::ExportFormatForExtension(c.extension), c.format) << c.extension;
}

TEST(FwdBaseGeneratorNodeTest, NewGeneratorAndItsEngineSettings)
{
    // The new object already carries one reference; adopting takes that one over instead of adding
    // a second, which would leave the node alive after the test.
    Core::Ref<GeneratorNode> node = Core::MakeRefAdopted(new GeneratorNode());
    EXPECT_EQ(node->GetColour(), 0xD5CA97u);
    EXPECT_EQ(node->GetFurtherColour(), 0xB4AA78u);
    EXPECT_EQ(node->GetNodeShape(), 8);
    std::string text;
    // The size text starts with a space, which is part of the expected value. It follows the Width
    // and Height properties at once, before the node is initialised.
    EXPECT_EQ(node->GetInfoText(text), " 256 x 256");
    Edit(*node, "Attributes", "Width", 512.0f);
    Edit(*node, "Attributes", "Height", 128.0f);
    EXPECT_EQ(node->GetInfoText(text), " 512 x 128");

    // The last argument picks the component of a multi-value property: 0.5 goes to component 2 and
    // is read back below as m_baseColour[2], leaving the other components alone.
    Edit(*node, "Rendering", "Colour", 0.5f, 2);
    Edit(*node, "Rendering", "Blend Mode", 7.0f);
    Edit(*node, "Attributes", "Static Image (Process Only Once)", 1.0f);
    // None of the edits so far has touched the engine's change flag. Initialise performs the first
    // transfer, so width 512, height 128 and blend mode 7 show up in the engine together after it.
    EXPECT_FALSE(node->m_engine.m_settingsChanged);
    ASSERT_TRUE(node->Initialise());
    const Fwd::BaseGeneratorNode& engine = node->m_engine;
    EXPECT_TRUE(engine.m_settingsChanged);
    EXPECT_EQ(engine.m_width, 512);
    EXPECT_EQ(engine.m_height, 128);
    EXPECT_EQ(engine.m_baseColour[2], 0.5f);
    EXPECT_EQ(engine.m_blendMode, 7);
    EXPECT_EQ(engine.m_staticImage, 1);
    // No shader was chosen, which the engine sees as a null pointer.
    EXPECT_EQ(engine.m_currentShader, nullptr);
    // From here on the node is initialised, and an edit shows in the engine envelope without a
    // further call.
    Edit(*node, "Rendering", "Blend Amount", 0.25f);
    EXPECT_EQ(engine.m_blendAmount.GetValue(), 0.25f);
    Edit(*node, "Attributes", "Active", 0.0f);
    EXPECT_EQ(engine.m_active.GetValue(), 0.0f);
}

TEST(FwdBaseGeneratorNodeTest, RenderingPropertiesAreFoundUnderTheirOldGroupName)
{
    Core::Ref<GeneratorNode> node = Core::MakeRefAdopted(new GeneratorNode());
    // Files that kept these among the attributes find the group by its
    // alternative name.
    FXBase::PropertyGroup* rendering = node->FindGroupByAlias("Attributes");
    // An assertion, not an expectation, because the lines below dereference the pointer.
    ASSERT_NE(rendering, nullptr);
    EXPECT_EQ(rendering->GetName(), "Rendering");
    for (const char* name : {"Colour", "Blend Amount", "Blend Mode", "Shader"})
        EXPECT_NE(rendering->FindPropertyByString(name), nullptr) << name;
    // The alias lookup does not match the group's present name, so code that has to accept both
    // names needs the ordinary lookup as well.
    EXPECT_EQ(node->FindGroupByAlias("Rendering"), nullptr);
}

TEST(FwdBaseGeneratorNodeTest, QueriesTakeShaderResourcesAndListChoices)
{
    // Each Ask sends one kind of query for a group and property name and hands back the query
    // object, whose answer sits in the field belonging to that kind. The node needs no Initialise
    // to answer.
    Core::Ref<GeneratorNode> node = Core::MakeRefAdopted(new GeneratorNode());
    EXPECT_EQ(Ask(*node, FXBase::kQueryResourceClasses, "Rendering", "Shader").m_resourceClassIds,
              std::vector<std::string>{"758CADC4-212C-43dc-BC58-25A46F00C252"});
    EXPECT_EQ(Ask(*node, FXBase::kQueryWidget, "Rendering", "Colour").m_widget, FXBase::kWidgetColour);
    EXPECT_EQ(Ask(*node, FXBase::kQueryWidget, "Attributes", "Static Image (Process Only Once)").m_widget, 7);
    EXPECT_EQ(Ask(*node, FXBase::kQueryOptions, "Rendering", "Blend Mode").m_options.size(), 10u);
    // Using at() makes an empty list throw and fail the test instead of reading past the end.
    EXPECT_EQ(Ask(*node, FXBase::kQueryOptions, "Attributes", "Update Time Mode").m_options.at(0).label,
              "Locked To Timecode");
    EXPECT_EQ(Ask(*node, FXBase::kQueryStep, "Attributes", "Width").m_step, 0.01f);
}

TEST(FwdBaseGeneratorNodeTest, ResetStateEventResetsTheGeneratorOnce)
{
    Core::Ref<GeneratorNode> node = Core::MakeRefAdopted(new GeneratorNode());
    // A time other than zero, so that the zero expected after the event proves that the reset
    // cleared it.
    node->m_engine.m_generationTime = 12.5;
    FXBase::ResetStateEvent reset;
    // One event must give one call of each hook. A handler that called Reset both directly and by
    // way of another path would show 2 here.
    node->HandleEvent(&reset);
    EXPECT_EQ(node->m_engine.m_resetStates, 1);
    EXPECT_EQ(node->m_engine.m_resets, 1);
    EXPECT_EQ(node->m_engine.m_generationTime, 0.0);
    FXBase::OutOfRangeEvent outOfRange;
    // Leaving the range resets as well, taking the count from 1 to 2, while the time event further
    // down must leave it at 2.
    node->HandleEvent(&outOfRange);
    EXPECT_EQ(node->m_engine.m_resets, 2);
    FXBase::TimeEvent time;
    node->HandleEvent(&time);
    EXPECT_EQ(node->m_engine.m_resets, 2);
}

// A scene node that keeps the render contexts and the out-of-range events
// it receives.
class RecordingNode : public Testing::TestWrapper<FwdBaseNode, Scenegraph::Node>
{
public:
    void Render(const FXBase::RenderContext& context) override
    {
        // Stores a copy before the base renders, so the record shows the context as it was handed
        // over.
        m_contexts.push_back(context);
        FwdBaseNode::Render(context);
    }
    void HandleEvent(FXBase::Event* event) override
    {
        // The type is checked before the field is read, and a null event is passed on without
        // being looked at. The stored value tells an event sent by the player from one sent for
        // another reason.
        if (event && event->GetType() == FXBase::Event::kOutOfRange)
            m_outOfRange.push_back(event->m_fromPlayer);
        FwdBaseNode::HandleEvent(event);
    }
    std::vector<FXBase::RenderContext> m_contexts;
    std::vector<bool> m_outOfRange;
};

// Three nodes share a layer: the generator and one recorder cover 0 to 100, the other recorder 60
// to 100. Rendering at 40 therefore has to reach the first recorder and miss the second, which
// gets an out-of-range event instead.
TEST(FwdBaseGeneratorNodeTest, ALayerRenderedForExportIsAPlayingFrameWithAnOpenShutter)
{
    auto layer = Core::MakeRefAdopted(new FXBase::Layer());
    Core::Ref<GeneratorNode> generator = Core::MakeRefAdopted(new GeneratorNode());
    auto inRange = Core::MakeRefAdopted(new RecordingNode());
    auto outOfRange = Core::MakeRefAdopted(new RecordingNode());
    // The casts give the braced list one common element type; the three pointers have different
    // classes and the type could not be deduced otherwise.
    for (FXBase::Node* node : {static_cast<FXBase::Node*>(generator.Get()), static_cast<FXBase::Node*>(inRange.Get()),
                               static_cast<FXBase::Node*>(outOfRange.Get())})
        ASSERT_TRUE(layer->AddNode(node));
    // The segment is created here and given to the node's time by pointer; the test does not
    // release it.
    const auto segment = [](FXBase::Node& node, int32_t start, int32_t end) {
        auto* s = new FXBase::TimeSegment();
        s->SetRange(start, end);
        node.GetTime().AddSegment(s);
    };
    segment(*generator, 0, 100);
    segment(*inRange, 0, 100);
    segment(*outOfRange, 60, 100);

    // The call goes to the generator, yet it renders the layer that the generator was added to.
    // Its arguments are the time, the time step and the step index, which come back below as 40.0,
    // 0.04 and 3.
    generator->RenderLayerAtTime(40.0, 0.04, 3);
    // Exactly one render is required: a second pass over the layer would fail here, and an empty
    // list would make the index below invalid.
    ASSERT_EQ(inRange->m_contexts.size(), 1u);
    const FXBase::RenderContext& context = inRange->m_contexts[0];
    // All four clocks get the requested time, so a node finds 40 whichever of them it reads.
    for (double time : {context.time, context.documentTime, context.secondTime, context.secondDocumentTime})
        EXPECT_EQ(time, 40.0);
    EXPECT_EQ(context.deltaTime, 0.04);
    EXPECT_TRUE(context.playing);
    EXPECT_FALSE(context.warmUp);
    EXPECT_FALSE(context.accumulate);
    EXPECT_FALSE(context.requestFlag);
    EXPECT_EQ(context.accumulationPasses, 1);
    EXPECT_EQ(context.motionBlurSamples, 1);
    EXPECT_EQ(context.shutter, 0.0125);
    EXPECT_EQ(context.requestValue, 0);
    EXPECT_EQ(context.viewMode, 0u);
    EXPECT_FALSE(context.anaglyph);
    // The node outside its range hears so, marked as sent after rendering.
    EXPECT_EQ(outOfRange->m_outOfRange, std::vector<bool>{true});
    EXPECT_TRUE(inRange->m_outOfRange.empty());
    // The index is read from the neighbour, not from the generator that was called, which shows
    // that it is spread to the layer's nodes.
    EXPECT_EQ(inRange->GetStepIndex(), 3);
}

TEST(FwdBaseGeneratorNodeTest, AnInstancesResetReachesItsOwnGeneratorCopy)
{
    Core::Ref<GeneratorNode> node = Core::MakeRefAdopted(new GeneratorNode());
    // CreateInstance returns a raw pointer with a reference that the caller has to take over,
    // hence the adopting constructor.
    Core::Ref<FXBase::Instance> instance(node->CreateInstance(), Core::AdoptRef);
    // The cast succeeds only if the instance's engine was made by the CreateClone override; a
    // plain base generator would give null and stop the test at the next line.
    auto* copy = dynamic_cast<CountingGenerator*>(instance->GetEngineNode());
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, &node->m_engine);
    FXBase::ResetStateEvent reset;
    instance->HandleEvent(&reset);
    // The counters are checked on both sides: the copy moves from 0 to 1 and the original stays at
    // 0, so resetting one instance does not restart its source.
    EXPECT_EQ(copy->m_resetStates, 1);
    EXPECT_EQ(copy->m_resets, 1);
    EXPECT_EQ(node->m_engine.m_resetStates, 0);
    EXPECT_EQ(node->m_engine.m_resets, 0);
}

TEST(FwdBaseGeneratorNodeTest, ExportActionAsksForAFileAndStopsWhenCancelled)
{
    Core::Ref<GeneratorNode> node = Core::MakeRefAdopted(new GeneratorNode());
    std::vector<std::string> actions;
    node->GetActions(actions);
    EXPECT_EQ(actions, std::vector<std::string>{"Export Image Sequence"});

    // Without a dialog the action is cancelled before anything renders.
    node->RunAction("Export Image Sequence", nullptr);
    // Used as the sign that no frame was asked of the generator, here and again at the end.
    EXPECT_EQ(node->m_engine.m_requested, false);

    FXBase::ScriptedFileDialog dialog;
    node->SetFileDialog(&dialog);
    // Action names are matched with their case, so this spelling runs nothing and the dialog
    // records no request.
    node->RunAction("Export image sequence", nullptr);
    EXPECT_TRUE(dialog.GetRequests().empty());
    // The dialog has been given no answer, so it notes the request and the export ends there. That
    // lets the test inspect the request without writing files.
    node->RunAction("Export Image Sequence", nullptr);
    ASSERT_EQ(dialog.GetRequests().size(), 1u);
    const FXBase::FileDialogRequest& request = dialog.GetRequests()[0];
    EXPECT_EQ(request.title, "Export Image Sequence");
    ASSERT_EQ(request.filters.size(), 2u);
    EXPECT_EQ(request.filters[0].description, "Image Files (*.png,*.dds)");
    EXPECT_EQ(request.filters[0].patterns, "*.png;*.dds");
    EXPECT_EQ(request.filters[1].patterns, "*.*");
    EXPECT_EQ(request.defaultExtension, ".png");
    // The user names a file to be written: an existing one calls for a prompt, and a missing one
    // is acceptable.
    EXPECT_TRUE(request.overwritePrompt);
    EXPECT_FALSE(request.mustExist);
    EXPECT_EQ(node->m_engine.m_requested, false);
}

// A shader resource under a class id of choice.
class ShaderHolder : public ShaderResource
{
public:
    // Keeps the pointer, not a copy of the text, so the class id must outlive the holder. The
    // string literals used below do.
    explicit ShaderHolder(const char* classId) : m_classId(classId) {}
    const char* GetClassId() const override { return m_classId; }

    const char* m_classId;
};

TEST(FwdBaseGeneratorNodeTest, ShaderResourceHandsItsShaderToTheGenerator)
{
    auto document = std::make_unique<FXBase::Document>();
    // The node is given no document directly; the resource id in its property is resolved through
    // the current one, which therefore has to be set before the property changes.
    FXBase::Document::SetCurrent(document.get());
    Core::Ref<Fwd::BaseShader> compiled = Core::MakeRefAdopted(new Fwd::BaseShader());
    Core::Ref<ShaderHolder> shader = Core::MakeRefAdopted(new ShaderHolder("758CADC4-212C-43dc-BC58-25A46F00C252"));
    shader->SetShaderInstance(compiled.Get());
    shader->SetId(3);
    // Offers the same compiled shader as the first resource, so a difference in outcome can only
    // come from the class id or the resource id.
    Core::Ref<ShaderHolder> other = Core::MakeRefAdopted(new ShaderHolder("D0A4CD06-9DB6-4a28-BF94-810233742698"));
    other->SetShaderInstance(compiled.Get());
    other->SetId(4);
    ASSERT_TRUE(document->GetResourceManager()->AddResource(shader.Get()));
    ASSERT_TRUE(document->GetResourceManager()->AddResource(other.Get()));

    Core::Ref<GeneratorNode> node = Core::MakeRefAdopted(new GeneratorNode());
    ASSERT_TRUE(node->Initialise());
    FXBase::Property* property = node->FindProperty("Rendering", "Shader");
    // The property holds the resource id as text, so "3" names the first holder. The test then
    // reports the change itself, and that call passes the shader to the engine.
    property->SetValueText("3");
    node->OnPropertyChanged(property);
    EXPECT_EQ(node->m_engine.m_currentShader, compiled.Get());
    // A resource of another class is no shader, whatever it offers.
    property->SetValueText("4");
    node->OnPropertyChanged(property);
    EXPECT_EQ(node->m_engine.m_currentShader, nullptr);
    // The node goes first, while the document and its resources still exist. The current-document
    // pointer is cleared at the end so that later tests do not find a destroyed document.
    node = nullptr;
    document.reset();
    FXBase::Document::SetCurrent(nullptr);
}

} // namespace
} // namespace Halvenmark::FwdFX
