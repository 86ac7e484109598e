// The operating system's camera permission as the video feed page sees it: a status that may be
// unknowable, and a request whose answer comes back on the GUI thread. The program's port reads
// Qt's application permission API where the Qt build offers a camera permission; with any other
// Qt (6.4 among them) it has no status to give, and the page lists the cameras at once.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace spotwright::ui::qml_shell {

enum class CameraPermissionStatus { Undetermined, Granted, Denied };

// "undetermined", "granted", "denied"; "none" for no status.
QString camera_permission_status_text(const std::optional<CameraPermissionStatus>& status);

class CameraPermissionPort {
public:
    virtual ~CameraPermissionPort() = default;
    // Nothing when no check can be made (no application object, or no permission system). May throw.
    virtual std::optional<CameraPermissionStatus> status() const = 0;
    // Asks the user; `answered` runs on `context`'s thread once the answer is in (not when
    // `context` is gone first). May throw.
    virtual void request(QObject* context, std::function<void()> answered) = 0;
};

// The program's port for the Qt it was built with.
std::shared_ptr<CameraPermissionPort> make_program_camera_permission_port();

}  // namespace spotwright::ui::qml_shell
