/*
 * Splits an opened argument into scheme and resource and, where it names a local file, works out
 * the path. An argument with a recognised scheme keeps its text undecoded in the resource, and
 * only "file" goes on to the host check, the cut at query or fragment and the percent-decoding.
 * Anything else is a plain path, taken literally, so a "%20" in it stays as typed. Failures are
 * not reported separately: they leave the path empty.
 */
#include "app/OpenedAddress.h"

namespace zoma::app {

namespace {

bool isSchemeChar(char c, bool first) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (first) return letter;
    return letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The scheme of an address ("name:" followed by "//", or "file:"); nothing for a plain path, so
// that a file named "a:b.zoma" in the current folder stays a path.
std::optional<std::size_t> schemeLength(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    for (std::size_t i = 0; i < colon; ++i)
        if (!isSchemeChar(text[i], i == 0)) return std::nullopt;
    // With the colon last, rest is empty, which substr allows. "a:b.zoma" fails both tests below
    // and stays a path.
    const std::string_view rest = text.substr(colon + 1);
    if (rest.substr(0, 2) == "//" || text.substr(0, colon) == "file") return colon;
    return std::nullopt;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must be there: in "%4" i + 2 equals the size, so the escape is refused.
        if (i + 2 >= text.size()) return std::nullopt;
        const int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        const char c = static_cast<char>(hi * 16 + lo);
        // A NUL would end the name early in system calls that take C strings, so they would open
        // another file than the one named.
        if (c == '\0') return std::nullopt;
        out += c;
        i += 2;
    }
    return out;
}

// The local path of a "file:" resource: "///path", "//localhost/path" or "/path"; the query and
// fragment are not part of it.
std::filesystem::path fileResourcePath(std::string_view resource) {
    std::string_view rest = resource;
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        // "//localhost" without a further slash has a host but no path.
        if (slash == std::string_view::npos) return {};
        const std::string_view host = rest.substr(0, slash);
        if (!host.empty() && host != "localhost") return {};
        rest.remove_prefix(slash);
    }
    if (rest.empty() || rest.front() != '/') return {};
    // The cut comes before decoding, so an escaped "?" survives as part of the name: "/a%3Fb?x"
    // gives "/a?b".
    const std::size_t end = rest.find_first_of("?#");
    if (end != std::string_view::npos) rest = rest.substr(0, end);
    const auto decoded = percentDecode(rest);
    if (!decoded) return {};
    return std::filesystem::path(*decoded);
}

} // namespace

bool endsWith(std::string_view text, std::string_view ending) {
    return text.size() >= ending.size() && text.substr(text.size() - ending.size()) == ending;
}

OpenedAddress parseOpenedAddress(std::string_view argument, const std::filesystem::path& cwd) {
    OpenedAddress address;
    if (const auto colon = schemeLength(argument)) {
        address.scheme = std::string(argument.substr(0, *colon));
        address.resource = std::string(argument.substr(*colon + 1));
        if (address.scheme == "file") address.path = fileResourcePath(address.resource);
        return address;
    }
    address.scheme = "file";
    address.resource = std::string(argument);
    if (argument.empty() || argument.find('\0') != std::string_view::npos) return address;
    const std::filesystem::path given{std::string(argument)};
    // An empty cwd would leave a relative argument relative; the caller must pass an absolute one.
    address.path = given.is_absolute() ? given : cwd / given;
    return address;
}

} // namespace zoma::app
