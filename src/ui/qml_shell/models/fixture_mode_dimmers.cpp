/*
 * Finds the dimmers of a mode by attribute name, sorts and labels them for display, and swaps
 * names to choose another intensity. One name test decides what counts as a dimmer both for the
 * list and for the swap, and one label builder serves both the list and the single intensity
 * label, so the two read alike. Import notes are matched by channel rather than by name, so a
 * label stays with its channels after make_intensity has moved the names.
 */
#include "ui/qml_shell/models/fixture_mode_dimmers.h"

#include <QStringList>
#include <algorithm>
#include <limits>

namespace spotwright::ui::qml_shell {

namespace fb = core::fixture_builder;

namespace {

constexpr std::string_view INTENSITY = "intensity";

bool is_dimmer_name(std::string_view name) {
    if (name == INTENSITY) return true;
    const std::string_view prefix = "intensity_";
    // The size test matters: without it all_of would run over an empty range, return true and
    // accept a bare "intensity_".
    if (!name.starts_with(prefix) || name.size() == prefix.size()) return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

QString from_std(const std::string& text) {
    return QString::fromStdString(text);
}

QString label_of(const fb::AttrDef& attr, const fb::GdtfModeNotes* notes) {
    QStringList parts;
    if (attr.coarse || attr.fine) {
        QString channels = QStringLiteral("ch ");
        if (attr.coarse) channels += QString::number(*attr.coarse);
        if (attr.coarse && attr.fine) channels += u'/';
        if (attr.fine) channels += QString::number(*attr.fine);
        parts << channels;
    } else {
        parts << QStringLiteral("no channel");
    }
    const fb::GdtfDimmer* imported = nullptr;
    if (notes && attr.coarse) {
        // Both channels have to agree, so a row on 46 alone does not pick up the notes of a dimmer
        // on 46/47. The first match is used.
        const auto it = std::find_if(
            notes->dimmers.begin(), notes->dimmers.end(),
            [&](const fb::GdtfDimmer& d) { return d.coarse == *attr.coarse && d.fine == attr.fine; });
        if (it != notes->dimmers.end()) imported = &*it;
    }
    if (imported) {
        const QString function = from_std(imported->function);
        const QString geometry = from_std(imported->geometry);
        // When both texts are present but equal, the last branch shows the text once.
        if (!function.isEmpty() && !geometry.isEmpty() && function != geometry) {
            parts << QStringLiteral("%1 on %2").arg(function, geometry);
        } else if (!function.isEmpty() || !geometry.isEmpty()) {
            parts << (function.isEmpty() ? geometry : function);
        }
        // Two dimmers over the same beams differ in what they hold themselves: a head's master
        // holds its beams through the geometries below it.
        const QString all =
            imported->beams == 1 ? QStringLiteral("1 beam") : QStringLiteral("%1 beams").arg(imported->beams);
        // With 19 of 19 beams held directly the label says "19 beams"; with 4 of 19 it says "19
        // beams in all, 4 directly". A count of zero adds nothing.
        if (imported->beams > 0 && imported->direct_beams == imported->beams) {
            parts << all;
        } else if (imported->beams > 0) {
            parts << QStringLiteral("%1 in all, %2 directly").arg(all).arg(imported->direct_beams);
        }
    }
    return parts.join(QStringLiteral(" \u00b7 "));
}

}  // namespace

std::vector<ModeDimmer> mode_dimmers(const fb::ModeDef& mode, const fb::GdtfModeNotes* notes) {
    std::vector<const fb::AttrDef*> dimmers;
    for (const fb::AttrDef& attr : mode.attrs) {
        if (is_dimmer_name(attr.attr)) dimmers.push_back(&attr);
    }
    // The key is the coarse channel, else the fine one, else the largest number, which puts
    // dimmers without a channel last. Coarse 5 with fine 3 sorts as 5. Equal keys keep the mode's
    // order because the sort is stable.
    std::stable_sort(dimmers.begin(), dimmers.end(), [](const fb::AttrDef* a, const fb::AttrDef* b) {
        const auto first = [](const fb::AttrDef* d) {
            return d->coarse.value_or(d->fine.value_or(std::numeric_limits<std::int64_t>::max()));
        };
        return first(a) < first(b);
    });
    std::vector<ModeDimmer> out;
    out.reserve(dimmers.size());
    for (const fb::AttrDef* d : dimmers) out.push_back({d->attr, label_of(*d, notes)});
    return out;
}

QString intensity_label(const fb::ModeDef& mode, const fb::GdtfModeNotes* notes) {
    const auto it = std::find_if(mode.attrs.begin(), mode.attrs.end(),
                                 [](const fb::AttrDef& a) { return a.attr == INTENSITY; });
    return it == mode.attrs.end() ? QString() : label_of(*it, notes);
}

bool make_intensity(fb::ModeDef& mode, std::string_view attr) {
    if (attr == INTENSITY || !is_dimmer_name(attr)) return false;
    const auto picked = std::find_if(mode.attrs.begin(), mode.attrs.end(),
                                     [&](const fb::AttrDef& a) { return a.attr == attr; });
    if (picked == mode.attrs.end()) return false;
    const auto current = std::find_if(mode.attrs.begin(), mode.attrs.end(),
                                      [](const fb::AttrDef& a) { return a.attr == INTENSITY; });
    // This has to come before the picked row is renamed, or both rows would end up as "intensity".
    // When the mode has no intensity yet, the picked row is simply renamed and its old name
    // disappears from the mode.
    if (current != mode.attrs.end()) current->attr = picked->attr;
    picked->attr = std::string(INTENSITY);
    return true;
}

}  // namespace spotwright::ui::qml_shell
