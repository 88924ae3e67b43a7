#pragma once

#include <memory>
#include <string>
#include <vector>

#include "FXBase/Resource/Resource.h"
#include "FXBase/Resource/ResourceImporter.h"
#include "FXBase/Sound/Sound.h"

namespace Halvenmark::FXBase {

// An audio file of the document, which a "Play Sound" node plays in time
// with the timeline. Owns its sound object.
class SoundResource : public Resource
{
public:
    static constexpr char kClassId[] = "16C5111F-1E64-483f-9D96-159B8041E2E9";
    static constexpr const char* kPlaySoundClassId = "8B4DFFEE-2744-4b60-B682-2B03CD3CCE4E";

    using Resource::Resource;
    ~SoundResource() override;

    const char* GetClassId() const override { return kClassId; }
    // The sound's file name without drive and leading separators; "" without
    // sound.
    std::string GetName() const override;
    std::string GetTypeName() const override { return "Sound"; }
    std::string GetDefaultNodeClassId() const override { return kPlaySoundClassId; }
    // Sets the "Sound" attribute of a "Play Sound" node to the resource id.
    void AssignToNode(Node* node) override;
    // Writes the markers back into the importer's "Markers" (", "-separated).
    void Refresh() override;
    int32_t GetCategory() const override { return kCategorySound; }

    // Takes the sound, deleting the one held before; a null sound is
    // reported ("invalid sound") and refused.
    bool SetSound(std::unique_ptr<Sound> sound);
    Sound* GetSound() const { return m_sound.get(); }

private:
    std::unique_ptr<Sound> m_sound;
};

// Makes sound resources: streams for ".ogg", ".mp3" and ".wav" with a cached
// analysis and the markers of "Markers", silent modules for tracker files.
class LoadSound : public ResourceImporter
{
public:
    static constexpr char kClassId[] = "423E2EAE-BCC0-463a-8D5B-E7D2C2399C7C";
    static constexpr const char* kMarkersPropertyName = "Markers";
    static constexpr const char* kAnalysisExtension = ".fft";

    LoadSound();
    ~LoadSound() override;

    bool Browse(FileDialog* dialog, Resource* resource, int32_t flags) override;
    // Nothing while offline; else the file and the analysis file of the last
    // import.
    void GetFiles(std::vector<std::string>& files) const override;
    // ".ogg", ".mp3" and ".wav" without regard to case; tracker modules are
    // imported when named but not offered.
    bool AcceptsExtension(const std::string& extension) const override;

    const std::string& GetAnalysisPath() const { return m_analysisPath; }
    SoundResource* GetLastResource() const { return m_lastResource; }

protected:
    // Always true: a sound that does not open still gives a resource.
    bool OnImport(Core::Ref<Resource>& out) override;

private:
    void ImportModule(SoundResource& resource, const std::string& fileName);
    void ImportStream(SoundResource& resource, const std::string& fileName);
    // Saves a fresh analysis where the next load will find it: beside the
    // sound when the disk is being read, else in the project folder.
    void SaveAnalysis(const SoundAnalysis& analysis, const std::string& fileName);

    std::string m_filename;
    int32_t m_offline = 0;
    std::string m_markers;
    std::string m_analysisPath;
    SoundResource* m_lastResource = nullptr;
};

} // namespace Halvenmark::FXBase
