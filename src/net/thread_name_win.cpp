// Thread names on Windows: a thread description, which Windows 10 (1607) and later keep and show
// in the debugger and in crash dumps.
#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX  // keeps windows.h from defining min and max over std::min / std::max
#endif

#include <windows.h>

#include <string>

#include "net/thread_name.h"

namespace spotwright::net {

void set_current_thread_name(const char* name) {
    // Looked up at run time: older systems lack the call, and the program must still start there.
    using SetThreadDescriptionCall = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr) return;
    const FARPROC found = ::GetProcAddress(kernel, "SetThreadDescription");
    if (found == nullptr) return;
    // Through void*: a function pointer of one type to another.
    const auto set_description = reinterpret_cast<SetThreadDescriptionCall>(reinterpret_cast<void*>(found));

    const int length = ::MultiByteToWideChar(CP_UTF8, 0, name, -1, nullptr, 0);
    if (length <= 0) return;
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    if (::MultiByteToWideChar(CP_UTF8, 0, name, -1, wide.data(), length) <= 0) return;
    set_description(::GetCurrentThread(), wide.c_str());
}

}  // namespace spotwright::net

#endif  // _WIN32
