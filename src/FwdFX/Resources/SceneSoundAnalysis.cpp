/*
 * Picks the sound analysis that drives a node and works out the timeline frame at which that
 * analysis begins.
 */
#include "FwdFX/Resources/SceneSoundAnalysis.h"

#include "FXBase/Document/Layer.h"
#include "FXBase/Document/Node.h"
#include "FXBase/Document/Scene.h"
#include "FXBase/Sound/Sound.h"
#include "FXBase/Sound/SoundAnalysis.h"
#include "FXBase/Sound/SoundResource.h"

namespace Halvenmark::FwdFX {

const Core::SoundLevelHistory* FindSceneSoundAnalysis(const FXBase::Node& node, FXBase::Resource* ownSound,
                                                      int32_t& startTime)
{
    startTime = 0;
    if (ownSound)
    {
        // A resource of the node's own settles the matter: if it is not a sound resource, or holds
        // no sound, the answer is null and the scene is not tried.
        auto* resource = dynamic_cast<FXBase::SoundResource*>(ownSound);
        FXBase::Sound* sound = resource ? resource->GetSound() : nullptr;
        return sound ? sound->GetAnalysis() : nullptr;
    }
    FXBase::Layer* layer = node.GetLayer();
    FXBase::Scene* scene = layer ? layer->GetScene() : nullptr;
    if (!scene || scene->GetSoundNodes().empty())
        return nullptr;
    const FXBase::Scene::SoundNode& playing = scene->GetSoundNodes().front();
    if (!playing.sound)
        return nullptr;
    if (playing.node)
    {
        startTime = playing.node->GetTime().GetStartFrame();
        FXBase::Layer* other = playing.node->GetLayer();
        // The start frame counts in its own layer's time, so it is converted only when that layer
        // is another one.
        if (other && other != layer)
            startTime = other->GetTime().LocalToTimeline(startTime, nullptr);
    }
    // A start of 100 with an offset of 30 gives 70.
    startTime -= static_cast<int32_t>(playing.sound->GetTimeOffset());
    return playing.sound->GetAnalysis();
}

} // namespace Halvenmark::FwdFX
