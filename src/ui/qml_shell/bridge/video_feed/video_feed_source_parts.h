// What the parts of the video feed page that edit the current zone's source drafts (NDI discovery
// and selection, the local cameras) are handed by the page. GUI thread only.
#pragma once

#include <QString>
#include <functional>

#include "ui/qml_shell/bridge/video_feed/video_source_record.h"

namespace spotwright::ui::qml_shell {

struct VideoFeedSourceParts {
    // The page's drafts of the current zone; they outlive the part.
    SourceDrafts& drafts;
    // Shows the source error (masked); an empty text clears it.
    std::function<void(const QString& text)> set_source_error;
    // Routes the preview after a draft changed.
    std::function<void()> refresh_preview;
};

}  // namespace spotwright::ui::qml_shell
