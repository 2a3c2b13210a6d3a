// An in-memory platform that records every call, so that the core and the
// shell can be driven event by event in tests, without a display.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace glimra {

class HeadlessPlatform : public Platform {
public:
    struct Shown {
        int gadget;
        BitmapHandle image;
        std::int64_t width;
        std::int64_t height;
    };
    struct Message {
        std::string title;
        std::string text;
    };

    void SetGadgetImage(int gadget, BitmapHandle image) override;
    void ShowMessage(const std::string& title, const std::string& text) override;

    std::vector<Shown> shown;
    std::vector<Message> messages;
};

}  // namespace glimra
