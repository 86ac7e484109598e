// Fails the running test when QML complains: every warning of the watched engines (their console
// output is turned off, so nothing is lost to stderr) and every message of the "qml" and "js" logging
// categories (console.log and friends, from any engine) while the guard lives. A test that expects
// warnings takes them with take(). Other messages pass on to the handler installed before. Header
// only, for the test programs that link Qt Qml. GUI thread only; an inner guard takes over
// until it ends.
#pragma once

#include <gtest/gtest.h>

#include <QMetaObject>
#include <QQmlEngine>
#include <QQmlError>
#include <QStringList>
#include <cstring>
#include <mutex>

namespace spotwright::test {

class QmlWarningGuard {
public:
    QmlWarningGuard() {
        std::lock_guard lock(state().mutex);
        _previous_guard = state().current;
        state().current = this;
        _previous_handler = qInstallMessageHandler(&QmlWarningGuard::_handle);
    }
    explicit QmlWarningGuard(QQmlEngine& engine) : QmlWarningGuard() { watch(engine); }

    ~QmlWarningGuard() {
        for (const auto& connection : _connections) QObject::disconnect(connection);
        qInstallMessageHandler(_previous_handler);
        {
            std::lock_guard lock(state().mutex);
            state().current = _previous_guard;
        }
        const QStringList left = take();
        if (!left.isEmpty()) ADD_FAILURE() << "QML warnings:\n" << left.join(u'\n').toStdString();
    }

    QmlWarningGuard(const QmlWarningGuard&) = delete;
    QmlWarningGuard& operator=(const QmlWarningGuard&) = delete;

    // Collects the engine's warnings from now on.
    void watch(QQmlEngine& engine) {
        engine.setOutputWarningsToStandardError(false);
        _connections.push_back(
            QObject::connect(&engine, &QQmlEngine::warnings, [this](const QList<QQmlError>& list) {
                std::lock_guard lock(state().mutex);
                for (const QQmlError& error : list) _messages.push_back(error.toString());
            }));
    }

    // The messages collected so far; the guard forgets them.
    QStringList take() {
        std::lock_guard lock(state().mutex);
        QStringList out;
        out.swap(_messages);
        return out;
    }

private:
    struct State {
        std::mutex mutex;  // guards current and every guard's _messages
        QmlWarningGuard* current = nullptr;
    };
    static State& state() {
        static State s;
        return s;
    }

    static void _handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        const char* category = context.category ? context.category : "";
        QtMessageHandler pass_on = nullptr;
        {
            std::lock_guard lock(state().mutex);
            QmlWarningGuard* guard = state().current;
            if (guard && (std::strcmp(category, "qml") == 0 || std::strcmp(category, "js") == 0)) {
                guard->_messages.push_back(QStringLiteral("[%1] %2").arg(QLatin1String(category), message));
                return;
            }
            if (guard) pass_on = guard->_previous_handler;
        }
        // Qt hands back its default handler when no other was installed, so there is always one.
        if (pass_on) pass_on(type, context, message);
    }

    QmlWarningGuard* _previous_guard = nullptr;
    QtMessageHandler _previous_handler = nullptr;
    QList<QMetaObject::Connection> _connections;
    QStringList _messages;
};

}  // namespace spotwright::test
