#include "VeyraMac/Platform/CodeSignature.hpp"

#include <exception>
#include <functional>
#include <limits>

#include "VeyraCore/Support/Error.hpp"
#include "VeyraMac/Platform/SignatureCache.hpp"

namespace veyra {
namespace {

using Framework = SecurityFramework;

// An entitlement value as JSON: booleans, numbers, texts, and arrays and dictionaries of them; anything else
// (bytes, dates, framework objects) converts to nothing and is dropped from its container.
std::optional<JSONValue> jsonValue(const SecurityValue& value) {
    if (const auto* flag = value.ifBool()) return JSONValue(*flag);
    if (const auto number = value.number()) return JSONValue(*number);
    if (const auto* text = value.ifString()) return JSONValue(*text);
    if (const auto* array = value.ifArray()) {
        JSONValue::Array elements;
        for (const auto& element : *array) {
            if (auto converted = jsonValue(element)) elements.push_back(std::move(*converted));
        }
        return JSONValue(std::move(elements));
    }
    if (const auto* dictionary = value.ifDictionary()) {
        JSONValue::Object members;
        for (const auto& [key, member] : *dictionary) {
            if (auto converted = jsonValue(member)) members.emplace(key, std::move(*converted));
        }
        return JSONValue(std::move(members));
    }
    return std::nullopt;
}

std::optional<std::string> text(const SecurityValue& information, std::string_view key) {
    const auto* value = information.member(key);
    if (value == nullptr || value->ifString() == nullptr) return std::nullopt;
    return *value->ifString();
}

// The code-signing flags; 0 when missing or not a 32-bit unsigned number.
uint32_t codeFlags(const SecurityValue& information) {
    const auto* value = information.member(Framework::infoFlags);
    if (value == nullptr) return 0;
    const auto flags = value->exactInteger();
    if (!flags || *flags < 0 || *flags > std::numeric_limits<uint32_t>::max()) return 0;
    return static_cast<uint32_t>(*flags);
}

// The subject summaries of the certificates, leaf first; empty unless the value is a list of framework objects.
std::vector<std::string> certificateChain(Framework& security, const SecurityValue& information) {
    const auto* value = information.member(Framework::infoCertificates);
    const auto* certificates = value == nullptr ? nullptr : value->ifArray();
    if (certificates == nullptr) return {};
    for (const auto& certificate : *certificates) {
        if (certificate.ifObject() == nullptr) return {};
    }
    std::vector<std::string> chain;
    for (const auto& certificate : *certificates) {
        chain.push_back(security.certificateCopySubjectSummary(*certificate.ifObject()).value_or("?"));
    }
    return chain;
}

SignerKind classify(const SignatureInfo& info, uint32_t flags) {
    if (info.isPlatformBinary) return SignerKind::apple;
    if (const auto& leaf = info.leafSummary) {
        if (*leaf == "Software Signing") return SignerKind::apple;
        if (leaf->find("Mac OS Application Signing") != std::string::npos) return SignerKind::appStore;
        if (leaf->starts_with("Developer ID Application")) return SignerKind::developerID;
    }
    if ((flags & Framework::adhocFlag) != 0 || info.chain.empty()) return SignerKind::adhoc;
    if (!info.leafSummary) return SignerKind::unknown;
    if (info.leafSummary->starts_with("Apple Development")) return SignerKind::developerID;
    if (info.leafSummary->starts_with("Mac Developer")) return SignerKind::developerID;
    return SignerKind::unknown;
}

// The signature of a code object as made (`code`), its validity checked by `validate`.
SignatureInfo read(Framework& security, const Framework::Made& code,
                   const std::function<Framework::Validity(const Framework::Handle&)>& validate) {
    SignatureInfo info;
    if (code.status != 0 || !code.object) {
        info.validationError = CodeSignature::message(security, code.status, "cannot read code object");
        return info;
    }

    const auto validity = validate(code.object);
    if (validity.status == Framework::notSigned) {
        info.kind = SignerKind::unsigned_;
        info.validationError = "unsigned";
        return info;
    }
    info.valid = validity.status == 0;
    if (!info.valid) {
        info.validationError = validity.error ? validity.error->description
                                              : CodeSignature::message(security, validity.status, "invalid signature");
    }

    const auto signing = security.codeCopySigningInformation(
        code.object, Framework::signingInformation | Framework::requirementInformation);
    if (signing.status != 0 || !signing.information || signing.information->ifDictionary() == nullptr) return info;
    const auto& information = *signing.information;

    info.identifier = text(information, Framework::infoIdentifier);
    info.teamID = text(information, Framework::infoTeamIdentifier);
    const auto flags = codeFlags(information);
    info.hardenedRuntime = (flags & Framework::hardenedRuntimeFlag) != 0;
    if (const auto* platform = information.member(Framework::infoPlatformIdentifier)) {
        const auto identifier = platform->exactInteger();
        info.isPlatformBinary = identifier && *identifier != 0;
    }
    if (const auto* time = information.member(Framework::infoTime); time && time->ifDate()) {
        info.signingTime = *time->ifDate();
    }
    info.chain = certificateChain(security, information);
    if (!info.chain.empty()) info.leafSummary = info.chain.front();
    if (const auto* entitlements = information.member(Framework::infoEntitlementsDict)) {
        if (const auto* dictionary = entitlements->ifDictionary()) {
            for (const auto& [key, value] : *dictionary) {
                if (auto converted = jsonValue(value)) info.entitlements.emplace(key, std::move(*converted));
            }
        }
    }
    info.kind = classify(info, flags);
    return info;
}

// The signature of the file or bundle at `path`.
SignatureInfo read(Framework& security, const std::string& path) {
    return read(security, security.staticCodeCreateWithPath(path, 0), [&security](const Framework::Handle& code) {
        return security.staticCodeCheckValidityWithErrors(
            code, Framework::checkAllArchitectures | Framework::strictValidation, nullptr);
    });
}

// Nothing here fails: a failure is described in the record.
SignatureInfo described(const std::function<SignatureInfo()>& reading) {
    try {
        return reading();
    } catch (const Error& error) {
        return SignatureInfo{.validationError = error.description()};
    } catch (const std::exception& error) {
        return SignatureInfo{.validationError = std::string(error.what())};
    }
}

}  // namespace

std::string CodeSignature::message(SecurityFramework& security, SecurityFramework::Status status,
                                   const std::string& fallback) {
    auto text = security.copyErrorMessageString(status);
    return text ? std::move(*text) : fallback;
}

SignatureInfo CodeSignature::inspectNow(SecurityFramework& security, const std::string& path) {
    return described([&] { return read(security, path); });
}

SignatureInfo CodeSignature::inspectStoppedProcess(SecurityFramework& security, int32_t pid) {
#if defined(__APPLE__)
    // The process's own code by its audit token; its validity is that of the running code.
    return described([&] {
        return read(security, security.codeCopyGuestWithAttributes(pid, 0), [&security](const Framework::Handle& code) {
            return Framework::Validity{.status = security.codeCheckValidity(code, Framework::strictValidation, nullptr)};
        });
    });
#else
    return described([&] { return read(security, "/proc/" + std::to_string(pid) + "/exe"); });
#endif
}

SignatureInfo CodeSignature::inspectNow(const Platform& platform, const std::string& path) {
    return inspectNow(*platform.security, path);
}

SignatureInfo CodeSignature::inspectNow(const std::string& path) { return inspectNow(*Platform::shared(), path); }

SignatureInfo CodeSignature::inspect(const Platform& platform, const std::string& path) {
    return platform.signatures->inspect(path);
}

std::optional<SignatureInfo> CodeSignature::inspect(const Platform& platform, const std::string& path,
                                                    std::stop_token stop) {
    return platform.signatures->inspect(path, std::move(stop));
}

SignatureInfo CodeSignature::inspect(const std::string& path) { return inspect(*Platform::shared(), path); }

}  // namespace veyra
