#include "core/log/cxx_abi.h"

#include <cstdlib>
#include <memory>

#if __has_include(<cxxabi.h>)
#include <cxxabi.h>
#endif

namespace spotwright::core {

std::string readable_type_name(const std::type_info& type) {
#if __has_include(<cxxabi.h>)
    // The Itanium ABI's names are mangled ("St13runtime_error").
    int status = 0;
    const std::unique_ptr<char, void (*)(void*)> readable(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    if (status == 0 && readable) return readable.get();
#endif
    return type.name();
}

}  // namespace spotwright::core
