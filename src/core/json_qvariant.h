// Conversion between the program's JSON values and QVariant, for the QML side only. QVariantMap sorts
// its keys, so nothing whose member order matters may travel through it back into a file or onto the
// wire without being rebuilt in order.
#pragma once

#include <QMetaType>
#include <QVariant>

#include "core/json.h"

namespace spotwright::core {

// Objects become QVariantMap, arrays QVariantList, integers qint64, floats double, null an invalid
// QVariant.
QVariant json_to_qvariant(const Json& value);

// The reverse, for values coming from QML: maps, lists, strings, bools, integer types and doubles;
// anything else (an invalid or null variant, an unknown type) becomes null.
Json qvariant_to_json(const QVariant& value);

}  // namespace spotwright::core
