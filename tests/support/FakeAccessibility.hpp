#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "VeyraCore/Models/Rect.hpp"
#include "VeyraMac/Platform/Accessibility.hpp"

namespace veyra::test {

// In-memory element trees. Each element has a process (or none) and attributes the test sets as replies, values or
// injected errors; an attribute not set fails as unsupported. The application element of a process is one element
// per pid; the points of `hits` give elements to hit-testing. Every attribute request, hit test and time-out is
// recorded.
class FakeAccessibility : public Accessibility {
public:
    AXElement application(int32_t pid) override;
    AXElement systemWide() override;
    int32_t setMessagingTimeout(const AXElement& element, float seconds) override;
    AXReply attribute(const AXElement& element, std::string_view name) override;
    AXElement elementAtPosition(const AXElement& element, float x, float y) override;
    std::optional<int32_t> pid(const AXElement& element) override;

    // A new element of process `pid`.
    AXElement element(std::optional<int32_t> pid = std::nullopt, std::map<std::string, AXReply> attributes = {});
    void set(const AXElement& element, const std::string& name, AXReply reply);
    void setPid(const AXElement& element, std::optional<int32_t> pid);
    void set(const AXElement& element, const std::string& name, AXValue value) { set(element, name, AXReply{0, std::move(value)}); }

    // Building blocks of a dialog's tree; `children` become "AXChildren" and each child's "AXParent".
    AXElement node(const std::string& role, const std::vector<AXElement>& children = {});
    AXElement text(const std::string& value) { return withString(node("AXStaticText"), "AXValue", value); }
    AXElement button(const std::string& title) { return withString(node("AXButton"), "AXTitle", title); }
    // A window with its frame as "AXPosition" and "AXSize".
    AXElement window(Rect frame, const std::vector<AXElement>& children = {});
    // The texts and buttons in one group inside a window.
    AXElement dialog(Rect frame, const std::vector<std::string>& texts, const std::vector<std::string>& buttons = {});

    // Gives process `pid` these windows as "AXWindows".
    void setWindows(int32_t pid, const std::vector<AXElement>& windows);

    // How many times the attribute was asked of the element.
    int asked(const AXElement& element, std::string_view name) const;

    std::map<std::pair<float, float>, AXElement> hits;
    std::vector<std::pair<float, float>> hitTests;
    std::vector<std::pair<AXElement, float>> timeouts;

private:
    struct Node : AccessibilityElement {
        explicit Node(int id) : id(id) {}
        int id;
    };
    struct Entry {
        std::optional<int32_t> pid;
        std::map<std::string, AXReply, std::less<>> attributes;
    };

    AXElement withString(AXElement element, const std::string& name, const std::string& value) {
        set(element, name, AXValue{value});
        return element;
    }
    Entry* entry(const AXElement& element);
    const Entry* entry(const AXElement& element) const;

    std::map<int, Entry> entries_;
    std::map<int32_t, AXElement> applications_;
    AXElement systemWide_;
    std::map<std::pair<int, std::string>, int, std::less<>> asked_;
};

// An element list as an attribute value.
AXValue elementList(const std::vector<AXElement>& elements);

}  // namespace veyra::test
