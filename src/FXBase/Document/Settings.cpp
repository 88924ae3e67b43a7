/*
 * Resets settings to their defaults while carrying some fields over, keeps the author list free of
 * repeats, and writes the settings block of the project text. Saving follows the key table: keys
 * before the progress resources entry are written one at a time, that entry is filled from the
 * document's scenes, and the rest go through a helper that may consume several keys at once. The
 * order of the table therefore decides the order and nesting of the text.
 */
#include "FXBase/Document/Settings.h"

#include <strings.h>

#include <algorithm>

#include "Base/LogMessage.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Loader/ProjectText.h"
#include "FXBase/Loader/SaveContext.h"
#include "FXBase/Document/Scene.h"
#include "FXBase/Document/SettingsKeys.h"
#include "FXBase/Resource/ResourceIdIterators.h"

namespace Halvenmark::FXBase {

namespace {

// The ids the document's first progress scene uses, joined by ",".
std::string ProgressResourceText(const Document* document)
{
    if (!document)
        return {};
    for (uint32_t i = 0; i < document->GetNumScenes(); ++i)
    {
        Scene* scene = document->GetScene(i);
        if (!scene->IsProgress())
            continue;
        CollectResourceIds collect;
        scene->Iterate(&collect);
        std::string text;
        for (uint32_t id : collect.GetIds())
        {
            if (!text.empty())
                text += ',';
            ProjectText::AppendInt(text, id);
        }
        // The first progress scene decides, even when it uses no ids; later ones are not looked
        // at. Ids 3 and 7 give "3,7".
        return text;
    }
    return {};
}

// Writes the record key at k; a record with children writes them too and
// leaves k at the last.
bool SaveRecordKey(const Settings& settings, SaveContext* saveContext, std::span<const SettingsKeys::Key> keys,
                   size_t& k)
{
    Core::Stream* s = saveContext->GetStream();
    const SettingsKeys::Key& key = keys[k];
    using ProjectText::Write;
    switch (key.form)
    {
    case SettingsKeys::Form::kExportProfile:
        return settings.m_exportVideoProfile.Save(saveContext);
    case SettingsKeys::Form::kAuthors:
    {
        if (settings.m_authors.empty())
            return true;
        bool ok = Write(s, "\t\t<AuthorData>\n");
        for (const std::string& author : settings.m_authors)
            ok = ok && Write(s, "\t\t\t<Author name=\"%s\" />\n", {author});
        return ok && Write(s, "\t\t</AuthorData>\n");
    }
    case SettingsKeys::Form::kMidiMap:
    {
        const std::string format = SettingsKeys::FormatOf(key);
        bool ok = true;
        for (int32_t i = 0; i < Settings::kMidiMapSize && ok; ++i)
            ok = Write(s, format.c_str(), {i, settings.m_audio.m_midiMap[i]});
        return ok;
    }
    default:
        break;
    }
    if (!SettingsKeys::WriteKey(s, key, settings))
        return false;
    // A child key returns here, so records nest one level deep.
    if (key.child || k + 1 >= keys.size() || !keys[k + 1].child)
        return true;
    // A record with children: they follow it, and its closing line ends them.
    bool ok = true;
    // With a record at 10, children at 11 and 12 and a plain key at 13, this leaves k at 12 and
    // the caller's own step moves on to 13.
    while (ok && k + 1 < keys.size() && keys[k + 1].child)
        ok = SaveRecordKey(settings, saveContext, keys, ++k);
    return ok && Write(s, "\t\t</%s>\n", {key.name});
}

} // namespace

// Fields not named here fall back to their defaults, so a new field that must survive a reset has
// to be added to this list.
void Settings::ResetToDefaults()
{
    Settings fresh;
    fresh.m_progressResources = std::move(m_progressResources);
    fresh.m_shaderCombinations = std::move(m_shaderCombinations);
    fresh.m_kinect = m_kinect;
    fresh.m_kinect2 = m_kinect2;
    fresh.m_realSense = m_realSense;
    fresh.m_spout = m_spout;
    fresh.m_artnet.m_transportChannel = m_artnet.m_transportChannel;
    fresh.m_artnet.m_layerSelectionChannel = m_artnet.m_layerSelectionChannel;
    fresh.m_videoInDevice.m_captureMethod = m_videoInDevice.m_captureMethod;
    fresh.m_headMounted.m_useEyeLevel = m_headMounted.m_useEyeLevel;
    fresh.m_exportVideoProfile = std::move(m_exportVideoProfile);
    *this = std::move(fresh);
}

void Settings::AddAuthor(const std::string& name)
{
    // Case is ignored and the first spelling stays: after "Studio", adding "STUDIO" changes
    // nothing.
    for (const std::string& author : m_authors)
        if (strcasecmp(author.c_str(), name.c_str()) == 0)
            return;
    m_authors.push_back(name);
}

bool Settings::Save(SaveContext* saveContext, const Document* document) const
{
    if (!saveContext)
    {
        HM_ERROR() << "invalid saveCtx";
        return false;
    }
    Core::Stream* s = saveContext->GetStream();
    if (!s)
    {
        HM_ERROR() << "invalid scriptStream";
        return false;
    }
    const std::span<const SettingsKeys::Key> keys = SettingsKeys::Keys();
    bool ok = ProjectText::Write(s, "\t<Settings>\n");
    size_t k = 0;
    // Stops with k on the progress resources entry, or at the end of the table if it has none.
    for (; k < keys.size() && keys[k].form != SettingsKeys::Form::kProgressResources; ++k)
        ok = ok && SettingsKeys::WriteKey(s, keys[k], *this);
    const std::string progress = ProgressResourceText(document);
    // Without any ids the entry is left out entirely.
    if (ok && !progress.empty() && k < keys.size())
        ok = ProjectText::Write(s, SettingsKeys::FormatOf(keys[k]).c_str(), {progress});
    if (!ok)
        return false;
    // The records after the progress resources do not decide the block's
    // result.
    ok = true;
    // Steps over the progress resources entry first. A failed record ends the loop, but the
    // closing line is still written.
    for (++k; k < keys.size() && ok; ++k)
        ok = SaveRecordKey(*this, saveContext, keys, k);
    return ProjectText::Write(s, "\t</Settings>\n");
}

} // namespace Halvenmark::FXBase
