#include "support/AppBundle.hpp"

namespace veyra::test {

std::string AppBundle::writeTo(const TempDir& dir, const std::string& relative) const {
    std::string plist =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n<dict>\n";
    const auto entry = [&plist](const char* key, const std::optional<std::string>& value) {
        if (value) plist += std::string("\t<key>") + key + "</key>\n\t<string>" + *value + "</string>\n";
    };
    entry("CFBundleIdentifier", identifier);
    entry("CFBundleDisplayName", displayName);
    entry("CFBundleName", name);
    entry("CFBundleShortVersionString", shortVersion);
    entry("CFBundleExecutable", executable);
    for (const auto& [key, value] : otherStrings) entry(key.c_str(), value);
    plist += "</dict>\n</plist>\n";
    dir.write(relative + "/Contents/Info.plist", plist);
    return (dir.path() / relative).string();
}

}  // namespace veyra::test
