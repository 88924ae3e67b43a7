/*
 * Opens a movie or image sequence by its extension, answers questions about it and gives out its
 * frames, and holds the importer that creates such a resource from stored properties.
 * LoadMovie::OnImport makes the VideoResource and calls Open, which hands over to one reader per
 * format. That reader is owned by its own member, and m_video is a bare pointer to it. Movies
 * whose .mov codec is decoded here have no m_video, only m_movFile and m_prefetcher, so the
 * queries test both paths. Where there is a prefetcher, it supplies the preview frames ahead of
 * m_video.
 */
#include "FwdFX/Resources/MediaResources.h"

#include <cmath>
#include <cstdio>

#include "Base/LogMessage.h"
#include "Core/File/BaseFileStream.h"
#include "Core/File/FileStream.h"
#include "Core/System/StringUtils.h"
#include "Core/System/Video.h"
#include "Core/Video/MovFile.h"
#include "D3D11/Movie/AviVfw.h"
#include "D3D11/Movie/DXVFile.h"
#include "D3D11/Movie/ImageSequence.h"
#include "D3D11/Movie/QRV16File.h"
#include "D3D11/Movie/Quicktime.h"
#include "D3D11/Movie/VideoStreamPrefetcher.h"
#include "D3D11/Texture.h"
#include "FXBase/Document/Document.h"
#include "FXBase/Document/Effect.h"
#include "FXBase/Document/Node.h"
#include "FXBase/Loader/ProjectText.h"
#include "FXBase/Property/Property.h"
#include "FwdFX/Resources/ImportSteps.h"

#include <utility>

namespace Halvenmark::FwdFX {

namespace {

// The .mov codecs the program decodes itself, with the text that follows
// "Quicktime" in the resource's description.
struct MovCodecText
{
    // Compared exactly with an already lower-cased tag, so an entry with a capital letter would
    // not match.
    const char* tag;
    // Starts with a space because it is appended directly: "hapq" gives "Quicktime HAPQ". An empty
    // suffix leaves plain "Quicktime".
    const char* suffix;
};
constexpr MovCodecText kPrefetchedMovCodecs[] = {
    {"dxdi", " DXV"},       {"hap1", " HAP"},       {"hap", " HAP"},       {"hapm", " HAP"},
    {"hapq", " HAPQ"},      {"hapy", " HAPQ"},      {"hap alpha", " HAP-Alpha"},
    {"hap5", " HAP-Alpha"}, {"vzq4", ""},           {"vkrt", " QuilmLC"},  {"jpeg", " PhotoJPEG"},
};

// Null means the codec is not in the table, which sends the movie to the general reader. A match
// points into the constant table and stays valid for the whole run.
const MovCodecText* FindPrefetchedMovCodec(const std::string& tag)
{
    for (const MovCodecText& codec : kPrefetchedMovCodecs)
    {
        if (tag == codec.tag)
            return &codec;
    }
    return nullptr;
}

// Expects the extension in lower case with its dot, so callers pass it through ToLower first.
bool IsImageSequenceExtension(const std::string& extension)
{
    for (const char* known : {".png", ".jpg", ".tga", ".tif", ".dds", ".hdr", ".bmp", ".exr"})
    {
        if (extension == known)
            return true;
    }
    return false;
}

// Probes by really opening the file, so the answer depends on where this thread's streams look at
// that moment. Open therefore sets up its disk scope before the search that uses this.
bool MovieFileOpens(const std::string& path)
{
    Core::FileStream stream;
    return stream.Open(path, true);
}

// Writes a node's attribute when it has it and tells the node.
void SetVideoAttribute(FXBase::Node* node, const char* name, const std::string& value)
{
    FXBase::Property* property = node->FindNodeProperty("Attributes", name);
    if (!property)
        return;
    // The value goes in before the node is told, so that the node finds the new text when it
    // reacts.
    property->SetValueString(value);
    node->OnPropertyChanged(property);
}

} // namespace

VideoResource::VideoResource(FXBase::ResourceImporter* importer) : FXBase::Resource(importer) {}

VideoResource::~VideoResource()
{
    // The prefetcher's thread reads the readers: it stops first.
    m_prefetcher.reset();
    // Only a view of a reader owned by another member, so it is cleared, not deleted; the owners
    // free the readers when the members go.
    m_video = nullptr;
}

// Takes ownership of a video made elsewhere and makes it the current one. The previously given
// video is destroyed by the assignment, so m_video is set again at once; passing null leaves no
// current video.
void VideoResource::SetVideo(std::unique_ptr<Core::Video> video)
{
    m_givenVideo = std::move(video);
    m_video = m_givenVideo.get();
}

std::string VideoResource::GetName() const
{
    std::string name = Core::GetPathWithoutDrive(m_filename);
    if (!IsLoaded())
        name += " <Failed to load>";
    return name;
}

// The prefetcher and m_movFile have to be tested beside m_video: a .mov decoded here loads without
// ever setting m_video. Image sequences and QRV files count through m_video.
bool VideoResource::IsLoaded() const
{
    return m_quicktime || m_prefetcher || m_movFile || m_dxv || m_avi || m_video;
}

// An empty or failed resource still answers a rate, the default, which AssignToNode then writes to
// the node.
float VideoResource::GetFrameRate() const
{
    if (m_video)
        return m_video->m_frameRate;
    if (m_movFile)
        return m_movFile->GetFrameRateFloat();
    return kDefaultFrameRate;
}

std::string VideoResource::GetInfoText() const
{
    char text[512];
    // The specific readers are tested before m_video because AVI and DXV set m_video too, and DXV
    // has a shorter text without rate and frame count. A prefetched .mov of 250 frames might read
    // "Quicktime HAP 1920 x 1080 @ 25.00, 250 Frames". Without a reader the text is empty, even
    // though m_codecText may be set.
    if (m_avi)
        std::snprintf(text, sizeof(text), "%s %d x %d @ %.2f, %d Frames", m_codecText.c_str(), m_avi->m_width,
                      m_avi->m_height, double(m_avi->m_frameRate), m_avi->m_numFrames);
    else if (m_dxv)
        std::snprintf(text, sizeof(text), "%s %d x %d", m_codecText.c_str(), m_dxv->m_width, m_dxv->m_height);
    else if (m_movFile)
        std::snprintf(text, sizeof(text), "%s %u x %u @ %.2f, %d Frames", m_codecText.c_str(), m_movFile->GetWidth(),
                      m_movFile->GetHeight(), m_movFile->GetFrameRate(), m_movFile->GetNumFrames());
    else if (m_video)
        std::snprintf(text, sizeof(text), "%s %d x %d @ %.2f, %d Frames", m_codecText.c_str(), m_video->m_width,
                      m_video->m_height, double(m_video->m_frameRate), m_video->m_numFrames);
    else
        return {};
    return text;
}

// Leaves info untouched and returns false when nothing is loaded.
bool VideoResource::GetMediaInfo(FXBase::VideoInfo& info) const
{
    if (m_video)
        info = {m_video->m_width, m_video->m_height, double(m_video->m_frameRate), 0.0, m_video->m_numFrames};
    else if (m_movFile)
        info = {int32_t(m_movFile->GetWidth()), int32_t(m_movFile->GetHeight()), m_movFile->GetFrameRate(), 0.0,
                m_movFile->GetNumFrames()};
    else
        return false;
    // In hundredths of a second.
    info.duration = info.frameRate > 0.0 ? std::ceil(double(info.frameCount) / info.frameRate * 100.0) : 0.0;
    return true;
}

// Binds the movie only to a video loader effect and silently ignores any other node. The link is
// the resource's id as decimal text, and the rate goes in beside it, 25 as "25.000000".
void VideoResource::AssignToNode(FXBase::Node* node)
{
    if (!node || node->GetNodeKind() != FXBase::Node::kKindEffect)
        return;
    const auto* effect = dynamic_cast<const FXBase::Effect*>(node);
    if (!effect || effect->GetClassInfo().classId != kVideoLoaderClassId)
        return;
    SetVideoAttribute(node, "Video", std::to_string(GetId()));
    char rate[64];
    std::snprintf(rate, sizeof(rate), "%f", double(GetFrameRate()));
    SetVideoAttribute(node, "Frame Rate", rate);
}

// Does nothing for readers without a prefetcher, such as AVI and the general Quicktime reader.
void VideoResource::Prefetch(int32_t first, int32_t count)
{
    if (m_prefetcher)
        m_prefetcher->Prefetch(first, count);
}

D3D11::Texture* VideoResource::PreviewFrame(int32_t frame)
{
    if (m_prefetcher)
    {
        // Asks for the frame and the one after it before fetching.
        m_prefetcher->Prefetch(frame, 2);
        const int32_t slot = m_prefetcher->FetchFrame(frame, true);
        const D3D11::VideoStreamCacheFrame* cacheFrame = m_prefetcher->GetCacheFrame(slot);
        // No cache frame for the slot means no preview, reported as null.
        return cacheFrame ? cacheFrame->GetTexture() : nullptr;
    }
    if (!m_video)
        return nullptr;
    m_video->SetFrame(float(frame), 25.0f, 0.04f, false);
    return m_video->GetTexture();
}

std::string VideoResource::FindOfflinePath(const std::string& path) const
{
    if (MovieFileOpens(path))
        return path;
    const FXBase::Document* document = FXBase::Document::GetCurrent();
    if (!document || document->GetPath().empty())
        return path;
    std::string projectDrive, projectDirectory, projectName, projectExtension;
    Core::SplitPath(document->GetPath(), projectDrive, projectDirectory, projectName, projectExtension);
    std::string drive, directory, name, extension;
    Core::SplitPath(path, drive, directory, name, extension);
    for (const std::string& candidate :
         {projectDrive + projectDirectory + name + extension, projectDrive + directory + name + extension})
    {
        if (MovieFileOpens(candidate))
            return candidate;
    }
    return path;
}

bool VideoResource::Open(const std::string& path, bool offline, bool alpha, const float* frameRate)
{
    // Taken from the path as given; FindOfflinePath changes only drive and folder, so the choice
    // of reader still fits the file opened.
    const std::string extension = Core::ToLower(Core::GetExtensionFromPath(path));
    // An offline movie is read from the disk for the whole open, archive
    // or not.
    std::unique_ptr<Core::DiskAccessScope> disk;
    std::string opened = path;
    if (offline && Core::g_mountedArchive)
    {
        disk = std::make_unique<Core::DiskAccessScope>();
        opened = FindOfflinePath(path);
    }
    // Stored before any reader runs, so that a failed movie still shows its name, followed by
    // GetName's failure mark.
    m_filename = opened;
    if (extension == ".avi")
        return OpenAvi(opened, offline, alpha);
    if (extension == ".dxv")
        return OpenDxv(opened, offline);
    if (extension == ".mov" || extension == ".mp4")
        return OpenQuicktimePath(opened, offline);
    if (IsImageSequenceExtension(extension))
        return OpenImageSequence(opened, offline, frameRate);
    if (extension == ".qrv")
        return OpenQrv(opened, offline);
    return false;
}

// A failed reader is dropped again, because IsLoaded counts the mere presence of m_avi. The other
// open methods follow the same rule.
bool VideoResource::OpenAvi(const std::string& path, bool offline, bool alpha)
{
    m_codecText = "AVI";
    m_avi = std::make_unique<D3D11::AviVfw>();
    if (!m_avi->Open(path, alpha, !offline))
    {
        m_avi.reset();
        return false;
    }
    m_video = m_avi.get();
    return true;
}

bool VideoResource::OpenDxv(const std::string& path, bool offline)
{
    m_codecText = "DXV";
    m_dxv = std::make_unique<D3D11::DXVFile>();
    if (!m_dxv->Open(path, 0, offline))
    {
        m_dxv.reset();
        return false;
    }
    m_video = m_dxv.get();
    m_prefetcher = std::make_unique<D3D11::VideoStreamPrefetcher>();
    // A prefetcher that cannot start does not fail the open: m_video already points to the reader,
    // and PreviewFrame falls back to it.
    if (!m_prefetcher->InitForDXV(&m_dxv->GetReader()))
        m_prefetcher.reset();
    return true;
}

// Tries the built-in decoding first: the file must open, have a video track and carry a codec from
// the table. If any of this or the prefetcher's start fails, the same path is opened again with
// the general reader. Only that second way sets m_video.
bool VideoResource::OpenQuicktimePath(const std::string& path, bool /*offline*/)
{
    m_codecText = "Quicktime";
    m_movFile = std::make_unique<Core::MovFile>();
    const MovCodecText* codec = nullptr;
    if (m_movFile->Open(path) && m_movFile->GetVideoTrackCount() > 0)
        codec = FindPrefetchedMovCodec(D3D11::VideoStreamPrefetcher::LowerCodecTag(m_movFile->GetCodecName()));
    if (codec)
    {
        m_prefetcher = std::make_unique<D3D11::VideoStreamPrefetcher>();
        if (m_prefetcher->InitForMovFile(m_movFile.get()))
        {
            m_codecText += codec->suffix;
            return true;
        }
        // Goes before m_movFile, whose pointer it was given.
        m_prefetcher.reset();
    }
    // A codec the program does not decode itself goes to the general reader.
    m_movFile.reset();
    m_quicktime = std::make_unique<D3D11::Quicktime>();
    if (!m_quicktime->Open(path, 0, false))
    {
        m_quicktime.reset();
        return false;
    }
    m_video = m_quicktime.get();
    return true;
}

bool VideoResource::OpenImageSequence(const std::string& path, bool offline, const float* frameRate)
{
    m_codecText = "Image Sequence";
    m_imageSequence = std::make_unique<D3D11::ImageSequence>();
    if (!m_imageSequence->Open(path, 0, offline))
    {
        m_imageSequence.reset();
        return false;
    }
    // The rate comes from the importer and replaces the reader's own before the prefetcher is set
    // up.
    if (frameRate)
        m_imageSequence->m_frameRate = *frameRate;
    m_video = m_imageSequence.get();
    // A sequence without a known width still counts as opened, but gets no prefetcher.
    if (m_imageSequence->m_width > 0)
    {
        m_prefetcher = std::make_unique<D3D11::VideoStreamPrefetcher>();
        if (!m_prefetcher->InitForImageSequence(m_imageSequence.get()))
            m_prefetcher.reset();
    }
    return true;
}

bool VideoResource::OpenQrv(const std::string& path, bool offline)
{
    m_codecText = "QRV16";
    m_qrv = std::make_unique<D3D11::QRV16File>();
    if (!m_qrv->Open(path, 0, offline))
    {
        m_qrv.reset();
        return false;
    }
    m_video = m_qrv.get();
    m_prefetcher = std::make_unique<D3D11::VideoStreamPrefetcher>();
    if (!m_prefetcher->InitForQRV16(&m_qrv->GetReader()))
        m_prefetcher.reset();
    return true;
}

// ---- Importer ---------------------------------------------------------------------------

LoadMovie::LoadMovie()
{
    AddStringProperty("", kFilenamePropertyName, "", &m_filename);
    // A stored video without these values is an offline movie with alpha.
    AddIntProperty("", kOfflinePropertyName, "1", &m_offline);
    AddIntProperty("", kAlphaPropertyName, "1", &m_alpha);
}

LoadMovie::~LoadMovie() = default;

bool LoadMovie::Browse(FXBase::FileDialog* dialog, FXBase::Resource* resource, int32_t /*flags*/)
{
    return BrowseForFilename(dialog, resource, "Load Video",
                             {{"Video Files (*.avi;*.mov;*.mp4;*.dxv;*.qrv)", "*.avi;*.mov;*.mp4;*.dxv;*.qrv"},
                              {"Image Sequences (*.png;*.jpg;*.tga;*.exr)", "*.png;*.jpg;*.tga;*.exr"},
                              {"All Files (*.*)", "*.*"}});
}

bool LoadMovie::AcceptsExtension(const std::string& extension) const
{
    const std::string lower = Core::ToLower(extension);
    return lower == ".avi" || lower == ".mov" || lower == ".mp4" || lower == ".dxv" || lower == ".qrv" ||
           IsImageSequenceExtension(lower);
}

// Lists what the project must carry for this movie: nothing when it is offline or unnamed, every
// frame file for a loaded image sequence, otherwise the one filename.
void LoadMovie::GetFiles(std::vector<std::string>& files) const
{
    if (IsOffline())
        return;
    const std::string filename = GetFilename();
    if (filename.empty())
        return;
    const std::string extension = Core::GetExtensionFromPath(filename);
    if (m_resource && m_resource->GetVideo() &&
        (extension == ".png" || extension == ".jpg" || extension == ".tga" || extension == ".exr" ||
         extension == ".jpeg"))
    {
        if (auto* sequence = dynamic_cast<D3D11::ImageSequence*>(m_resource->GetVideo()))
        {
            for (int32_t i = 0; i < sequence->GetFiles().GetFileCount(); ++i)
                files.push_back(sequence->GetFiles().GetFile(i).path);
            return;
        }
    }
    files.push_back(filename);
}

bool LoadMovie::AlphaWanted() const
{
    // The stored value, read before anything is loaded: the member is only
    // written when the options are evaluated.
    const FXBase::Property* alpha = FindProperty("", kAlphaPropertyName);
    // A missing property means no alpha; "1" turns it on, "0" or a negative value does not.
    return alpha && FXBase::ProjectText::ParseFloat(alpha->GetValueString()) > 0.0;
}

bool LoadMovie::OnImport(Core::Ref<FXBase::Resource>& out)
{
    ImportSteps::CheckDocument(kSourceName);
    auto* resource = new VideoResource(this);
    // Adopts the reference that new created, without adding another. It happens before Open, so
    // out owns the resource on every way out.
    out.Reset(resource, Core::AdoptRef);
    m_resource = resource;
    const std::string filename = GetFilename();
    // A movie without a filename is a successful import of an empty resource.
    if (filename.empty())
        return true;
    // A movie that does not open leaves an empty resource in the document.
    if (!resource->Open(filename, IsOffline(), AlphaWanted(), &m_frameRate))
        return ImportSteps::EndFailedLoad(ImportSteps::FailurePolicy::kKeep, kSourceName, "unable to load video file: ",
                                          filename, out);
    return true;
}

} // namespace Halvenmark::FwdFX
