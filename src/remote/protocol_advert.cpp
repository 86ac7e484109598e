// The discovery advert record and its JSON form.
#include "core/loose_values.h"
#include "core/text.h"
#include "remote/protocol.h"
#include "remote/protocol_internal.h"

namespace spotwright::remote {

namespace {

// The trimmed text form of `key`, or of `fallback` when the key is missing.
std::string trimmed_field(const core::JsonObject& data, std::string_view key, std::string_view fallback) {
    const core::Json* value = data.find(key);
    return core::strip_text(value ? core::display_text(*value) : std::string(fallback));
}

std::int64_t integer_field(const core::JsonObject& data, std::string_view key, std::int64_t fallback,
                           std::string_view failure) {
    const core::Json* value = data.find(key);
    if (!value) return fallback;
    if (const auto converted = core::loose_int(*value)) return *converted;
    detail::protocol_log().debug("{}", failure);
    return fallback;
}

}  // namespace

core::JsonObject ServerAdvert::to_dict() const {
    return core::JsonObject{
        {"magic", DISCOVERY_MAGIC},
        {"host", host},
        {"name", name},
        {"control_port", static_cast<long long>(control_port)},
        {"protocol_version", static_cast<long long>(protocol_version)},
        {"remote_enabled", remote_enabled},
        {"app_version", app_version},
    };
}

std::optional<ServerAdvert> ServerAdvert::from_dict(const core::JsonObject& data) {
    // Only a text can carry the magic.
    const core::Json* magic = data.find("magic");
    if (!magic || !magic->is_string() || core::strip_text(magic->as_string()) != DISCOVERY_MAGIC)
        return std::nullopt;
    ServerAdvert advert;
    advert.host = trimmed_field(data, "host", "");
    if (advert.host.empty()) return std::nullopt;
    advert.control_port =
        integer_field(data, "control_port", CONTROL_PORT, "Could not parse control_port, using default");
    advert.protocol_version = integer_field(data, "protocol_version", PROTOCOL_VERSION,
                                            "Could not parse protocol_version, using default");
    const core::Json* enabled = data.find("remote_enabled");
    advert.remote_enabled = !enabled || core::truthy(*enabled);
    advert.name = trimmed_field(data, "name", core::product_identity::DEFAULT_REMOTE_INSTANCE_NAME);
    if (advert.name.empty()) advert.name = core::product_identity::DEFAULT_REMOTE_INSTANCE_NAME;
    advert.app_version = trimmed_field(data, "app_version", "");
    return advert;
}

}  // namespace spotwright::remote
