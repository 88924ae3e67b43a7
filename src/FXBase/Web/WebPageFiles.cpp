#include "FXBase/Web/WebPageFiles.h"

#include <cstring>

namespace Halvenmark {
// The page's text files, embedded from WebPage/ at build time.
namespace EmbeddedEffectText {
extern const char kWebPageIndexSource[];
extern const char kWebPageCssSource[];
extern const char kWebPageGuiSource[];
extern const char kWebPageOoSource[];
extern const char kWebPageMiscSource[];
} // namespace EmbeddedEffectText
// The colour wheel, drawn at build time.
namespace FXBase::WebPage {
extern const uint8_t kColourWheelPng[];
extern const size_t kColourWheelPngSize;
} // namespace FXBase::WebPage
} // namespace Halvenmark

namespace Halvenmark::FXBase {

namespace {

constexpr const char* kScript = "application/x-javascript";

WebPageFile Text(const char* path, const char* contentType, const char* text)
{
    return {path, contentType, reinterpret_cast<const uint8_t*>(text), std::strlen(text)};
}

} // namespace

const WebPageFile* FindWebPageFile(const std::string& path)
{
    using namespace EmbeddedEffectText;
    static const WebPageFile kFiles[] = {
        Text("/", "text/html", kWebPageIndexSource),
        Text("/index.html", "text/html", kWebPageIndexSource),
        Text("/gui.css", "text/css", kWebPageCssSource),
        Text("/gui.js", kScript, kWebPageGuiSource),
        Text("/oo.js", kScript, kWebPageOoSource),
        Text("/misc.js", kScript, kWebPageMiscSource),
        {"/colorwheel.png", "image/png", WebPage::kColourWheelPng, WebPage::kColourWheelPngSize},
    };
    for (const WebPageFile& file : kFiles)
        if (path == file.path)
            return &file;
    return nullptr;
}

} // namespace Halvenmark::FXBase
