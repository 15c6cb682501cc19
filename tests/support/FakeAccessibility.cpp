#include "FakeAccessibility.hpp"

namespace veyra::test {

AXValue elementList(const std::vector<AXElement>& elements) {
    AXValue::List list;
    for (const auto& element : elements) list.push_back(AXValue{element});
    return AXValue{std::move(list)};
}

FakeAccessibility::Entry* FakeAccessibility::entry(const AXElement& element) {
    const auto* node = dynamic_cast<const Node*>(element.get());
    if (node == nullptr) return nullptr;
    const auto found = entries_.find(node->id);
    return found == entries_.end() ? nullptr : &found->second;
}

const FakeAccessibility::Entry* FakeAccessibility::entry(const AXElement& element) const {
    return const_cast<FakeAccessibility*>(this)->entry(element);
}

AXElement FakeAccessibility::element(std::optional<int32_t> pid, std::map<std::string, AXReply> attributes) {
    const int id = static_cast<int>(entries_.size()) + 1;
    entries_[id] = Entry{pid, {attributes.begin(), attributes.end()}};
    return std::make_shared<Node>(id);
}

void FakeAccessibility::set(const AXElement& element, const std::string& name, AXReply reply) {
    if (auto* found = entry(element)) found->attributes[name] = std::move(reply);
}

void FakeAccessibility::setPid(const AXElement& element, std::optional<int32_t> pid) {
    if (auto* found = entry(element)) found->pid = pid;
}

AXElement FakeAccessibility::node(const std::string& role, const std::vector<AXElement>& children) {
    auto made = element();
    set(made, "AXRole", AXValue{role});
    if (!children.empty()) set(made, "AXChildren", elementList(children));
    for (const auto& child : children) set(child, "AXParent", AXValue{made});
    return made;
}

AXElement FakeAccessibility::window(Rect frame, const std::vector<AXElement>& children) {
    auto made = node("AXWindow", children);
    set(made, "AXPosition", AXValue{AXPoint{frame.x, frame.y}});
    set(made, "AXSize", AXValue{AXSize{frame.width, frame.height}});
    return made;
}

AXElement FakeAccessibility::dialog(Rect frame, const std::vector<std::string>& texts,
                                    const std::vector<std::string>& buttons) {
    std::vector<AXElement> children;
    for (const auto& value : texts) children.push_back(text(value));
    for (const auto& title : buttons) children.push_back(button(title));
    return window(frame, {node("AXGroup", children)});
}

void FakeAccessibility::setWindows(int32_t pid, const std::vector<AXElement>& windows) {
    set(application(pid), "AXWindows", elementList(windows));
}

AXElement FakeAccessibility::application(int32_t pid) {
    auto& made = applications_[pid];
    if (!made) {
        made = element(pid);
        set(made, "AXRole", AXValue{std::string("AXApplication")});
    }
    return made;
}

AXElement FakeAccessibility::systemWide() {
    if (!systemWide_) systemWide_ = element();
    return systemWide_;
}

int32_t FakeAccessibility::setMessagingTimeout(const AXElement& element, float seconds) {
    timeouts.emplace_back(element, seconds);
    return AXError::success;
}

AXReply FakeAccessibility::attribute(const AXElement& element, std::string_view name) {
    const auto* node = dynamic_cast<const Node*>(element.get());
    if (node != nullptr) ++asked_[{node->id, std::string(name)}];
    const auto* found = entry(element);
    if (found == nullptr) return AXReply::failed(AXError::invalidElement);
    const auto value = found->attributes.find(name);
    return value == found->attributes.end() ? AXReply::failed(AXError::attributeUnsupported) : value->second;
}

AXElement FakeAccessibility::elementAtPosition(const AXElement&, float x, float y) {
    hitTests.emplace_back(x, y);
    const auto found = hits.find({x, y});
    return found == hits.end() ? nullptr : found->second;
}

std::optional<int32_t> FakeAccessibility::pid(const AXElement& element) {
    const auto* found = entry(element);
    return found == nullptr ? std::nullopt : found->pid;
}

int FakeAccessibility::asked(const AXElement& element, std::string_view name) const {
    const auto* node = dynamic_cast<const Node*>(element.get());
    if (node == nullptr) return 0;
    const auto found = asked_.find(std::pair<int, std::string>{node->id, std::string(name)});
    return found == asked_.end() ? 0 : found->second;
}

}  // namespace veyra::test
