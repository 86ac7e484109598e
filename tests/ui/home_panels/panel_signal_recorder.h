// Records, in one ordered list, the names of every signal a set of objects emits (a model's own
// notifications included), so a test can check the order of a whole operation.
#pragma once

#include <QMetaMethod>
#include <QObject>
#include <QString>
#include <QStringList>

namespace spotwright::test {

class PanelSignalRecorder : public QObject {
    Q_OBJECT
public:
    // Every signal `source` declares from `meta` on (QObject's own left out), under its name.
    void watch(QObject& source, const QMetaObject& meta) {
        const QMetaMethod slot = staticMetaObject.method(staticMetaObject.indexOfSlot("fired()"));
        for (int i = meta.methodOffset(); i < source.metaObject()->methodCount(); ++i) {
            const QMetaMethod method = source.metaObject()->method(i);
            if (method.methodType() == QMetaMethod::Signal) connect(&source, method, this, slot);
        }
    }
    // The model notifications a test reads, named as Qt names them.
    void watch_model(QObject& model) {
        for (const char* name : {"modelReset", "rowsInserted", "rowsRemoved", "rowsMoved", "dataChanged"}) {
            const int index = model.metaObject()->indexOfMethod(
                QMetaObject::normalizedSignature(signature_of(name)).constData());
            const QMetaMethod slot = staticMetaObject.method(staticMetaObject.indexOfSlot("fired()"));
            if (index >= 0) connect(&model, model.metaObject()->method(index), this, slot);
        }
    }
    QStringList events;

public slots:
    void fired() {
        events << QString::fromLatin1(sender()->metaObject()->method(senderSignalIndex()).name());
    }

private:
    static const char* signature_of(const char* name) {
        const QString n = QString::fromLatin1(name);
        if (n == "modelReset") return "modelReset()";
        if (n == "rowsInserted") return "rowsInserted(QModelIndex,int,int)";
        if (n == "rowsRemoved") return "rowsRemoved(QModelIndex,int,int)";
        if (n == "rowsMoved") return "rowsMoved(QModelIndex,int,int,QModelIndex,int)";
        return "dataChanged(QModelIndex,QModelIndex,QList<int>)";
    }
};

}  // namespace spotwright::test
