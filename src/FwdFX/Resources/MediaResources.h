#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Base/Ref.h"
#include "FXBase/Resource/Resource.h"
#include "FXBase/Resource/ResourceImporter.h"

namespace Halvenmark::Core {
class MovFile;
class Video;
} // namespace Halvenmark::Core
namespace Halvenmark::D3D11 {
class AviVfw;
class DXVFile;
class ImageSequence;
class QRV16File;
class Quicktime;
class Texture;
class VideoStreamPrefetcher;
} // namespace Halvenmark::D3D11

namespace Halvenmark::FwdFX {

// A movie of the document: it opens the file once with the reader its
// extension picks (AVI, DXV, QRV16, image sequences, .mov and .mp4 through
// the program's own block codecs or else the general decoder), keeps a
// prefetcher for the streamed formats, and owns the video that image nodes
// step and show. A resource may also be handed a video of any kind.
class VideoResource : public FXBase::Resource
{
public:
    static constexpr const char* kClassId = "B74168AF-AF38-4280-A424-AED06B84F300";
    static constexpr const char* kVideoLoaderClassId = "5C8AF616-ED13-4b88-A967-91ED9186E18F";
    static constexpr float kDefaultFrameRate = 30.0f;

    explicit VideoResource(FXBase::ResourceImporter* importer);
    ~VideoResource() override;

    const char* GetClassId() const override { return kClassId; }
    // The opened path without drive; " <Failed to load>" follows it when no
    // reader opened.
    std::string GetName() const override;
    std::string GetTypeName() const override { return "Video"; }
    std::string GetInfoText() const override;
    std::string GetDefaultNodeClassId() const override { return kVideoLoaderClassId; }
    // A "Video Loader" gets "Video" = the id and "Frame Rate" = the movie's.
    void AssignToNode(FXBase::Node* node) override;
    bool IsLoaded() const override;
    bool GetMediaInfo(FXBase::VideoInfo& info) const override;
    int32_t GetCategory() const override { return kCategoryOther; }
    void Prefetch(int32_t first, int32_t count) override;

    // Opens the movie by the path's extension. offline: read from the disk
    // (looked for beside the project too) even while an archive is mounted;
    // alpha: an AVI keeps its alpha; frameRate (or null): an image
    // sequence's rate. False, with every reader that failed deleted, when
    // nothing opened.
    bool Open(const std::string& path, bool offline, bool alpha, const float* frameRate);

    // The reader that SetFrame steps, or null (a .mov read through the
    // prefetcher has none).
    Core::Video* GetVideo() const { return m_video; }
    void SetVideo(std::unique_ptr<Core::Video> video);
    D3D11::VideoStreamPrefetcher* GetPrefetcher() const { return m_prefetcher.get(); }
    Core::MovFile* GetMovFile() const { return m_movFile.get(); }
    const std::string& GetCodecText() const { return m_codecText; }
    // The movie's frames per second, kDefaultFrameRate without a movie.
    float GetFrameRate() const;
    // Shows frame n: through the prefetcher (two frames prefetched, frame n
    // fetched, waiting) or by stepping the video. The frame's texture, or
    // null.
    D3D11::Texture* PreviewFrame(int32_t frame);

    std::string m_filename;

private:
    bool OpenAvi(const std::string& path, bool offline, bool alpha);
    bool OpenDxv(const std::string& path, bool offline);
    bool OpenQuicktimePath(const std::string& path, bool offline);
    bool OpenImageSequence(const std::string& path, bool offline, const float* frameRate);
    bool OpenQrv(const std::string& path, bool offline);
    // The disk path an offline movie is found at: the path, else the file
    // beside the project, else its own folder on the project's drive.
    std::string FindOfflinePath(const std::string& path) const;

    // The prefetcher goes first on destruction: it reads from the readers.
    std::unique_ptr<D3D11::Quicktime> m_quicktime;
    std::unique_ptr<D3D11::AviVfw> m_avi;
    std::unique_ptr<D3D11::DXVFile> m_dxv;
    std::unique_ptr<D3D11::QRV16File> m_qrv;
    std::unique_ptr<D3D11::ImageSequence> m_imageSequence;
    std::unique_ptr<Core::MovFile> m_movFile;
    std::unique_ptr<Core::Video> m_givenVideo;
    Core::Video* m_video = nullptr;
    std::unique_ptr<D3D11::VideoStreamPrefetcher> m_prefetcher;
    std::string m_codecText;
};

// The "Video" importer: "Filename", "Resource Offline" and "Alpha".
class LoadMovie : public FXBase::ResourceImporter
{
public:
    static constexpr const char* kAlphaPropertyName = "Alpha";
    static constexpr const char* kSourceName = "LoadMovie";

    LoadMovie();
    ~LoadMovie() override;

    bool Browse(FXBase::FileDialog* dialog, FXBase::Resource* resource, int32_t flags) override;
    bool AcceptsExtension(const std::string& extension) const override;
    void GetFiles(std::vector<std::string>& files) const override;

    // An image sequence's frames per second.
    float m_frameRate = VideoResource::kDefaultFrameRate;

protected:
    bool OnImport(Core::Ref<FXBase::Resource>& out) override;

private:
    bool AlphaWanted() const;

    int32_t m_offline = 0;
    int32_t m_alpha = 0;
    std::string m_filename;
    VideoResource* m_resource = nullptr;
};

} // namespace Halvenmark::FwdFX
