/*
 * Turns the raw key events of the target item into one held and one released signal per real key
 * press, by holding each release back for a grace time. A first press enters _held; a release
 * waits in _releases until a press of the same key withdraws it or expire makes it final. Each
 * waiting release belongs to a key in _held, and a key has at most one.
 */
#include "ui/qml_shell/bridge/video_feed/ptz_key_hold.h"

#include <QKeyEvent>
#include <QQuickItem>
#include <algorithm>
#include <array>
#include <optional>

namespace spotwright::ui::qml_shell {

namespace {

// Pan, tilt and zoom directions, each -1, 0 or 1; empty for a key that moves nothing.
std::optional<std::array<double, 3>> move_of(int key) {
    switch (key) {
        case Qt::Key_Left:
            return std::array{-1.0, 0.0, 0.0};
        case Qt::Key_Right:
            return std::array{1.0, 0.0, 0.0};
        case Qt::Key_Up:
            return std::array{0.0, 1.0, 0.0};
        case Qt::Key_Down:
            return std::array{0.0, -1.0, 0.0};
        case Qt::Key_Plus:
        case Qt::Key_Equal:
        case Qt::Key_PageUp:
            return std::array{0.0, 0.0, 1.0};
        case Qt::Key_Minus:
        case Qt::Key_Underscore:
        case Qt::Key_PageDown:
            return std::array{0.0, 0.0, -1.0};
        default:
            return std::nullopt;
    }
}

// The key's scan code where the platform gives one, else its key with the two characters one key
// carries on most layouts taken as one.
QString source_of(const QKeyEvent& key) {
    // Without a scan code, "-" and "_" both give "key45". The prefixes keep scan codes and key
    // codes from being mistaken for each other.
    if (key.nativeScanCode() != 0) return QStringLiteral("scan%1").arg(key.nativeScanCode());
    int code = key.key();
    if (code == Qt::Key_Equal) code = Qt::Key_Plus;
    if (code == Qt::Key_Underscore) code = Qt::Key_Minus;
    return QStringLiteral("key%1").arg(code);
}

}  // namespace

PtzKeyHold::PtzKeyHold(QObject* parent) : QObject(parent) {
    _elapsed.start();
    _timer.setSingleShot(true);
    _timer.setTimerType(Qt::PreciseTimer);
    connect(&_timer, &QTimer::timeout, this, &PtzKeyHold::expire);
}

QQuickItem* PtzKeyHold::target() const {
    return _target;
}

void PtzKeyHold::setTarget(QQuickItem* item) {
    if (item == _target) return;
    if (_target) _target->removeEventFilter(this);
    // The old item's releases will no longer be seen, so its holds would never end; they are
    // dropped without released signals.
    clear();
    _target = item;
    if (_target) _target->installEventFilter(this);
    emit targetChanged();
}

void PtzKeyHold::clear() {
    _held.clear();
    _releases.clear();
    _timer.stop();
}

void PtzKeyHold::use_clock(std::function<qint64()> clock) {
    _clock = std::move(clock);
    _timer.stop();
}

qint64 PtzKeyHold::now() const {
    return _clock ? _clock() : _elapsed.elapsed();
}

bool PtzKeyHold::eventFilter(QObject* watched, QEvent* event) {
    if (watched != _target) return false;
    if (event->type() == QEvent::KeyPress) return key_event(static_cast<QKeyEvent*>(event), true);
    if (event->type() == QEvent::KeyRelease) return key_event(static_cast<QKeyEvent*>(event), false);
    return false;
}

bool PtzKeyHold::key_event(QKeyEvent* key, bool press) {
    const QString source = source_of(*key);
    // Looked up before move_of, so a held key that now reads as something else still reaches its
    // release.
    if (!_held.contains(source)) {
        const auto move = move_of(key->key());
        if (!move) return false;
        key->accept();
        // A repeat of a key held before the pad had focus, or a stray release: nothing to start.
        if (!press || key->isAutoRepeat()) return true;
        _held.insert(source);
        emit held(source, (*move)[0], (*move)[1], (*move)[2]);
        return true;
    }
    key->accept();
    if (key->isAutoRepeat()) return true;
    // A press: the key repeats, and the release just before, if any, was part of it.
    _releases.removeIf([&](const Release& r) { return r.source == source; });
    if (!press) _releases.append(Release{source, now() + RELEASE_GRACE_MS});
    schedule();
    return true;
}

void PtzKeyHold::expire() {
    const qint64 time = now();
    QStringList ended;
    // Checking the front is enough, as every release waits equally long and the list is in order
    // of arrival.
    while (!_releases.isEmpty() && _releases.front().due <= time) {
        ended << _releases.front().source;
        _held.remove(_releases.front().source);
        _releases.pop_front();
    }
    schedule();
    // Emitted last, from a local list: a slot may call clear or setTarget, which change the
    // members the loop above works on.
    for (const QString& source : ended) emit released(source);
}

void PtzKeyHold::schedule() {
    if (_clock) return;
    if (_releases.isEmpty()) {
        _timer.stop();
        return;
    }
    // Aims at the earliest release; one already overdue gets 0, since a timer takes no negative
    // interval.
    _timer.start(static_cast<int>(std::max<qint64>(0, _releases.front().due - now())));
}

}  // namespace spotwright::ui::qml_shell
