// A place inside a project record, as the spoiled-show tests name the value they change.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/json.h"

namespace spotwright::show_test {

// One step into a record (a key) or a list (an index).
struct Step {
    Step(const char* key) : key(key) {}
    Step(int index) : index(index) {}
    std::string key;
    int index = -1;
};

// The value at `path` inside `record`, made (as null) where a record lacks the key.
inline core::Json& at(core::Json& record, const std::vector<Step>& path) {
    core::Json* value = &record;
    for (const Step& step : path)
        value =
            step.index >= 0 ? &value->as_array()[static_cast<std::size_t>(step.index)] : &(*value)[step.key];
    return *value;
}

}  // namespace spotwright::show_test
