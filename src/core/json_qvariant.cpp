#include "core/json_qvariant.h"

#include <QVariantList>
#include <QVariantMap>

namespace spotwright::core {

QVariant json_to_qvariant(const Json& value) {
    switch (value.type()) {
        case Json::Type::Null:
            return QVariant();
        case Json::Type::Bool:
            return QVariant(value.as_bool());
        case Json::Type::Int:
            return QVariant(static_cast<qint64>(value.as_int()));
        case Json::Type::Double:
            return QVariant(value.as_double());
        case Json::Type::String:
            return QVariant(QString::fromStdString(value.as_string()));
        case Json::Type::Array: {
            QVariantList list;
            list.reserve(static_cast<qsizetype>(value.size()));
            for (const auto& item : value.as_array()) list.append(json_to_qvariant(item));
            return list;
        }
        case Json::Type::Object: {
            QVariantMap map;
            for (const auto& [key, item] : value.as_object())
                map.insert(QString::fromStdString(key), json_to_qvariant(item));
            return map;
        }
    }
    return QVariant();
}

Json qvariant_to_json(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return Json();
    switch (value.metaType().id()) {
        case QMetaType::Bool:
            return Json(value.toBool());
        case QMetaType::Int:
        case QMetaType::Short:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::Long:
        case QMetaType::LongLong:
            return Json(static_cast<long long>(value.toLongLong()));
        case QMetaType::UInt:
        case QMetaType::UShort:
        case QMetaType::UChar:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
            return Json(static_cast<unsigned long long>(value.toULongLong()));
        case QMetaType::Double:
        case QMetaType::Float:
            return Json(value.toDouble());
        case QMetaType::QString:
            return Json(value.toString().toStdString());
        case QMetaType::QByteArray:
            return Json(value.toByteArray().toStdString());
        case QMetaType::QVariantList:
        case QMetaType::QStringList: {
            Json out = Json::array();
            for (const auto& item : value.toList()) out.push_back(qvariant_to_json(item));
            return out;
        }
        case QMetaType::QVariantMap: {
            Json out = Json::object();
            const QVariantMap map = value.toMap();
            for (auto it = map.cbegin(); it != map.cend(); ++it)
                out[it.key().toStdString()] = qvariant_to_json(it.value());
            return out;
        }
        case QMetaType::QVariantHash: {
            Json out = Json::object();
            const QVariantHash hash = value.toHash();
            for (auto it = hash.cbegin(); it != hash.cend(); ++it)
                out[it.key().toStdString()] = qvariant_to_json(it.value());
            return out;
        }
        default:
            break;
    }
    // QML hands JavaScript arrays and objects over as QJSValue-backed variants; they convert to lists
    // and maps.
    if (value.canConvert<QVariantList>() && value.metaType().id() != QMetaType::QString) {
        const QVariantList list = value.toList();
        if (!list.isEmpty()) {
            Json out = Json::array();
            for (const auto& item : list) out.push_back(qvariant_to_json(item));
            return out;
        }
    }
    if (value.canConvert<QVariantMap>()) {
        Json out = Json::object();
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            out[it.key().toStdString()] = qvariant_to_json(it.value());
        return out;
    }
    return Json();
}

}  // namespace spotwright::core
