#pragma once
// One buddy group: its name and the bare addresses of its members. Two records are the same group
// when their names are equal.
#include <memory>
#include <string>
#include <vector>

class XMPPBuddyGroupData {
public:
    XMPPBuddyGroupData() = default;
    XMPPBuddyGroupData(std::string groupName, std::vector<std::string> members)
        : groupName_(std::move(groupName)), members_(std::move(members)) {}

    const std::string& groupName() const { return groupName_; }
    void setGroupName(std::string name) { groupName_ = std::move(name); }
    const std::vector<std::string>& members() const { return members_; }
    void setMembers(std::vector<std::string> members) { members_ = std::move(members); }

    bool isEqual(const XMPPBuddyGroupData& other) const { return groupName_ == other.groupName_; }

private:
    std::string groupName_;
    std::vector<std::string> members_;
};

using XMPPBuddyGroupList = std::vector<std::shared_ptr<XMPPBuddyGroupData>>;
