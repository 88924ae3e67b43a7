/*
 * Carries the settings of a video source from the document into the engine node that plays a
 * movie, a stream or a still texture. The constructor ties property names to members and defaults.
 * UpdateEngineNode then copies the switches and modes from those members, while the five float
 * settings are bound by property name. SelectInput empties the three engine inputs and fills at
 * most one, going by the class of the resource. QueryProperty answers the editor's questions about
 * accepted classes, enabled states, choices and switches, and hands what is left to the base
 * class.
 */
#include "FwdFX/Video/FwdVideoSourceNode.h"

#include <string>

#include "FXBase/Property/Property.h"
#include "FXBase/Property/PropertyQuery.h"
#include "FXBase/Resource/Resource.h"
#include "FwdFX/FwdBaseModifier.h"
#include "FwdFX/Resources/MediaResources.h"
#include "FwdFX/WrapperQueries.h"

namespace Halvenmark::FwdFX {

// Named: the wrapper sources compile in batches.
namespace VideoSourceWrapperDetail {

using WrapperQueries::kAttributes;

// The same constants register the properties, bind their envelopes and match the names in queries,
// so a name changed here changes in all three places together.
constexpr const char* kVideo = "Video";
constexpr const char* kFrameRate = "Frame Rate";
constexpr const char* kFrameOffset = "Frame Offset";
constexpr const char* kUpdateTimeMode = "Update Time Mode";
constexpr const char* kLooping = "Looping";
constexpr const char* kLoopStartFrame = "Loop Start Frame";
constexpr const char* kLoopEndFrame = "Loop End Frame";
constexpr const char* kStaticImage = "Static Image (Process Only Once)";
constexpr const char* kFormatConversion = "Format Conversion";
constexpr const char* kAllowFrameDrops = "Allow Frame Drops";
constexpr const char* kFlipX = "Flip Image X";
constexpr const char* kFlipY = "Flip Image Y";
constexpr const char* kRetrigger = "Retrigger";

// The numbers are what the property stores, and they go to the engine node unchanged. Reordering
// the labels is harmless, but renumbering them changes what a stored value selects.
constexpr WrapperQueries::Option kFormatConversions[] = {{0, "None"}, {1, "RGBA8"}, {2, "RGBA16"}};
constexpr WrapperQueries::ChoiceProperty kChoices[] = {{kUpdateTimeMode, WrapperQueries::kUpdateTimeModes},
                                                       {kFormatConversion, kFormatConversions}};

} // namespace VideoSourceWrapperDetail

FwdVideoSourceNode::FwdVideoSourceNode() : FwdBaseVideoProcessingNode(kTypeName, true, true, true)
{
    using namespace VideoSourceWrapperDetail;
    SetNodeShape(kSourceNodeShape);
    AddResourceProperty(kAttributes, kVideo, "0", &m_video);
    AddFloatProperty(kAttributes, kFrameRate, "25", &m_frameRate);
    AddFloatProperty(kAttributes, kFrameOffset, "0", &m_frameOffset);
    AddIntProperty(kAttributes, kUpdateTimeMode, "0", &m_updateTimeMode);
    AddIntProperty(kAttributes, kLooping, "1", &m_looping);
    AddFloatProperty(kAttributes, kLoopStartFrame, "0", &m_loopStartFrame);
    AddFloatProperty(kAttributes, kLoopEndFrame, "-1", &m_loopEndFrame);
    AddIntProperty(kAttributes, kStaticImage, "0", &m_staticImage);
    AddIntProperty(kAttributes, kFormatConversion, "0", &m_formatConversion);
    AddIntProperty(kAttributes, kAllowFrameDrops, "0", &m_allowFrameDrops);
    AddIntProperty(kAttributes, kFlipX, "0", &m_flipX);
    AddIntProperty(kAttributes, kFlipY, "0", &m_flipY);
    AddFloatProperty(kAttributes, kRetrigger, "0", &m_retrigger);
    SetName(kTypeName);
}

FwdVideoSourceNode::~FwdVideoSourceNode() = default;

bool FwdVideoSourceNode::IsVideoResource() const
{
    return IsMovieLike(m_video);
}

void FwdVideoSourceNode::UpdateEngineNode(Scenegraph::BaseNode* engineNode)
{
    using namespace VideoSourceWrapperDetail;
    FwdBaseVideoProcessingNode::UpdateEngineNode(engineNode);
    Fwd::VideoSourceNode& target = ChooseEngineNode<Fwd::VideoSourceNode>(engineNode, m_node);
    // Greyed-out settings are copied and bound all the same: greying is
    // advice to the editor, and the values must survive a change of
    // resource kind.
    target.m_staticImage = m_staticImage;
    target.m_formatConversion = m_formatConversion;
    target.m_allowFrameDrops = m_allowFrameDrops;
    target.m_flipX = m_flipX;
    target.m_flipY = m_flipY;
    // The input is chosen again on each update, so picking another resource takes effect here
    // without a separate notification.
    SelectInput(target, m_video);
    // These floats are bound to the engine fields by name; the members registered for them in the
    // constructor are not read in this method.
    BindPropertyEnvelope(kAttributes, kFrameRate, 0, &target.m_framerate);
    BindPropertyEnvelope(kAttributes, kFrameOffset, 0, &target.m_frameOffset);
    BindPropertyEnvelope(kAttributes, kLoopStartFrame, 0, &target.m_loopStartFrame);
    BindPropertyEnvelope(kAttributes, kLoopEndFrame, 0, &target.m_loopEndFrame);
    target.m_updateTimeMode = m_updateTimeMode;
    target.m_looping = m_looping;
    BindPropertyEnvelope(kAttributes, kRetrigger, 0, &target.m_retrigger);
    // Kept last, so that the input, the switches and the bindings are all in place when the node
    // is told to process again.
    ForceEngineUpdate(&target);
}

void FwdVideoSourceNode::SelectInput(Fwd::VideoSourceNode& target, FXBase::Resource* resource)
{
    using namespace VideoSourceWrapperDetail;
    // A resource that named another kind before leaves nothing behind.
    target.m_movie = nullptr;
    target.m_frameStream = nullptr;
    target.m_stillTexture = nullptr;
    // From here on a null covers both an empty property and a resource of an unlisted class;
    // either way the three inputs stay cleared.
    resource = AcceptedResource(resource, kVideoClasses);
    if (!resource)
        return;
    // Images and screens are dealt with before the cast below, because they supply a texture and
    // need no movie interface.
    if (IsOfClass(resource, kImageResourceClass) || IsOfClass(resource, kScreenResourceClass))
    {
        // A screen without a render target, like an image without a
        // texture, gives no still.
        target.SetStillTexture(ImageOrScreenTexture(resource));
        return;
    }
    // Every movie-like kind offers its movie and its prefetching stream as
    // the video resource does.
    auto* movie = dynamic_cast<VideoResource*>(resource);
    // A resource can pass the class test and still not be a VideoResource object; it then leaves
    // the node without input.
    if (!movie)
        return;
    // The two single-purpose kinds take just their own input and do not fall back on the other. A
    // stream resource with no prefetcher therefore does not end up playing its movie.
    if (IsOfClass(resource, kMovieClass))
    {
        target.SetMovie(movie->GetVideo());
        return;
    }
    if (IsOfClass(resource, kStreamClass))
    {
        target.SetFrameStream(movie->GetPrefetcher());
        return;
    }
    // The video resource and the stream-or-movie kind: a prefetched stream
    // wins, so the movie reader is never stepped beside it.
    if (D3D11::VideoStreamPrefetcher* stream = movie->GetPrefetcher())
        target.SetFrameStream(stream);
    else
        target.SetMovie(movie->GetVideo());
}

// Retrigger is the one setting here that ignores the resource kind: it needs the static switch off
// and the running loopable time mode. With a movie loaded and Looping at 0, Loop Start Frame is
// answered as disabled.
bool FwdVideoSourceNode::AnswerEnabled(FXBase::PropertyQuery& query) const
{
    using namespace VideoSourceWrapperDetail;
    const std::string name = WrapperQueries::NameOf(query);
    const bool movieLike = IsVideoResource();
    if (WrapperQueries::IsOneOf(
            name, {kFrameRate, kFrameOffset, kUpdateTimeMode, kLooping, kLoopEndFrame, kAllowFrameDrops}))
        query.m_kind12Flag = movieLike;
    else if (name == kLoopStartFrame)
        query.m_kind12Flag = movieLike && m_looping != 0;
    else if (name == kStaticImage)
        query.m_kind12Flag = !movieLike;
    else if (name == kRetrigger)
        query.m_kind12Flag = m_staticImage == 0 && m_updateTimeMode == Fwd::VideoSourceNode::kRunningLoopable;
    else
        return false;
    // True means that the flag was written, not that the property is enabled.
    return true;
}

bool FwdVideoSourceNode::QueryProperty(FXBase::PropertyQuery& query)
{
    using namespace VideoSourceWrapperDetail;
    const std::string name = WrapperQueries::NameOf(query);
    switch (query.m_kind)
    {
    case FXBase::kQueryResourceClasses:
        if (name != kVideo)
            break;
        AppendResourceClasses(query, kVideoClasses);
        return true;
    case FXBase::kQueryFlag12:
        if (AnswerEnabled(query))
            return true;
        // A name that AnswerEnabled does not decide, such as "Flip Image X", goes on to the shared
        // answers below.
        break;
    default: break;
    }
    // The order matters: the first helper that answers ends the chain, and the base class is asked
    // when neither the choices nor the switches apply.
    return WrapperQueries::AnswerChoice(query, kChoices) ||
           WrapperQueries::AnswerSwitch(query, {kLooping, kStaticImage, kAllowFrameDrops, kFlipX, kFlipY}) ||
           FwdBaseVideoProcessingNode::QueryProperty(query);
}

} // namespace Halvenmark::FwdFX
