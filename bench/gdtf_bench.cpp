// bench-links: sw_core
// Importing a GDTF file whose description is about 10 MB: many modes of verbose channels with
// logical channels, channel functions and channel sets, plus a replicated pixel geometry.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <zip.h>

#include <QTemporaryDir>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "core/fixtures/gdtf.h"

namespace {

namespace fb = spotwright::core::fixture_builder;

// Picked by channel index modulo 14, so the 120 channels of a mode reuse these names: channels 0
// and 14 are both Pan, and the first eight names come up nine times per mode, the rest eight.
const char* const ATTRIBUTES[] = {"Pan",        "Tilt",     "Dimmer", "Zoom",       "Focus1",
                                  "Iris",       "Shutter1", "Gobo1",  "ColorAdd_R", "ColorAdd_G",
                                  "ColorAdd_B", "CTO",      "Prism1", "Frost1"};

// Appends whole modes until the text reaches target_bytes. The size is tested only between modes,
// so the result runs over the target by up to one mode instead of being cut off inside an element.
std::string make_description(std::size_t target_bytes) {
    std::string xml =
        R"(<?xml version="1.0" encoding="UTF-8"?>)"
        R"(<GDTF DataVersion="1.1"><FixtureType Name="Bench Spot" Manufacturer="Bench Co" )"
        R"(FixtureTypeID="00000000-0000-0000-0000-000000000000"><Geometries><Geometry Name="Body">)";
    for (int i = 0; i < 16; ++i)
        xml += fmt::format(R"(<GeometryReference Name="Pixel{}" Geometry="Pixel"/>)", i);
    xml += "</Geometry></Geometries><DMXModes>";
    for (int mode = 0; xml.size() < target_bytes; ++mode) {
        xml += fmt::format(R"(<DMXMode Name="Mode {}" Geometry="Body"><DMXChannels>)", mode);
        for (int ch = 0; ch < 120; ++ch) {
            const char* attribute = ATTRIBUTES[ch % std::size(ATTRIBUTES)];
            // Channels 100 to 119 of each mode name the Pixel geometry, the first hundred name
            // Body.
            const bool pixel = ch >= 100;
            // Each channel takes two consecutive slots counted from 1: channel 0 gets 1,2 and
            // channel 119 gets 239,240. The /2 suffix marks a two-byte value, and the largest
            // default, 128 * 119 = 15232, fits in it.
            xml += fmt::format(
                R"(<DMXChannel DMXBreak="1" Offset="{},{}" Default="{}/2" Highlight="None" Geometry="{}">)",
                2 * ch + 1, 2 * ch + 2, 128 * ch, pixel ? "Pixel" : "Body");
            xml += fmt::format(
                R"(<LogicalChannel Attribute="{}" Snap="No" Master="None" MibFade="0" DMXChangeTimeLimit="0">)",
                attribute);
            for (int f = 0; f < 3; ++f) {
                // The three functions start at 0, 21845 and 43690, the thirds of the 16-bit range.
                // Numbered placeholders let one argument fill several fields: for Pan with f = 1
                // the name becomes Pan 1 and 21845 goes into both DMXFrom fields and Default.
                xml += fmt::format(
                    R"(<ChannelFunction Name="{0} {1}" Attribute="{0}" OriginalAttribute="" DMXFrom="{2}/2" Default="{2}/2" )"
                    R"(PhysicalFrom="0" PhysicalTo="1" RealFade="0" RealAcceleration="0"><ChannelSet Name="Set {1}" )"
                    R"(DMXFrom="{2}/2" PhysicalFrom="0" PhysicalTo="1" WheelSlotIndex="0"/></ChannelFunction>)",
                    attribute, f, f * 21845);
            }
            xml += "</LogicalChannel></DMXChannel>";
        }
        xml += "</DMXChannels></DMXMode>";
    }
    xml += "</DMXModes></FixtureType></GDTF>";
    return xml;
}

void write_gdtf(const std::filesystem::path& path, const std::string& description) {
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive) throw std::runtime_error("cannot create the archive");
    // The final 0 leaves the bytes owned by the caller. libzip reads them when zip_close writes
    // the archive, so description must stay alive and unchanged until then.
    zip_source_t* source = zip_source_buffer(archive, description.data(), description.size(), 0);
    // A successful add only queues the entry; compression and writing happen in zip_close, so its
    // result decides whether the file exists.
    if (zip_file_add(archive, "description.xml", source, ZIP_FL_ENC_UTF_8) < 0 || zip_close(archive) != 0)
        throw std::runtime_error("cannot write the archive");
}

void BM_ImportGdtf10MB(benchmark::State& state) {
    // Deletes the directory and the archive in it on destruction, so it must outlive the timing
    // loop.
    QTemporaryDir dir;
    const std::filesystem::path path = std::filesystem::path(dir.path().toStdString()) / "bench.gdtf";
    const std::string description = make_description(10u << 20);
    write_gdtf(path, description);
    std::size_t attributes = 0;
    for (auto _ : state) {
        const fb::FixtureDef def = fb::parse_gdtf_fixture(path);
        // Reset per import, so the counter reports the attributes of one fixture and not a sum
        // over iterations.
        attributes = 0;
        for (const auto& mode : def.modes) attributes += mode.attrs.size();
        benchmark::DoNotOptimize(attributes);
    }
    state.counters["description_MB"] = static_cast<double>(description.size()) / (1 << 20);
    state.counters["attributes"] = static_cast<double>(attributes);
    // Throughput is measured on the uncompressed XML, not on the size of the archive.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * description.size()));
}
BENCHMARK(BM_ImportGdtf10MB)->Unit(benchmark::kMillisecond);

// A hostile description of about 180 KB: one element carrying 80,000 attributes, refused with the
// invalid-XML message before the XML reader sees it.
void BM_RefuseAttributeFlood(benchmark::State& state) {
    QTemporaryDir dir;
    const std::filesystem::path path = std::filesystem::path(dir.path().toStdString()) / "flood.gdtf";
    std::string description = R"(<?xml version="1.0" encoding="UTF-8"?><GDTF><FixtureType)";
    // Numbered names a0 to a79999 keep the attributes distinct, so the element does not break
    // XML's rule against duplicates.
    for (int i = 0; i < 80000; ++i) description += fmt::format(" a{}=\"\"", i);
    description += "/></GDTF>";
    write_gdtf(path, description);
    for (auto _ : state) {
        try {
            fb::parse_gdtf_fixture(path);
            // Reaching this line means no exception was thrown. SkipWithError does not leave the
            // loop by itself, hence the break after it.
            state.SkipWithError("the flooded description was imported");
            break;
        } catch (const fb::GdtfImportError& e) {
            // Compares the text, not the pointer. A refusal for another reason ends the run with
            // that reason as the error, so the timing stands for this one path.
            if (std::string_view(e.what()) != "Invalid XML inside GDTF file.") {
                state.SkipWithError(e.what());
                break;
            }
        }
    }
    state.counters["description_KB"] = static_cast<double>(description.size()) / 1024;
}
BENCHMARK(BM_RefuseAttributeFlood)->Unit(benchmark::kMillisecond);

}  // namespace
