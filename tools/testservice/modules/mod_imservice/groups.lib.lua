-- Group-domain conventions, on top of the stock multi-user chat.
--
-- Affiliation "admin" means "this member blocked the group's messages": admins get no
-- moderation rights and no group chat. Group chat goes to every owner and member, present in
-- the room or not (absent ones through their account, which stores it offline).

local st = require "util.stanza";
local jid_lib = require "util.jid";
local jid_bare, jid_prep, jid_resource = jid_lib.bare, jid_lib.prep, jid_lib.resource;

local common = module:require("common");
local mod_muc = module:depends("muc");

local ADMIN_XMLNS = "http://jabber.org/protocol/muc#admin";
local MUC_USER = common.muc_user_xmlns;
local MEMBER_AFFILIATIONS = { owner = true, admin = true, member = true };
local DEFAULT_MAX_USERS = 200;

local function get_room(address)
	local room = mod_muc.get_room_from_jid(jid_bare(address));
	if room and not room._data.destroyed then return room; end
end

local function affiliation_of(room, address)
	return room:get_affiliation(address) or "none";
end

local function is_anonymous(room)
	return room._data.description == "true";
end

local function settings(room)
	room._data.imservice = room._data.imservice or {};
	return room._data.imservice;
end

local function max_users(room)
	return tonumber(settings(room)["muc#roomconfig_maxusers"]) or DEFAULT_MAX_USERS;
end

local function group_name(room)
	return room._data.name or jid_lib.node(room.jid) or "";
end

-- The nickname the lists show for an affiliated account: the one it reserved, else its name.
local function nick_of(room, address)
	local data = room:get_affiliation_data(address);
	return data and data.reserved_nickname or common.account_name(address);
end

-- Blocked members are plain participants, never moderators.
module:hook("muc-get-default-role", function(event)
	if event.affiliation == "admin" then return "participant"; end
end, 10);

---------------------------------------------------------------------------------------------
-- Owner form: the fields the clients fill. Those the stock form lacks are kept with the room.

local CONFIG_FIELDS = {
	{ "muc#roomconfig_roomname", "text-single", "" },
	{ "muc#roomconfig_roomdesc", "text-single", "" },
	{ "muc#roomconfig_persistentroom", "boolean", false },
	{ "muc#roomconfig_publicroom", "boolean", false },
	{ "muc#roomconfig_passwordprotectedroom", "boolean", false },
	{ "muc#roomconfig_roomsecret", "text-private", "" },
	{ "muc#roomconfig_maxusers", "text-single", tostring(DEFAULT_MAX_USERS) },
	{ "muc#roomconfig_whois", "text-single", "moderators" },
	{ "muc#roomconfig_membersonly", "boolean", false },
	{ "muc#roomconfig_moderatedroom", "boolean", false },
	{ "muc#roomconfig_changesubject", "boolean", true },
	{ "muc#roomconfig_allowinvites", "boolean", false },
	{ "muc#roomconfig_allowvisitorstatus", "boolean", false },
	{ "muc#roomconfig_allowvisitornickchange", "boolean", false },
	{ "public_list", "boolean", true },
	{ "members_by_default", "boolean", true },
	{ "allow_private_messages", "boolean", false },
	{ "allow_private_messages_from_visitors", "text-single", "nobody" },
	{ "allow_query_users", "boolean", true },
};

module:hook("muc-config-form", function(event)
	local present = {};
	for _, field in ipairs(event.form) do
		if field.name then present[field.name] = true; end
	end
	local stored = settings(event.room);
	for _, field in ipairs(CONFIG_FIELDS) do
		local name, kind, default = field[1], field[2], field[3];
		if not present[name] then
			local value = stored[name];
			if value == nil then value = default; end
			table.insert(event.form, { name = name, type = kind, label = name, value = value });
		end
	end
	-- The clients fill each field's value element: every field carries one.
	for _, field in ipairs(event.form) do
		if field.name and field.value == nil then
			if field.type == "boolean" then
				field.value = false;
			elseif field.type == "list-single" then
				-- The option marked default, so that the form submitted back unchanged stays valid.
				local chosen = "";
				for _, option in ipairs(field.options or {}) do
					if type(option) == "table" and option.default then chosen = option.value; end
				end
				field.value = chosen;
			elseif field.type == nil or field.type:match("^text%-") then
				field.value = "";
			end
		end
	end
end, -100);

-- Members may read the form (renaming fetches it first); only the owner may submit it. Another
-- member's submission is a bad request (400), which the clients report as "not the owner".
module:hook("iq-get/bare/http://jabber.org/protocol/muc#owner:query", function(event)
	local room = get_room(event.stanza.attr.to);
	local affiliation = room and affiliation_of(room, event.stanza.attr.from);
	if affiliation == "admin" or affiliation == "member" then
		room:send_form(event.origin, event.stanza);
		return true;
	end
end, 10);

module:hook("iq-set/bare/http://jabber.org/protocol/muc#owner:query", function(event)
	local stanza = event.stanza;
	local room = get_room(stanza.attr.to);
	local form = stanza.tags[1]:get_child("x", "jabber:x:data");
	if room and form and affiliation_of(room, stanza.attr.from) ~= "owner" then
		event.origin.send(st.error_reply(stanza, "modify", "bad-request", "Only the owner can change the group"));
		return true;
	end
end, 10);

-- Members may invite (set others to member) when the owner allows invitations.
module:hook("muc-config-submitted/muc#roomconfig_allowinvites", function(event)
	event.room._data.allow_member_invites = event.value and true or nil;
end);

module:hook("muc-config-submitted", function(event)
	-- A whole form carries the stock field of the same setting too: the conventions' field decides.
	local invites = event.fields["muc#roomconfig_allowinvites"];
	if invites ~= nil then event.fields["{http://prosody.im/protocol/muc}roomconfig_allowmemberinvites"] = invites; end
	local stored = settings(event.room);
	for _, field in ipairs(CONFIG_FIELDS) do
		local value = event.fields[field[1]];
		if value ~= nil then stored[field[1]] = value; end
	end
end);

---------------------------------------------------------------------------------------------
-- Room information, answered to anyone.

local function count_members(room)
	local count = 0;
	for _, affiliation in room:each_affiliation() do
		if MEMBER_AFFILIATIONS[affiliation] then count = count + 1; end
	end
	return count;
end

local function first_owner(room)
	for address in room:each_affiliation("owner") do return address; end
	return "";
end

module:hook("muc-disco#info", function(event)
	local room = event.room;
	if room._data.allow_member_invites then
		event.reply:tag("feature", { var = "muc_allowinvites" }):up();
	end
	table.insert(event.form, { name = "muc#roominfo_maxusers", label = "Maximum number of members" });
	table.insert(event.form, { name = "muc#roominfo_affiliations", label = "Number of members" });
	table.insert(event.form, { name = "muc#roominfo_owner", label = "Owner" });
	event.formdata["muc#roominfo_maxusers"] = tostring(max_users(room));
	event.formdata["muc#roominfo_affiliations"] = tostring(count_members(room));
	event.formdata["muc#roominfo_owner"] = first_owner(room);
end);

---------------------------------------------------------------------------------------------
-- Room lists: without a node the requester's own rooms, with the app key as node the public
-- rooms of the app.

module:hook("iq-get/host/http://jabber.org/protocol/disco#items:query", function(event)
	local origin, stanza = event.origin, event.stanza;
	local node = stanza.tags[1].attr.node;
	local mine = node == nil or node == "";
	if not mine and node:lower() ~= common.app_key then return; end
	local requester = jid_bare(stanza.attr.from);
	local reply = st.reply(stanza):tag("query", { xmlns = "http://jabber.org/protocol/disco#items", node = node });
	for room in mod_muc.all_rooms() do
		local listed;
		if room._data.destroyed then
			listed = false;
		elseif mine then
			listed = MEMBER_AFFILIATIONS[affiliation_of(room, requester)];
		else
			listed = not room:get_hidden() and room.jid:sub(1, #common.prefix) == common.prefix;
		end
		if listed then
			reply:tag("item", { jid = room.jid, name = group_name(room) }):up();
		end
	end
	origin.send(reply);
	return true;
end, 10);

---------------------------------------------------------------------------------------------
-- Notices to members who are not in the room.

local function send_removal_notice(room, address)
	module:send(st.message({ from = room.jid, to = address })
		:tag("x", { xmlns = MUC_USER })
			:tag("decline", { to = address, from = room.jid, fromNick = group_name(room), type = "beKick" }):up()
		:up());
end

module:hook("muc-pre-room-destroy", function(event)
	local room = event.room;
	for address, affiliation in room:each_affiliation() do
		if affiliation == "admin" or affiliation == "member" then
			local present = false;
			for _, occupant in room:each_occupant() do
				if occupant.bare_jid == address then present = true; break; end
			end
			if not present then send_removal_notice(room, address); end
		end
	end
end);

-- The destroy notice tells every occupant, the owner included, that it is no longer affiliated
-- (affiliation and role "none"): the clients tell a destroy from a leave by that. The room is
-- going, so its affiliations are dropped just before the notices are built.
module:hook("muc-pre-room-destroy", function(event)
	if not event.allowed then return; end
	event.room._affiliations, event.room._affiliation_data = {}, {};
end, -100);

---------------------------------------------------------------------------------------------
-- Invitations and their declines name who sent them by the real bare address, in every room
-- (the stock server gives the sender's full address, or its room address in rooms that hide
-- real addresses, which the clients cannot answer).

module:hook("muc-invite", function(event)
	local invite = event.stanza:get_child("x", MUC_USER):get_child("invite");
	invite.attr.from = jid_bare(event.incoming.attr.from);
end, 10);

module:hook("muc-decline", function(event)
	local decline = event.stanza:get_child("x", MUC_USER):get_child("decline");
	decline.attr.from = jid_bare(event.incoming.attr.from);
end, 10);

---------------------------------------------------------------------------------------------
-- Administration: affiliation rules, several items applied in order.

local SELF_CHANGES = {
	member = { admin = true, none = true },   -- block the group's messages, or leave
	admin = { member = true, none = true },   -- unblock, or leave
};

-- nil when allowed, else the error type and condition.
local function refuse_affiliation(room, actor, target, current, new)
	local actor_affiliation = affiliation_of(room, actor);
	if new == "outcast" or current == "outcast" then
		if actor_affiliation ~= "owner" then return "cancel", "not-allowed"; end
		return nil;
	end
	if actor_affiliation == "owner" then
		if target == actor and new ~= "owner" and common.is_only_owner(room, actor) then
			return "cancel", "conflict";
		end
		return nil;
	end
	if target == actor then
		if SELF_CHANGES[current] and SELF_CHANGES[current][new] then return nil; end
		return "cancel", "not-allowed";
	end
	if new == "member" and current == "none" and room._data.allow_member_invites
	and (actor_affiliation == "member" or actor_affiliation == "admin") then
		return nil;
	end
	return "cancel", "not-allowed";
end

-- Outcome of one item: "done", "absent" (nothing to do for it) or "error" with its reason.
local function apply_item(room, actor, item, removed)
	local address = item.attr.jid and jid_prep(item.attr.jid);
	if item.attr.jid and (not address or jid_resource(address)) then
		return "error", "modify", "jid-malformed";
	end
	local nick = item.attr.nick;
	local reason = item:get_child_text("reason");
	local affiliation, role = item.attr.affiliation, item.attr.role;

	if affiliation and not role then
		if not address and nick then
			local occupant = room:get_occupant_by_nick(room.jid .. "/" .. nick);
			address = occupant and occupant.bare_jid;
		end
		if not address then return "error", "modify", "bad-request"; end
		local current = affiliation_of(room, address);
		local err_type, condition = refuse_affiliation(room, actor, address, current, affiliation);
		if err_type then return "error", err_type, condition; end
		if current == affiliation then
			return affiliation == "none" and "absent" or "done";
		end
		if affiliation == "member" and current == "none" and count_members(room) >= max_users(room) then
			return "error", "cancel", "not-allowed", "The group is full";
		end
		local ok, err_type2, condition2 = room:set_affiliation(true, address, affiliation, reason);
		if not ok then return "error", err_type2, condition2; end
		if affiliation == "none" and address ~= actor and MEMBER_AFFILIATIONS[current] then
			removed[address] = true;
		end
		return "done";
	elseif role and not affiliation then
		if affiliation_of(room, actor) ~= "owner" then return "error", "cancel", "not-allowed"; end
		local occupant_jid = nick and (room.jid .. "/" .. nick);
		if not occupant_jid and address then
			-- Addressed by the user's bare address: whichever occupant is that user.
			for nick_jid, candidate in room:each_occupant() do
				if candidate.bare_jid == address then occupant_jid = nick_jid; break; end
			end
		end
		local occupant = occupant_jid and room:get_occupant_by_nick(occupant_jid);
		if not occupant then return "absent"; end
		local ok, err_type, condition = room:set_role(true, occupant_jid, role, reason);
		if not ok then return "error", err_type, condition; end
		if role == "none" and occupant.bare_jid ~= actor then removed[occupant.bare_jid] = true; end
		return "done";
	end
	return "error", "modify", "bad-request";
end

module:hook("iq-set/bare/" .. ADMIN_XMLNS .. ":query", function(event)
	local origin, stanza = event.origin, event.stanza;
	local room = get_room(stanza.attr.to);
	if not room then return; end
	local actor = jid_bare(stanza.attr.from);
	local removed, done = {}, false;
	local failure;
	for item in stanza.tags[1]:childtags("item") do
		local outcome, err_type, condition, text = apply_item(room, actor, item, removed);
		if outcome == "error" then
			failure = st.error_reply(stanza, err_type, condition, text);
			break;
		end
		done = done or outcome == "done";
	end
	room:save(true);
	for address in pairs(removed) do send_removal_notice(room, address); end
	if failure then
		origin.send(failure);
	elseif not done then
		origin.send(st.error_reply(stanza, "cancel", "not-acceptable", "No such member or occupant"));
	else
		origin.send(st.reply(stanza));
	end
	return true;
end, 10);

-- Affiliation lists: every list to members, the owner and outcast lists to anyone.
module:hook("iq-get/bare/" .. ADMIN_XMLNS .. ":query", function(event)
	local origin, stanza = event.origin, event.stanza;
	local room = get_room(stanza.attr.to);
	local item = stanza.tags[1].tags[1];
	if not room or not item or not item.attr.affiliation or item.attr.role then return; end
	local wanted = item.attr.affiliation;
	if not (MEMBER_AFFILIATIONS[wanted] or wanted == "outcast") then return; end
	local member = MEMBER_AFFILIATIONS[affiliation_of(room, stanza.attr.from)];
	if not member and wanted ~= "owner" and wanted ~= "outcast" then
		origin.send(st.error_reply(stanza, "auth", "forbidden"));
		return true;
	end
	local reply = st.reply(stanza):query(ADMIN_XMLNS);
	for address in room:each_affiliation(wanted) do
		reply:tag("item", { affiliation = wanted, jid = address, nick = nick_of(room, address) }):up();
	end
	origin.send(reply);
	return true;
end, 10);

---------------------------------------------------------------------------------------------
-- Group chat: fan-out to every owner and member, present or not.

local function may_post(room, from, occupant)
	local affiliation = affiliation_of(room, from);
	if MEMBER_AFFILIATIONS[affiliation] then return true; end
	return affiliation ~= "outcast" and occupant ~= nil
		and (occupant.role == "participant" or occupant.role == "moderator");
end

local function fan_out(room, stanza, from, occupant)
	local sender = jid_bare(from);
	local anonymous = is_anonymous(room);
	local nick = common.account_name(sender);
	if anonymous and occupant then nick = jid_resource(occupant.nick); end
	local message = st.clone(stanza);
	message.attr.from = room.jid .. "/" .. nick;
	message.attr.type = "groupchat";

	local function send(to)
		local copy = st.clone(message);
		copy.attr.to = to;
		room:route_stanza(copy);
	end
	local reached = {};
	for _, present in room:each_occupant() do
		reached[present.bare_jid] = true;
		local affiliation = affiliation_of(room, present.bare_jid);
		if affiliation ~= "admin" and affiliation ~= "outcast" and not (anonymous and present.bare_jid == sender) then
			for real_jid in present:each_session() do send(real_jid); end
		end
	end
	for address, affiliation in room:each_affiliation() do
		if (affiliation == "owner" or affiliation == "member") and not reached[address]
		and not (anonymous and address == sender) then
			send(address);
		end
	end
end

module:hook("muc-occupant-groupchat", function(event)
	local room, stanza = event.room, event.stanza;
	local body = stanza:get_child_text("body");
	if not body or body == "" then return; end -- subject changes: the stock handling
	if not may_post(room, event.from, event.occupant) then
		event.origin.send(st.error_reply(stanza, "cancel", "not-acceptable", "You are not a member of this group"));
		return true;
	end
	fan_out(room, stanza, event.from, event.occupant);
	return true;
end, 100);
