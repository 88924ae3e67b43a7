/*
 * Turns a file name into a sound resource and keeps its markers in step with the importer's
 * property. OnImport creates the resource, then picks ImportModule or ImportStream by extension; a
 * load that fails only logs a warning, and the sound object is attached all the same. ImportStream
 * also attaches an analysis, read from the cache or computed and then saved. Markers travel both
 * ways as text: ParseMarkers reads the property during an import, and Refresh writes the analysis
 * markers back to it.
 */
#include "FXBase/Sound/SoundResource.h"

#include <cstdlib>

#include "Base/LogMessage.h"
#include "Core/File/BaseFileStream.h"
#include "Core/System/StringUtils.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Effect.h"
#include "FXBase/Loader/ProjectText.h"
#include "FXBase/Property/Property.h"
#include "FXBase/Resource/PackagedResourceFile.h"
#include "FXBase/Sound/SoundAnalysis.h"
#include "FXBase/Sound/SoundMod.h"
#include "FXBase/Sound/SoundStream.h"

namespace Halvenmark::FXBase {

namespace {

// Entries carry their leading dot, so the extension passed in must have one too: ".XM" matches,
// "xm" does not.
bool IsModuleExtension(const std::string& extension)
{
    for (const char* module : {".xm", ".it", ".mod", ".s3m"})
        if (Core::CompareNoCase(extension, module) == 0)
            return true;
    return false;
}

// The decimal positions of a marker list, pieces separated by commas; blank
// pieces (an empty list among them) name no marker.
std::vector<int32_t> ParseMarkers(const std::string& text)
{
    // "12, ,40" gives 12 and 40: the middle piece holds only a space and is skipped, and strtol
    // passes over blanks before a number, so the ", " that Refresh writes reads back unchanged.
    std::vector<int32_t> positions;
    size_t start = 0;
    while (start <= text.size())
    {
        size_t end = text.find(',', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string piece = text.substr(start, end - start);
        if (piece.find_first_not_of(" \t\r\n") != std::string::npos)
            positions.push_back(static_cast<int32_t>(std::strtol(piece.c_str(), nullptr, 10)));
        // Steps past the comma. For the last piece end is text.size(), so start becomes size + 1
        // and the loop ends, also for an empty text.
        start = end + 1;
    }
    return positions;
}

} // namespace

// ---- Resource --------------------------------------------------------------------------

SoundResource::~SoundResource() = default;

std::string SoundResource::GetName() const
{
    return m_sound ? Core::GetPathWithoutDrive(m_sound->GetFileName()) : std::string();
}

// Nodes that are not "Play Sound" effects, or that lack the attribute, are left alone without a
// report.
void SoundResource::AssignToNode(Node* node)
{
    if (!node || node->GetNodeKind() != Node::kKindEffect)
        return;
    const auto* effect = dynamic_cast<const Effect*>(node);
    if (!effect || effect->GetClassInfo().classId != kPlaySoundClassId)
        return;
    Property* property = node->FindNodeProperty("Attributes", "Sound");
    if (!property)
        return;
    std::string id;
    ProjectText::Format(id, "%d", {GetId()});
    // The value goes in before the node is told, so its handler finds the new id.
    property->SetValueString(id);
    node->OnPropertyChanged(property);
}

void SoundResource::Refresh()
{
    if (!m_sound)
        return;
    // Format adds to the text, so markers at frames 10 and 25 build up "10, 25". A sound without
    // analysis leaves the text empty, and that empty text is still written to the property.
    std::string text;
    if (const SoundAnalysis* analysis = m_sound->GetAnalysis())
        for (int32_t i = 0; i < analysis->GetNumMarkers(); ++i)
            ProjectText::Format(text, i == 0 ? "%d" : ", %d", {analysis->GetMarker(i).frame});
    if (ResourceImporter* importer = GetImporter())
        if (Property* markers = importer->FindProperty("", LoadSound::kMarkersPropertyName))
            markers->SetValueString(text);
}

bool SoundResource::SetSound(std::unique_ptr<Sound> sound)
{
    if (!sound)
    {
        HM_REPORT(Core::Assert, "sound != 0") << "invalid sound";
        return false;
    }
    m_sound = std::move(sound);
    return true;
}

// ---- Importer --------------------------------------------------------------------------

LoadSound::LoadSound()
{
    // Refresh and ImportStream look "Markers" up by the same empty group and name as registered
    // here, so the three places must agree.
    AddStringProperty("", kFilenamePropertyName, "", &m_filename);
    AddIntProperty("", kOfflinePropertyName, "0", &m_offline);
    AddStringProperty("", kMarkersPropertyName, "", &m_markers);
}

LoadSound::~LoadSound() = default;

bool LoadSound::Browse(FileDialog* dialog, Resource* resource, int32_t /*flags*/)
{
    return BrowseForFilename(dialog, resource, "Load Sound",
                             {{"Sound Files (*.mp3;*.ogg;*.wav;*.xm;*.it;*.mod;*.s3m)",
                               "*.mp3;*.ogg;*.wav;*.xm;*.it;*.mod;*.s3m"},
                              {"All Files (*,*)", "*.*"}});
}

void LoadSound::GetFiles(std::vector<std::string>& files) const
{
    if (IsOffline())
        return;
    const std::string filename = GetFilename();
    if (!filename.empty())
        files.push_back(filename);
    // ImportStream sets this path whether or not a cache could be written, so the entry may name a
    // file that does not exist.
    if (!m_analysisPath.empty())
        files.push_back(m_analysisPath);
}

bool LoadSound::AcceptsExtension(const std::string& extension) const
{
    return Core::CompareNoCase(extension, ".ogg") == 0 || Core::CompareNoCase(extension, ".mp3") == 0 ||
           Core::CompareNoCase(extension, ".wav") == 0;
}

bool LoadSound::OnImport(Core::Ref<Resource>& out)
{
    // An offline importer reaches this with the disk in place of the mounted
    // archive for the whole import (the base sees to it).
    const Document* doc = Document::GetCurrent();
    HM_ASSERT(doc != 0) << "invalid doc";
    auto* resource = new SoundResource(this);
    out.Reset(resource, Core::AdoptRef);
    // A plain pointer that keeps nothing alive: whoever uses GetLastResource needs the resource to
    // be held elsewhere.
    m_lastResource = resource;
    const std::string fileName = GetFilename();
    // Without a file name the import still succeeds, with a resource that holds no sound and whose
    // GetName is "".
    if (fileName.empty())
        return true;
    // Anything that is not a tracker extension goes to the stream path, unknown extensions
    // included; there the device decides whether the file opens.
    if (IsModuleExtension(Core::GetExtensionFromPath(fileName)))
        ImportModule(*resource, fileName);
    else
        ImportStream(*resource, fileName);
    return true;
}

void LoadSound::ImportModule(SoundResource& resource, const std::string& fileName)
{
    auto module = std::make_unique<SoundMod>();
    if (!module->LoadModule(fileName, SoundMod::kImportFlags))
        HM_WARNING() << "unable to load sound file: " << fileName;
    // Attached although loading failed, so the resource reports a module type and stays silent
    // instead of having no sound.
    resource.SetSound(std::move(module));
}

void LoadSound::ImportStream(SoundResource& resource, const std::string& fileName)
{
    auto stream = std::make_unique<SoundStream>();
    if (!stream->Load(fileName, true))
        HM_WARNING() << "unable to load sound file: " << fileName;
    // The move below hands over ownership but leaves the object where it is, so this reference
    // stays valid while the resource holds the sound.
    SoundStream& sound = *stream;
    resource.SetSound(std::move(stream));

    const std::string analysisPath = PackagedResourceFile::GetListedName(fileName, kAnalysisExtension);
    auto analysis = std::make_unique<SoundAnalysis>();
    // A cache is written only for an analysis that succeeded: one made from
    // a sound that did not open would be loaded in place of the real one
    // from then on.
    if (!analysis->LoadFromFile(analysisPath) && sound.AnalyseSound(*analysis))
        SaveAnalysis(*analysis, fileName);
    // Markers are added after the cache was saved, so a newly written cache does not contain those
    // from the property. Beats are updated once, when the whole list is in.
    if (const Property* markers = FindProperty("", kMarkersPropertyName))
    {
        for (const int32_t position : ParseMarkers(markers->GetValueString()))
            analysis->AddMarker(position);
        (void)analysis->UpdateBeats();
    }
    // Attached even when neither the cache nor the decoder gave anything; the markers are then
    // still there for Refresh to write back.
    sound.SetAnalysis(std::move(analysis));
    m_analysisPath = analysisPath;
}

void LoadSound::SaveAnalysis(const SoundAnalysis& analysis, const std::string& fileName)
{
    // Built exactly as ImportStream builds the path it loads from; if the two differed, the cache
    // would not be found and the sound would be analysed again at each import.
    const std::string besideTheSound = PackagedResourceFile::GetListedName(fileName, kAnalysisExtension);
    if (!Core::GetActiveArchive())
    {
        // Reading the disk: the cache goes beside the sound.
        (void)analysis.SaveToFile(besideTheSound);
        return;
    }
    // With an archive active the cache goes to the project folder, so without a document or a
    // folder it is not saved. Nor is a failed write reported: the analysis in memory is used
    // either way.
    const Document* document = Document::GetCurrent();
    if (!document || document->GetProjectFolder().empty())
        return;
    // The sound's folder below the project folder; names that would lead
    // out of it are refused by the writer.
    const std::vector<uint8_t> bytes = analysis.ToBytes();
    (void)PackagedResourceFile::WriteBytes(besideTheSound, bytes.data(), bytes.size());
}

} // namespace Halvenmark::FXBase
