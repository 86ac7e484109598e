// A list a bridge publishes to the QML: the typed records and, made only when they changed, the
// QVariantList the QML reads. GUI thread only, like the bridges.
#pragma once

#include <QVariant>
#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace spotwright::ui::qml_shell {

// A published list: the records and, made only when they changed, their QVariantList.
template <typename Rec>
struct PublishedList {
    std::vector<Rec> records;
    QVariantList variants;

    // Stores `next` and makes its variants when it differs from the records (compared with
    // `same`); true on a change.
    template <typename Same = std::equal_to<>>
    bool update(std::vector<Rec>&& next, Same same = {}) {
        if (std::equal(records.begin(), records.end(), next.begin(), next.end(), same)) return false;
        QVariantList made;
        made.reserve(static_cast<qsizetype>(next.size()));
        for (const Rec& rec : next) made.push_back(rec.to_variant_map());
        records = std::move(next);
        variants = std::move(made);
        return true;
    }
};

}  // namespace spotwright::ui::qml_shell
