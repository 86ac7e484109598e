// The PTZ move pad's keys, "PtzKeyHold" in the QML module "Spotwright" 1.0: it reads the key events
// of its target item and says which PTZ keys are held. An arrow key pans or tilts, + (=, Page Up)
// and - (_, Page Down) zoom.
//
// A key is known by its code (the scan code where the platform gives one): its release ends its hold
// whatever the key reads as meanwhile, so - held while Shift goes down (its repeats come back as _)
// stays one hold. A held key repeats as a release and a press, not always marked as repeats (X11):
// a release is final only once RELEASE_GRACE_MS have passed without a press of the same key, so a
// held key is one move and only its real release ends it. Presses of keys that move nothing pass on.
//
// GUI thread only.
#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <functional>

class QKeyEvent;
class QQuickItem;

namespace spotwright::ui::qml_shell {

class PtzKeyHold : public QObject {
    Q_OBJECT
    Q_PROPERTY(QQuickItem* target READ target WRITE setTarget NOTIFY targetChanged)

public:
    // Longer than a repeat's release lies before its press, short beside a move's Stop.
    static constexpr qint64 RELEASE_GRACE_MS = 25;

    explicit PtzKeyHold(QObject* parent = nullptr);

    QQuickItem* target() const;
    void setTarget(QQuickItem* item);

    // Forgets every held key without a word (the pad lets go of what they held itself).
    Q_INVOKABLE void clear();

    // For tests: milliseconds from `clock`; from then on no release ends by itself, expire() decides.
    void use_clock(std::function<qint64()> clock);
    // Ends the holds whose release has become final by now.
    void expire();

signals:
    void targetChanged();
    void held(const QString& source, double pan, double tilt, double zoom);
    void released(const QString& source);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool key_event(QKeyEvent* key, bool press);
    qint64 now() const;
    void schedule();

    QPointer<QQuickItem> _target;
    QSet<QString> _held;  // the sources of the held keys
    struct Release {
        QString source;
        qint64 due;  // when the release becomes final
    };
    QList<Release> _releases;  // of held keys, in the order they came (so of their due times)
    std::function<qint64()> _clock;
    QElapsedTimer _elapsed;
    QTimer _timer;
};

}  // namespace spotwright::ui::qml_shell
