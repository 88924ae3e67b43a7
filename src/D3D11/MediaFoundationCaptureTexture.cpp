/*
 * Hands captured frames from the capture thread to the render thread through m_ring, which does
 * the copying and uploading. The three flags affect nothing but the log, and each is used by one
 * of the two threads.
 */
#include "D3D11/MediaFoundationCaptureTexture.h"

#include "Base/LogMessage.h"

namespace Halvenmark::D3D11 {

bool MediaFoundationCaptureTexture::Create(uint32_t width, uint32_t height)
{
    HM_INFO() << "Creating Media Foundation textures : " << width << " x " << height << ", " << kFormatNumber;
    if (!m_ring.Create(width, height))
        return false;
    HM_INFO() << "Created Media Foundation textures.";
    return true;
}

bool MediaFoundationCaptureTexture::UpdateTexture(const uint8_t* source, uint64_t byteCount)
{
    // Only the capture thread writes and reads the flag.
    const bool first = m_firstUpdate;
    m_firstUpdate = false;
    if (first)
    {
        HM_INFO() << "UpdateTexture ";
        HM_INFO() << m_ring.DescribeWrite(source, byteCount);
    }
    m_ring.Write(source, byteCount);
    if (first)
        HM_INFO() << "UpdateTexture done";
    return true;
}

void MediaFoundationCaptureTexture::UploadFrame()
{
    // Returns before m_firstUpload is cleared, so the first-request messages wait until there is a
    // texture.
    if (!m_ring.GetTexture())
        return;
    const bool first = m_firstUpload;
    m_firstUpload = false;
    if (first)
        HM_INFO() << "Requesting first capture frame.";
    // Upload must stay on the left: once m_firstSend is false, the reverse order would skip it and
    // the texture would stop changing. The separate flag allows for early requests that send
    // nothing.
    if (m_ring.Upload() && m_firstSend)
    {
        m_firstSend = false;
        HM_INFO() << "Sending first capture frame.";
    }
    if (first)
        HM_INFO() << "Done requesting first capture frame.";
}

} // namespace Halvenmark::D3D11
