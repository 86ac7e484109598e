// The ordered log of a bridge's signals that the bridge tests read: every signal without arguments
// under its name, the others as the recorder writes them, and the alerts asked for.
#pragma once

#include <QList>
#include <QMetaMethod>
#include <QObject>
#include <QString>
#include <QStringList>

namespace spotwright::test {

class SignalLog : public QObject {
    Q_OBJECT
public:
    explicit SignalLog(QStringList refresh_order) : _refresh_order(std::move(refresh_order)) {}

    // Every signal since the last clear, a whole refresh written as "refresh".
    QStringList events() const {
        QStringList out;
        for (qsizetype i = 0; i < _raw.size();) {
            if (_raw.mid(i, _refresh_order.size()) == _refresh_order) {
                out << QStringLiteral("refresh");
                i += _refresh_order.size();
            } else {
                out << _raw[i++];
            }
        }
        return out;
    }
    const QStringList& raw() const { return _raw; }
    void clear() {
        _raw.clear();
        alerts.clear();
    }

    struct Alert {
        QString title, body, severity;
    };
    QList<Alert> alerts;

public slots:
    void fired() { _raw << QString::fromLatin1(sender()->metaObject()->method(senderSignalIndex()).name()); }

protected:
    // Logs every signal without arguments that `meta` declares itself.
    void log_plain_signals(QObject& source, const QMetaObject& meta) {
        const QMetaMethod slot = staticMetaObject.method(staticMetaObject.indexOfSlot("fired()"));
        for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
            const QMetaMethod method = meta.method(i);
            if (method.methodType() == QMetaMethod::Signal && method.parameterCount() == 0)
                connect(&source, method, this, slot);
        }
    }
    void log(const QString& line) { _raw << line; }

private:
    QStringList _refresh_order;
    QStringList _raw;
};

}  // namespace spotwright::test
