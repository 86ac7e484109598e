/*
 * Chooses at build time between a port that forwards to Qt's permission calls and one that has no
 * permission system behind it. An empty status means that no check was possible, which differs
 * from Undetermined, where the user can still be asked. Where status gives nothing, request
 * throws, so callers read status first.
 */
#include "ui/qml_shell/bridge/video_feed/camera_permission.h"

#include <QCoreApplication>
#include <QtGlobal>
#include <stdexcept>

#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
#include <QPermissions>
#endif

namespace spotwright::ui::qml_shell {

QString camera_permission_status_text(const std::optional<CameraPermissionStatus>& status) {
    if (!status) return QStringLiteral("none");
    switch (*status) {
        case CameraPermissionStatus::Granted:
            return QStringLiteral("granted");
        case CameraPermissionStatus::Denied:
            return QStringLiteral("denied");
        // Shares the final return, which also covers a value outside the enumerators.
        case CameraPermissionStatus::Undetermined:
            break;
    }
    return QStringLiteral("undetermined");
}

namespace {

// Without a camera permission type there is nothing to read and nothing to ask.
class NoPermissionSystem final : public CameraPermissionPort {
public:
    std::optional<CameraPermissionStatus> status() const override { return std::nullopt; }
    void request(QObject*, std::function<void()>) override {
        // Throws instead of returning quietly, as `answered` will not run and a caller would wait
        // for it in vain.
        throw std::runtime_error("this Qt build has no camera permission");
    }
};

#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
#if QT_CONFIG(permissions)
class QtCameraPermission final : public CameraPermissionPort {
public:
    std::optional<CameraPermissionStatus> status() const override {
        auto* app = QCoreApplication::instance();
        if (!app) return std::nullopt;
        switch (app->checkPermission(QCameraPermission{})) {
            case Qt::PermissionStatus::Granted:
                return CameraPermissionStatus::Granted;
            case Qt::PermissionStatus::Denied:
                return CameraPermissionStatus::Denied;
            case Qt::PermissionStatus::Undetermined:
                break;
        }
        return CameraPermissionStatus::Undetermined;
    }
    void request(QObject* context, std::function<void()> answered) override {
        auto* app = QCoreApplication::instance();
        if (!app) throw std::runtime_error("no application object");
        // The permission object is dropped: `answered` only says that the user has decided, and
        // the outcome is read through status().
        app->requestPermission(QCameraPermission{}, context,
                               [answered = std::move(answered)](const QPermission&) { answered(); });
    }
};
// Defined beside the class, under the same conditions, so the factory below cannot name a class
// that this build leaves out.
#define SPOTWRIGHT_QT_CAMERA_PERMISSION 1  // NOLINT: local to this file, selects the port below
#endif
#endif

}  // namespace

std::shared_ptr<CameraPermissionPort> make_program_camera_permission_port() {
#ifdef SPOTWRIGHT_QT_CAMERA_PERMISSION
    return std::make_shared<QtCameraPermission>();
#else
    return std::make_shared<NoPermissionSystem>();
#endif
}

}  // namespace spotwright::ui::qml_shell
