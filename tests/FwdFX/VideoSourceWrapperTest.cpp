/*
 * Drives the video source wrapper through its properties and compares the members of its engine
 * node with what each resource should have fed. A property change runs through the wrapper's
 * change handler into the engine node, envelope values follow on the envelope update, and the time
 * range and visibility follow on the per-frame update. The fixture registers its resources in a
 * document under fixed ids, and a test picks one by writing that id into the Video property.
 * Movies and textures are stand-alone objects that are compared by address and never decoded or
 * drawn. Tests that look for a forced update clear the flag themselves first, because it stays set
 * otherwise.
 */
#include "FwdFX/Video/FwdVideoSourceNode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "Core/System/Video.h"
#include "D3D11/Movie/VideoStreamPrefetcher.h"
#include "D3D11/RenderTarget.h"
#include "D3D11/Texture.h"
#include "FXBase/Document/Event.h"
#include "FXBase/Document/Layer.h"
#include "FXBase/Document/TimeSegment.h"
#include "FXBase/Document/UpdateContext.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/ImageResourceDevice.h"
#include "FXBase/Resource/ResourceManager.h"
#include "Fwd/TextureGenerators/BaseGeneratorNode.h"
#include "Fwd/Video/VideoProcessingBaseNode.h"
#include "FwdFX/FwdBaseGeneratorNode.h"
#include "FwdFX/Resources/EngineObjectResources.h"
#include "FwdFX/Resources/FwdScreenResource.h"
#include "FwdFX/Resources/MediaResources.h"
#include "FwdFX/WrapperTestSupport.h"

// The video source wrapper and, through it, the frame every video wrapper
// shares: declarations, the editor's answers, the engine input each
// resource kind feeds, the one preview per layer, the per-frame update,
// events, info text, children and thumbnails.

// Own namespace: the test sources compile in batches.
namespace Halvenmark::FwdFX::VideoSourceWrapperTests {
namespace {

using Testing::Ask;
using Testing::Edit;
using Testing::kAttributes;
using Testing::Load;

constexpr const char* kStaticImage = "Static Image (Process Only Once)";
constexpr const char* kPreview = "Preview In Viewport";
constexpr const char* kPreviewAlpha = "Preview Alpha In Viewport";

// A movie that only tells which one it is.
class StillVideo : public Core::Video
{
public:
    // Each seek succeeds, yet no texture or frame data ever comes back. That is enough here,
    // because the tests compare the address of the movie and do not process a frame.
    bool SetFrame(float, float, float, bool) override { return true; }
    D3D11::Texture* GetTexture() override { return nullptr; }
    D3D11::Texture* GetPreviousTexture() override { return nullptr; }
    const void* GetFrameData(int32_t) override { return nullptr; }
};

// A resource holding a movie and a stream as the video resource does,
// under a class id of the test's choice: the further movie-like kinds, or
// an id the property does not take.
class MovieResource : public VideoResource
{
public:
    // The pointer is kept and the text is not copied, so the id must outlive the resource. The
    // callers pass string literals and class constants.
    explicit MovieResource(const char* classId) : VideoResource(nullptr), m_classId(classId) {}
    // The object stays a VideoResource in C++ terms whatever id it reports, so a test that changes
    // only the id shows that the wrapper decides by class id and not by type.
    const char* GetClassId() const override { return m_classId; }

    const char* m_classId;
};

// A resource of the video class with what it holds known to the test.
struct MovieFixture
{
    // This reference keeps the resource alive, and the resource owns the movie and the stream. The
    // two raw pointers below are for comparison only and are good as long as the resource keeps
    // what it was given.
    Core::Ref<VideoResource> resource;
    Core::Video* movie = nullptr;
    D3D11::VideoStreamPrefetcher* stream = nullptr;
};

// Takes over the reference of a freshly created resource, so callers pass the result of new
// directly and must not release it themselves. A part that was not asked for stays null in the
// result, which is also what the engine is then expected to show.
MovieFixture MakeMovie(VideoResource* resource, bool withMovie, bool withStream)
{
    MovieFixture out;
    out.resource = Core::Ref<VideoResource>(resource, Core::AdoptRef);
    if (withMovie)
    {
        auto movie = std::make_unique<StillVideo>();
        // The address has to be noted before the move, since the unique_ptr is empty afterwards.
        out.movie = movie.get();
        resource->SetVideo(std::move(movie));
    }
    if (withStream)
    {
        auto stream = std::make_unique<D3D11::VideoStreamPrefetcher>();
        out.stream = stream.get();
        resource->SetPrefetcher(std::move(stream));
    }
    return out;
}

// A document holding a resource of every kind the source tells apart.
class VideoSourceFixture : public Testing::ProjectFixture
{
protected:
    // Counting starts at 1 because 0 in the Video property stands for no resource. The values then
    // run on to 13 for kLowerCaseVideo, and new entries also need a row in the table in SetUp.
    enum Id : uint32_t
    {
        kStreamedVideo = 1,
        kPlainVideo,
        kStreamOrMovieWithStream,
        kStreamOrMovieWithout,
        kMovieKind,
        kStreamKind,
        kImage,
        kEmptyImage,
        kEmptyScreen,
        kCapturedScreen,
        kOffscreenTarget,
        kShader,
        kLowerCaseVideo,
    };

    void SetUp() override
    {
        Testing::ProjectFixture::SetUp();
        // This resource holds both a movie and a stream, as do the kinds below that are created
        // with true, true. Only with both present can a test show which of the two the wrapper
        // prefers.
        m_streamed = MakeMovie(new VideoResource(nullptr), true, true);
        m_plain = MakeMovie(new VideoResource(nullptr), true, false);
        m_streamOrMovie = MakeMovie(new MovieResource(FwdBaseVideoProcessingNode::kStreamOrMovieClass), true, true);
        m_streamOrMovieWithout =
            MakeMovie(new MovieResource(FwdBaseVideoProcessingNode::kStreamOrMovieClass), true, false);
        m_movieKind = MakeMovie(new MovieResource(FwdBaseVideoProcessingNode::kMovieClass), true, true);
        m_streamKind = MakeMovie(new MovieResource(FwdBaseVideoProcessingNode::kStreamClass), true, true);
        // Ids compare with case: this one names no class the source takes.
        m_lowerCase = MakeMovie(new MovieResource("b74168af-af38-4280-a424-aed06b84f300"), true, true);

        m_imageTexture = Core::MakeRefAdopted(new D3D11::Texture());
        m_image = Core::MakeRefAdopted(new Image(nullptr));
        // The image with a texture and the one without differ in this call alone. The empty one
        // checks that a known class with nothing to show feeds nothing.
        m_image->SetTexture(m_imageTexture.Get());
        m_emptyImage = Core::MakeRefAdopted(new Image(nullptr));
        m_emptyScreen = Core::MakeRefAdopted(new FwdScreenResource(nullptr));
        m_screenTexture = Core::MakeRefAdopted(new D3D11::Texture());
        m_screenTarget = Core::MakeRefAdopted(new D3D11::RenderTarget());
        // The target shares the texture the fixture holds, so the engine's still texture can be
        // compared with m_screenTexture directly.
        m_screenTarget->m_texture = m_screenTexture;
        m_capturedScreen = Core::MakeRefAdopted(new FwdScreenResource(nullptr));
        m_capturedScreen->SetRenderTarget(m_screenTarget.Get());
        m_target = Core::MakeRefAdopted(new D3D11::RenderTarget());
        m_target->m_texture = Core::MakeRefAdopted(new D3D11::Texture());
        m_offscreen = Core::MakeRefAdopted(new FwdScreenResource(nullptr));
        m_offscreen->SetRenderTarget(m_target.Get());
        m_shader = Core::MakeRefAdopted(new ShaderResource());

        const std::pair<Id, FXBase::Resource*> resources[] = {
            {kStreamedVideo, m_streamed.resource.Get()},
            {kPlainVideo, m_plain.resource.Get()},
            {kStreamOrMovieWithStream, m_streamOrMovie.resource.Get()},
            {kStreamOrMovieWithout, m_streamOrMovieWithout.resource.Get()},
            {kMovieKind, m_movieKind.resource.Get()},
            {kStreamKind, m_streamKind.resource.Get()},
            {kImage, m_image.Get()},
            {kEmptyImage, m_emptyImage.Get()},
            {kEmptyScreen, m_emptyScreen.Get()},
            {kCapturedScreen, m_capturedScreen.Get()},
            {kOffscreenTarget, m_offscreen.Get()},
            {kShader, m_shader.Get()},
            {kLowerCaseVideo, m_lowerCase.resource.Get()},
        };
        for (const auto& [id, resource] : resources)
        {
            // The id is set before the resource is added, so that it is already in place when the
            // manager takes the resource in. SetVideo depends on these ids.
            resource->SetId(id);
            ASSERT_TRUE(m_document->GetResourceManager()->AddResource(resource));
        }
    }

    // The property stores the id as decimal text, so kImage is written as "7" and no resource as
    // "0".
    static void SetVideo(FwdVideoSourceNode& node, uint32_t id) { Load(node, "Video", std::to_string(id).c_str()); }

    // The fixture holds its own references beside the document's resource manager, so the movie
    // and stream addresses in the expectations stay valid until the test ends.
    MovieFixture m_streamed, m_plain, m_streamOrMovie, m_streamOrMovieWithout, m_movieKind, m_streamKind,
        m_lowerCase;
    Core::Ref<D3D11::Texture> m_imageTexture, m_screenTexture;
    Core::Ref<Image> m_image, m_emptyImage;
    Core::Ref<FwdScreenResource> m_emptyScreen, m_capturedScreen;
    Core::Ref<D3D11::RenderTarget> m_target, m_screenTarget;
    Core::Ref<FwdScreenResource> m_offscreen;
    Core::Ref<ShaderResource> m_shader;
};

TEST(VideoSourceWrapperTest, DeclaresThePreviewsThenItsSettingsWithTheirDefaults)
{
    Core::Ref<FwdVideoSourceNode> node = Core::MakeRefAdopted(new FwdVideoSourceNode());
    // The whole list is compared at once, so the order of the declarations, their number and their
    // default texts all count. A property added in the middle fails here even when its default is
    // right.
    EXPECT_EQ(Testing::DeclaredProperties(*node),
              (std::vector<std::string>{
                  "Attributes / Preview In Viewport = 0", "Attributes / Preview Alpha In Viewport = 0",
                  "Attributes / Video = 0", "Attributes / Frame Rate = 25", "Attributes / Frame Offset = 0",
                  "Attributes / Update Time Mode = 0", "Attributes / Looping = 1",
                  "Attributes / Loop Start Frame = 0", "Attributes / Loop End Frame = -1",
                  "Attributes / Static Image (Process Only Once) = 0", "Attributes / Format Conversion = 0",
                  "Attributes / Allow Frame Drops = 0", "Attributes / Flip Image X = 0",
                  "Attributes / Flip Image Y = 0", "Attributes / Retrigger = 0"}));
    std::string name;
    EXPECT_EQ(node->GetName(name), "Video Source");
    EXPECT_STREQ(node->GetNodeTypeName(), "Video Source");
    EXPECT_EQ(node->GetNodeShape(), 5);
    EXPECT_EQ(node->GetColour(), 0xD5CA97u);
    EXPECT_EQ(node->GetFurtherColour(0), 0xB4AA78u);
    EXPECT_EQ(node->GetFurtherColour(1), 0xB4AA78u);
    EXPECT_FALSE(node->CanBeParented());
    EXPECT_FALSE(node->IsVideoResource());

    // A fresh node loops to the end of its movie.
    ASSERT_TRUE(node->Initialise());
    const Fwd::VideoSourceNode& engine = node->GetNode();
    // These are engine members, filled from the property defaults by Initialise. The loop end of
    // -1 stands for the last frame of the movie.
    EXPECT_EQ(engine.m_looping, 1);
    EXPECT_FLOAT_EQ(engine.m_loopEndFrame.GetValue(), -1.0f);
    EXPECT_FLOAT_EQ(engine.m_framerate.GetValue(), 25.0f);
    EXPECT_EQ(engine.m_updateTimeMode, Fwd::VideoSourceNode::kLockedToTimecode);
    // Initialise leaves the flag set, so a new node is processed once even if nothing changes.
    // Tests that look for a later change have to clear it first.
    EXPECT_TRUE(engine.m_forcedUpdate);

    // The helper joins each option as value and label with a bar between them. The number in front
    // is what gets stored, so reordering the options changes the meaning of saved documents.
    EXPECT_EQ(Testing::Options(*node, kAttributes, "Update Time Mode"), "0:Locked To Timecode|1:Running / Loopable");
    EXPECT_EQ(Testing::Options(*node, kAttributes, "Format Conversion"), "0:None|1:RGBA8|2:RGBA16");
    struct Widget
    {
        const char* name;
        int32_t widget;
    };
    const Widget widgets[] = {
        {kPreview, 7},
        {kPreviewAlpha, 7},
        {"Video", FXBase::kWidgetChoice},
        {"Update Time Mode", FXBase::kWidgetChoice},
        {"Format Conversion", FXBase::kWidgetChoice},
        {"Looping", 7},
        {kStaticImage, 7},
        {"Allow Frame Drops", 7},
        {"Flip Image X", 7},
        {"Flip Image Y", 7},
        {"Frame Rate", FXBase::kWidgetNumber},
        {"Retrigger", FXBase::kWidgetNumber},
    };
    // The name is added to the message because the loop would otherwise not tell which property
    // answered wrongly.
    for (const Widget& w : widgets)
        EXPECT_EQ(Ask(*node, FXBase::kQueryWidget, kAttributes, w.name).m_widget, w.widget) << w.name;
    // No setting of the source is an angle.
    EXPECT_FALSE(Ask(*node, FXBase::kQueryIsAngle, kAttributes, "Frame Offset").m_isAngle);
}

TEST(VideoSourceWrapperTest, VideoAcceptsTheMovieKindsThenImagesAndScreens)
{
    Core::Ref<FwdVideoSourceNode> node = Core::MakeRefAdopted(new FwdVideoSourceNode());
    // The ids are compared as exact text and in order. The fifth has a lower-case a in its third
    // group and has to be spelled that way, since the wrapper compares ids with case.
    EXPECT_EQ(Ask(*node, FXBase::kQueryResourceClasses, kAttributes, "Video").m_resourceClassIds,
              (std::vector<std::string>{"99F00297-D12B-4231-B2FA-D7E088A2C8BF", "0C886B51-8FAF-4820-B536-A50F6966CD31",
                                        "A3B9D2AF-A270-4893-877D-D4EC8F37ADDD", "B74168AF-AF38-4280-A424-AED06B84F300",
                                        "D0A4CD06-9DB6-4a28-BF94-810233742698",
                                        "E83908A9-ADF4-4A13-A479-927113109A26"}));
    // Other resource properties of the frame take nothing of their own.
    EXPECT_TRUE(Ask(*node, FXBase::kQueryResourceClasses, kAttributes, "Frame Rate").m_resourceClassIds.empty());
}

// The timing settings mean something for a movie only, the still switch
// for anything else.
TEST_F(VideoSourceFixture, ResourceKindEnablesTheTimingOrTheStillSwitch)
{
    Core::Ref<FwdVideoSourceNode> node = Core::MakeRefAdopted(new FwdVideoSourceNode());
    ASSERT_TRUE(node->Initialise());
    // These seven are expected to switch together, on for a movie and off for anything else.
    // Looping is at its default of 1 during the loop, otherwise Loop Start Frame would be off for
    // a movie as well.
    const char* const movieSettings[] = {"Frame Rate",       "Frame Offset",   "Update Time Mode", "Looping",
                                         "Loop Start Frame", "Loop End Frame", "Allow Frame Drops"};
    struct Case
    {
        const char* label;
        uint32_t id;
        bool movieLike;
    };
    const Case cases[] = {
        {"no resource", 0, false},
        {"image", kImage, false},
        {"screen", kCapturedScreen, false},
        {"video", kPlainVideo, true},
        {"stream or movie kind", kStreamOrMovieWithStream, true},
        {"movie kind", kMovieKind, true},
        {"stream kind", kStreamKind, true},
        {"shader", kShader, false},
        {"lower-case video id", kLowerCaseVideo, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        // One node goes through all cases, so the answers must follow the current resource. After
        // the stream kind, for example, the shader has to turn the timing settings off again.
        SetVideo(*node, c.id);
        EXPECT_EQ(node->IsVideoResource(), c.movieLike);
        // The still switch is the exact opposite of the timing settings: an image gives true here
        // and false for the seven names below.
        EXPECT_EQ(Ask(*node, FXBase::kQueryFlag12, kAttributes, kStaticImage).m_kind12Flag, !c.movieLike);
        for (const char* name : movieSettings)
            EXPECT_EQ(Ask(*node, FXBase::kQueryFlag12, kAttributes, name).m_kind12Flag, c.movieLike) << name;
        // The picture switches apply to every kind.
        for (const char* name : {"Format Conversion", "Flip Image X", "Flip Image Y", "Video"})
            EXPECT_TRUE(Ask(*node, FXBase::kQueryFlag12, kAttributes, name).m_kind12Flag) << name;
    }

    // The loop start waits for looping; the loop end does not.
    SetVideo(*node, kPlainVideo);
    // Only this value changes while the movie stays, so the difference between the two answers
    // below comes from looping alone.
    Load(*node, "Looping", "0");
    EXPECT_FALSE(Ask(*node, FXBase::kQueryFlag12, kAttributes, "Loop Start Frame").m_kind12Flag);
    EXPECT_TRUE(Ask(*node, FXBase::kQueryFlag12, kAttributes, "Loop End Frame").m_kind12Flag);
    // Looping goes back on to show that the answer is worked out afresh on each question.
    Load(*node, "Looping", "1");
    EXPECT_TRUE(Ask(*node, FXBase::kQueryFlag12, kAttributes, "Loop Start Frame").m_kind12Flag);

    // Retrigger restarts a running clock; a still or a timecode-locked
    // movie has none.
    struct Retrigger
    {
        const char* staticImage;
        const char* timeMode;
        bool enabled;
    };
    // Two conditions have to hold together: the still switch is off and the time mode is 1,
    // Running / Loopable. Of the four combinations only the first meets both.
    const Retrigger retriggers[] = {{"0", "1", true}, {"0", "0", false}, {"1", "1", false}, {"1", "0", false}};
    for (const Retrigger& r : retriggers)
    {
        SCOPED_TRACE(testing::Message() << "static " << r.staticImage << " mode " << r.timeMode);
        // Both values are written in each round, so no row depends on what the row before left
        // behind. The resource is still the plain movie set above.
        Load(*node, kStaticImage, r.staticImage);
        Load(*node, "Update Time Mode", r.timeMode);
        EXPECT_EQ(Ask(*node, FXBase::kQueryFlag12, kAttributes, "Retrigger").m_kind12Flag, r.enabled);
    }
}

TEST_F(VideoSourceFixture, ResourceClassChoosesTheEngineInput)
{
    Core::Ref<FwdVideoSourceNode> node = Core::MakeRefAdopted(new FwdVideoSourceNode());
    ASSERT_TRUE(node->Initialise());
    // What the engine should hold after the switch. At most one of the three pointers is set in a
    // row, because the source reads from a single input. Where a resource has both a movie and a
    // stream, the class decides: the video class and the stream or movie class take the stream,
    // the movie class takes the movie and leaves the stream out.
    struct Case
    {
        const char* label;
        uint32_t id;
        Core::Video* movie;
        D3D11::VideoStreamPrefetcher* stream;
        D3D11::Texture* texture;
    };
    // One node for all: each resource must also clear what the one before
    // fed.
    const Case cases[] = {
        {"video with a prefetcher", kStreamedVideo, nullptr, m_streamed.stream, nullptr},
        {"video without one", kPlainVideo, m_plain.movie, nullptr, nullptr},
        {"image", kImage, nullptr, nullptr, m_imageTexture.Get()},
        {"stream or movie kind with a stream", kStreamOrMovieWithStream, nullptr, m_streamOrMovie.stream, nullptr},
        {"stream or movie kind without", kStreamOrMovieWithout, m_streamOrMovieWithout.movie, nullptr, nullptr},
        {"movie kind", kMovieKind, m_movieKind.movie, nullptr, nullptr},
        {"stream kind", kStreamKind, nullptr, m_streamKind.stream, nullptr},
        {"captured screen", kCapturedScreen, nullptr, nullptr, m_screenTexture.Get()},
        {"screen without a target", kEmptyScreen, nullptr, nullptr, nullptr},
        {"offscreen target", kOffscreenTarget, nullptr, nullptr, m_target->m_texture.Get()},
        {"image without a texture", kEmptyImage, nullptr, nullptr, nullptr},
        {"shader", kShader, nullptr, nullptr, nullptr},
        {"lower-case video id", kLowerCaseVideo, nullptr, nullptr, nullptr},
        {"nothing", 0, nullptr, nullptr, nullptr},
    };
    // A reference into the wrapper, so the checks below see each change without fetching the node
    // again.
    const Fwd::VideoSourceNode& engine = node->GetNode();
    // Each case starts from a stream held, so clearing shows.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        SetVideo(*node, kStreamedVideo);
        // This has to hold before the switch, otherwise a null stream afterwards would prove
        // nothing about clearing. Going from the streamed video to an image must turn
        // m_frameStream from that stream to null.
        ASSERT_EQ(engine.m_frameStream, m_streamed.stream);
        SetVideo(*node, c.id);
        EXPECT_EQ(engine.m_movie, c.movie);
        EXPECT_EQ(engine.m_frameStream, c.stream);
        // For a screen the texture expected is that of its render target, not an object of the
        // screen's own. A screen without a target gives null instead of failing.
        EXPECT_EQ(engine.m_stillTexture.Get(), c.texture);
        EXPECT_TRUE(engine.m_forcedUpdate);
    }
}

// Dropping a movie or an image on a loader names it as the source; the
// movie brings its frame rate, the image switches the still on.
TEST_F(VideoSourceFixture, AssignedResourcesBecomeTheSource)
{
    // The node comes from the class table under the loader's class id, the way a document creates
    // it, and the cast checks that this row really yields a video source.
    Core::Ref<FXBase::Node> row = Testing::CreateRowOf(VideoResource::kVideoLoaderClassId);
    auto* node = dynamic_cast<FwdVideoSourceNode*>(row.Get());
    ASSERT_NE(node, nullptr);
    ASSERT_TRUE(node->Initialise());
    const Fwd::VideoSourceNode& engine = node->GetNode();
    // 24 differs from the property default of 25, so finding it in the engine shows that the movie
    // supplied it. It has to be set before the assignment.
    m_plain.movie->m_frameRate = 24.0f;
    m_plain.resource->AssignToNode(node);
    // Assigning writes the id into the property as well, so the choice is part of the node's own
    // values and not only of the engine state.
    EXPECT_EQ(node->FindProperty(kAttributes, "Video")->GetValueString(), std::to_string(kPlainVideo));
    EXPECT_EQ(engine.m_movie, m_plain.movie);
    // The frame rate travels through an envelope and needs this update before it can be read. The
    // movie pointer above is a plain value and was there at once.
    node->UpdateEnvelopes(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(engine.m_framerate.GetValue(), 24.0f);
    EXPECT_TRUE(Ask(*node, FXBase::kQueryFlag12, kAttributes, "Frame Rate").m_kind12Flag);

    // The same node now gets an image over the movie, so the movie must go as the texture arrives.
    // An input left behind would give the source two.
    m_image->AssignToNode(node);
    EXPECT_EQ(engine.m_stillTexture.Get(), m_imageTexture.Get());
    EXPECT_EQ(engine.m_movie, nullptr);
    // The still switch has a default of 0, so the 1 comes from assigning the image.
    EXPECT_EQ(engine.m_staticImage, 1);
    EXPECT_TRUE(Ask(*node, FXBase::kQueryFlag12, kAttributes, kStaticImage).m_kind12Flag);
}

// Greying is advice to the editor: a setting the resource kind disables
// still reaches the engine.
TEST_F(VideoSourceFixture, DisabledSettingsAreStillBoundAndCopied)
{
    Core::Ref<FwdVideoSourceNode> node = Core::MakeRefAdopted(new FwdVideoSourceNode());
    ASSERT_TRUE(node->Initialise());
    SetVideo(*node, kImage);
    // Makes sure the setting really counts as disabled, since the rest of the test means nothing
    // if the image left it enabled.
    ASSERT_FALSE(Ask(*node, FXBase::kQueryFlag12, kAttributes, "Frame Rate").m_kind12Flag);
    Fwd::VideoSourceNode& engine = node->GetNode();
    // Each number differs from the declared default, for example 12 against 25 and 40 against -1,
    // so a setting that was not passed on cannot go unnoticed.
    Testing::ExpectEditsReachEnvelopes(*node, kAttributes,
                                       {{"Frame Rate", 12.0f, &engine.m_framerate},
                                        {"Frame Offset", 3.0f, &engine.m_frameOffset},
                                        {"Loop Start Frame", 4.0f, &engine.m_loopStartFrame},
                                        {"Loop End Frame", 40.0f, &engine.m_loopEndFrame},
                                        {"Retrigger", 1.0f, &engine.m_retrigger}});
    struct Case
    {
        const char* name;
        float value;
        // A pointer to member lets one loop check seven differently named engine fields.
        int32_t Fwd::VideoSourceNode::* member;
    };
    // Each value again differs from its default. Looping is therefore switched off, while the
    // others are switched on or moved to a later option.
    const Case cases[] = {
        {"Looping", 0.0f, &Fwd::VideoSourceNode::m_looping},
        {"Update Time Mode", 1.0f, &Fwd::VideoSourceNode::m_updateTimeMode},
        {"Allow Frame Drops", 1.0f, &Fwd::VideoSourceNode::m_allowFrameDrops},
        {kStaticImage, 1.0f, &Fwd::VideoSourceNode::m_staticImage},
        {"Format Conversion", 2.0f, &Fwd::VideoSourceNode::m_formatConversion},
        {"Flip Image X", 1.0f, &Fwd::VideoSourceNode::m_flipX},
        {"Flip Image Y", 1.0f, &Fwd::VideoSourceNode::m_flipY},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Edit(*node, kAttributes, c.name, c.value);
        // Edits are made as floats and the engine stores integers, so 2.0 for Format Conversion
        // must arrive as 2.
        EXPECT_EQ(engine.*c.member, static_cast<int32_t>(c.value));
    }
    // The image is still the only input.
    EXPECT_EQ(engine.m_stillTexture.Get(), m_imageTexture.Get());
    EXPECT_EQ(engine.m_movie, nullptr);
}

// Plain values reach the engine when the node is initialised and when a
// value changes, never from the per-frame update.
TEST_F(VideoSourceFixture, PlainValuesReachTheEngineOnInitialiseAndEditsOnly)
{
    Core::Ref<FwdVideoSourceNode> node = Core::MakeRefAdopted(new FwdVideoSourceNode());
    // The engine node exists from construction on, so it can be looked at before Initialise has
    // run.
    const Fwd::VideoSourceNode& engine = node->GetNode();
    // Before initialisation a change only sets the storage.
    Load(*node, "Flip Image X", "1");
    SetVideo(*node, kPlainVideo);
    // Both edits are held in the properties only. Initialise then has to bring over the flip and
    // also look up the movie behind the id.
    EXPECT_EQ(engine.m_flipX, 0);
    EXPECT_EQ(engine.m_movie, nullptr);
    ASSERT_TRUE(node->Initialise());
    EXPECT_EQ(engine.m_flipX, 1);
    EXPECT_EQ(engine.m_movie, m_plain.movie);

    FXBase::Property* flipY = node->FindProperty(kAttributes, "Flip Image Y");
    // Setting the text and updating the property changes its value without telling the node. That
    // leaves the wrapper's property and the engine apart, the state this test needs.
    flipY->SetValueString("1");
    flipY->Update(0.0f, true);
    // The per-frame update must leave the difference alone. Code that changes a property without
    // notifying the node cannot count on the next frame to pass it on.
    node->Update(FXBase::UpdateContext());
    EXPECT_EQ(engine.m_flipY, 0);
    // The same property, now with the notification: this call is what copies the waiting 1 into
    // the engine.
    node->OnPropertyChanged(flipY);
    EXPECT_EQ(engine.m_flipY, 1);
}

// Given a node that is not a video source, the wrapper writes the preview
// flags into it and everything else into its own.
TEST_F(VideoSourceFixture, AForeignTargetGetsThePreviewsOnly)
{
    Core::Ref<FwdVideoSourceNode> node = Core::MakeRefAdopted(new FwdVideoSourceNode());
    ASSERT_TRUE(node->Initialise());
    Load(*node, kPreview, "1");
    Load(*node, "Flip Image Y", "1");
    SetVideo(*node, kPlainVideo);

    // The base class of the engine's video nodes has the preview flags but none of the source's
    // own settings, so there is nowhere in it to put a flip or a movie.
    Fwd::VideoProcessingBaseNode foreign;
    // The wrapper's own engine node is put out of step by hand. The property still says 1, so a 1
    // found afterwards was written by the call below.
    node->GetNode().m_flipY = 0;
    node->GetNode().m_forcedUpdate = false;
    node->UpdateEngineNode(&foreign);
    EXPECT_TRUE(foreign.m_preview);
    // The forced update goes with the source's settings and not with the previews, so it is raised
    // in the wrapper's own node and stays off in the foreign one.
    EXPECT_FALSE(foreign.m_forcedUpdate);
    EXPECT_EQ(node->GetNode().m_flipY, 1);
    EXPECT_TRUE(node->GetNode().m_forcedUpdate);

    // A second real source takes everything, the movie included, so UpdateEngineNode fills the
    // node it is given and does not depend on that being the wrapper's own.
    Fwd::VideoSourceNode other;
    node->UpdateEngineNode(&other);
    EXPECT_TRUE(other.m_preview);
    EXPECT_EQ(other.m_flipY, 1);
    EXPECT_EQ(other.m_movie, m_plain.movie);
    EXPECT_TRUE(other.m_forcedUpdate);
}

// A generator whose previews the video nodes clear.
class PreviewGenerator : public FwdBaseGeneratorNode
{
public:
    PreviewGenerator() : FwdBaseGeneratorNode("Noise") {}
    // The engine node is a member, so the pointer is good only while this wrapper lives.
    Scenegraph::BaseNode* GetEngineNode() override { return &m_engine; }

    // The generator engine calls its flag m_previewInViewport where the video nodes have
    // m_preview, though the property name on the wrappers is the same. Clearing works by property,
    // which is why it reaches both kinds.
    Fwd::BaseGeneratorNode m_engine;
};

// Switches both previews on without a change notification. Through Load the node would clear other
// previews of its layer, and the test could not get several of them on at the same time.
void SwitchPreviewsOn(FXBase::Node& node)
{
    for (const char* name : {kPreview, kPreviewAlpha})
    {
        FXBase::Property* property = node.FindProperty(kAttributes, name);
        property->SetValueText("1");
        // Takes the text over into the property's current value, which the engine node is filled
        // from.
        property->Update(0.0f, true);
    }
    // Since no notification was sent, the engine node has to be filled by hand, or its flags would
    // still be off.
    node.UpdateEngineNode(node.GetEngineNode());
}

// Reads the stored text of the property and not the engine flag, so a test can check the two
// apart.
std::string Value(FXBase::Node& node, const char* name)
{
    return node.FindProperty(kAttributes, name)->GetValueString();
}

// Starts with both previews on in four nodes, three in one layer and one in another, then switches
// on a single preview and looks at who lost theirs. The generator is there to show that the rule
// covers more than video nodes.
TEST(VideoSourceWrapperTest, APreviewClearsTheOtherPreviewsOfItsLayerOnly)
{
    Core::Ref<FXBase::Layer> layer = Core::MakeRefAdopted(new FXBase::Layer());
    Core::Ref<FXBase::Layer> otherLayer = Core::MakeRefAdopted(new FXBase::Layer());
    Core::Ref<FwdVideoSourceNode> source = Core::MakeRefAdopted(new FwdVideoSourceNode());
    Core::Ref<FwdVideoSourceNode> sibling = Core::MakeRefAdopted(new FwdVideoSourceNode());
    Core::Ref<PreviewGenerator> generator = Core::MakeRefAdopted(new PreviewGenerator());
    Core::Ref<FwdVideoSourceNode> elsewhere = Core::MakeRefAdopted(new FwdVideoSourceNode());
    for (FXBase::Node* node : std::initializer_list<FXBase::Node*>{source.Get(), sibling.Get(), generator.Get()})
        ASSERT_TRUE(layer->AddNode(node));
    ASSERT_TRUE(otherLayer->AddNode(elsewhere.Get()));
    for (FXBase::Node* node :
         std::initializer_list<FXBase::Node*>{source.Get(), sibling.Get(), generator.Get(), elsewhere.Get()})
    {
        ASSERT_TRUE(node->Initialise());
        // This comes after Initialise, so that the engine nodes take the values at once.
        SwitchPreviewsOn(*node);
    }
    // Checks one flag of each kind of node beforehand. If they were off already, the checks for
    // cleared previews would pass without anything having been cleared.
    ASSERT_TRUE(sibling->GetNode().m_preview);
    ASSERT_TRUE(generator->m_engine.m_previewAlpha);

    // The value is already 1, but Load notifies the node, and it is the notification that clears
    // the others. The node's own alpha preview goes too, leaving one preview in the layer.
    Load(*source, kPreview, "1");
    EXPECT_EQ(Value(*source, kPreview), "1");
    EXPECT_EQ(Value(*source, kPreviewAlpha), "0");
    EXPECT_TRUE(source->GetNode().m_preview);
    EXPECT_FALSE(source->GetNode().m_previewAlpha);
    for (FXBase::Node* other : std::initializer_list<FXBase::Node*>{sibling.Get(), generator.Get()})
    {
        EXPECT_EQ(Value(*other, kPreview), "0");
        EXPECT_EQ(Value(*other, kPreviewAlpha), "0");
    }
    // Their engine nodes were updated with them.
    EXPECT_FALSE(sibling->GetNode().m_preview);
    EXPECT_FALSE(sibling->GetNode().m_previewAlpha);
    EXPECT_FALSE(generator->m_engine.m_previewInViewport);
    EXPECT_FALSE(generator->m_engine.m_previewAlpha);
    // Another layer previews on its own.
    EXPECT_EQ(Value(*elsewhere, kPreview), "1");
    EXPECT_EQ(Value(*elsewhere, kPreviewAlpha), "1");
    EXPECT_TRUE(elsewhere->GetNode().m_preview);
    EXPECT_TRUE(elsewhere->GetNode().m_previewAlpha);
}

// Order matters when a layer is read in, since each node in turn gets its stored previews. If a 0
// cleared the others as a 1 does, a later node would switch off the preview an earlier one had
// just set.
TEST(VideoSourceWrapperTest, APreviewSwitchedOffLeavesTheOtherPreviewsOfItsLayer)
{
    Core::Ref<FXBase::Layer> layer = Core::MakeRefAdopted(new FXBase::Layer());
    Core::Ref<FwdVideoSourceNode> source = Core::MakeRefAdopted(new FwdVideoSourceNode());
    Core::Ref<FwdVideoSourceNode> sibling = Core::MakeRefAdopted(new FwdVideoSourceNode());
    for (FXBase::Node* node : std::initializer_list<FXBase::Node*>{source.Get(), sibling.Get()})
    {
        ASSERT_TRUE(layer->AddNode(node));
        ASSERT_TRUE(node->Initialise());
    }
    // The sibling goes first, so its preview is on when the two zeros arrive at the source.
    Load(*sibling, kPreview, "1");
    ASSERT_TRUE(sibling->GetNode().m_preview);

    // A stored "0", as every node of a loaded layer reads, is no reason to
    // touch the others.
    Load(*source, kPreview, "0");
    // Both preview properties are tried, as either one could trigger the clearing.
    Load(*source, kPreviewAlpha, "0");
    EXPECT_EQ(Value(*sibling, kPreview), "1");
    EXPECT_TRUE(sibling->GetNode().m_preview);
}

TEST(VideoSourceWrapperTest, UpdateCopiesTheTimeRangeAndForcesProcessingOnlyOnAChange)
{
    Core::Ref<FwdVideoSourceNode> node = Core::MakeRefAdopted(new FwdVideoSourceNode());
    // The pointer is kept after the segment is handed to the node, so the steps below can move the
    // range the node reads.
    auto* segment = new FXBase::TimeSegment();
    segment->SetRange(100, 900);
    node->GetTime().AddSegment(segment);
    ASSERT_TRUE(node->Initialise());
    Fwd::VideoSourceNode& engine = node->GetNode();
    // Initialise has just set the flag. With it cleared, the true expected in the first step must
    // come from Update.
    engine.m_forcedUpdate = false;

    // One step of a sequence. Start, end and visibility are the state to set, and forced tells
    // whether that differs from what the engine got in the step before.
    struct Step
    {
        const char* label;
        int32_t start, end;
        bool visible;
        bool forced;
    };
    // The steps build on one another and cannot be reordered. Moving the start from 100 to 50
    // forces processing, then the end from 900 to 1200, then hiding the node. Repeating the same
    // state forces nothing, whether the node is visible or hidden.
    const Step steps[] = {
        {"first update", 100, 900, true, true},
        {"nothing changed", 100, 900, true, false},
        {"moved start", 50, 900, true, true},
        {"moved end", 50, 1200, true, true},
        {"hidden", 50, 1200, false, true},
        {"still hidden", 50, 1200, false, false},
    };
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.label);
        segment->SetRange(s.start, s.end);
        node->SetVisible(s.visible);
        // Range and visibility are only picked up here, so both have to be set before the call.
        node->Update(FXBase::UpdateContext());
        EXPECT_EQ(engine.m_startTime, s.start);
        EXPECT_EQ(engine.m_endTime, s.end);
        // The engine's active flag follows visibility. The range is still copied for a hidden
        // node, as the last two steps expect 50 and 1200.
        EXPECT_EQ(engine.HasActiveFlag(), s.visible);
        EXPECT_EQ(engine.m_forcedUpdate, s.forced);
        // The wrapper raises the flag but does not lower it, so the test does. Left set, it would
        // make the second step look like a change.
        engine.m_forcedUpdate = false;
    }
}

TEST(VideoSourceWrapperTest, OutOfRangeAndResetStateEventsResetTheEngineNode)
{
    Core::Ref<FwdVideoSourceNode> node = Core::MakeRefAdopted(new FwdVideoSourceNode());
    ASSERT_TRUE(node->Initialise());
    Fwd::VideoSourceNode& engine = node->GetNode();
    struct Case
    {
        int32_t type;
        bool resets;
    };
    // The time event is the counterexample: it passes through the same handler and must leave the
    // clock alone, or a running movie would start over with each one.
    const Case cases[] = {{FXBase::Event::kOutOfRange, true},
                          {FXBase::Event::kResetState, true},
                          {FXBase::Event::kTime, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type);
        // The running clock is what a reset of the source clears.
        engine.m_runningClock = 42.0;
        Testing::TestEvent event(c.type, 0.0);
        node->HandleEvent(&event);
        EXPECT_EQ(engine.m_runningClock == 0.0, c.resets);
    }
}

TEST(VideoSourceWrapperTest, InfoTextChildrenAndThumbnails)
{
    Core::Ref<FwdVideoSourceNode> node = Core::MakeRefAdopted(new FwdVideoSourceNode());
    Fwd::VideoSourceNode& engine = node->GetNode();
    // The caller's string is filled in advance, so an empty answer shows that old text is replaced
    // and not returned or added to.
    std::string text = "stale";
    EXPECT_EQ(node->GetInfoText(text), "");
    engine.m_outputWidth = 640;
    engine.m_outputHeight = 360;
    // The text starts with a space, as it is appended to other text of the node.
    EXPECT_EQ(node->GetInfoText(text), " 640 x 360");
    // One side of zero is enough for no text, so a size known by half is never shown as 640 x 0.
    engine.m_outputHeight = 0;
    EXPECT_EQ(node->GetInfoText(text), "");

    // The ids are written as products because factors count. 13 * 7 is accepted and 7 alone is
    // not, so the 13 decides. 3 is accepted but 6 is not, although 3 divides it, so 3 has to match
    // as the whole id.
    const struct
    {
        uint32_t typeId;
        bool accepted;
    } children[] = {
        {1823, true}, {431 * 2, true}, {577 * 5, true}, {3, true}, {13 * 7, true}, {7, false}, {6, false},
    };
    for (const auto& c : children)
        EXPECT_EQ(node->AcceptsChildType(c.typeId), c.accepted) << c.typeId;

    // Only an active node takes a request. The return value tells the caller whether a thumbnail
    // is on its way, and it has to agree with the engine's flag.
    engine.SetActiveFlag(true);
    EXPECT_TRUE(node->RequestThumbnail());
    EXPECT_TRUE(engine.m_thumbnailRequested);
    // Cleared by hand, so that the flag checked after the second request cannot be left over from
    // the first.
    engine.m_thumbnailRequested = false;
    engine.SetActiveFlag(false);
    EXPECT_FALSE(node->RequestThumbnail());
    EXPECT_FALSE(engine.m_thumbnailRequested);

    // The node has not been initialised at this point, so the expanded state is only stored in the
    // wrapper.
    node->SetThumbExpanded(true);
    // An edit would normally pass the state on to the engine, but before Initialise it does not,
    // as the next check shows. Initialise then copies the stored state.
    Edit(*node, kAttributes, "Flip Image X", 1.0f);
    EXPECT_FALSE(engine.m_thumbnailShown);
    ASSERT_TRUE(node->Initialise());
    EXPECT_TRUE(engine.m_thumbnailShown);
}

} // namespace
} // namespace Halvenmark::FwdFX::VideoSourceWrapperTests
