// How a failed assertion prints Qt's text types: as the text, quoted, not as the UTF-16 code units
// GoogleTest finds in them when it walks a QString like any other container ({ 2-byte object <53-00>,
// ... }). Every file of the test binaries takes it in before its first line (tests/CMakeLists.txt),
// so a QString, a QStringList or a list of them in any assertion reads as words. Qt's types live in
// the global namespace, and so do these.
#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(QChar c, std::ostream* out) {
    *out << '\'' << QString(c).toStdString() << '\'';
}

inline void PrintTo(const QByteArray& bytes, std::ostream* out) {
    *out << '"' << bytes.toStdString() << '"';
}
