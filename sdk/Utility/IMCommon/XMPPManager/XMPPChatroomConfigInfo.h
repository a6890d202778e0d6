/*
 * Holds the values of a new room's configuration as plain fields with defaults. Each field is
 * produced by NB_CONFIG_FIELD, which gives a const getter, a by-value setter that moves its
 * argument in, and a private member with an initial value. A default-made object is complete:
 * persistent, members-only, moderated, not public but in the public list, up to 500 users,
 * addresses visible to moderators, and no password. No order of setter calls is needed, and each
 * field is independent of the others.
 */
#pragma once
// The values a new room is configured with; the group writes them into the owner form field by
// field. The field names are the form's "var" names (see each comment).
#include <cstdint>
#include <string>

// All members are strings, booleans and one integer, so copies are plain value copies.
class XMPPChatroomConfigInfo {
public:
// Each expansion opens with public: and ends with private:, so the accessors are public and the
// member private wherever the macro is used. The macro is undefined after the last field so its
// name stays inside this class.
#define NB_CONFIG_FIELD(Type, name, Setter, initial)        \
public:                                                     \
    const Type& name() const { return name##_; }            \
    void Setter(Type value) { name##_ = std::move(value); } \
                                                            \
private:                                                    \
    Type name##_ = initial;

    // The last argument is the member's initial value, used when no setter is called. For example,
    // maxusers starts at 500 and whois starts at "moderators".
    NB_CONFIG_FIELD(std::string, muc_roomconfig_roomname, setMuc_roomconfig_roomname, "")  // muc#roomconfig_roomname
    NB_CONFIG_FIELD(std::string, muc_roomconfig_roomdesc, setMuc_roomconfig_roomdesc, "")  // muc#roomconfig_roomdesc
    NB_CONFIG_FIELD(bool, is_muc_roomconfig_persistentroom, setIs_muc_roomconfig_persistentroom,
                    true)  // muc#roomconfig_persistentroom
    NB_CONFIG_FIELD(bool, is_muc_roomconfig_publicroom, setIs_muc_roomconfig_publicroom,
                    false)                                          // muc#roomconfig_publicroom
    NB_CONFIG_FIELD(bool, is_public_list, setIs_public_list, true)  // public_list
    NB_CONFIG_FIELD(bool, is_muc_roomconfig_passwordprotectedroom, setIs_muc_roomconfig_passwordprotectedroom,
                    false)  // muc#roomconfig_passwordprotectedroom
    NB_CONFIG_FIELD(std::string, muc_roomconfig_roomsecret, setMuc_roomconfig_roomsecret,
                    "")                                                                 // muc#roomconfig_roomsecret
    NB_CONFIG_FIELD(int64_t, muc_roomconfig_maxusers, setMuc_roomconfig_maxusers, 500)  // muc#roomconfig_maxusers
    NB_CONFIG_FIELD(std::string, muc_roomconfig_whois, setMuc_roomconfig_whois, "moderators")  // muc#roomconfig_whois
    NB_CONFIG_FIELD(bool, is_muc_roomconfig_membersonly, setIs_muc_roomconfig_membersonly,
                    true)  // muc#roomconfig_membersonly
    NB_CONFIG_FIELD(bool, is_muc_roomconfig_moderatedroom, setIs_muc_roomconfig_moderatedroom,
                    true)                                                         // muc#roomconfig_moderatedroom
    NB_CONFIG_FIELD(bool, is_members_by_default, setIs_members_by_default, true)  // members_by_default
    NB_CONFIG_FIELD(bool, is_muc_roomconfig_changesubject, setIs_muc_roomconfig_changesubject,
                    true)                                                                // muc#roomconfig_changesubject
    NB_CONFIG_FIELD(bool, is_allow_private_message, setIs_allow_private_message, false)  // allow_private_messages
    NB_CONFIG_FIELD(bool, is_muc_private_message, setIs_muc_private_message, false)      // (no form field)
    NB_CONFIG_FIELD(std::string, allow_private_messages_from_visitors, setAllow_private_messages_from_visitors,
                    "nobody")                                                   // allow_private_messages_from_visitors
    NB_CONFIG_FIELD(bool, is_allow_query_users, setIs_allow_query_users, true)  // allow_query_users
    NB_CONFIG_FIELD(bool, is_muc_roomconfig_allowinvites, setIs_muc_roomconfig_allowinvites,
                    true)  // muc#roomconfig_allowinvites
    NB_CONFIG_FIELD(bool, is_muc_roomconfig_allowvisitorstatus, setIs_muc_roomconfig_allowvisitorstatus,
                    false)  // muc#roomconfig_allowvisitorstatus
    NB_CONFIG_FIELD(bool, is_muc_roomconfig_allowvisitornickchange, setIs_muc_roomconfig_allowvisitornickchange,
                    false)  // muc#roomconfig_allowvisitornickchange

#undef NB_CONFIG_FIELD
};
