#include "platform/headless_platform.h"

namespace glimra {

void HeadlessPlatform::SetGadgetImage(int gadget, BitmapHandle image) {
    shown.push_back({gadget, image, image ? image->width : 0, image ? image->height : 0});
}

void HeadlessPlatform::ShowMessage(const std::string& title, const std::string& text) {
    messages.push_back({title, text});
}

}  // namespace glimra
