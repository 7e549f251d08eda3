#include "engine/win32/ExtendedPath.h"

#include <vector>

#include "base/win32/WideText.h"
#include "base/win32/Windows.h"

namespace vandrel::win32 {
namespace {

bool IsSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

bool IsDriveLetter(wchar_t c) {
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

// GetFullPathNameW of a path with nothing left to strip: the current folder, a drive's
// current folder or the current drive's root.
std::wstring FullPath(const std::wstring& path) {
    const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) {
        return {};
    }
    std::vector<wchar_t> full(needed + 1);
    const DWORD length =
        GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0 || length >= full.size()) {
        return {};
    }
    return std::wstring(full.data(), length);
}

// `root` (without a final separator) followed by the components of `rest`, `.` dropped and
// `..` taking one away, never above the root.
std::wstring Compose(const std::wstring& root, std::wstring_view rest) {
    std::vector<std::wstring_view> parts;
    std::size_t at = 0;
    while (at <= rest.size()) {
        std::size_t end = at;
        while (end < rest.size() && !IsSeparator(rest[end])) {
            ++end;
        }
        const std::wstring_view part = rest.substr(at, end - at);
        if (part == L"..") {
            if (!parts.empty()) {
                parts.pop_back();
            }
        } else if (!part.empty() && part != L".") {
            parts.push_back(part);
        }
        at = end + 1;
    }
    std::wstring composed = root;
    for (const std::wstring_view part : parts) {
        composed += L'\\';
        composed += part;
    }
    // A drive's or share's root is named with its separator (`\\?\C:` is the volume itself).
    if (parts.empty()) {
        composed += L'\\';
    }
    return composed;
}

}  // namespace

std::wstring ExtendedPath(std::string_view path) {
    const std::wstring wide = Widen(path);
    if (wide.starts_with(L"\\\\?\\") || wide.starts_with(L"\\\\.\\")) {
        return wide;
    }
    if (wide.size() >= 2 && IsSeparator(wide[0]) && IsSeparator(wide[1])) {
        // \\server\share\rest
        std::size_t server = 2;
        while (server < wide.size() && !IsSeparator(wide[server])) {
            ++server;
        }
        std::size_t share = server + 1;
        while (share < wide.size() && !IsSeparator(wide[share])) {
            ++share;
        }
        if (share > wide.size()) {
            share = wide.size();
        }
        std::wstring root = L"\\\\?\\UNC\\" + wide.substr(2, share - 2);
        for (wchar_t& c : root) {
            if (c == L'/') {
                c = L'\\';
            }
        }
        return Compose(root, share < wide.size() ? std::wstring_view(wide).substr(share)
                                                 : std::wstring_view());
    }
    if (wide.size() >= 3 && IsDriveLetter(wide[0]) && wide[1] == L':' && IsSeparator(wide[2])) {
        return Compose(L"\\\\?\\" + wide.substr(0, 2), std::wstring_view(wide).substr(2));
    }
    // Relative, drive-relative (C:name) or rooted on the current drive (\name): the base the
    // system gives, then the rest as written.
    std::wstring base;
    std::wstring_view rest = wide;
    if (wide.size() >= 2 && IsDriveLetter(wide[0]) && wide[1] == L':') {
        base = FullPath(wide.substr(0, 2));
        rest.remove_prefix(2);
    } else if (!wide.empty() && IsSeparator(wide[0])) {
        base = FullPath(L"\\");
    } else {
        base = FullPath(L".");
    }
    if (base.empty()) {
        return wide;
    }
    const std::wstring absolute = ExtendedPath(Narrow(base));
    std::wstring_view root = absolute;
    if (root.ends_with(L'\\')) {
        root.remove_suffix(1);
    }
    return Compose(std::wstring(root), rest);
}

}  // namespace vandrel::win32
